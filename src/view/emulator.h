// The printer emulator: reads an ESC/P byte stream as a 24-pin ESC/P 2 printer would and hands
// every finished page to a Drawer.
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
