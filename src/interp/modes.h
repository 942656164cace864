// Print modes chosen by the text, and the sequences that switch them at the ends of a slot.
//
// A mode switched on in one slot would otherwise stay on through the gap, the other column and
// the following rows. So every slot that a line end closes gets the switch-off bytes of the
// modes in force, and the slot that follows begins with their switch-on bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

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

struct ModeState {
  std::uint16_t mode_bits = 0;
  std::int16_t current_font = 0;   // last ESC k n of the text
  std::int16_t master_select = 0;  // last ESC ! n; 0 means none
  std::int16_t intl_charset = 0;   // last ESC R n; 0 means none
};

struct ModeSequence {
  std::int8_t length;
  std::array<std::uint8_t, 4> bytes;
};

// Indexed by bit number; entries 11 to 15 are empty.
inline constexpr std::array<ModeSequence, 16> mode_on_table{{
    {2, {0x1B, 0x45}},        // ESC E: emphasized
    {3, {0x1B, 0x57, 0x01}},  // ESC W 1: double width
    {2, {0x1B, 0x3E}},        // ESC >: MSB set
    {2, {0x1B, 0x3D}},        // ESC =: MSB clear
    {3, {0x1B, 0x70, 0x01}},  // ESC p 1: proportional
    {1, {0x0E}},              // SO: one-line double width
    {2, {0x1B, 0x47}},        // ESC G: double strike
    {3, {0x1B, 0x2D, 0x01}},  // ESC - 1: underline
    {2, {0x1B, 0x34}},        // ESC 4: italic
    {3, {0x1B, 0x25, 0x01}},  // ESC % 1: user-defined characters
    {2, {0x1B, 0x54}},        // ESC T: full height (the resting state is subscript)
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
}};

inline constexpr std::array<ModeSequence, 16> mode_off_table{{
    {2, {0x1B, 0x46}},        // ESC F
    {3, {0x1B, 0x57, 0x00}},  // ESC W 0
    {2, {0x1B, 0x23}},        // ESC #: MSB control cancelled
    {2, {0x1B, 0x23}},        // ESC #
    {3, {0x1B, 0x70, 0x00}},  // ESC p 0
    {1, {0x14}},              // DC4
    {2, {0x1B, 0x48}},        // ESC H
    {3, {0x1B, 0x2D, 0x00}},  // ESC - 0
    {2, {0x1B, 0x35}},        // ESC 5
    {3, {0x1B, 0x25, 0x00}},  // ESC % 0
    {3, {0x1B, 0x53, 0x01}},  // ESC S 1: back to subscript
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
}};

struct RunState;

void close_line_modes(RunState& s);
void reopen_line_modes(RunState& s);

// The number of bytes close_line_modes would append for these modes.
inline int close_length(const ModeState& modes, std::int16_t default_font) {
  int length = 0;
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    length += mode_off_table[static_cast<std::size_t>(std::countr_zero(bits))].length;
  }
  if (modes.current_font != default_font) length += 3;
  if (modes.master_select != 0) length += 3;
  if (modes.intl_charset != 0) length += 3;
  return length;
}

}  // namespace quarndel
