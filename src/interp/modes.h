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

// Typeface, master select and character set are ESC/P parameters, signed bytes in the text.
struct ModeState {
  std::uint16_t mode_bits = 0;  // one bit per MODE_*
  int current_font = 0;         // last ESC k n of the text
  int master_select = 0;        // last ESC ! n; 0 means none
  int intl_charset = 0;         // last ESC R n; 0 means none
};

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
// up, then typeface (back to `default_font`), master select and character set.
void close_line_modes(PageBuffer& page, const ModeState& modes, int default_font);

// Appends the switch-on bytes: typeface, master select and character set, then the mode bits.
void reopen_line_modes(PageBuffer& page, const ModeState& modes, int default_font);

// Whether close_line_modes and reopen_line_modes would append anything for these modes.
inline bool modes_in_force(const ModeState& modes, int default_font) {
  return (modes.mode_bits | modes.master_select | modes.intl_charset | (modes.current_font ^ default_font)) != 0;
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
  return length;
}

}  // namespace quarndel
