// SPDX-License-Identifier: Apache-2.0
// The character interpreter: input bytes into line slots.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "interp/escape.h"
#include "interp/iconv_decoder.h"
#include "interp/modes.h"
#include "interp/sheets.h"
#include "interp/utf8.h"
#include "page/page_buffer.h"
#include "page/settings.h"
#include "printer/stream.h"

namespace quarndel {

// How the text's bytes are read: as they are, as UTF-8, in an encoding of one byte a character
// through a table made from iconv (its ASCII on the road of raw text), or in another encoding
// through iconv itself.
enum class Decoding { raw, utf8, byte_table, iconv };

// Text of one byte a character printed through the printer's table: the bytes that print each
// byte from 0x80 up (its character's byte in the table, a nearest form, '?', or the byte itself
// where it is no character), made once for the file's table, and how often each byte came.
struct ByteRoad {
  std::array<std::array<std::uint8_t, 4>, 128> bytes{};
  std::array<int, 128> lengths{};
  // For every byte, the one byte that prints it (ASCII as itself), or ONE_OF_MANY where a form of
  // another length does, or a control byte ends the text there.
  static constexpr std::uint16_t ONE_OF_MANY = 0x100;
  std::array<std::uint16_t, 256> single{};
  std::array<std::uint64_t, 256> counts{};  // of every byte, ASCII too where it comes among them
};

// What the interpreter works on: the sheet being filled, its print modes and escape collector,
// the run's settings (ESC e changes the tab size), and the stream that takes each sheet when it
// is full. The run state holds one for the whole run.
struct TextState {
  explicit TextState(PrintSettings& run_settings) : settings(run_settings) {}
  TextState(const TextState&) = delete;
  TextState& operator=(const TextState&) = delete;

  PageBuffer page;
  ModeState modes;
  EscapeCollector escape;
  PrintSettings& settings;
  ByteStream* out = nullptr;  // set when the output is opened
  SheetSelection sheets;      // which sheets reach `out`

  // Decoded text: its characters print through the printer's table `code_page`, one byte each,
  // and go into `characters`.
  Decoding decoding = Decoding::raw;
  CodePage code_page = CodePage::pc437;  // set with set_code_page
  Utf8Decoder utf8;
  IconvDecoder decoder;  // for Decoding::iconv and Decoding::byte_table, open on the text's encoding
  ByteRoad byte_road;    // for Decoding::byte_table
  CharacterLog characters;
  // The table the run selected for place 1 of ESC t (its registration numbers, d2 + 256 x d3),
  // where a line end puts it back after the text's own ESC ( t.
  int resting_table = PC437_TABLE;
  // Where the last command stored in a slot ends (its slot and byte count), while nothing has
  // been stored after it: a DEL there would cut the command. -1 for none.
  int command_line = -1;
  int command_byte = -1;
};

// Notes that the bytes stored last in the slot are a command's.
inline void mark_command_end(TextState& t) {
  t.command_line = t.page.current_line;
  t.command_byte = t.page.current_byte;
}

// Makes `page` the table the text's characters print through, with nothing counted yet; for
// Decoding::byte_table the decoder must be open on the text's encoding.
void set_code_page(TextState& t, CodePage page);

// How the text's characters printed since the table was set: the characters beyond ASCII, and
// those of them that printed as a nearest form or as '?'.
CharacterTally text_characters(const TextState& t);

// One input byte, as the file driver hands it on; the interpreter also feeds itself the line
// ends of a wrap and the spaces of a tab, and ESC J and ESC f feed it line ends and spaces.
void interpret_char(TextState& t, std::uint8_t c);

// The same for a run of bytes, exactly as interpret_char on each of them in turn; plain text is
// stored a whole run at a time.
void interpret_chars(TextState& t, const std::uint8_t* bytes, std::size_t count);

// The start of a file's text, on an empty page buffer: its first slot switches on again the
// modes that the text before it left on.
void begin_text(TextState& t);

// The end of a file's text: a sequence it leaves open is passed on as its bytes.
void end_text(TextState& t);

// After the end of a file's text, when it reached the sheet being filled: the last slot ends
// with the switch-off bytes like any line end, so that no mode runs into the filler, the bar or
// the next file, and the sheet is printed. An ESC/P command the text leaves open stays open for
// the next file.
void print_last_sheet(TextState& t);

// A byte is printable from 0x20 up, except DEL.
inline bool is_printable(std::uint8_t c) {
  return c >= 0x20 && c != 0x7F;
}

// Line end: the slot is closed with the switch-off bytes, the next slot opened with the
// switch-on bytes; the sheet is printed when its last slot ends.
void line_end(TextState& t);

// Whether a character of `step` columns (2 in double width) at `column` begins the next slot: the
// column reached before it is past the column width, or the character would end past the
// width + 1 columns a slot prints, which a double-width one at the column width would, and with
// the other column's the row would print past column 160. A slot always takes a first character.
inline bool wraps_before(int column, int step, int column_width) {
  return column > column_width || (column > 0 && column + step > column_width + 1);
}

// Whether `count` more bytes fit in the slot with the room it still needs when it is closed
// and written: the switch-off bytes for `modes_after`, and on the left column the filler spaces
// up to the column width and one byte more. `column_delta` is the change of the column that the
// bytes make. Every byte stored goes through this rule.
//
// On the left column one byte of the slot is always kept spare past the filler; where every
// printout breaks its lines rests on this rule.
inline bool slot_has_room(int line, int column, int byte, int column_lines, int column_width, int count,
                          int column_delta, int close_bytes) {
  int needed = byte + count + close_bytes;
  if (line < column_lines) {
    const int column_after = std::max(0, column + column_delta);
    needed += std::max(0, column_width - column_after) + 1;
  }
  return needed <= LINE_SLOT_BYTES;
}

inline bool slot_has_room(const PageBuffer& page, int column_lines, int column_width, int count,
                          int column_delta, int close_bytes) {
  return slot_has_room(page.current_line, page.current_column, page.current_byte, column_lines, column_width,
                       count, column_delta, close_bytes);
}

inline bool slot_has_room(const TextState& t, int count, int column_delta, const ModeState& modes_after) {
  return slot_has_room(t.page, t.settings.column_lines, t.settings.column_width, count, column_delta,
                       close_length(modes_after, t.settings.default_font));
}

// Ends the line first when the bytes do not fit, as the wrap does.
void make_room(TextState& t, int count, int column_delta, const ModeState& modes_after);

}  // namespace quarndel
