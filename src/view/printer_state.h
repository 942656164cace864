// SPDX-License-Identifier: Apache-2.0
// The state of the emulated 24-pin ESC/P 2 printer: pitch and print modes, character tables,
// margins, tab stops, the print position and the form. Its initial values are the printer's at
// power-on and after ESC @.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "view/charset.h"
#include "view/units.h"

namespace quarndel::view {

enum class Pitch : std::uint8_t { pica, elite, fifteen, custom };
enum class Script : std::uint8_t { none, super, sub };
enum class MsbControl : std::uint8_t { none, set, clear };
// The vertical tab stops of a channel: none set since power-on (VT is a line feed), all cleared
// by ESC B NUL (VT is a carriage return), or some set.
enum class VerticalTabs : std::uint8_t { never_set, cleared, set };

inline constexpr int HORIZONTAL_TAB_STOPS = 32;
// Power-on and ESC @ set a stop every eight characters of 10 pitch; later changes of pitch do not
// move them.
inline constexpr Pos DEFAULT_TAB_SPACING = 8 * UNITS_PER_INCH / 10;
inline constexpr int VERTICAL_TAB_STOPS = 16;
inline constexpr int VERTICAL_TAB_CHANNELS = 8;

struct VerticalTabChannel {
  VerticalTabs state = VerticalTabs::never_set;
  int count = 0;
  std::array<Pos, VERTICAL_TAB_STOPS> stops{};  // from the top of form
};

struct PrinterState {
  // Pitch and character size.
  Pitch pitch = Pitch::pica;
  Pos custom_pitch = 0;  // cell width chosen by ESC X
  bool condensed = false;
  bool proportional = false;
  Pos motion_index = 0;        // ESC c: the advance of every character; 0 when not set
  Pos extra_space = 0;         // ESC SP: added after every character
  bool double_width = false;   // ESC W
  bool one_line_wide = false;  // SO, until the line ends or DC4
  bool double_height = false;  // ESC w
  Script script = Script::none;

  // Print modes.
  bool emphasized = false;
  bool double_strike = false;
  bool italic = false;
  int underline = 0;  // 0 none, 1 single, 2 double
  int strike_through = 0;
  int overscore = 0;
  bool letter_quality = true;
  int typeface = 0;  // ESC k: 0 roman, 1 sans serif, ...

  // Characters.
  int char_table = TABLE_PC437;  // the table in use, as ESC t chose it from the four places
  // What each place of ESC t holds; ESC ( t assigns them.
  std::array<int, 4> table_places = {TABLE_ITALIC, TABLE_PC437, TABLE_USER, TABLE_PC437_GRAPHICS};
  int country = 0;
  // ESC 7: 0x80 to 0x9F act as control codes with the graphics tables, as they always do with
  // the italic table; ESC 6: they print.
  bool upper_control_codes = false;
  bool user_defined = false;  // ESC %: kept, but the built-in shapes are drawn
  MsbControl msb = MsbControl::none;

  // Units and bit-image modes.
  bool graphics_mode = false;  // ESC ( G: no text is printed, only raster graphics, until ESC @
  Pos defined_unit = 0;        // ESC ( U; 0 while not set
  std::array<std::uint8_t, 4> bit_image_modes = {0, 1, 2, 3};  // ESC K, L, Y, Z (ESC ?)

  // Horizontal position, margins and tabs, from the print origin.
  Pos x = 0;
  Pos left_margin = 0;
  Pos right_margin = PRINT_LINE_WIDTH;
  int tab_count = HORIZONTAL_TAB_STOPS;
  std::array<Pos, HORIZONTAL_TAB_STOPS> tabs = [] {  // from the left margin
    std::array<Pos, HORIZONTAL_TAB_STOPS> stops{};
    for (std::size_t k = 0; k < stops.size(); ++k) stops[k] = static_cast<Pos>(k + 1) * DEFAULT_TAB_SPACING;
    return stops;
  }();
  Pos last_advance = 0;  // of the character just printed, for BS; 0 after anything else

  // Vertical position and the form, from the top of form.
  Pos y = 0;
  Pos line_spacing = UNITS_PER_INCH / 6;
  Pos page_length = 11 * UNITS_PER_INCH;
  Pos top_margin = 0;
  Pos bottom_margin = 11 * UNITS_PER_INCH;  // the next page begins when a line would start here
  int tab_channel = 0;
  std::array<VerticalTabChannel, VERTICAL_TAB_CHANNELS> vertical_tabs{};
};

}  // namespace quarndel::view
