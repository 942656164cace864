// SPDX-License-Identifier: Apache-2.0
#include "interp/modes.h"

#include <bit>

#include "printer/control_codes.h"

namespace quarndel {

namespace {

void append_sequence(PageBuffer& page, const ModeSequence& sequence) {
  for (int i = 0; i < sequence.length; ++i) append_byte(page, sequence.bytes[static_cast<std::size_t>(i)]);
}

// ESC, the command and the low byte of its value.
void append_command(PageBuffer& page, std::uint8_t command, int value) {
  append_byte(page, ESC);
  append_byte(page, command);
  append_byte(page, static_cast<std::uint8_t>(value & 0xFF));
}

// ESC ( and the class of an extended command with three bytes of data.
void append_extended(PageBuffer& page, std::uint8_t command_class, int d1, int d2, int d3) {
  const int bytes[8] = {ESC, 0x28, command_class, 0x03, 0x00, d1, d2, d3};
  for (const int b : bytes) append_byte(page, static_cast<std::uint8_t>(b & 0xFF));
}

constexpr std::uint8_t ESC_k = 0x6B;     // select typeface
constexpr std::uint8_t ESC_BANG = 0x21;  // master select
constexpr std::uint8_t ESC_R = 0x52;     // international character set
constexpr std::uint8_t ESC_t = 0x74;     // select character table
constexpr std::uint8_t SCORE = 0x2D;     // ESC ( -: score lines
constexpr std::uint8_t ASSIGN = 0x74;    // ESC ( t: assign a character table to a place

constexpr int TABLE_PLACES[2] = {1, 3};

bool table_chosen(const ModeState& modes) {
  return (modes.extras.table_place | modes.extras.place_tables[0] | modes.extras.place_tables[1]) != 0;
}

}  // namespace

void close_line_modes(PageBuffer& page, const ModeState& modes, int default_font, int resting_table) {
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(page, mode_table[static_cast<std::size_t>(std::countr_zero(bits))].off);
  }
  if (modes.current_font != default_font) append_command(page, ESC_k, default_font);
  if (modes.master_select != 0) append_command(page, ESC_BANG, MASTER_PITCH);
  if (modes.intl_charset != 0) append_command(page, ESC_R, 0);
  if (!table_or_scores_in_force(modes)) return;
  for (int kind = 0; kind < 3; ++kind) {
    if (modes.extras.score_lines[static_cast<std::size_t>(kind)] != 0)
      append_extended(page, SCORE, 1, kind + 1, 0);
  }
  if (!table_chosen(modes)) return;
  // The places back to the tables the run left there, and place 1 selected again, so that the
  // characters the run encodes print from its own table.
  for (int i = 0; i < 2; ++i) {
    if (modes.extras.place_tables[static_cast<std::size_t>(i)] == 0) continue;
    const int table = TABLE_PLACES[i] == 1 ? resting_table : PC437_TABLE;
    append_extended(page, ASSIGN, TABLE_PLACES[i], table & 0xFF, table >> 8);
  }
  append_command(page, ESC_t, 1);
}

// The groups go the opposite way round from close_line_modes, but the score lines come after
// master select, which sets the underline too; the mode bits go from bit 0 up.
void reopen_line_modes(PageBuffer& page, const ModeState& modes, int default_font) {
  const bool extras = table_or_scores_in_force(modes);
  if (modes.current_font != default_font) append_command(page, ESC_k, modes.current_font);
  if (modes.master_select != 0) append_command(page, ESC_BANG, modes.master_select | MASTER_PITCH);
  if (modes.intl_charset != 0) append_command(page, ESC_R, modes.intl_charset);
  if (extras) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::uint8_t style = modes.extras.score_lines[static_cast<std::size_t>(kind)];
      if (style != 0) append_extended(page, SCORE, 1, kind + 1, style);
    }
  }
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(page, mode_table[static_cast<std::size_t>(std::countr_zero(bits))].on);
  }
}

int reopen_length(const ModeState& modes, int default_font) {
  int length = 0;
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    length += mode_table[static_cast<std::size_t>(std::countr_zero(bits))].on.length;
  }
  if (modes.current_font != default_font) length += 3;
  if (modes.master_select != 0) length += 3;
  if (modes.intl_charset != 0) length += 3;
  for (std::uint8_t style : modes.extras.score_lines) length += style != 0 ? SCORE_BYTES : 0;
  return length;
}

}  // namespace quarndel
