// SPDX-License-Identifier: Apache-2.0
// What the emulator puts on paper, and the small interface through which it hands a finished
// page to whatever draws it (a Cairo surface, or a recorder in the tests).
#pragma once

#include <cstdint>

#include "view/units.h"

namespace quarndel::view {

// Style bits of a character.
inline constexpr std::uint16_t STYLE_BOLD = 0x01;           // emphasized
inline constexpr std::uint16_t STYLE_DOUBLE_STRIKE = 0x02;  // printed twice, slightly lower
inline constexpr std::uint16_t STYLE_ITALIC = 0x04;

// One character. The box is where the character's face goes: its left edge and top, the width
// of one cell of its pitch (doubled for double width) and its height (reduced for super- and
// subscript, doubled for double height). Coordinates count from the print origin (the left end
// of the print line) and from the top of form.
struct GlyphMark {
  Pos x = 0;
  Pos y = 0;
  Pos width = 0;
  Pos height = 0;
  char32_t code = 0;  // Unicode
  std::uint16_t style = 0;
  std::uint8_t typeface = 0;  // the ESC k number
};

// A filled rectangle: underline, strike-through, overscore.
struct RuleMark {
  Pos x = 0;
  Pos y = 0;
  Pos width = 0;
  Pos height = 0;
};

// Dots of bit images at one density, as a 1-bit image: row r, column c is a dot when bit
// 0x80 >> (c % 8) of bits[r * stride + c / 8] is set. Each dot is drawn as its cell, dot_width by
// dot_height, in the ink colour: neighbouring dots join, so a solid area is solid. x and y are
// the top left corner of the cell of row 0, column 0. The bits belong to the emulator and are
// valid only during the call.
struct ImageMark {
  Pos x = 0;
  Pos y = 0;
  Pos dot_width = 0;
  Pos dot_height = 0;
  int columns = 0;
  int rows = 0;
  int stride = 0;
  const std::uint8_t* bits = nullptr;
};

// The sheet a page is drawn on, in 1/720 inch, and where the print origin and the top of form
// lie on it. Marks above the top of form (y < 0) lie between it and the sheet's top edge.
struct PageSetup {
  int number = 0;  // 1 for the first page of the stream
  double width = 0;
  double height = 0;
  double origin_x = 0;
  double origin_y = 0;
};

// A page is handed over as begin_page, the marks in the order in which they are drawn (later
// ones over earlier ones: characters, then rules, then images), and end_page.
class Drawer {
 public:
  virtual ~Drawer() = default;
  virtual void begin_page(const PageSetup& page) = 0;
  virtual void glyph(const GlyphMark& mark) = 0;
  virtual void rule(const RuleMark& mark) = 0;
  virtual void image(const ImageMark& mark) = 0;
  // Returns false when the page could not be written; the rendering then stops.
  virtual bool end_page() = 0;
};

}  // namespace quarndel::view
