// SPDX-License-Identifier: Apache-2.0
// The Cairo drawer on small pages: at 720 dots per inch one pixel is one emulator unit.
#include "view/cairo_drawer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_image.h"

namespace quarndel::view {
namespace {

using testing::PngImage;

// Cairo and fontconfig keep fonts for the whole process; they are let go at the end, as the
// program does, so that the leak checker sees only what the drawer itself loses.
class ReleaseFontCaches : public ::testing::Environment {
 public:
  void TearDown() override { release_font_caches(); }
};

::testing::Environment* const release_at_end = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

class CairoDrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("quarndel-view-drawer-" + std::to_string(getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // One page of 1 by 1 inch (origin at 0, 0) holding the given marks, drawn to a PNG at 720 dpi
  // (or at `dpi`).
  std::string draw_png(const std::vector<GlyphMark>& glyphs, const std::vector<RuleMark>& rules = {},
                       const std::vector<ImageMark>& images = {}, int dpi = 720) {
    OutputTarget target;
    target.format = OutputFormat::png;
    target.path = path("page.png");
    target.dpi = dpi;
    CairoDrawer drawer(target);
    EXPECT_TRUE(drawer.open());
    drawer.begin_page({1, 720, 720, 0, 0});
    for (const GlyphMark& g : glyphs) drawer.glyph(g);
    for (const RuleMark& r : rules) drawer.rule(r);
    for (const ImageMark& m : images) drawer.image(m);
    EXPECT_TRUE(drawer.end_page()) << drawer.error();
    EXPECT_TRUE(drawer.close()) << drawer.error();
    EXPECT_EQ(std::vector<std::string>{path("page-001.png")}, drawer.files());
    return path("page-001.png");
  }

  std::filesystem::path dir_;
};

GlyphMark glyph(char32_t code, Pos x, Pos y, Pos width, Pos height, std::uint16_t style = 0,
                int typeface = 0) {
  GlyphMark g;
  g.x = x;
  g.y = y;
  g.width = width;
  g.height = height;
  g.code = code;
  g.style = style;
  g.typeface = static_cast<std::uint8_t>(typeface);
  return g;
}

TEST_F(CairoDrawerTest, CharacterInkStaysInsideItsBoxAndFillsMostOfItsHeight) {
  for (int typeface : {0, 1}) {
    const PngImage image(draw_png({glyph(U'H', 100, 200, 72, 120, 0, typeface)}));
    ASSERT_TRUE(image.loaded());
    EXPECT_EQ(720, image.width());
    const int inside = image.ink_count(100, 200, 172, 320);
    EXPECT_GT(inside, 300) << "typeface " << typeface;
    EXPECT_EQ(inside, image.ink_count()) << "typeface " << typeface;
    // The capital reaches from the upper fifth to below the middle of the cell.
    EXPECT_GT(image.ink_count(100, 200, 172, 224), 0) << "typeface " << typeface;
    EXPECT_GT(image.ink_count(100, 270, 172, 300), 0) << "typeface " << typeface;
  }
}

TEST_F(CairoDrawerTest, RomanAndSansSerifTypefacesDiffer) {
  const PngImage roman(draw_png({glyph(U'T', 100, 100, 144, 240, 0, 0)}));
  std::vector<bool> roman_ink;
  for (int y = 100; y < 340; ++y) {
    for (int x = 100; x < 244; ++x) roman_ink.push_back(roman.ink(x, y));
  }
  const PngImage sans(draw_png({glyph(U'T', 100, 100, 144, 240, 0, 1)}));
  int differing = 0;
  std::size_t k = 0;
  for (int y = 100; y < 340; ++y) {
    for (int x = 100; x < 244; ++x) differing += (roman_ink[k++] != sans.ink(x, y)) ? 1 : 0;
  }
  EXPECT_GT(differing, 200);
}

TEST_F(CairoDrawerTest, EmphasizedAndDoubleStrikeCarryMoreInk) {
  const int plain = PngImage(draw_png({glyph(U'O', 100, 100, 144, 240)})).ink_count();
  const int bold = PngImage(draw_png({glyph(U'O', 100, 100, 144, 240, STYLE_BOLD)})).ink_count();
  const int twice = PngImage(draw_png({glyph(U'O', 100, 100, 144, 240, STYLE_DOUBLE_STRIKE)})).ink_count();
  EXPECT_GT(bold, plain * 11 / 10);
  EXPECT_GT(twice, plain);
}

TEST_F(CairoDrawerTest, ItalicLeansToTheRight) {
  // The top of an upright l lies over its foot; an italic one lies to the right of it.
  auto top_minus_foot = [](const PngImage& image) {
    auto centre = [&](int y0, int y1) {
      long sum = 0;
      int count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (image.ink(x, y)) {
            sum += x;
            ++count;
          }
        }
      }
      return count == 0 ? 0.0 : static_cast<double>(sum) / count;
    };
    return centre(110, 150) - centre(260, 300);
  };
  const double upright = top_minus_foot(PngImage(draw_png({glyph(U'l', 200, 100, 144, 240, 0, 1)})));
  const double italic =
      top_minus_foot(PngImage(draw_png({glyph(U'l', 200, 100, 144, 240, STYLE_ITALIC, 1)})));
  EXPECT_GT(italic - upright, 15.0);
}

TEST_F(CairoDrawerTest, CodePageCharactersHaveShapes) {
  const std::vector<char32_t> codes = {U'│', U'─', U'┌', U'╬', U'█', U'░', U'▀', U'α', U'ß', U'é', U'Ç',
                                       U'₧', U'⌐', U'√', U'ⁿ', U'■', U'♥', U'£', U'¥', U'§', U'™'};
  for (int typeface : {0, 1}) {
    std::vector<GlyphMark> marks;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const Pos x = static_cast<Pos>(i % 8) * 80;
      const Pos y = static_cast<Pos>(i / 8) * 200;
      marks.push_back(glyph(codes[i], x, y, 72, 120, 0, typeface));
    }
    const PngImage image(draw_png(marks));
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int x = static_cast<int>(i % 8) * 80;
      const int y = static_cast<int>(i / 8) * 200;
      EXPECT_GT(image.ink_count(x, y, x + 72, y + 120), 20)
          << "U+" << std::hex << static_cast<std::uint32_t>(codes[i]) << " typeface " << typeface;
    }
  }
}

