// SPDX-License-Identifier: Apache-2.0
// A Drawer that keeps every page it is handed, for tests on the emulator without Cairo.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "../bytes.h"
#include "view/drawer.h"
#include "view/emulator.h"

namespace quarndel::view::testing {

using quarndel::testing::Bytes;
using quarndel::testing::bytes;
using quarndel::testing::operator+;

// A bit image as handed over, with a copy of its bits (stride as given).
struct RecordedImage {
  ImageMark mark;
  std::vector<std::uint8_t> bits;

  bool dot(int column, int row) const {
    return (bits[static_cast<std::size_t>(row * mark.stride + column / 8)] & (0x80 >> (column % 8))) != 0;
  }
};

// One dot: its cell's top left corner and size.
struct Dot {
  Pos x = 0;
  Pos y = 0;
  Pos width = 0;
  Pos height = 0;
  bool operator==(const Dot&) const = default;
};

struct RecordedPage {
  PageSetup setup;
  std::vector<GlyphMark> glyphs;
  std::vector<RuleMark> rules;
  std::vector<RecordedImage> images;

  // The dots of all images, column by column from the left, each column from the top, as a
  // printer's head puts them down.
  std::vector<Dot> dots() const {
    std::vector<Dot> all;
    for (const RecordedImage& image : images) {
      const ImageMark& m = image.mark;
      for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.columns; ++c) {
          if (image.dot(c, r))
            all.push_back({m.x + c * m.dot_width, m.y + r * m.dot_height, m.dot_width, m.dot_height});
        }
      }
    }
    std::sort(all.begin(), all.end(),
              [](const Dot& a, const Dot& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return all;
  }
};

class RecordingDrawer final : public Drawer {
 public:
  std::vector<RecordedPage> pages;
  int fail_on_page = 0;  // end_page reports a failure on this page number

  void begin_page(const PageSetup& page) override {
    pages.emplace_back();
    pages.back().setup = page;
  }
  void glyph(const GlyphMark& mark) override { pages.back().glyphs.push_back(mark); }
  void rule(const RuleMark& mark) override { pages.back().rules.push_back(mark); }
  void image(const ImageMark& mark) override {
    RecordedImage image{mark, {}};
    image.bits.assign(mark.bits, mark.bits + static_cast<std::ptrdiff_t>((mark.rows - 1) * mark.stride +
                                                                         (mark.columns + 7) / 8));
    image.mark.bits = nullptr;
    pages.back().images.push_back(std::move(image));
  }
  bool end_page() override { return pages.back().setup.number != fail_on_page; }
};

struct Rendered {
  RenderResult result;
  std::vector<RecordedPage> pages;

  // All glyphs of all pages, in order.
  std::vector<GlyphMark> glyphs() const {
    std::vector<GlyphMark> all;
    for (const RecordedPage& p : pages) all.insert(all.end(), p.glyphs.begin(), p.glyphs.end());
    return all;
  }
};

inline Rendered render(const Bytes& stream, const RenderSettings& settings = {}) {
  RecordingDrawer drawer;
  Rendered r;
  r.result = render_stream(stream, settings, drawer);
  r.pages = std::move(drawer.pages);
  return r;
}

}  // namespace quarndel::view::testing
