// SPDX-License-Identifier: Apache-2.0
#include "pdf/decision.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quarndel::pdf {
namespace {

// A letter page of 50 lines of monospaced text, 60 characters each.
PageText text_page() {
  PageText page;
  page.fonts = {{"Courier", 400, 0}, {"F1", 400, 0}};
  for (int line = 0; line < 50; ++line) {
    for (int k = 0; k < 60; ++k) {
      Glyph g;
      g.character = static_cast<char32_t>('a' + (k + line) % 26);
      g.x_min = 72 + 6 * k;
      g.x_max = g.x_min + 6;
      g.baseline = 72 + 12 * line;
      g.y_min = g.baseline - 7;
      g.y_max = g.baseline + 2;
      g.advance = 6;
      g.size = 10;
      g.draw_index = line * 60 + k;
      page.glyphs.push_back(g);
    }
  }
  return page;
}

// One row of the table: `change` alters a fresh text page and empty marks, so each row shows the
// effect of its own change and mode alone.
struct Case {
  const char* name;
  std::function<void(PageText&, PageMarks&)> change;
  Mode mode;
  bool text;
  const char* reason;  // the start of the reason
};

TEST(Decision, EachRuleDecidesWithItsReason) {
  const Case cases[] = {
      {"a page of text", [](PageText&, PageMarks&) {}, Mode::automatic, true,
       "3000 characters in the printer's fonts"},
      {"no text", [](PageText& p, PageMarks&) { p.glyphs.clear(); }, Mode::automatic, false,
       "no text to print"},
      {"only an invisible OCR layer",
       [](PageText& p, PageMarks&) {
         // The glyphs stay on the page and only their render mode changes, so this row reaches "no
         // text to print" by another way than the emptied page above.
         for (Glyph& g : p.glyphs) g.render = RenderMode::invisible;
       },
       Mode::automatic, false, "no text to print"},
      {"a font without a map", [](PageText&, PageMarks& m) { m.untrusted_fonts = {"QVCNC"}; },
       Mode::automatic, false, "the font QVCNC has no usable map of its characters"},
      {"a tenth rotated",
       [](PageText& p, PageMarks&) {
         // 300 of the 3000 glyphs are turned, which leaves 2700, the 90 % in the reason.
         for (std::size_t i = 0; i < p.glyphs.size() / 10; ++i) p.glyphs[i].upright = false;
       },
       Mode::automatic, false, "only 90 % of the text prints in the printer's fonts"},
      {"a picture over a third",
       [](PageText& p, PageMarks& m) { m.largest_picture = p.width * p.height * 0.4; }, Mode::automatic,
       false, "a picture covers 40 % of the page"},
      {"asked for pictures", [](PageText&, PageMarks&) {}, Mode::image, false, "--mode=image"},
      {"asked for text", [](PageText&, PageMarks& m) { m.untrusted_fonts = {"QVCNC"}; }, Mode::text, true,
       "--mode=text: "},
  };
  for (const Case& c : cases) {
    PageText page = text_page();
    PageMarks marks;
    c.change(page, marks);
    // The plan must come after the change, because it is made from the page's glyphs as they then
    // stand.
    const PagePlan plan = plan_page(page, {true, 2});
    const PageDecision decision = decide_page(page, marks, plan, {}, ESCP2_24_PIN, Quality::letter, c.mode);
    EXPECT_EQ(c.text, decision.text) << c.name << ": " << decision.reason;
    // rfind from position 0 can match only at the start, so this is a prefix test, and a reason
    // may go on with details the table leaves out.
    EXPECT_EQ(0u, decision.reason.rfind(c.reason, 0)) << c.name << ": " << decision.reason;
  }
}

TEST(Decision, APageOfTextPrintsFasterThanItsBitImage) {
  const PageText page = text_page();
  const PagePlan plan = plan_page(page, {true, 2});
  // 50 passes of 5 inches, against the 63 bands of 24/180 inch (9.6 points) that the text's
  // glyph boxes touch, from 65 to 662 points down, at the bit images' 8 inches a second.
  const double letter = text_page_seconds(plan, {}, ESCP2_24_PIN, 3960, Quality::letter);
  const double draft = text_page_seconds(plan, {}, ESCP2_24_PIN, 3960, Quality::draft);
  const double bitmap = bitmap_page_seconds(page, {}, ESCP2_24_PIN);
  // About 3.67 + 26.5 = 30.2 seconds: each pass takes its 5 inches at 10 inches a second and 0.03
  // seconds more. Draft, at 30 inches a second, comes to about 13.5, and the bit image's 63 bands
  // to about 44.9.
  EXPECT_NEAR(11.0 / 3 + 50 * (5.0 / 10 + 0.03), letter, 0.05);
  EXPECT_NEAR(11.0 / 3 + 50 * (5.0 / 30 + 0.03), draft, 0.05);
  EXPECT_NEAR(11.0 / 3 + 63 * (5.0 / 8 + 0.03), bitmap, 0.05);
  // The ratios are about 0.67 and 0.30, so the letter limit of 0.7 is the tight one: a small
  // change in the speeds can break it.
  EXPECT_LT(letter, 0.7 * bitmap);
  EXPECT_LT(draft, 0.4 * bitmap);
}

}  // namespace
}  // namespace quarndel::pdf
