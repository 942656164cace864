// SPDX-License-Identifier: Apache-2.0
#include "view/dot_canvas.h"

#include <algorithm>

namespace quarndel::view {

// Stores dots row by row, stride_ bytes to a row, with top_row_ naming the grid row that the first
// bytes hold; it can be negative. Rows are added zeroed at either end as bands arrive, so
// reserve_rows has to cover a row before dots go into it. Merging and splitting copy whole rows,
// which works because both canvases have the same x phase and dot width, hence the same stride.
// The finished bitmap is handed out as a trimmed view into bits_, not a copy.
DotCanvas::DotCanvas(Pos dot_width, Pos dot_height, Pos x, Pos y)
    : dot_width_(dot_width),
      dot_height_(dot_height),
      x0_(floor_mod(x, dot_width)),
      y0_(floor_mod(y, dot_height)),
      columns_(static_cast<int>((PRINT_LINE_WIDTH - x0_) / dot_width)),
      stride_(static_cast<std::size_t>(columns_ + 7) / 8) {}

void DotCanvas::reserve_rows(int first, int last) {
  if (rows_ == 0) {
    top_row_ = first;
    rows_ = last - first + 1;
    bits_.assign(static_cast<std::size_t>(rows_) * stride_, 0);
    return;
  }
  // Rows added in front move the stored bytes, so top_row_ drops by as many rows as rows_ grows
  // and the last row keeps its number.
  if (first < top_row_) {
    bits_.insert(bits_.begin(), static_cast<std::size_t>(top_row_ - first) * stride_, 0);
    rows_ += top_row_ - first;
    top_row_ = first;
  }
  if (last >= top_row_ + rows_) {
    rows_ = last - top_row_ + 1;
    bits_.resize(static_cast<std::size_t>(rows_) * stride_, 0);
  }
}

void DotCanvas::merge(const DotCanvas& other) {
  if (other.rows_ == 0) return;
  reserve_rows(other.top_row_, other.top_row_ + other.rows_ - 1);
  // Taken only after reserve_rows, which may reallocate bits_.
  std::uint8_t* to = bits_.data() + static_cast<std::size_t>(other.top_row_ - top_row_) * stride_;
  const std::size_t count = other.bits_.size();
  for (std::size_t k = 0; k < count; ++k) to[k] |= other.bits_[k];
}

DotCanvas DotCanvas::split_below(Pos cut, Pos shift) {
  // With dot height 4, y0_ 1 and shift 10, the new phase is floor_mod(-9, 4) = 3 and the offset
  // -3: row 5, at 21, becomes row 2, at 11.
  DotCanvas below(dot_width_, dot_height_, x0_, y0_ - shift);
  const int first_below = std::max(top_row_, static_cast<int>(floor_div(cut - y0_, dot_height_)));
  const int end = top_row_ + rows_;
  if (rows_ == 0 || first_below >= end) return below;
  // Row r lies at y0_ + r * dot_height_; moved up by shift it is row r + offset of the new grid.
  const int offset = static_cast<int>((y0_ - shift - below.y0_) / dot_height_);
  below.reserve_rows(first_below + offset, end - 1 + offset);
  std::copy(
      bits_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first_below - top_row_) * stride_),
      bits_.end(), below.bits_.begin());
  // Rows that begin above the cut stay; the one that crosses it is in both.
  const int keep =
      std::max(0, static_cast<int>(floor_div(cut - y0_ + dot_height_ - 1, dot_height_)) - top_row_);
  if (keep < rows_) {
    rows_ = keep;
    bits_.resize(static_cast<std::size_t>(rows_) * stride_);
  }
  return below;
}

ImageMark DotCanvas::mark() const {
  int first_row = rows_;
  int last_row = -1;
  std::size_t first_byte = stride_;
  std::size_t last_byte = 0;
  for (int r = 0; r < rows_; ++r) {
    const std::uint8_t* row = bits_.data() + static_cast<std::size_t>(r) * stride_;
    for (std::size_t b = 0; b < stride_; ++b) {
      if (row[b] == 0) continue;
      first_row = std::min(first_row, r);
      last_row = r;
      first_byte = std::min(first_byte, b);
      last_byte = std::max(last_byte, b);
    }
  }
  ImageMark m;
  m.dot_width = dot_width_;
  m.dot_height = dot_height_;
  if (last_row < 0) return m;
  m.x = x0_ + static_cast<Pos>(first_byte) * 8 * dot_width_;
  m.y = y0_ + (top_row_ + first_row) * dot_height_;
  // The last byte may hold padding bits: with 20 columns and bytes 1 to 2 in use, the width is
  // min(16, 12) = 12.
  m.columns =
      std::min(static_cast<int>(last_byte - first_byte + 1) * 8, columns_ - static_cast<int>(first_byte) * 8);
  m.rows = last_row - first_row + 1;
  m.stride = static_cast<int>(stride_);
  m.bits = bits_.data() + static_cast<std::size_t>(first_row) * stride_ + first_byte;
  return m;
}

}  // namespace quarndel::view
