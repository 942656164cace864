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

  // One page of 1 by 1 inch (origin at 0, 0) holding the given marks, drawn to a PNG at 720 dpi.
  std::string draw_png(const std::vector<GlyphMark>& glyphs, const std::vector<RuleMark>& rules = {},
                       const std::vector<DotMark>& dots = {}) {
    OutputTarget target;
    target.format = OutputFormat::PNG;
    target.path = path("page.png");
    target.dpi = 720;
    CairoDrawer drawer(target);
    EXPECT_TRUE(drawer.open());
    drawer.begin_page({1, 720, 720, 0, 0});
    for (const GlyphMark& g : glyphs) drawer.glyph(g);
    for (const RuleMark& r : rules) drawer.rule(r);
    for (const DotMark& d : dots) drawer.dot(d);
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

TEST_F(CairoDrawerTest, RulesAndDotsAreFilled) {
  const PngImage rule(draw_png({}, {{100, 100, 200, 4}}));
  EXPECT_EQ(200 * 4, rule.ink_count(100, 100, 300, 104));
  EXPECT_EQ(200 * 4, rule.ink_count());
  const PngImage dot(draw_png({}, {}, {{400, 400, 12}}));
  EXPECT_TRUE(dot.ink(400, 400));
  EXPECT_FALSE(dot.ink(400, 410));
  EXPECT_GT(dot.ink_count(394, 394, 406, 406), 80);
  EXPECT_EQ(dot.ink_count(394, 394, 406, 406), dot.ink_count());
}

TEST_F(CairoDrawerTest, PngSizeFollowsSheetAndResolution) {
  OutputTarget target;
  target.format = OutputFormat::PNG;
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
  target.format = OutputFormat::PDF;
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
  target.format = OutputFormat::PDF;
  target.path = path("missing/doc.pdf");
  CairoDrawer pdf(target);
  EXPECT_FALSE(pdf.open());
  EXPECT_EQ("cannot write '" + target.path + "': No such file or directory", pdf.error());

  target.format = OutputFormat::PNG;
  target.path = path("missing/page.png");
  CairoDrawer png(target);
  ASSERT_TRUE(png.open());
  png.begin_page({1, 720, 720, 0, 0});
  EXPECT_FALSE(png.end_page());
  EXPECT_EQ("cannot write '" + path("missing/page-001.png") + "': No such file or directory", png.error());

  target.format = OutputFormat::SVG;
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
  target.format = OutputFormat::PDF;
  target.path = path("empty.pdf");
  CairoDrawer drawer(target);
  ASSERT_TRUE(drawer.open());
  EXPECT_TRUE(std::filesystem::exists(target.path));
  drawer.discard();
  EXPECT_FALSE(std::filesystem::exists(target.path));
}

}  // namespace
}  // namespace quarndel::view
