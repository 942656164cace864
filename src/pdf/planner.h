// SPDX-License-Identifier: Apache-2.0
// The layout planner: the glyphs of a page, as a PDF reader found them, become the passes of a
// dot-matrix printer's head, each a row of text runs in the printer's own fonts at fixed
// pitches. It knows nothing of PDF: the reader hands it glyph records, and the page writer
// (page_stream.h) turns its passes into ESC/P.
//
// The plan counts in 1/360 inch: the print origin is the left end of the 8-inch print line,
// centred across the page as the printer centres it on the sheet, and the top of form is the
// page's top edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printer/charset.h"

namespace quarndel::pdf {

inline constexpr int UNITS_PER_INCH = 360;
inline constexpr double POINTS_PER_INCH = 72.0;
inline constexpr int PRINT_LINE_UNITS = 8 * UNITS_PER_INCH;

// A font as the reader knows it. Weight and slant come from the font's descriptor or its name.
struct GlyphFont {
  std::string name;
  int weight = 400;  // 400 regular, 700 bold
  double slant = 0;  // the italic angle's tangent; 0 upright
};

// PDF's text render modes that put ink on the page as a printer's character would.
enum class RenderMode : std::uint8_t { fill, stroke, fill_stroke, invisible, clip };

// One glyph of the page, in points from the page's top left corner, y downward.
struct Glyph {
  char32_t character = 0;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // the advance box: origin to origin + advance
  double baseline = 0;
  double advance = 0;
  bool upright = true;  // left to right on a horizontal baseline; rotated or vertical text is not
  int font = 0;         // index into PageText::fonts
  double size = 0;      // the font size as drawn, in points
  RenderMode render = RenderMode::fill;
  std::uint32_t colour = 0;  // 0xRRGGBB
  int draw_index = 0;        // the reader's count of the glyphs it drew: a ligature's characters share one
};

struct PageText {
  double width = 612;  // points
  double height = 792;
  std::vector<GlyphFont> fonts;
  std::vector<Glyph> glyphs;
};

// What the printer can do beyond plain ESC/P: ESC/P 2 printers set the motion index (ESC c),
// which keeps every word as wide as the PDF has it; others print at the pitch alone.
struct PrinterProfile {
  bool motion_index = true;
  // Lines begin on this grid, in 1/360 inch: the rows of the printer's bit images (1/180 inch,
  // or 1/72 on 9-pin printers), so that a band of the picture prints in a line's own pass
  // without a seam.
  int line_grid = 2;
};

// The fixed pitches, widest first: 10, 12, 15, 17.14 (condensed pica) and 20 (condensed elite)
// characters per inch.
enum class Pitch : std::uint8_t { pica, elite, fifteen, condensed_pica, condensed_elite };
inline constexpr int PITCH_COUNT = 5;
// The width of a character cell at each pitch in 1/720 inch (17.14 cpi is 42/720).
inline constexpr int PITCH_CELL_720[PITCH_COUNT] = {72, 60, 48, 42, 36};

// How far below the top of its line the printer puts a character's baseline, in 1/360 inch:
// the characters of 15 cpi are two thirds of the head's height, standing on the same bottom.
int baseline_offset(Pitch pitch);

// Where a run's position comes from: its left edge, its right edge (an amount aligned on the
// right with others), or its centre.
enum class Anchor : std::uint8_t { left, right, centre };

// A run of characters printed in one go: one pitch, one style, one character table.
struct TextRun {
  int x = 0;      // the first character's left edge, 1/360 inch from the print origin
  int width = 0;  // as printed
  Pitch pitch = Pitch::pica;
  int motion_index = 0;  // the advance of each character in 1/360 inch (doubled by double
                         // width); 0: the pitch's own
  bool bold = false;
  bool italic = false;
  bool double_width = false;  // ESC W 1: each character twice its pitch's width
  CodePage table = CodePage::pc437;
  Anchor anchor = Anchor::centre;
  std::vector<std::uint8_t> bytes;  // the characters in the table, spaces included
  int cells = 0;                    // character cells: the bytes
  double pdf_x_min = 0;             // the run's extent on the PDF page, 1/360 inch
  double pdf_x_max = 0;
};

// One pass of the head: the runs of one line, left to right, at one height.
struct TextPass {
  int y = 0;  // the top of the line, 1/360 inch below the top of form
  std::vector<TextRun> runs;
};

struct PagePlan {
  std::vector<TextPass> passes;  // top to bottom
  // Glyphs that print as part of the picture: characters no table holds, outlined, rotated or
  // light text, by index into PageText::glyphs.
  std::vector<std::size_t> picture_glyphs;
  // Glyphs that print nothing: spaces, invisible text.
  long characters = 0;  // characters printed as text
  int collisions = 0;   // runs moved off their place to clear a neighbour, at the narrowest pitch
};

PagePlan plan_page(const PageText& page, const PrinterProfile& profile);

// The print origin's distance from the page's left edge, in points: the 8-inch line centred on
// the page, or at its left edge on a page narrower than the line.
double print_origin_points(double page_width);

// Whether a font's name or weight makes it bold, and its name or slant italic.
bool font_is_bold(const GlyphFont& font);
bool font_is_italic(const GlyphFont& font);

// The byte that prints `character` in `table`: the table's own, or ASCII; false when the table
// has none. Typographic quotes, dashes, the minus sign and the like print as their ASCII forms,
// which every table holds, and a bullet as the tables' bullet operator.
bool printable_in(CodePage table, char32_t character, std::uint8_t& byte);

}  // namespace quarndel::pdf
