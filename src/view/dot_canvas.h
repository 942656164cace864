// SPDX-License-Identifier: Apache-2.0
// The dots of bit images, gathered into a 1-bit image at their own density: one canvas per grid,
// a dot size and the phase of the positions its dots stand on, so that every dot is one cell of
// it. A page of bands of the same density becomes one image, drawn at once.
#pragma once

#include <cstdint>
#include <vector>

#include "view/drawer.h"
#include "view/units.h"

namespace quarndel::view {

// Rounded towards minus infinity, for positions above the top of form.
constexpr Pos floor_div(Pos a, Pos b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

constexpr Pos floor_mod(Pos a, Pos b) {
  return a - floor_div(a, b) * b;
}

class DotCanvas {
 public:
  // The grid of dots dot_width by dot_height that has a cell with its top left corner at x, y.
  DotCanvas(Pos dot_width, Pos dot_height, Pos x, Pos y);

  // Whether a dot of that size at x, y falls on a cell of this canvas.
  bool on_grid(Pos dot_width, Pos dot_height, Pos x, Pos y) const {
    return dot_width == dot_width_ && dot_height == dot_height_ && floor_mod(x - x0_, dot_width_) == 0 &&
           floor_mod(y - y0_, dot_height_) == 0;
  }

  bool same_grid(const DotCanvas& other) const {
    return dot_width_ == other.dot_width_ && dot_height_ == other.dot_height_ && x0_ == other.x0_ &&
           y0_ == other.y0_;
  }

  // The column and row of the cell at x, y (on the grid; x from 0 to the end of the print line).
  int column_of(Pos x) const { return static_cast<int>((x - x0_) / dot_width_); }
  int row_of(Pos y) const { return static_cast<int>(floor_div(y - y0_, dot_height_)); }
  int columns() const { return columns_; }

  // Makes room for rows first to last, before set() is called on them.
  void reserve_rows(int first, int last);
  void set(int column, int row) {
    bits_[static_cast<std::size_t>(row - top_row_) * stride_ + static_cast<std::size_t>(column / 8)] |=
        static_cast<std::uint8_t>(0x80 >> (column % 8));
  }

  // Adds the dots of another canvas on the same grid.
  void merge(const DotCanvas& other);

  // Takes the rows that reach below `cut` (from the top of form) out into a canvas of their own,
  // moved up by `shift`; a row that crosses the cut stays here as well.
  DotCanvas split_below(Pos cut, Pos shift);

  bool empty() const { return rows_ == 0; }

  // The dots as one image, trimmed to the rows and bytes that hold any; columns == 0 when none
  // does. Valid until the canvas changes.
  ImageMark mark() const;

 private:
  Pos dot_width_;
  Pos dot_height_;
  Pos x0_;  // the cell of column 0 and row 0: x0_ < dot_width_, y0_ < dot_height_
  Pos y0_;
  int columns_;
  std::size_t stride_;
  int top_row_ = 0;
  int rows_ = 0;
  std::vector<std::uint8_t> bits_;
};

}  // namespace quarndel::view
