// A Drawer that keeps every page it is handed, for tests on the emulator without Cairo.
#pragma once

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

struct RecordedPage {
  PageSetup setup;
  std::vector<GlyphMark> glyphs;
  std::vector<RuleMark> rules;
  std::vector<DotMark> dots;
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
  void dot(const DotMark& mark) override { pages.back().dots.push_back(mark); }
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