TEST_F(CairoDrawerTest, RulesAreFilled) {
  const PngImage rule(draw_png({}, {{100, 100, 200, 4}}));
  EXPECT_EQ(200 * 4, rule.ink_count(100, 100, 300, 104));
  EXPECT_EQ(200 * 4, rule.ink_count());
}

ImageMark image_mark(Pos x, Pos y, Pos dot_width, Pos dot_height, int columns, int rows, int stride,
                     const std::vector<std::uint8_t>& bits) {
  return {x, y, dot_width, dot_height, columns, rows, stride, bits.data()};
}

TEST_F(CairoDrawerTest, ImageDotsFillTheirCellsExactly) {
  // 12 columns of 4 by 4 dots (two bytes a row, the second half used), three rows: all, the
  // first and the last, every other one. At 720 dpi a dot is 4 by 4 pixels, solid, unsmoothed.
  const std::vector<std::uint8_t> bits = {0xFF, 0xF0, 0x80, 0x10, 0xAA, 0xA0};
  const PngImage image(draw_png({}, {}, {image_mark(100, 200, 4, 4, 12, 3, 2, bits)}));
  ASSERT_TRUE(image.loaded());
  int dots = 0;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 12; ++column) {
      const bool set = (bits[static_cast<std::size_t>(row * 2 + column / 8)] & (0x80 >> (column % 8))) != 0;
      const int x = 100 + 4 * column;
      const int y = 200 + 4 * row;
      EXPECT_EQ(set ? 16 : 0, image.ink_count(x, y, x + 4, y + 4)) << "row " << row << " column " << column;
      dots += set ? 1 : 0;
    }
  }
  EXPECT_EQ(12 + 2 + 6, dots);
  EXPECT_EQ(16 * dots, image.ink_count());
}

