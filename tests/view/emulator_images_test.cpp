// SPDX-License-Identifier: Apache-2.0
// The emulator against a recording drawer: bit images and raster graphics. Positions are in
// 1/720 inch from the print origin and the top of form.
#include <gtest/gtest.h>

#include "recording_drawer.h"

namespace quarndel::view {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::render;
using testing::Rendered;
using testing::operator+;

constexpr int ESC = 0x1B;

// ---- bit images -------------------------------------------------------------------------------

using testing::Dot;

TEST(Emulator, EightDotImageDrawsItsBitsAndMovesOn) {
  // ESC K: 60 dots per inch, 8 dots 1/60 inch apart; each dot is its 12 by 12 cell, its bytes
  // are data, never commands.
  const Rendered r = render(bytes({ESC, 'K', 3, 0, 0x80, 0x01, 0x1B}) + bytes("A"));
  const std::vector<Dot> expected = {{0, 0, 12, 12},   {12, 84, 12, 12}, {24, 36, 12, 12}, {24, 48, 12, 12},
                                     {24, 72, 12, 12}, {24, 84, 12, 12}};  // 0x1B: bits 3, 4, 6, 7
  EXPECT_EQ(expected, r.pages.at(0).dots());
  ASSERT_EQ(1u, r.pages[0].glyphs.size());
  EXPECT_EQ(36, r.pages[0].glyphs[0].x);
}

TEST(Emulator, TwentyFourDotImageAndDensitySelection) {
  // ESC * 39: 180 dots per inch, three bytes a column, dots 1/180 inch apart.
  Rendered r = render(bytes({ESC, '*', 39, 2, 0, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00}) + bytes("A"));
  std::vector<Dot> expected = {{0, 0, 4, 4}, {0, 23 * 4, 4, 4}};
  EXPECT_EQ(expected, r.pages.at(0).dots());
  EXPECT_EQ(8, r.pages[0].glyphs.at(0).x);

  // ESC ? K 1: ESC K prints at 120 dots per inch.
  r = render(bytes({ESC, '?', 'K', 1, ESC, 'K', 2, 0, 0x80, 0x80}));
  expected = {{0, 0, 6, 12}, {6, 0, 6, 12}};
  EXPECT_EQ(expected, r.pages.at(0).dots());
}

TEST(Emulator, BitImageCommandsKeepTheirDensities) {
  // ESC L and ESC Y: 120 dots per inch; ESC Z: 240; ESC * 1: 120, 3: 240, 4: 80, 6: 90, 0: 60;
  // 48-dot ESC * 72: 360 by 360.
  struct Density {
    Bytes header;  // two columns follow
    int pitch;
    int row_pitch;
  };
  const Density densities[] = {{bytes({ESC, 'L', 2, 0}), 6, 12},    {bytes({ESC, 'Y', 2, 0}), 6, 12},
                               {bytes({ESC, 'Z', 2, 0}), 3, 12},    {bytes({ESC, '*', 1, 2, 0}), 6, 12},
                               {bytes({ESC, '*', 3, 2, 0}), 3, 12}, {bytes({ESC, '*', 4, 2, 0}), 9, 12},
                               {bytes({ESC, '*', 6, 2, 0}), 8, 12}, {bytes({ESC, '*', 0, 2, 0}), 12, 12}};
  for (const Density& d : densities) {
    const Rendered r = render(d.header + bytes({0x80, 0x80}) + bytes("A"));
    const std::vector<Dot> expected = {{0, 0, d.pitch, d.row_pitch}, {d.pitch, 0, d.pitch, d.row_pitch}};
    EXPECT_EQ(expected, r.pages.at(0).dots()) << "pitch " << d.pitch;
    EXPECT_EQ(2 * d.pitch, r.pages[0].glyphs.at(0).x);
  }
  const Rendered r = render(bytes({ESC, '*', 72, 1, 0, 0x80, 0, 0, 0, 0, 0x01}));
  const std::vector<Dot> expected = {{0, 0, 2, 2}, {0, 47 * 2, 2, 2}};
  EXPECT_EQ(expected, r.pages.at(0).dots());
}

TEST(Emulator, RasterGraphicsPlainAndRunLength) {
  // ESC . c v h m nL nH: 1/180-inch dots (20/3600), one row of 16 dots.
  Rendered r = render(bytes({ESC, '.', 0, 20, 20, 1, 16, 0, 0x81, 0x01}));
  const std::vector<Dot> expected = {{0, 0, 4, 4}, {7 * 4, 0, 4, 4}, {15 * 4, 0, 4, 4}};
  EXPECT_EQ(expected, r.pages.at(0).dots());

  // Run-length: 0xFF repeats the next byte twice.
  r = render(bytes({ESC, '.', 1, 20, 20, 1, 16, 0, 0xFF, 0xF0}) + bytes("A"));
  EXPECT_EQ(8u, r.pages.at(0).dots().size());
  EXPECT_EQ(64, r.pages[0].glyphs.at(0).x);
}

TEST(Emulator, ImageColumnsPastTheRightMarginAreDropped) {
  const Rendered r = render(bytes({ESC, 'Q', 1, ESC, 'K', 8, 0}) + Bytes(8, 0x80));
  EXPECT_EQ(6u, r.pages.at(0).dots().size());  // one pica column holds six 1/60-inch columns
}

TEST(Emulator, BandsOfOneDensityMakeOneImageOfThePage) {
  // Two bands of ESC * 39, the second 24/180 inch lower and 2 columns further right (ESC \ 2),
  // and between them a band at another density: one image for each density, each its dots'
  // extent (rows and whole bytes of columns), the first band's dots on its first rows.
  const Bytes band = bytes({ESC, '*', 39, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const Bytes stream = band + bytes({'\r', ESC, 'K', 1, 0, 0x80, '\r', ESC, 'J', 24, ESC, '\\', 2, 0}) + band;
  const Rendered r = render(stream);
  const auto& images = r.pages.at(0).images;
  ASSERT_EQ(2u, images.size());
  const ImageMark& m = images[0].mark;
  EXPECT_EQ(0, m.x);
  EXPECT_EQ(0, m.y);
  EXPECT_EQ(4, m.dot_width);
  EXPECT_EQ(4, m.dot_height);
  EXPECT_EQ(48, m.rows);
  EXPECT_EQ(8, m.columns);
  for (int row = 0; row < 48; ++row) {
    for (int column = 0; column < 8; ++column) {
      const bool inked = row < 24 ? column < 2 : (column >= 2 && column < 4);
      EXPECT_EQ(inked, images[0].dot(column, row)) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(12, images[1].mark.dot_width);
  EXPECT_EQ(1, images[1].mark.rows);
}

TEST(Emulator, CancelTakesBackTheImagesOfTheLineOnly) {
  const Bytes column = bytes({ESC, 'K', 1, 0, 0xFF});
  EXPECT_TRUE(render(column + bytes({0x18}) + bytes("A")).pages.at(0).dots().empty());
  const Rendered r = render(column + bytes("\r\n") + column + bytes({0x18}));
  const std::vector<Dot> dots = r.pages.at(0).dots();
  ASSERT_EQ(8u, dots.size());
  EXPECT_EQ(0, dots.front().y);
  EXPECT_EQ(7 * 12, dots.back().y);
}

TEST(Emulator, ImageOverTextStaysWhereItIsPrinted) {
  // Back over the character with BS, then a column of dots there.
  const Rendered r = render(bytes("A\b") + bytes({ESC, '*', 39, 1, 0, 0x80, 0, 0}));
  ASSERT_EQ(1u, r.pages.at(0).glyphs.size());
  const std::vector<Dot> expected = {{0, 0, 4, 4}};
  EXPECT_EQ(expected, r.pages[0].dots());
}

TEST(Emulator, ImageOfNoDotsPutsNothingOnPaper) {
  EXPECT_EQ(0u, render(bytes({ESC, '*', 39, 2, 0, 0, 0, 0, 0, 0, 0})).pages.size());
}

}  // namespace
}  // namespace quarndel::view
