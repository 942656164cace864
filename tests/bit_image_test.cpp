// SPDX-License-Identifier: Apache-2.0
#include "printer/bit_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "bytes.h"

namespace quarndel {
namespace {

// A white raster with black pixels at the given places, printed as one page.
std::string print_page(const BitImageMode& mode, RasterGeometry geometry,
                       const std::vector<std::pair<int, int>>& black) {
  const unsigned char white = geometry.black_is_high ? 0 : 255;
  const unsigned char dark = geometry.black_is_high ? 255 : 0;
  std::vector<std::vector<unsigned char>> lines(geometry.height,
                                                std::vector<unsigned char>(geometry.width, white));
  for (const auto& [x, y] : black) lines[y][x] = dark;
  std::string out;
  BitImagePage page(mode, geometry, out);
  for (const auto& line : lines) page.add_line(line.data());
  page.finish();
  return out;
}

using testing::bytes;

TEST(BitImage, BandsAreBitImagesWithTheWhiteSkipped) {
  // 90 x 48 pixels at 180 dpi: narrower than the print line, so it starts at the left margin.
  const std::string out = print_page(ESCP2_24_PIN, {90, 48, 180, 180, false}, {{6, 0}, {9, 30}});
  const testing::Bytes expected = bytes({
      0x1B, 0x28, 0x43, 0x02, 0x00, 0x60, 0x00,        // ESC ( C: a page of 96/360 inch
      0x1B, 0x24, 0x02, 0x00,                          // ESC $ 2: 2/60 inch in, column 6
      0x1B, 0x2A, 0x27, 0x01, 0x00, 0x80, 0x00, 0x00,  // ESC * 39, one column: the top pin
      0x0D,                                            // CR
      0x1B, 0x4A, 0x18,                                // ESC J 24: the next band
      0x1B, 0x24, 0x03, 0x00,                          // ESC $ 3: column 9
      0x1B, 0x2A, 0x27, 0x01, 0x00, 0x02, 0x00, 0x00,  // row 30 is the band's pin 6
      0x0D,                                            // CR
      0x0C,                                            // FF
  });
  EXPECT_EQ(expected, bytes(out));
}

TEST(BitImage, WhiteBandsAreFedInStepsOfAtMost255) {
  // The only dot is in the twelfth band: eleven bands of 24/180 inch fed as 255 + 9.
  const std::string out = print_page(ESCP2_24_PIN, {30, 288, 180, 180, false}, {{0, 287}});
  const testing::Bytes expected = bytes({
      0x1B, 0x28, 0x43, 0x02, 0x00, 0x40, 0x02,        // ESC ( C 576/360 (1.6 inches)
      0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0x09,              // ESC J 255, ESC J 9
      0x1B, 0x2A, 0x27, 0x01, 0x00, 0x00, 0x00, 0x01,  // the bottom pin, at the left margin
      0x0D, 0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x40, 0x02, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {30, 288, 180, 180, false}, {})));
}

TEST(BitImage, ScalesCentresAndReadsDeviceBlack) {
  // 90 dpi: one pixel is two dots across and two rows down.
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0xB4, 0x00, 0x1B, 0x24, 0x02, 0x00, 0x1B,
                   0x2A, 0x27, 0x02, 0x00, 0xC0, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x0D, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {45, 45, 90, 90, false}, {{3, 0}})));
  // A letter-wide sheet: the 8-inch line starts a quarter inch (45 dots) in; device black.
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x30, 0x00, 0x1B, 0x2A, 0x27, 0x01, 0x00, 0x80, 0x00, 0x00,
                   0x0D, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {1530, 24, 180, 180, true}, {{45, 0}, {44, 1}, {1485, 2}})));
}

TEST(BitImage, NinePinBandsAreEightRowsOfOneByte) {
  const std::string out = print_page(ESCP_9_PIN, {24, 16, 120, 72, false}, {{4, 1}, {2, 15}});
  const testing::Bytes expected = bytes({
      0x1B, 0x33, 0x30, 0x1B, 0x43, 0x01,  // 16 rows at 72 dpi: one line of 48/216 inch
      0x1B, 0x24, 0x02, 0x00,              // ESC $ 2: 2/60 inch is 4 dots at 120 dpi
      0x1B, 0x2A, 0x01, 0x01, 0x00, 0x40,  // ESC * 1, one column: the second pin
      0x0D, 0x1B, 0x4A, 0x18,              // ESC J 24: 24/216 inch, eight rows at 72 dpi
      0x1B, 0x24, 0x01, 0x00,              // column 2
      0x1B, 0x2A, 0x01, 0x01, 0x00, 0x01,  // the eighth pin
      0x0D, 0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
}

TEST(BitImage, PageLengthsAreExact) {
  // A4, 297 mm: 4209/360 inch; 2525/216 inch on a nine-pin printer, 25 lines of 101/216.
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x71, 0x10}), bytes(page_length_bytes(ESCP2_24_PIN, 4209)));
  EXPECT_EQ(bytes({0x1B, 0x33, 0x65, 0x1B, 0x43, 0x19}), bytes(page_length_bytes(ESCP_9_PIN, 4209)));
  // Letter, 11 inches: 11 lines of an inch.
  EXPECT_EQ(bytes({0x1B, 0x33, 0xD8, 0x1B, 0x43, 0x0B}), bytes(page_length_bytes(ESCP_9_PIN, 3960)));
}

TEST(BitImage, BandsCanBeKeptForOtherPasses) {
  std::string out;
  std::vector<ImageBand> bands;
  BitImagePage page(ESCP2_24_PIN, {90, 48, 180, 180, false}, out, &bands);
  std::vector<unsigned char> line(90, 255);
  for (int y = 0; y < 48; ++y) {
    line[9] = y == 30 ? 0 : 255;
    page.add_line(line.data());
  }
  page.finish();
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(1u, bands.size());
  EXPECT_EQ(24, bands[0].top);
  EXPECT_EQ(9, bands[0].first);
  EXPECT_EQ(1, bands[0].columns);
  EXPECT_EQ(bytes({0x02, 0x00, 0x00}), bytes(bands[0].data));
}

TEST(BitImage, JobsBeginAndEndWithAReset) {
  EXPECT_EQ(bytes({0x1B, 0x40}), bytes(job_start_bytes()));  // ESC @
  EXPECT_EQ(bytes({0x1B, 0x40}), bytes(job_end_bytes()));
}

}  // namespace
}  // namespace quarndel
