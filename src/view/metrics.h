// Sizes of characters: the advance along the line and the box of the character's face, from
// pitch, condensed, double width and height, super- and subscript and proportional spacing.
#pragma once

#include "view/printer_state.h"
#include "view/units.h"

namespace quarndel::view {

// The full-height character cell: 1/6 inch, the line of 10-pitch type at six lines per inch.
inline constexpr Pos FULL_HEIGHT = UNITS_PER_INCH / 6;

struct CharBox {
  Pos advance = 0;  // how far the print position moves on
  Pos face_x = 0;   // the face box, relative to the print position
  Pos face_y = 0;
  Pos face_width = 0;
  Pos face_height = 0;
  Pos cell_height = 0;  // the full cell of the line, where rules are placed
};

// The cell width of the current pitch: 1/10 inch pica, 1/12 elite, 1/15, condensed 1/17.14
// (pica) or 1/20 (elite), or the width chosen by ESC X. Proportional spacing counts as pica.
Pos pitch_width(const PrinterState& s);

// One column, as margins and tab stops are counted: the pitch width, or the motion index when
// one is set, plus the extra space.
Pos column_width(const PrinterState& s);

// The proportional advance of a character at pica size.
Pos proportional_width(char32_t code);

CharBox char_box(const PrinterState& s, char32_t code);

}  // namespace quarndel::view
