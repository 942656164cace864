// SPDX-License-Identifier: Apache-2.0
// Print modes chosen by the text, and the sequences that switch them at the ends of a slot.
//
// A mode switched on in one slot would otherwise stay on through the gap, the other column and
// the following rows. So every slot that a line end closes gets the switch-off bytes of the
// modes in force, and the slot that follows begins with their switch-on bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "page/page_buffer.h"

namespace quarndel {

inline constexpr std::uint16_t MODE_EMPHASIZED = 0x0001;
inline constexpr std::uint16_t MODE_DOUBLE_WIDTH = 0x0002;
inline constexpr std::uint16_t MODE_MSB_SET = 0x0004;
inline constexpr std::uint16_t MODE_MSB_CLEAR = 0x0008;
inline constexpr std::uint16_t MODE_PROPORTIONAL = 0x0010;
inline constexpr std::uint16_t MODE_ONE_LINE_WIDE = 0x0020;
inline constexpr std::uint16_t MODE_DOUBLE_STRIKE = 0x0040;
inline constexpr std::uint16_t MODE_UNDERLINE = 0x0080;
inline constexpr std::uint16_t MODE_ITALIC = 0x0100;
inline constexpr std::uint16_t MODE_USER_CHARSET = 0x0200;
inline constexpr std::uint16_t MODE_FULL_HEIGHT = 0x0400;

// Either of these makes a printable byte take two columns.
inline constexpr std::uint16_t MODE_WIDE_MASK = MODE_DOUBLE_WIDTH | MODE_ONE_LINE_WIDE;

// What the text's ESC ( -, ESC t and ESC ( t hold, which few texts use: one word, tested at once.
struct TableAndScores {
  // The score lines of ESC ( -, by kind (underline, strike-through, overscore): the style the
  // text chose, 0 for none.
  std::array<std::uint8_t, 3> score_lines{};
  // The character table: the place that the text's ESC t selected (1 or 3), 0 for none, and
  // the tables that its ESC ( t assigned to places 1 and 3 (d2 + 256 x d3), 0 for none (the
  // italic table, 0 0, is never assigned). They last to the end of the line, as SO does: the
  // run's own table prints every later line.
  std::uint8_t table_place = 0;
  std::array<std::uint16_t, 2> place_tables{};
};
static_assert(sizeof(TableAndScores) == sizeof(std::uint64_t));

// Typeface, master select and character set are ESC/P parameters, signed bytes in the text.
struct ModeState {
  std::uint16_t mode_bits = 0;  // one bit per MODE_*
  int current_font = 0;         // last ESC k n of the text
  // Last ESC ! n, with only the bits that are not the pitch (emphasized, double strike, italic,
  // underline): the pitch stays the set-up's, and the double-width bit is MODE_DOUBLE_WIDTH.
  // 0 means none.
  int master_select = 0;
  int intl_charset = 0;  // last ESC R n; 0 means none
  TableAndScores extras{};
};

// Master select's bits of the set-up's pitch, elite and condensed, which every ESC ! sent
// carries; and the bits of the text's ESC ! that are kept: emphasized, double strike, italic and
// underline. Bit 1 (proportional) is never sent.
inline constexpr int MASTER_PITCH = 0x05;
inline constexpr int MASTER_KEPT = 0xD8;
inline constexpr int MASTER_DOUBLE_WIDTH = 0x20;

// The registration numbers of PC437, which a printer holds at places 1 and 3 of ESC t unless a
// table is assigned there.
inline constexpr int PC437_TABLE = 1;

struct ModeSequence {
  int length;  // 0 for a bit with no mode
  std::array<std::uint8_t, 4> bytes;
};

// The printer sequences that switch a mode bit on and off.
struct ModeSwitch {
  ModeSequence on;
  ModeSequence off;
};

// Indexed by bit number; bits 11 to 15 have no mode.
inline constexpr std::array<ModeSwitch, 16> mode_table{{
    {{2, {0x1B, 0x45}}, {2, {0x1B, 0x46}}},              // ESC E / ESC F: emphasized
    {{3, {0x1B, 0x57, 0x01}}, {3, {0x1B, 0x57, 0x00}}},  // ESC W 1 / ESC W 0: double width
    {{2, {0x1B, 0x3E}}, {2, {0x1B, 0x23}}},              // ESC > / ESC #: MSB set
    {{2, {0x1B, 0x3D}}, {2, {0x1B, 0x23}}},              // ESC = / ESC #: MSB clear
    {{3, {0x1B, 0x70, 0x01}}, {3, {0x1B, 0x70, 0x00}}},  // ESC p 1 / ESC p 0: proportional
    {{1, {0x0E}}, {1, {0x14}}},                          // SO / DC4: one-line double width
    {{2, {0x1B, 0x47}}, {2, {0x1B, 0x48}}},              // ESC G / ESC H: double strike
    {{3, {0x1B, 0x2D, 0x01}}, {3, {0x1B, 0x2D, 0x00}}},  // ESC - 1 / ESC - 0: underline
    {{2, {0x1B, 0x34}}, {2, {0x1B, 0x35}}},              // ESC 4 / ESC 5: italic
    {{3, {0x1B, 0x25, 0x01}}, {3, {0x1B, 0x25, 0x00}}},  // ESC % 1 / ESC % 0: user characters
    // ESC T / ESC S 1: full height, since the resting state is subscript.
    {{2, {0x1B, 0x54}}, {3, {0x1B, 0x53, 0x01}}},
    {{0, {}}, {0, {}}},
    {{0, {}}, {0, {}}},
    {{0, {}}, {0, {}}},
    {{0, {}}, {0, {}}},
    {{0, {}}, {0, {}}},
}};

// Appends the switch-off bytes for `modes` to the slot being filled: the mode bits from bit 0
// up, the score lines, then typeface (back to `default_font`), master select, character set, and
// the character table (place 1 back to `resting_table`, the registration numbers d2 + 256 x d3
// of the table the run selected).
void close_line_modes(PageBuffer& page, const ModeState& modes, int default_font, int resting_table);

// Appends the switch-on bytes: typeface, master select and character set, then the score lines
// and the mode bits. One-line double width and the character table are never switched on again.
void reopen_line_modes(PageBuffer& page, const ModeState& modes, int default_font);

// What ends with the line, after close_line_modes: one-line double width and the character table.
inline void end_line_modes(ModeState& modes) {
  modes.mode_bits &= static_cast<std::uint16_t>(~MODE_ONE_LINE_WIDE);
  modes.extras.table_place = 0;
  modes.extras.place_tables = {};
}

// Whether the text's ESC ( t, ESC ( - and ESC t hold anything.
inline bool table_or_scores_in_force(const ModeState& modes) {
  return std::bit_cast<std::uint64_t>(modes.extras) != 0;
}

// Whether close_line_modes and reopen_line_modes would append anything for these modes.
inline bool modes_in_force(const ModeState& modes, int default_font) {
  return (modes.mode_bits | modes.master_select | modes.intl_charset | (modes.current_font ^ default_font)) !=
             0 ||
         table_or_scores_in_force(modes);
}

inline constexpr int SCORE_BYTES = 8;  // ESC ( - 3 0 1 kind style
inline constexpr int TABLE_BYTES = 8;  // ESC ( t 3 0 place d2 d3

// The bytes close_line_modes appends for the score lines and the character table.
inline int table_and_scores_close_length(const ModeState& modes) {
  int length = 0;
  const TableAndScores& x = modes.extras;
  for (std::uint8_t style : x.score_lines) length += style != 0 ? SCORE_BYTES : 0;
  for (int table : x.place_tables) length += table != 0 ? TABLE_BYTES : 0;
  if ((x.table_place | x.place_tables[0] | x.place_tables[1]) != 0) length += 3;
  return length;
}

// The number of bytes close_line_modes would append for these modes.
inline int close_length(const ModeState& modes, int default_font) {
  if (!modes_in_force(modes, default_font)) return 0;
  int length = 0;
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    length += mode_table[static_cast<std::size_t>(std::countr_zero(bits))].off.length;
  }
  if (modes.current_font != default_font) length += 3;
  if (modes.master_select != 0) length += 3;
  if (modes.intl_charset != 0) length += 3;
  if (table_or_scores_in_force(modes)) length += table_and_scores_close_length(modes);
  return length;
}

// The number of bytes reopen_line_modes would append for these modes.
int reopen_length(const ModeState& modes, int default_font);

// The most bytes that switching the modes off and on again may take together: with them, a
// command of 8 bytes and the filler of the widest left column still fit an empty slot, so that
// every line can hold something. The modes of the text's ESC/P commands alone take at most 68;
// a command that would take them past this is dropped.
inline constexpr int MAX_SWITCH_BYTES = 72;

}  // namespace quarndel
