// SPDX-License-Identifier: Apache-2.0
// What the emulator's files share, and nothing outside them: the state of one rendering, the
// units and the byte readers of the commands. emulator.cpp decodes the commands; paper.cpp
// (paper.h) keeps the page, moves the paper and prints the characters; bit_images.cpp
// (bit_images.h) puts the dots of bit images on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "view/dot_canvas.h"
#include "view/drawer.h"
#include "view/emulator.h"
#include "view/printer_state.h"
#include "view/units.h"

namespace quarndel::view {

inline constexpr Pos UNIT_60 = UNITS_PER_INCH / 60;
inline constexpr Pos UNIT_120 = UNITS_PER_INCH / 120;
inline constexpr Pos UNIT_180 = UNITS_PER_INCH / 180;
inline constexpr Pos UNIT_360 = UNITS_PER_INCH / 360;

// How many bytes a command needs before it can be carried out; a stream that ends before that
// cuts the command short.
inline constexpr std::size_t INCOMPLETE = 0;

struct PageMarks {
  std::vector<GlyphMark> glyphs;
  std::vector<RuleMark> rules;
  std::vector<DotCanvas> images;  // one for each grid of dots
};

// Where the line being printed began in the page's marks: CAN takes it back to there.
struct LineStart {
  std::size_t glyphs = 0;
  std::size_t rules = 0;
};

struct Emulator {
  const RenderSettings& settings;
  Drawer& drawer;
  PrinterState s;
  PageMarks page;
  LineStart line;
  std::vector<DotCanvas> line_images;  // the bit images of the line being printed, until it ends
  int pages = 0;
  int pages_drawn = 0;
  bool stopped = false;  // nothing more is wanted: the last page asked for is out, or a write failed
  bool failed = false;
  bool more_pages = false;  // a page past the most that may be drawn
};

using Bytes = std::span<const std::uint8_t>;

inline Pos u16(Bytes d, std::size_t i) {
  return static_cast<Pos>(d[i] | (d[i + 1] << 8));
}

}  // namespace quarndel::view