TEST_F(CairoDrawerTest, ImageFinerThanThePixelsStaysSolidAndKeepsLoneDots) {
  // 360 by 180 dots per inch on a 100-dpi page: a solid block is black inside, and a lone
  // vertical line one dot wide still leaves its trace, though no pixel's centre falls on it.
  constexpr int columns = 360;  // 1 inch
  constexpr int rows = 90;      // 1/2 inch
  constexpr int stride = columns / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride * rows), 0);
  for (int r = 0; r < rows; ++r) {
    for (int b = 0; b < 18; ++b) bits[static_cast<std::size_t>(r * stride + b)] = 0xFF;  // columns 0 to 143
    bits[static_cast<std::size_t>(r * stride + 37)] = 0x20;                              // column 298
  }
  const PngImage image(draw_png({}, {}, {image_mark(0, 0, 2, 4, columns, rows, stride, bits)}, 100));
  ASSERT_TRUE(image.loaded());
  // The block: 0 to 288 units across (40 pixels), 0 to 360 down (50 pixels).
  EXPECT_LT(image.mean_grey(2, 2, 38, 48), 1.0);
  // The line from 596 to 598 units (82.8 to 83.1 pixels; the centres lie at 82.5 and 83.5).
  int darkest = 255;
  for (int x = 80; x < 87; ++x) darkest = std::min(darkest, image.grey(x, 25));
  EXPECT_LT(darkest, 230);
  EXPECT_EQ(255, image.grey(70, 25));
  EXPECT_EQ(255, image.grey(83, 60));
}

TEST_F(CairoDrawerTest, PngSizeFollowsSheetAndResolution) {
  OutputTarget target;
  target.format = OutputFormat::png;
  target.path = path("sheet.png");
  target.dpi = 50;
  CairoDrawer drawer(target);
  ASSERT_TRUE(drawer.open());
  drawer.begin_page({3, 8.5 * 720, 11 * 720, 180, 0});
  // At the print origin, which lies 1/4 inch in from the left edge.
  drawer.rule({0, 0, 72, 72});
  ASSERT_TRUE(drawer.end_page());
  ASSERT_TRUE(drawer.close());
  const PngImage image(path("sheet-003.png"));
  ASSERT_TRUE(image.loaded());
  EXPECT_EQ(425, image.width());
  EXPECT_EQ(550, image.height());
  EXPECT_TRUE(image.ink(15, 2));
  EXPECT_FALSE(image.ink(10, 2));
}

TEST_F(CairoDrawerTest, PdfHoldsItsPagesAndStandsAlone) {
  OutputTarget target;
  target.format = OutputFormat::pdf;
  target.path = path("doc.pdf");
  CairoDrawer drawer(target);
  ASSERT_TRUE(drawer.open());
  for (int page = 1; page <= 2; ++page) {
    drawer.begin_page({page, 6120, 7920, 180, 0});
    drawer.glyph(glyph(U'A', 0, 0, 72, 120));
    ASSERT_TRUE(drawer.end_page());
  }
  ASSERT_TRUE(drawer.close()) << drawer.error();
  std::ifstream in(path("doc.pdf"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0u, text.find("%PDF-"));
  EXPECT_NE(std::string::npos, text.find("/Count 2"));
  EXPECT_NE(std::string::npos, text.find("%%EOF"));
}

TEST_F(CairoDrawerTest, OutputThatCannotBeWrittenIsReported) {
  OutputTarget target;
  target.format = OutputFormat::pdf;
  target.path = path("missing/doc.pdf");
  CairoDrawer pdf(target);
  EXPECT_FALSE(pdf.open());
  EXPECT_EQ("cannot write '" + target.path + "': No such file or directory", pdf.error());

  target.format = OutputFormat::png;
  target.path = path("missing/page.png");
  CairoDrawer png(target);
  ASSERT_TRUE(png.open());
  png.begin_page({1, 720, 720, 0, 0});
  EXPECT_FALSE(png.end_page());
  EXPECT_EQ("cannot write '" + path("missing/page-001.png") + "': No such file or directory", png.error());

  target.format = OutputFormat::svg;
  target.path = path("missing/page.svg");
  CairoDrawer svg(target);
  ASSERT_TRUE(svg.open());
  svg.begin_page({2, 720, 720, 0, 0});
  svg.glyph(glyph(U'A', 0, 0, 72, 120));
  EXPECT_FALSE(svg.end_page());
  EXPECT_EQ("cannot write '" + path("missing/page-002.svg") + "': No such file or directory", svg.error());
}

TEST_F(CairoDrawerTest, DiscardRemovesAnUnusedPdf) {
  OutputTarget target;
  target.format = OutputFormat::pdf;
  target.path = path("empty.pdf");
  CairoDrawer drawer(target);
  ASSERT_TRUE(drawer.open());
  EXPECT_TRUE(std::filesystem::exists(target.path));
  drawer.discard();
  EXPECT_FALSE(std::filesystem::exists(target.path));
}

}  // namespace
}  // namespace quarndel::view
