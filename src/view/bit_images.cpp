// SPDX-License-Identifier: Apache-2.0
// Bit images: the densities of ESC K, L, Y, Z and *, the dots of those commands and of ESC .
// raster graphics, put on the canvases of the line being printed.
#include "view/bit_images.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/dot_canvas.h"
#include "view/emulator_parts.h"
#include "view/printer_state.h"

namespace quarndel::view {

namespace {

struct BitImageMode {
  int rows = 0;  // dots in a column: 8, 24 or 48
  Pos column_pitch = 0;
};

BitImageMode bit_image_mode(int mode) {
  switch (mode) {
    case 0: return {8, UNITS_PER_INCH / 60};
    case 1: return {8, UNITS_PER_INCH / 120};
    case 2: return {8, UNITS_PER_INCH / 120};
    case 3: return {8, UNITS_PER_INCH / 240};
    case 4: return {8, UNITS_PER_INCH / 80};
    case 6: return {8, UNITS_PER_INCH / 90};
    case 32: return {24, UNITS_PER_INCH / 60};
    case 33: return {24, UNITS_PER_INCH / 120};
    case 38: return {24, UNITS_PER_INCH / 90};
    case 39: return {24, UNITS_PER_INCH / 180};
    case 40: return {24, UNITS_PER_INCH / 360};
    case 71: return {48, UNITS_PER_INCH / 180};
    case 72: return {48, UNITS_PER_INCH / 360};
    case 73: return {48, UNITS_PER_INCH / 360};
    default: return {};
  }
}

// Puts the dots of one image command, `rows` high, from the print position on: on the line's
// canvas for their grid, found or made at the first dot, so that an image of no dots leaves
// nothing on the page.
class DotWriter {
 public:
  DotWriter(Emulator& e, Pos dot_width, Pos dot_height, int rows)
      : e_(e), dot_width_(dot_width), dot_height_(dot_height), rows_(rows) {}

  void set(int column, int row) {
    if (canvas_ == nullptr) open();
    canvas_->set(first_column_ + column, first_row_ + row);
  }

 private:
  void open() {
    const Pos x = e_.s.x;
    const Pos y = e_.s.y;
    for (DotCanvas& c : e_.line_images) {
      if (c.on_grid(dot_width_, dot_height_, x, y)) {
        canvas_ = &c;
        break;
      }
    }
    if (canvas_ == nullptr) canvas_ = &e_.line_images.emplace_back(dot_width_, dot_height_, x, y);
    first_column_ = canvas_->column_of(x);
    first_row_ = canvas_->row_of(y);
    canvas_->reserve_rows(first_row_, first_row_ + rows_ - 1);
  }

  Emulator& e_;
  Pos dot_width_;
  Pos dot_height_;
  int rows_;
  DotCanvas* canvas_ = nullptr;
  int first_column_ = 0;
  int first_row_ = 0;
};

// How many columns `pitch` apart fit between x and the right margin.
Pos columns_that_fit(const PrinterState& s, Pos x, Pos pitch, Pos columns) {
  return std::clamp<Pos>((s.right_margin - x) / pitch, 0, columns);
}

// Columns of dots, the top dot in the high bit of a column's first byte. Columns past the right
// margin are not printed.
void bit_image(Emulator& e, const BitImageMode& mode, Pos columns, const std::uint8_t* data) {
  PrinterState& s = e.s;
  const Pos row_pitch = mode.rows == 8 ? UNIT_60 : (mode.rows == 24 ? UNIT_180 : UNIT_360);
  const int bytes_per_column = mode.rows / 8;
  const Pos printed = columns_that_fit(s, s.x, mode.column_pitch, columns);
  DotWriter dots(e, mode.column_pitch, row_pitch, mode.rows);
  for (Pos c = 0; c < printed; ++c) {
    const std::uint8_t* column = data + c * bytes_per_column;
    for (int row = 0; row < mode.rows; ++row) {
      if ((column[row / 8] & (0x80 >> (row % 8))) != 0) dots.set(c, row);
    }
  }
  s.x += printed * mode.column_pitch;
  s.last_advance = 0;
}

}  // namespace

// ESC . raster graphics: rows of dots, each row ceil(n/8) bytes, either as they are (c = 0) or
// run-length coded (c = 1). Returns the bytes the command takes, or INCOMPLETE.
std::size_t raster_graphics(Emulator& e, Bytes d, std::size_t i) {
  if (d.size() - i < 8) return INCOMPLETE;
  const int coding = d[i + 2];
  const Pos v = std::max<Pos>(1, d[i + 3] / 5);  // dot spacing in 1/3600 inch
  const Pos h = std::max<Pos>(1, d[i + 4] / 5);
  const int rows = d[i + 5];
  const Pos columns = u16(d, i + 6);
  if (coding > 1) return 8;  // other codings change the printer's mode; only the header is taken
  const std::size_t row_bytes = static_cast<std::size_t>((columns + 7) / 8);
  const std::size_t total = row_bytes * static_cast<std::size_t>(rows);
  std::vector<std::uint8_t> image;
  image.reserve(total);
  std::size_t j = i + 8;
  if (coding == 0) {
    if (d.size() - j < total) return INCOMPLETE;
    image.assign(d.begin() + static_cast<std::ptrdiff_t>(j),
                 d.begin() + static_cast<std::ptrdiff_t>(j + total));
    j += total;
  } else {
    while (image.size() < total) {
      if (j >= d.size()) return INCOMPLETE;
      const std::uint8_t counter = d[j++];
      if (counter < 128) {
        const std::size_t n = counter + 1u;
        if (d.size() - j < n) return INCOMPLETE;
        image.insert(image.end(), d.begin() + static_cast<std::ptrdiff_t>(j),
                     d.begin() + static_cast<std::ptrdiff_t>(j + n));
        j += n;
      } else {
        if (j >= d.size()) return INCOMPLETE;
        image.insert(image.end(), 257u - counter, d[j++]);
      }
    }
    image.resize(total);
  }
  PrinterState& s = e.s;
  const Pos printed = columns_that_fit(s, s.x, h, columns);
  DotWriter dots(e, h, v, rows);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = image.data() + static_cast<std::size_t>(r) * row_bytes;
    for (Pos c = 0; c < printed; ++c) {
      if ((row[c / 8] & (0x80 >> (c % 8))) != 0) dots.set(c, r);
    }
  }
  s.x = std::min(s.right_margin, s.x + columns * h);
  s.last_advance = 0;
  return j - i;
}

std::size_t bit_image_length(Bytes d, std::size_t i, std::size_t header, int mode_number) {
  if (d.size() - i < header) return INCOMPLETE;
  const BitImageMode mode = bit_image_mode(mode_number);
  if (mode.rows == 0) return header;  // an unknown density: its data cannot be told from text
  const Pos columns = u16(d, i + header - 2);
  const std::size_t data_bytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(mode.rows / 8);
  if (d.size() - i - header < data_bytes) return INCOMPLETE;
  return header + data_bytes;
}

std::size_t bit_image_command(Emulator& e, Bytes d, std::size_t i, std::size_t header, int mode_number) {
  const std::size_t length = bit_image_length(d, i, header, mode_number);
  if (length == INCOMPLETE || length == header) return length;
  bit_image(e, bit_image_mode(mode_number), u16(d, i + header - 2), d.data() + i + header);
  return length;
}

}  // namespace quarndel::view
