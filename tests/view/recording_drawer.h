// A Drawer that keeps every page it is handed, for tests on the emulator without Cairo.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "view/drawer.h"
#include "view/emulator.h"

namespace quarndel::view::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
