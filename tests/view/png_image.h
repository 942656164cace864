// SPDX-License-Identifier: Apache-2.0
// Reads a PNG file with Cairo and answers where it has ink, for tests on rendered pages.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

namespace quarndel::view::testing {

class PngImage {
 public:
  explicit PngImage(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {
    if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface_);
      width_ = cairo_image_surface_get_width(surface_);
      height_ = cairo_image_surface_get_height(surface_);
      stride_ = cairo_image_surface_get_stride(surface_);
      data_ = cairo_image_surface_get_data(surface_);
    }
  }
  ~PngImage() { cairo_surface_destroy(surface_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  bool loaded() const { return data_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The grey of a pixel: 0 black, 255 white (and outside the image).
  int grey(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 255;
    const std::uint32_t pixel = *reinterpret_cast<const std::uint32_t*>(data_ + y * stride_ + x * 4);
    const int red = (pixel >> 16) & 0xFF;
    const int green = (pixel >> 8) & 0xFF;
    const int blue = pixel & 0xFF;
    return (red + green + blue) / 3;
  }

  // A pixel darker than mid-grey.
  bool ink(int x, int y) const { return grey(x, y) < 128; }

  // The mean grey of the rectangle [x0, x1) × [y0, y1).
  double mean_grey(int x0, int y0, int x1, int y1) const {
    long sum = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) sum += grey(x, y);
    }
    return static_cast<double>(sum) / (static_cast<double>(x1 - x0) * (y1 - y0));
  }

  // Inked pixels in the rectangle [x0, x1) × [y0, y1).
  int ink_count(int x0, int y0, int x1, int y1) const {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) count += ink(x, y) ? 1 : 0;
    }
    return count;
  }

  int ink_count() const { return ink_count(0, 0, width_, height_); }

 private:
  cairo_surface_t* surface_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  unsigned char* data_ = nullptr;
};

}  // namespace quarndel::view::testing
