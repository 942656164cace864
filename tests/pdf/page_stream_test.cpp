// SPDX-License-Identifier: Apache-2.0
#include "pdf/page_stream.h"

#include <gtest/gtest.h>

#include "bytes.h"

namespace quarndel::pdf {
namespace {

using testing::bytes;

TextRun run_of(const std::string& text, int x, Pitch pitch, int motion_index, bool bold = false,
               CodePage table = CodePage::pc437) {
  TextRun run;
  run.x = x;
  run.pitch = pitch;
  run.motion_index = motion_index;
  run.bold = bold;
  run.table = table;
  run.bytes.assign(text.begin(), text.end());
  run.cells = static_cast<int>(text.size());
  return run;
}

// Two passes, the second with a bold run in code page 866, and a band of one column between them.
PagePlan two_lines() {
  PagePlan plan;
  plan.passes.push_back({463, {run_of("Ab", 360, Pitch::elite, 30)}});
  plan.passes.push_back(
      {963, {run_of("c", 0, Pitch::pica, 0), run_of("\x91", 721, Pitch::pica, 0, true, CodePage::pc866)}});
  return plan;
}

TEST(PageStream, EscP2PagesPlaceEveryPassAndRunAbsolutely) {
  const std::vector<ImageBand> bands = {{300, 3, 1, std::string("\x80\x00\x01", 3)}};
  StreamState state;
  std::string out;
  write_text_page(two_lines(), bands, ESCP2_24_PIN, 3960, Quality::draft, state, out);
  const testing::Bytes expected = bytes({
      0x1B, 0x28, 0x55, 0x01, 0x00, 0x0A,        // ESC ( U 10: 1/360 inch
      0x1B, 0x28, 0x43, 0x02, 0x00, 0x78, 0x0F,  // ESC ( C 3960: 11 inches
      0x1B, 0x78, 0x00,                          // ESC x 0: draft
      0x1B, 0x28, 0x56, 0x02, 0x00, 0xCF, 0x01,  // ESC ( V 463
      0x1B, 0x74, 0x01,                          // ESC t 1: PC437
      0x1B, 0x4D, 0x12,                          // ESC M, DC2: 12 cpi
      0x1B, 0x63, 0x1E, 0x00,                    // ESC c 30
      0x1B, 0x46, 0x1B, 0x57, 0x00, 0x1B, 0x35,  // ESC F, ESC W 0, ESC 5
      0x1B, 0x24, 0x68, 0x01, 'A',  'b',  0x0D,  // ESC $ 360
      0x1B, 0x28, 0x56, 0x02, 0x00, 0x58, 0x02,  // ESC ( V 600: the band, row 300 at 180 dpi
      0x1B, 0x24, 0x06, 0x00,                    // ESC $ 6: dot 3
      0x1B, 0x2A, 0x27, 0x01, 0x00, 0x80, 0x00, 0x01, 0x0D, 0x1B, 0x28,
      0x56, 0x02, 0x00, 0xC3, 0x03,  // ESC ( V 963
      0x1B, 0x50, 0x12,              // ESC P, DC2: 10 cpi, no motion index
      0x1B, 0x24, 0x00, 0x00, 'c',   //
      0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00, 0x1B, 0x74, 0x01,  // PC866 at place 1
      0x1B, 0x45,                                                        // ESC E
      0x1B, 0x24, 0xD1, 0x02, 0x91, 0x0D,                                // ESC $ 721
      0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
  // Back to PC437, which place 1 no longer holds.
  std::string back;
  PagePlan plain;
  plain.passes.push_back({100, {run_of("e", 0, Pitch::pica, 0, true, CodePage::pc437)}});
  StreamState after = state;
  write_text_page(plain, {}, ESCP2_24_PIN, 3960, Quality::draft, after, back);
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x78, 0x0F, 0x1B, 0x28, 0x56, 0x02, 0x00, 0x64, 0x00,  //
                   0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x01, 0x00, 0x1B, 0x74, 0x01,  // PC437
                   0x1B, 0x24, 0x00, 0x00, 'e',  0x0D, 0x0C}),
            bytes(back));
  // The next page sends only what changes: the length, and no unit, quality or pitch again.
  std::string next;
  PagePlan plan;
  plan.passes.push_back({100, {run_of("d", 0, Pitch::pica, 0, true, CodePage::pc866)}});
  write_text_page(plan, {}, ESCP2_24_PIN, 3960, Quality::draft, state, next);
  EXPECT_EQ(bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x78, 0x0F, 0x1B, 0x28, 0x56, 0x02,
                   0x00, 0x64, 0x00, 0x1B, 0x24, 0x00, 0x00, 'd',  0x0D, 0x0C}),
            bytes(next));
}

TEST(PageStream, NinePinPagesFeedInWholeStepsFromTheTopOfForm) {
  StreamState state;
  std::string out;
  PagePlan plan;
  // 463/360 inch is 277.8/216, fed as 255 + 23; 963/360 is 577.8/216, 300 more.
  plan.passes.push_back({463, {run_of("A", 361, Pitch::elite, 0)}});
  plan.passes.push_back({963, {run_of("B", 3, Pitch::elite, 0)}});
  write_text_page(plan, {}, ESCP_9_PIN, 3960, Quality::letter, state, out);
  const testing::Bytes expected = bytes({
      0x1B, 0x33, 0xD8, 0x1B, 0x43, 0x0B,  // 11 lines of an inch
      0x1B, 0x78, 0x01,                    // ESC x 1
      0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0x17,  // ESC J 255, ESC J 23
      0x1B, 0x74, 0x01, 0x1B, 0x4D, 0x12, 0x1B, 0x46, 0x1B, 0x57,
      0x00, 0x1B, 0x35, 0x1B, 0x24, 0x3C, 0x00, 'A',  0x0D,        // 361/360 inch: 120/120, ESC $ 60
      0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0x2D,                          // 255 + 45
      0x1B, 0x24, 0x00, 0x00, 0x1B, 0x5C, 0x01, 0x00, 'B',  0x0D,  // 1/120 inch: ESC \ 1
      0x0C,
  });
  EXPECT_EQ(expected, bytes(out));
}

}  // namespace
}  // namespace quarndel::pdf
