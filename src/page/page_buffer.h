// One sheet held as line slots until it is printed.
//
// Slot r (0 <= r < column_lines) is row r of the left column, slot column_lines + r row r of
// the right column. A slot is a counted run of bytes: text together with the printer commands
// stored between the characters.
#pragma once

#include <array>
#include <cstdint>

namespace quarndel {

inline constexpr int LINE_SLOTS = 300;
inline constexpr int LINE_SLOT_BYTES = 160;
inline constexpr int HEADER_LINE_BYTES = 180;
inline constexpr int BLANK_LINE_BYTES = 80;  // 79 spaces and a NUL

struct PageBuffer {
  std::array<std::array<std::uint8_t, LINE_SLOT_BYTES>, LINE_SLOTS> page_lines{};
  std::array<std::int16_t, LINE_SLOTS> line_columns{};
  std::array<std::int16_t, LINE_SLOTS> line_bytes{};
  std::int16_t current_line = 0;
  std::int16_t current_column = 0;
  std::int16_t current_byte = 0;
  std::int16_t rows_used = 0;
  std::array<std::uint8_t, HEADER_LINE_BYTES> header_line{};
  std::array<char, 5> page_number{'p', '0', '0', '0', '\0'};
};

struct RunState;

// Empties the buffer for a new sheet: every slot of the sheet blank, the position at slot 0.
void clear_page(RunState& s);

// The slot capacity is kept by the interpreter (it ends a line before a slot would overflow),
// so the guard here never drops a byte of a well-formed slot; it only keeps memory safe.
inline void append_byte(PageBuffer& page, std::uint8_t byte) {
  if (page.current_byte < LINE_SLOT_BYTES) {
    page.page_lines[static_cast<std::size_t>(page.current_line)]
                   [static_cast<std::size_t>(page.current_byte)] = byte;
    ++page.current_byte;
  }
}

// Closing a slot stores its final counts.
inline void close_slot(PageBuffer& page) {
  page.line_columns[static_cast<std::size_t>(page.current_line)] = page.current_column;
  page.line_bytes[static_cast<std::size_t>(page.current_line)] = page.current_byte;
}

}  // namespace quarndel
