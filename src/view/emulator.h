// SPDX-License-Identifier: Apache-2.0
// The printer emulator: reads an ESC/P byte stream as a 24-pin ESC/P 2 printer would and hands
// every finished page to a Drawer.
//
// The model, and where it is simpler than a printer:
// - A page is one form, from one top of form to the next, drawn on a sheet of its own: the 8-inch
//   print line is centred across the sheet, and the top of form lies a setting below the sheet's
//   top edge (1/3 inch by default, where paper loading puts it; at most half the form). A line
//   that would begin at or below the bottom margin (the form less its skip over perforation)
//   begins the next page. What is printed past the perforation, the next sheet's top edge, is
//   drawn at the top of the next sheet, above its top of form, as on continuous paper.
// - ESC C, ESC C NUL and ESC ( C make the current line the top of form: a new page begins there,
//   and what was printed before stays on the page before. ESC @ does not move the top of form.
// - Every character has a face box: the cell of its pitch (doubled for double width) by the
//   24/180 inch that the head's pins span from the top of the line (two thirds of that for 15
//   pitch). Super- and subscript take two thirds of the height, at the top or the bottom, except
//   the graphics characters (0xB0 to 0xDF and 0xF0 to 0xFE of the graphics tables), which stay
//   full height. Double height grows upward from the bottom of the face into the line above,
//   except on the first printable line of a page, and super- and subscript do not apply to it.
//   Proportional advances are an approximation by letter shape.
// - Tab stops lie every eight characters of 10 pitch from power-on and ESC @; those of ESC D in
//   the pitch in force when it came. Later changes of pitch do not move them.
// - Underlining runs under characters and spaces and across a move to the right by ESC \; not
//   across tabs, ESC $ or a move to the left.
// - ESC t selects one of four places, which hold the italic table, PC437, the user-defined
//   characters (drawn with PC437's shapes) and PC437 again; ESC ( t assigns the italic table,
//   PC437 or one of the other code pages of the printing code (PC850, PC852, PC866, ...) to a
//   place, for the next ESC t; a byte its table has no character for prints as a blank. 0x80 to
//   0x9F are control codes with the italic table, and with the graphics tables after ESC 7;
//   otherwise (and after ESC 6) they print.
// - The dots of bit images (ESC K, L, Y, Z, *, and ESC . raster graphics) are cells of their
//   density's grid, gathered into one 1-bit image for each density and alignment on a page and
//   drawn over the text in the ink; a dot is not drawn round, nor larger than its cell. CAN takes
//   back the dots of the line as well as its characters.
// - Downloaded characters (ESC &) are skipped, and the built-in shapes are drawn in their
//   place; the point sizes of ESC X, colour, justification, print quality (beyond the unit of
//   ESC \), character styles and bar codes are read and not drawn.
// - ESC ( G selects graphics mode, as ESC/P 2 printers have it for raster graphics: until ESC @
//   no text is printed, of the control codes only LF, FF and CR act, and of the commands only
//   ESC ., the paper's movements and the page format (ESC ( c, C, V, v, ESC +), the unit
//   (ESC ( U), the horizontal positions (ESC $, ESC \), ESC r, ESC U, ESC EM and ESC @; every
//   other command is read by its length and ignored. It clears the tab stops.
// - Commands are taken by their length; an unknown one is ESC and its command byte, and after
//   ESC a control code keeps its own effect. DC1 and DC3 do not select or deselect the printer.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "view/drawer.h"
#include "view/units.h"

namespace quarndel::view {

// A sheet size in 1/720 inch; zero for a sheet that follows the form length.
struct Paper {
  double width = 0;
  double height = 0;
};

inline constexpr Paper LETTER_PAPER = {8.5 * UNITS_PER_INCH, 11.0 * UNITS_PER_INCH};
inline constexpr Paper A4_PAPER = {210.0 / MM_PER_INCH * UNITS_PER_INCH, 297.0 / MM_PER_INCH* UNITS_PER_INCH};

inline constexpr int LAST_PAGE = INT_MAX;

// How far below the sheet's top edge the top of form lies: where the printers' paper loading puts
// it, about 8.5 mm.
inline constexpr Pos DEFAULT_TOP_OF_FORM = UNITS_PER_INCH / 3;
inline constexpr Pos MAX_TOP_OF_FORM = 2 * UNITS_PER_INCH;

struct RenderSettings {
  Paper paper;                            // zero: each page's sheet from its form length (paper_for_form)
  Pos top_of_form = DEFAULT_TOP_OF_FORM;  // below the sheet's top edge; at most half the form
  int first_page = 1;
  int last_page = LAST_PAGE;
  int max_pages = LAST_PAGE;  // the most pages handed to the drawer; the rendering ends there
};

struct RenderResult {
  int pages = 0;                 // pages the stream put out, up to where the rendering ended
  int pages_drawn = 0;           // of those, the ones handed to the drawer
  bool truncated = false;        // the stream ends inside a command
  std::size_t truncated_at = 0;  // where that command begins
  bool stopped = false;          // the drawer could not write a page
  bool more_pages = false;       // the stream had a page to draw past max_pages
};

// The sheet for a form of the given length: A4 for a form of A4's length (within 1/20 inch),
// otherwise 8.5 inches wide and as long as the form (letter for an 11-inch form).
Paper paper_for_form(Pos page_length);

// Renders the whole stream. A command that the stream cuts short is dropped, with everything
// before it rendered; the page in progress at the end is put out when anything is on it.
RenderResult render_stream(std::span<const std::uint8_t> stream, const RenderSettings& settings,
                           Drawer& drawer);

}  // namespace quarndel::view
