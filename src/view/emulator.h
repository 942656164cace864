// The printer emulator: reads an ESC/P byte stream as a 24-pin ESC/P 2 printer would and hands
// every finished page to a Drawer.
//
// The model, and where it is simpler than a printer:
// - A page is one form, from one top of form to the next; the sheet's top edge is the top of
//   form and the 8-inch print line is centred across the sheet. A line that would begin at or
//   below the bottom margin (the form less its skip over perforation) begins the next page.
//   ESC C and ESC @ do not make the current position the new top of form.
// - Every character has a face box: the cell of its pitch (doubled for double width) by a
//   1/6-inch cell (two thirds for 15 pitch, doubled for double height); super- and subscript
//   take the upper or lower half. Proportional advances are an approximation by letter shape.
// - Downloaded characters (ESC &) are skipped, and the built-in shapes are drawn in their
//   place; the point sizes of ESC X, colour, justification, print quality (beyond the unit of
//   ESC \), character styles and bar codes are read and not drawn.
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

struct RenderSettings {
  Paper paper;  // zero: each page's sheet from its form length (paper_for_form)
  int first_page = 1;
  int last_page = LAST_PAGE;
};

struct RenderResult {
  int pages = 0;                 // pages the stream put out, up to where the rendering ended
  int pages_drawn = 0;           // of those, the ones handed to the drawer
  bool truncated = false;        // the stream ends inside a command
  std::size_t truncated_at = 0;  // where that command begins
  bool stopped = false;          // the drawer could not write a page
};

// The sheet for a form of the given length: A4 for a form of A4's length (within 1/20 inch),
// otherwise 8.5 inches wide and as long as the form (letter for an 11-inch form).
Paper paper_for_form(Pos page_length);

// Renders the whole stream. A command that the stream cuts short is dropped, with everything
// before it rendered; the page in progress at the end is put out when anything is on it.
RenderResult render_stream(std::span<const std::uint8_t> stream, const RenderSettings& settings,
                           Drawer& drawer);

}  // namespace quarndel::view
