// SPDX-License-Identifier: Apache-2.0
#include "printer/bit_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quarndel {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t FF = 0x0C;
constexpr int MAX_FEED = 255;  // the largest ESC J step

// An 8 x 8 ordered-dither matrix: 64 thresholds spread evenly over the grey scale.
constexpr std::uint8_t BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

void put_number(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

// A dot where the grey (0 black, 255 white) is darker than the matrix cell's threshold.
bool dot_at(int grey, int row, int column) {
  return grey < (2 * BAYER[row & 7][column & 7] + 1) * 2;
}

std::string page_length_bytes(const BitImageMode& mode, int length_360) {
  std::string out;
  if (mode.escp2) {
    out = {static_cast<char>(ESC), '(', 'C', 2, 0};  // ESC ( C 2 0 nL nH: page length in 1/360 inch
    put_number(out, std::clamp(length_360, 1, 22 * 360));
    return out;
  }
  // n/216 inch lines times k lines, n up to 255 and k up to 127, nearest the length.
  const long target = std::lround(length_360 * 216.0 / 360.0);
  int best_n = 36, best_k = 1;
  long best_off = -1;
  for (int k = 1; k <= 127; ++k) {
    const long n = std::clamp<long>(std::lround(static_cast<double>(target) / k), 1, 255);
    const long off = std::abs(n * k - target);
    if (best_off < 0 || off < best_off) {
      best_off = off;
      best_n = static_cast<int>(n);
      best_k = k;
    }
  }
  out = {static_cast<char>(ESC), '3', static_cast<char>(best_n)};   // ESC 3 n: n/216 inch lines
  out += {static_cast<char>(ESC), 'C', static_cast<char>(best_k)};  // ESC C k: k lines
  return out;
}

std::string job_start_bytes() {
  return {static_cast<char>(ESC), '@'};
}  // ESC @: initialise
std::string job_end_bytes() {
  return {static_cast<char>(ESC), '@'};
}

BitImagePage::BitImagePage(const BitImageMode& mode, const RasterGeometry& raster, std::string& out,
                           std::vector<ImageBand>* bands, std::vector<int> aligned_tops)
    : mode_(mode),
      raster_(raster),
      out_(out),
      bands_(bands),
      aligned_tops_(std::move(aligned_tops)),
      bytes_per_column_((mode.pins + 7) / 8) {
  const long long sheet_width = static_cast<long long>(raster.width) * mode.x_dpi / raster.x_resolution;
  sheet_rows_ = static_cast<int>(static_cast<long long>(raster.height) * mode.y_dpi / raster.y_resolution);
  // The print line is centred across the sheet; a sheet narrower than the line starts at its left end.
  const long long left = std::max<long long>(0, (sheet_width - mode.print_width) / 2);
  source_x_.resize(mode.print_width);
  for (int dot = 0; dot < mode.print_width; ++dot) {
    const long long x = (left + dot) * raster.x_resolution / mode.x_dpi;
    source_x_[dot] = x < raster.width ? static_cast<int>(x) : -1;
  }
  band_.assign(static_cast<std::size_t>(mode.print_width) * bytes_per_column_, 0);
  if (!bands_) {
    const long long length =
        (static_cast<long long>(raster.height) * 360 + raster.y_resolution / 2) / raster.y_resolution;
    out_ += page_length_bytes(mode, static_cast<int>(std::min<long long>(length, 22 * 360)));
  }
}

void BitImagePage::add_line(const std::uint8_t* pixels) {
  if (source_line_ >= raster_.height) return;
  // The sheet rows that show this raster line: those whose centre-less position maps onto it.
  const long long y = source_line_++;
  const long long first = (y * mode_.y_dpi + raster_.y_resolution - 1) / raster_.y_resolution;
  const long long end = ((y + 1) * mode_.y_dpi + raster_.y_resolution - 1) / raster_.y_resolution;
  for (long long row = first; row < end && row < sheet_rows_; ++row) put_row(static_cast<int>(row), pixels);
}

int BitImagePage::band_end() const {
  const int end = band_top_ + mode_.pins;
  return next_aligned_ < aligned_tops_.size() ? std::min(end, aligned_tops_[next_aligned_]) : end;
}

void BitImagePage::put_row(int row, const std::uint8_t* pixels) {
  while (row >= band_end()) emit_band();
  const int pin = row - band_top_;
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (pin % 8));
  std::uint8_t* column = band_.data() + pin / 8;
  for (int dot = 0; dot < mode_.print_width; ++dot, column += bytes_per_column_) {
    const int x = source_x_[dot];
    if (x < 0) continue;
    // Dots are taken to cover their cells of the grid, as quarndel-view draws them, so the share
    // of dots is the share of black asked for.
    const int grey = raster_.black_is_high ? 255 - pixels[x] : pixels[x];
    if (dot_at(grey, row, dot)) {
      *column |= bit;
      band_empty_ = false;
    }
  }
}

void BitImagePage::feed_pending() {
  while (pending_feed_ > 0) {
    const int step = std::min(pending_feed_, MAX_FEED);
    out_ += static_cast<char>(ESC);
    out_ += 'J';  // ESC J n: feed n / feed_units inch
    out_ += static_cast<char>(step);
    pending_feed_ -= step;
  }
}

void BitImagePage::emit_band() {
  const int band_feed = mode_.pins * mode_.feed_units / mode_.y_dpi;
  if (!band_empty_) {
    int first = 0;
    int last = mode_.print_width - 1;
    auto column_empty = [&](int dot) {
      const std::uint8_t* column = band_.data() + static_cast<std::size_t>(dot) * bytes_per_column_;
      return std::all_of(column, column + bytes_per_column_, [](std::uint8_t b) { return b == 0; });
    };
    while (column_empty(first)) ++first;
    while (column_empty(last)) --last;
    // ESC $ moves in 1/60 inch steps: start at the step at or before the first dot.
    const int step = mode_.x_dpi / 60;
    first -= first % step;
    const int columns = last - first + 1;
    const char* start =
        reinterpret_cast<const char*>(band_.data()) + static_cast<std::size_t>(first) * bytes_per_column_;
    const std::size_t size = static_cast<std::size_t>(columns) * bytes_per_column_;
    if (bands_) {
      bands_->push_back({band_top_, first, columns, std::string(start, size)});
    } else {
      feed_pending();
      if (first > 0) {
        out_ += static_cast<char>(ESC);
        out_ += '$';  // ESC $ nL nH: absolute position, n / 60 inch from the left margin
        put_number(out_, first / step);
      }
      out_ += static_cast<char>(ESC);
      out_ += '*';  // ESC * m nL nH: bit image of n columns
      out_ += static_cast<char>(mode_.density);
      put_number(out_, columns);
      out_.append(start, size);
      out_ += static_cast<char>(CR);
    }
    std::fill(band_.begin(), band_.end(), 0);
    band_empty_ = true;
  }
  if (bands_) {
    band_top_ = band_end();
    while (next_aligned_ < aligned_tops_.size() && aligned_tops_[next_aligned_] <= band_top_) ++next_aligned_;
    return;
  }
  pending_feed_ += band_feed;
  band_top_ += mode_.pins;
}

void BitImagePage::finish() {
  // Blank lines the raster did not send stay blank; a band in progress is printed.
  if (!band_empty_) emit_band();
  if (!bands_) out_ += static_cast<char>(FF);
}

}  // namespace quarndel
