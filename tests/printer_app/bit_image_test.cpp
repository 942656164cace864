// SPDX-License-Identifier: Apache-2.0
#include "printer_app/bit_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "bytes.h"

namespace quarndel::printer_app {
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
      0x1B, 0x30,                                      // ESC 0: 1/8 inch lines
      0x1B, 0x43, 0x02,                                // ESC C 2: a page of two lines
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
      0x1B, 0x30, 0x1B, 0x43, 0x0D,                    // ESC 0, ESC C 13 (1.6 inches)
      0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0x09,              // ESC J 255, ESC J 9
      0x1B, 0x2A, 0x27, 0x01, 0x00, 0x00, 0x00, 0x01,  // the bottom pin, at the left margin
      0x0D, 0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
  EXPECT_EQ(bytes({0x1B, 0x30, 0x1B, 0x43, 0x0D, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {30, 288, 180, 180, false}, {})));
}

TEST(BitImage, ScalesCentresAndReadsDeviceBlack) {
  // 90 dpi: one pixel is two dots across and two rows down.
  EXPECT_EQ(bytes({0x1B, 0x30, 0x1B, 0x43, 0x04, 0x1B, 0x24, 0x02, 0x00, 0x1B, 0x2A,
                   0x27, 0x02, 0x00, 0xC0, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x0D, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {45, 45, 90, 90, false}, {{3, 0}})));
  // A letter-wide sheet: the 8-inch line starts a quarter inch (45 dots) in; device black.
  EXPECT_EQ(bytes({0x1B, 0x30, 0x1B, 0x43, 0x01, 0x1B, 0x2A, 0x27, 0x01, 0x00, 0x80, 0x00, 0x00, 0x0D, 0x0C}),
            bytes(print_page(ESCP2_24_PIN, {1530, 24, 180, 180, true}, {{45, 0}, {44, 1}, {1485, 2}})));
}

TEST(BitImage, NinePinBandsAreEightRowsOfOneByte) {
  const std::string out = print_page(ESCP_9_PIN, {24, 16, 120, 72, false}, {{4, 1}, {2, 15}});
  const testing::Bytes expected = bytes({
      0x1B, 0x30, 0x1B, 0x43, 0x02,        // 16 rows at 72 dpi: two 1/8 inch lines
      0x1B, 0x24, 0x02, 0x00,              // ESC $ 2: 2/60 inch is 4 dots at 120 dpi
      0x1B, 0x2A, 0x01, 0x01, 0x00, 0x40,  // ESC * 1, one column: the second pin
      0x0D, 0x1B, 0x4A, 0x18,              // ESC J 24: 24/216 inch, eight rows at 72 dpi
      0x1B, 0x24, 0x01, 0x00,              // column 2
      0x1B, 0x2A, 0x01, 0x01, 0x00, 0x01,  // the eighth pin
      0x0D, 0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
}

TEST(BitImage, JobsBeginAndEndWithAReset) {
  EXPECT_EQ(bytes({0x1B, 0x40}), bytes(job_start_bytes()));  // ESC @
  EXPECT_EQ(bytes({0x1B, 0x40}), bytes(job_end_bytes()));
}

}  // namespace
}  // namespace quarndel::printer_app
