// SPDX-License-Identifier: Apache-2.0
#include "pdf/planner.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"

namespace quarndel::pdf {
namespace {

using testing::bytes;

// A letter page (the print line a quarter inch in, 18 points) with fonts 0 regular, 1 bold by
// weight, 2 italic by name.
PageText letter_page() {
  PageText page;
  page.fonts = {{"Helvetica", 400, 0}, {"Arial", 700, 0}, {"Times-Italic", 400, 0}};
  return page;
}

// The characters of `text` from x on, each `advance` points wide, UTF-8 in.
void add_text(PageText& page, const std::u32string& text, double x, double baseline, double advance,
              int font = 0, double size = 10) {
  for (char32_t c : text) {
    Glyph g;
    g.character = c;
    g.x_min = x;
    g.x_max = x + advance;
    g.y_min = baseline - 0.7 * size;
    g.y_max = baseline + 0.2 * size;
    g.baseline = baseline;
    g.advance = advance;
    g.font = font;
    g.size = size;
    page.glyphs.push_back(g);
    x += advance;
  }
}

std::string text_of(const TextRun& run) {
  return std::string(run.bytes.begin(), run.bytes.end());
}

TEST(Planner, AMonospacedLineIsOneRunAtItsPitch) {
  // Courier-like 10 point text, 6 points a character: 12 characters per inch.
  PageText page = letter_page();
  add_text(page, U"int main(void)", 90, 100, 6);
  add_text(page, U"{", 90 + 15 * 6, 100, 6);
  for (bool motion_index : {true, false}) {
    const PagePlan plan = plan_page(page, {motion_index});
    ASSERT_EQ(1u, plan.passes.size());
    // The baseline 100 points (500/360 inch) down, 37/360 inch below the line's top, which lies
    // on the bit images' grid of 1/180 inch.
    EXPECT_EQ(500 - 37 + 1, plan.passes[0].y);
    ASSERT_EQ(1u, plan.passes[0].runs.size());
    const TextRun& run = plan.passes[0].runs[0];
    EXPECT_EQ("int main(void) {", text_of(run));
    EXPECT_EQ(Pitch::elite, run.pitch);
    EXPECT_EQ(0, run.motion_index);   // 12 cpi's own advance
    EXPECT_EQ((90 - 18) * 5, run.x);  // 72 points from the print origin
    EXPECT_EQ(16 * 30, run.width);
    EXPECT_EQ(14, plan.characters);
    EXPECT_TRUE(plan.picture_glyphs.empty());
  }
}

TEST(Planner, ProportionalWordsKeepTheirPlaceAndWidthWithTheMotionIndex) {
  PageText page = letter_page();
  add_text(page, U"Invoice", 100, 200, 5.5);  // 38.5 points: 192.5/360 inch for 7 cells
  add_text(page, U"number", 100 + 38.5 + 2.8, 200, 5.3);
  const PagePlan plan = plan_page(page, {true});
  ASSERT_EQ(1u, plan.passes.size());
  const auto& runs = plan.passes[0].runs;
  // 27.5/360 inch a character: the motion index, a whole number, is 28, and the 12 cpi face
  // (30) fits it within a tenth; seven characters would drift 3.5/360 inch, so the word is cut
  // where the drift would pass 2/360 and each piece placed anew. "number" (26.5 a character)
  // would take 15 cpi, whose shorter characters stand lower: beside 12 cpi it takes 17 cpi, so
  // that the line is one pass.
  ASSERT_EQ(4u, runs.size());
  EXPECT_EQ("Invo", text_of(runs[0]));
  EXPECT_EQ("ice", text_of(runs[1]));
  EXPECT_EQ("numb", text_of(runs[2]));
  EXPECT_EQ("er", text_of(runs[3]));
  EXPECT_EQ(28, runs[0].motion_index);
  EXPECT_EQ(Pitch::elite, runs[0].pitch);
  EXPECT_EQ(27, runs[2].motion_index);
  EXPECT_EQ(Pitch::condensed_pica, runs[2].pitch);
  EXPECT_EQ(410, runs[0].x);        // (100 - 18) points
  EXPECT_EQ(410 + 110, runs[1].x);  // four cells of 27.5 on
  for (const TextRun& run : runs) {
    EXPECT_NEAR(run.pdf_x_min, run.x, 1.0) << text_of(run);
    EXPECT_NEAR(run.pdf_x_max, run.x + run.width, 2.5) << text_of(run);  // drift and rounding
  }
  EXPECT_EQ(1000 - baseline_offset(Pitch::pica) + 1, plan.passes[0].y);
  // On a line of its own 15 cpi stays, and its line's top is nearer its baseline.
  PageText alone = letter_page();
  add_text(alone, U"number", 100, 200, 5.3);
  const PagePlan alone_plan = plan_page(alone, {true});
  EXPECT_EQ(Pitch::fifteen, alone_plan.passes.at(0).runs.at(0).pitch);
  EXPECT_EQ(1000 - baseline_offset(Pitch::fifteen) + 1, alone_plan.passes[0].y);
  EXPECT_LT(baseline_offset(Pitch::pica), baseline_offset(Pitch::fifteen));
}

TEST(Planner, LargeCharactersPrintInDoubleWidth) {
  // An 18 point heading, 10.8 points a character: 54/360 inch, twice 27.
  PageText page = letter_page();
  add_text(page, U"INVOICE", 100, 100, 10.8, 1, 18);
  add_text(page, U"no.", 100 + 8 * 10.8, 100, 5, 0, 9);  // text at its side keeps single width
  const PagePlan plan = plan_page(page, {true});
  ASSERT_EQ(2u, plan.passes.at(0).runs.size());
  const TextRun& heading = plan.passes[0].runs[0];
  EXPECT_TRUE(heading.double_width);
  EXPECT_EQ(27, heading.motion_index);
  EXPECT_EQ(Pitch::fifteen, heading.pitch);
  EXPECT_EQ(7 * 54, heading.width);
  EXPECT_FALSE(plan.passes[0].runs[1].double_width);
}

TEST(Planner, AmountsAlignedOnTheRightStayAlignedAtAFixedPitch) {
  PageText page = letter_page();
  const double right = 500;
  const std::u32string amounts[] = {U"12.50", U"1,234.00", U"7.00"};
  for (int k = 0; k < 3; ++k) {
    const double width = 5.56 * static_cast<double>(amounts[k].size());
    add_text(page, U"Item", 100, 300 + 14 * k, 5.56);
    add_text(page, amounts[k], right - width, 300 + 14 * k, 5.56);
  }
  const PagePlan plan = plan_page(page, {false});
  ASSERT_EQ(3u, plan.passes.size());
  for (const TextPass& pass : plan.passes) {
    ASSERT_EQ(2u, pass.runs.size());
    EXPECT_EQ(Anchor::left, pass.runs[0].anchor);
    EXPECT_EQ(Anchor::right, pass.runs[1].anchor);
    EXPECT_EQ((right - 18) * 5, pass.runs[1].x + pass.runs[1].width) << text_of(pass.runs[1]);
    EXPECT_EQ((100 - 18) * 5, pass.runs[0].x);
  }
}

TEST(Planner, WordsTooCloseForTheirPitchStepDownUntilTheyFit) {
  // 6.7 points a character is nearest 10 cpi, which prints the first word 10/360 inch wider on
  // each side; the next word begins 1.9 points (9.5/360) after it, so 12 cpi is taken.
  PageText page = letter_page();
  add_text(page, U"ABCDEFGH", 100, 100, 6.7);
  add_text(page, U"XYZ", 100 + 8 * 6.7 + 1.9, 100, 6.7);
  const PagePlan plan = plan_page(page, {false});
  ASSERT_EQ(1u, plan.passes.size());
  const auto& runs = plan.passes[0].runs;
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(0, plan.collisions);
  EXPECT_EQ(Pitch::elite, runs[0].pitch);
  EXPECT_EQ(Pitch::pica, runs[1].pitch);
  EXPECT_LE(runs[0].x + runs[0].width, runs[1].x);
  // Text too narrow even for 20 cpi is moved aside, and counted: never printed over.
  PageText crowded = letter_page();
  add_text(crowded, U"WWWWWWWW", 100, 100, 3);
  add_text(crowded, U"WW", 100 + 8 * 3 + 1.9, 100, 3);
  const PagePlan crowded_plan = plan_page(crowded, {false});
  ASSERT_EQ(2u, crowded_plan.passes.at(0).runs.size());
  const auto& tight = crowded_plan.passes[0].runs;
  EXPECT_EQ(Pitch::condensed_elite, tight[0].pitch);
  EXPECT_EQ(1, crowded_plan.collisions);  // the first, moved left 12/360 inch
  EXPECT_LE(tight[0].x + tight[0].width, tight[1].x);
}

TEST(Planner, BoldAndItalicComeFromTheFont) {
  PageText page = letter_page();
  add_text(page, U"Total", 100, 100, 6, 1);
  add_text(page, U"note", 200, 100, 6, 2);
  add_text(page, U"plain", 300, 100, 6, 0);
  const PagePlan plan = plan_page(page, {true});
  ASSERT_EQ(1u, plan.passes.size());
  const auto& runs = plan.passes[0].runs;
  ASSERT_EQ(3u, runs.size());
  EXPECT_TRUE(runs[0].bold);
  EXPECT_FALSE(runs[0].italic);
  EXPECT_TRUE(runs[1].italic);
  EXPECT_FALSE(runs[1].bold);
  EXPECT_FALSE(runs[2].bold || runs[2].italic);
  EXPECT_TRUE(font_is_bold({"ABCDEF+DejaVuSans-Bold", 400, 0}));
  EXPECT_TRUE(font_is_italic({"NimbusRoman", 400, -0.2}));
}

TEST(Planner, EachRunGetsATableThatHoldsItsCharacters) {
  PageText page = letter_page();
  add_text(page, U"Счёт", 100, 100, 6);            // PC866
  add_text(page, U"Łódź", 100, 120, 6);            // PC852
  add_text(page, U"“quoted” – x ˆ", 100, 140, 6);  // the punctuation's ASCII forms, in any table
  const PagePlan plan = plan_page(page, {true});
  ASSERT_EQ(3u, plan.passes.size());
  EXPECT_EQ(CodePage::pc866, plan.passes[0].runs[0].table);
  EXPECT_EQ(bytes({0x91, 0xE7, 0xF1, 0xE2}), plan.passes[0].runs[0].bytes);
  EXPECT_EQ(CodePage::pc852, plan.passes[1].runs[0].table);
  EXPECT_EQ(bytes({0x9D, 0xA2, 0x64, 0xAB}), plan.passes[1].runs[0].bytes);
  // The table in use is kept where it holds the run.
  EXPECT_EQ(CodePage::pc852, plan.passes[2].runs[0].table);
  EXPECT_EQ("\"quoted\" - x ^", text_of(plan.passes[2].runs[0]));
  EXPECT_TRUE(plan.picture_glyphs.empty());
  // A line that no one table holds is cut where its table changes, each part in place.
  PageText mixed = letter_page();
  add_text(mixed, U"Zoë, Иван", 100, 100, 6);
  const PagePlan mixed_plan = plan_page(mixed, {true});
  ASSERT_EQ(1u, mixed_plan.passes.size());
  const auto& parts = mixed_plan.passes[0].runs;
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ(bytes({'Z', 'o', 0x89, ','}), parts[0].bytes);
  EXPECT_EQ(CodePage::pc437, parts[0].table);
  EXPECT_EQ(bytes({0x88, 0xA2, 0xA0, 0xAD}), parts[1].bytes);
  EXPECT_EQ(CodePage::pc866, parts[1].table);
  EXPECT_EQ((100 + 5 * 6 - 18) * 5, parts[1].x);
  EXPECT_TRUE(mixed_plan.picture_glyphs.empty());
}

TEST(Planner, WhatThePrinterCannotPrintAsTextGoesToThePicture) {
  PageText page = letter_page();
  add_text(page, U"ok", 100, 100, 6);   // 0, 1: text
  add_text(page, U"中", 120, 100, 10);  // 2: no table holds it
  add_text(page, U"R", 200, 100, 6);    // 3: rotated
  page.glyphs.back().upright = false;
  add_text(page, U"W", 220, 100, 6);  // 4: white
  page.glyphs.back().colour = 0xFFFFFF;
  add_text(page, U"O", 240, 100, 6);  // 5: outlined
  page.glyphs.back().render = RenderMode::stroke;
  add_text(page, U"I", 260, 100, 6);  // 6: invisible, an OCR layer: nothing at all
  page.glyphs.back().render = RenderMode::invisible;
  add_text(page, U"F", 5, 100, 6);    // 7: left of the print line
  add_text(page, U"g", 280, 100, 6);  // 8: light grey is still ink
  page.glyphs.back().colour = 0x777777;
  const PagePlan plan = plan_page(page, {true});
  EXPECT_EQ((std::vector<std::size_t>{2, 3, 4, 5, 7}), plan.picture_glyphs);
  EXPECT_EQ(3, plan.characters);
}

TEST(Planner, LinesArePassesTopToBottomWhateverTheGlyphOrder) {
  PageText page = letter_page();
  add_text(page, U"third", 100, 300, 6);
  add_text(page, U"first", 100, 100, 6);
  add_text(page, U"second", 100, 200.8, 6);
  add_text(page, U"x", 100, 100.9, 6);  // the same line as "first", a little off its baseline
  page.glyphs.back().x_min = page.glyphs.back().x_max = 200;
  page.glyphs.back().x_max += 6;
  const PagePlan plan = plan_page(page, {true});
  ASSERT_EQ(3u, plan.passes.size());
  EXPECT_EQ("first", text_of(plan.passes[0].runs[0]));
  // On a 9-pin printer's grid of 1/72 inch.
  EXPECT_EQ(965, plan_page(page, {false, 5}).passes.at(1).y);
  EXPECT_EQ(2u, plan.passes[0].runs.size());
  EXPECT_EQ("second", text_of(plan.passes[1].runs[0]));
  EXPECT_EQ(1004 - 37 + 1, plan.passes[1].y);  // 200.8 points: 1004/360 inch, rounded once
  EXPECT_EQ("third", text_of(plan.passes[2].runs[0]));
}

}  // namespace
}  // namespace quarndel::pdf
