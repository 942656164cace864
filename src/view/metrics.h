// SPDX-License-Identifier: Apache-2.0
// Sizes of characters: the advance along the line and the box of the character's face, from
// pitch, condensed, double width and height, super- and subscript and proportional spacing.
#pragma once

#include "view/printer_state.h"
#include "view/units.h"

namespace quarndel::view {

// A full-height character is as tall as the 24 pins of the head reach, 24/180 inch, from the top
// of its line; at six lines per inch 1/30 inch is left between one line and the next.
inline constexpr Pos FULL_HEIGHT = 24 * UNITS_PER_INCH / 180;

struct CharBox {
  Pos advance = 0;  // how far the print position moves on
  Pos face_x = 0;   // the face box, relative to the print position
  Pos face_y = 0;
  Pos face_width = 0;
  Pos face_height = 0;
};

// The cell width of the current pitch: 1/10 inch pica, 1/12 elite, 1/15, condensed 1/17.14
// (pica) or 1/20 (elite), or the width chosen by ESC X. Proportional spacing counts as pica.
Pos pitch_width(const PrinterState& s);

// One column, as margins and tab stops are counted: the pitch width, or the motion index when
// one is set, plus the extra space.
Pos column_width(const PrinterState& s);

// The proportional advance of a character at pica size.
Pos proportional_width(char32_t code);

// `graphic`: a box-drawing or shading character of a graphics table, which super- and subscript
// leave at full height so that boxes stay joined.
CharBox char_box(const PrinterState& s, char32_t code, bool graphic);

}  // namespace quarndel::view
