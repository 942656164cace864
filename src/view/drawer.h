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

// One dot of a bit image, by its centre.
struct DotMark {
  Pos x = 0;
  Pos y = 0;
  Pos diameter = 0;
};

// The sheet a page is drawn on, in 1/720 inch, and where the print origin and the top of form
// lie on it.
struct PageSetup {
  int number = 0;  // 1 for the first page of the stream
  double width = 0;
  double height = 0;
  double origin_x = 0;
  double origin_y = 0;
};

class Drawer {
 public:
  virtual ~Drawer() = default;
  virtual void begin_page(const PageSetup& page) = 0;
  virtual void glyph(const GlyphMark& mark) = 0;
  virtual void rule(const RuleMark& mark) = 0;
  virtual void dot(const DotMark& mark) = 0;
  // Returns false when the page could not be written; the rendering then stops.
  virtual bool end_page() = 0;
};

}  // namespace quarndel::view
