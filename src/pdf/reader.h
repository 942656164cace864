// SPDX-License-Identifier: Apache-2.0
// Reading a PDF with poppler: each page's glyphs as the planner takes them, with what else the
// page draws, and the page rendered in grey as pdftoppm renders it, with or without the glyphs
// that print as text. poppler's own classes (its private API, of the version CMake checks) stay
// in reader.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/decision.h"
#include "pdf/planner.h"

namespace quarndel::pdf {

struct PageContent {
  PageText text;
  PageMarks marks;
};

// A grey page (0 black, 255 white), `width` pixels a line.
struct GreyPage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // False, with the reason, when the file cannot be read as PDF.
  bool open(const std::string& path, std::string& why);
  int pages() const;
  // The page's size as printed (its media box, turned by its rotation), in points.
  double page_width(int number) const;
  double page_height(int number) const;

  PageContent read_page(int number);
  // The page at `x_dpi` by `y_dpi`, cut to `max_width` by `max_height` pixels from its top left,
  // as pdftoppm -gray renders it; the glyphs whose indices (in read_page's order) are in
  // `hidden` are left out.
  GreyPage render_page(int number, int x_dpi, int y_dpi, int max_width, int max_height,
                       const std::vector<bool>& hidden);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarndel::pdf
