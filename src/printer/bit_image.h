// SPDX-License-Identifier: Apache-2.0
// Grey raster pages as ESC/P bit images: each band of rows the print head covers in one pass
// becomes one ESC * line, dithered from 8-bit grey, with white bands fed over (ESC J) and the
// white on the left skipped (ESC $).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarndel {

// A printer's bit-image mode.
struct BitImageMode {
  int pins;              // rows printed in one pass
  std::uint8_t density;  // ESC * m
  int x_dpi;
  int y_dpi;
  int feed_units;   // ESC J n feeds n / feed_units inch
  int print_width;  // dots across the print line (8 inches)
  bool escp2;       // ESC ( C sets the page length in 1/360 inch
};

// ESC * 39: 24 pins, 180 x 180 dpi, three bytes a column.
inline constexpr BitImageMode ESCP2_24_PIN = {24, 39, 180, 180, 180, 1440, true};
// ESC * 1: 8 of the 9 pins, 120 x 72 dpi, one byte a column; ESC J counts 1/216 inch.
inline constexpr BitImageMode ESCP_9_PIN = {8, 1, 120, 72, 216, 960, false};

// The raster a page arrives in.
struct RasterGeometry {
  int width;   // pixels a line
  int height;  // lines
  int x_resolution;
  int y_resolution;
  bool black_is_high;  // device black (0 white, 255 black); otherwise grey (0 black)
};

// One band of a page kept for a caller that places it among other passes: its top row and first
// dot at the mode's resolution, and its columns, (pins + 7) / 8 bytes each.
struct ImageBand {
  int top = 0;
  int first = 0;
  int columns = 0;
  std::string data;
};

// The page length of a sheet `length_360` / 360 inch long: ESC ( C in 1/360 inch on ESC/P 2
// printers; on others ESC 3 n (n/216 inch lines) and ESC C with the line count whose product
// comes nearest, which leaves the line spacing at n/216.
std::string page_length_bytes(const BitImageMode& mode, int length_360);

// A dot of the ordered dither at a sheet row and dot column, for a grey (0 black, 255 white).
bool dot_at(int grey, int row, int column);

// Bytes that start a job and end it: ESC @ on both sides.
std::string job_start_bytes();
std::string job_end_bytes();

// One page. Lines come in order from the top; the sheet is the raster's size, the print line
// centred across it. Output bytes are appended to `out`, which the caller empties as it likes.
// With `bands`, the page's bands go there instead, and nothing is written: no page length, no
// feeds, no form feed; a band then also begins at each of `aligned_tops` (sheet rows, in
// order), so that a band can print in the pass of a line of text that begins there.
class BitImagePage {
 public:
  BitImagePage(const BitImageMode& mode, const RasterGeometry& raster, std::string& out,
               std::vector<ImageBand>* bands = nullptr, std::vector<int> aligned_tops = {});

  void add_line(const std::uint8_t* pixels);
  // Raster lines taken so far; fewer than the raster's height at the end: a page cut short.
  int lines() const { return source_line_; }
  // Prints the last band and ends the page with a form feed.
  void finish();

 private:
  void put_row(int row, const std::uint8_t* pixels);
  void emit_band();
  void feed_pending();
  int band_end() const;

  BitImageMode mode_;
  RasterGeometry raster_;
  std::string& out_;
  std::vector<ImageBand>* bands_;
  std::vector<int> aligned_tops_;
  std::size_t next_aligned_ = 0;
  int bytes_per_column_;
  int sheet_rows_;             // rows of the sheet at the printer's resolution
  std::vector<int> source_x_;  // for each dot of the print line, its raster column (-1: off the raster)
  std::vector<std::uint8_t> band_;
  int band_top_ = 0;  // sheet row of the band's first pin
  bool band_empty_ = true;
  int source_line_ = 0;   // next raster line
  int pending_feed_ = 0;  // ESC J units still to feed before the next band
};

}  // namespace quarndel
