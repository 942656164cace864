// The character interpreter: input bytes into line slots.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarndel {

struct RunState;
struct ModeState;

// The single entry point for every input byte.
void interpret_char(RunState& s, std::uint8_t c);

// The same for a run of bytes, exactly as interpret_char on each of them in turn; plain text is
// stored a whole run at a time.
void interpret_chars(RunState& s, const std::uint8_t* bytes, std::size_t count);

// A byte is printable from 0x20 up, except DEL.
inline bool is_printable(std::uint8_t c) {
  return c >= 0x20 && c != 0x7F;
}

// Line end: the slot is closed with the switch-off bytes, the next slot opened with the
// switch-on bytes; the sheet is printed when its last slot ends.
void line_end(RunState& s);

// Makes sure that `count` more bytes fit in the slot with the room it still needs when it is
// closed and written: the switch-off bytes for `modes_after`, and on the left column the filler
// spaces up to the column width and the NUL. `column_delta` is the change of the column that
// the bytes make. When they do not fit, the line ends first, as it does on a wrap.
void make_room(RunState& s, int count, int column_delta, const ModeState& modes_after);

}  // namespace quarndel
