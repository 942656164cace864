// SPDX-License-Identifier: Apache-2.0
// The emulator against a recording drawer. Positions and sizes are in 1/720 inch from the print
// origin and the top of form: pica 10 characters per inch is 72, a 1/6-inch line 120, a
// full-height character 96 (the 24/180 inch the head's pins span).
#include <gtest/gtest.h>

#include <random>

#include "recording_drawer.h"

namespace quarndel::view {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::render;
using testing::Rendered;
using testing::operator+;

constexpr int ESC = 0x1B;
constexpr int INCH = 720;

// The printer set-up that quarndel sends before the first sheet, letter paper.
const Bytes two_up_setup =
    bytes({ESC, 'A', 6, ESC, 'M', 0x0F, ESC, 'S', 1, ESC, 'N', 8, ESC, 'C', 110, ESC, 'N', 8});

Bytes repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + unit;
  return out;
}

// ---- pitch ------------------------------------------------------------------------------------

struct PitchCase {
  const char* name;
  Bytes prefix;
  int advance;     // from the first character to the second
  int face_width;  // of each character's box
};

void PrintTo(const PitchCase& c, std::ostream* os) {
  *os << c.name;
}

class Pitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, AdvanceAndFaceWidth) {
  const PitchCase& c = GetParam();
  const Rendered r = render(c.prefix + bytes("AB"));
  ASSERT_EQ(1u, r.pages.size());
  const auto& g = r.pages[0].glyphs;
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(0, g[0].x);
  EXPECT_EQ(c.advance, g[1].x - g[0].x);
  EXPECT_EQ(c.face_width, g[0].width);
  EXPECT_EQ(c.face_width, g[1].width);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Pitch,
    ::testing::Values(
        PitchCase{"pica", {}, 72, 72}, PitchCase{"elite", bytes({ESC, 'M'}), 60, 60},
        PitchCase{"fifteen", bytes({ESC, 'g'}), 48, 48},
        PitchCase{"pica_again", bytes({ESC, 'M', ESC, 'P'}), 72, 72},
        PitchCase{"condensed_pica", bytes({0x0F}), 42, 42},
        PitchCase{"condensed_elite", bytes({ESC, 'M', 0x0F}), 36, 36},
        PitchCase{"esc_si_condensed", bytes({ESC, 0x0F}), 42, 42},
        PitchCase{"condensed_ignored_at_fifteen", bytes({ESC, 'g', 0x0F}), 48, 48},
        PitchCase{"dc2_cancels_condensed", bytes({ESC, 'M', 0x0F, 0x12}), 60, 60},
        PitchCase{"double_width", bytes({ESC, 'W', 1}), 144, 144},
        PitchCase{"double_width_digit", bytes({ESC, 'W', '1'}), 144, 144},
        PitchCase{"double_width_off", bytes({ESC, 'W', 1, ESC, 'W', 0}), 72, 72},
        PitchCase{"double_width_other_value_ignored", bytes({ESC, 'W', 1, ESC, 'W', 7}), 144, 144},
        PitchCase{"double_width_condensed_elite", bytes({ESC, 'M', 0x0F, ESC, 'W', 1}), 72, 72},
        PitchCase{"shift_out", bytes({0x0E}), 144, 144},
        PitchCase{"shift_out_then_dc4", bytes({0x0E, 0x14}), 72, 72},
        PitchCase{"master_elite", bytes({ESC, '!', 0x01}), 60, 60},
        PitchCase{"master_condensed", bytes({ESC, '!', 0x04}), 42, 42},
        PitchCase{"master_elite_condensed", bytes({ESC, '!', 0x05}), 36, 36},
        PitchCase{"master_double_width", bytes({ESC, '!', 0x20}), 144, 144},
        PitchCase{"master_zero_back_to_pica", bytes({ESC, 'M', 0x0F, ESC, '!', 0x00}), 72, 72},
        PitchCase{"extra_space_5_180ths", bytes({ESC, ' ', 5}), 92, 72},
        PitchCase{"extra_space_draft_120ths", bytes({ESC, 'x', 0, ESC, ' ', 5}), 102, 72},
        PitchCase{"motion_index_90_360ths", bytes({ESC, 'c', 90, 0}), 180, 72},
        PitchCase{"motion_index_cancelled_by_pitch", bytes({ESC, 'c', 90, 0, ESC, 'M'}), 60, 60},
        PitchCase{"esc_x_30_360ths", bytes({ESC, 'X', 30, 0, 0}), 60, 60}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST(Emulator, ProportionalSpacingGivesNarrowAndWideLettersTheirOwnAdvance) {
  // i is narrower than pica, m wider; each face keeps the pica cell, centred on its advance.
  const Rendered r = render(bytes({ESC, 'p', 1}) + bytes("iimm") + bytes({ESC, 'p', 0}) + bytes("ii"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(6u, g.size());
  const int i_advance = g[1].x - g[0].x;
  const int m_advance = g[3].x - g[2].x;
  EXPECT_LT(i_advance, 72);
  EXPECT_GT(m_advance, 72);
  EXPECT_EQ(72, g[0].width);
  EXPECT_EQ(i_advance / 2, g[0].x + g[0].width / 2);
  EXPECT_EQ(2 * i_advance + m_advance / 2, g[2].x + g[2].width / 2);
  EXPECT_EQ(2 * i_advance + 2 * m_advance, g[4].x);
  EXPECT_EQ(72, g[5].x - g[4].x);
}

// ---- the two-up set-up ------------------------------------------------------------------------

TEST(Emulator, TwoUpSetUpPrintsSubscriptCharactersAtTwentyPerInchAndTenLinesPerInch) {
  const Rendered r = render(two_up_setup + bytes("AB\r\nC"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(3u, g.size());
  // Subscript: two thirds of the height, in the lower part of the 96-unit face.
  EXPECT_EQ(0, g[0].x);
  EXPECT_EQ(32, g[0].y);
  EXPECT_EQ(36, g[0].width);
  EXPECT_EQ(64, g[0].height);
  EXPECT_EQ(36, g[1].x);
  EXPECT_EQ(0, g[2].x);
  EXPECT_EQ(72 + 32, g[2].y);
}

TEST(Emulator, TwoUpBoxDrawingStaysFullHeightAndJoinsFromRowToRow) {
  // Subscript leaves the graphics characters at full height: each vertical line reaches the
  // next one, 72 units below. An ASCII bar is small, and a gap is left between the rows.
  const Rendered r = render(two_up_setup + bytes({0xB3, '|', '\r', '\n', 0xB3, '|'}));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(4u, g.size());
  EXPECT_EQ(0, g[0].y);
  EXPECT_EQ(96, g[0].height);
  EXPECT_EQ(72, g[2].y);
  EXPECT_GE(g[0].y + g[0].height, g[2].y);
  EXPECT_EQ(32, g[1].y);
  EXPECT_EQ(64, g[1].height);
  EXPECT_LT(g[1].y + g[1].height, g[3].y);
}

TEST(Emulator, TwoUpRowOf160ColumnsFitsTheLineAndThe161stWraps) {
  const Rendered r = render(two_up_setup + Bytes(160, 'x') + bytes("y"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(161u, g.size());
  EXPECT_EQ(159 * 36, g[159].x);
  EXPECT_EQ(32, g[159].y);
  EXPECT_EQ(0, g[160].x);
  EXPECT_EQ(72 + 32, g[160].y);
}

TEST(Emulator, TwoUpLetterSheetTakes102LinesThenSkipsThePerforation) {
  // Header line feeds and 100 rows: 102 lines, exactly the form less its 8-line skip.
  Bytes stream = two_up_setup + bytes("H");
  stream = stream + repeat(bytes("\n"), 101) + bytes("L") + bytes("\r\n") + bytes("N");
  const Rendered r = render(stream);
  ASSERT_EQ(2u, r.pages.size());
  ASSERT_EQ(2u, r.pages[0].glyphs.size());
  EXPECT_EQ(101 * 72 + 32, r.pages[0].glyphs[1].y);
  ASSERT_EQ(1u, r.pages[1].glyphs.size());
  EXPECT_EQ(32, r.pages[1].glyphs[0].y);
  EXPECT_EQ(0, r.pages[1].glyphs[0].x);
  EXPECT_DOUBLE_EQ(11.0 * INCH, r.pages[0].setup.height);
}

// ---- super- and subscript, double height ------------------------------------------------------

struct HeightCase {
  const char* name;
  Bytes stream;  // prints one character
  int y;
  int height;
};

void PrintTo(const HeightCase& c, std::ostream* os) {
  *os << c.name;
}

class Height : public ::testing::TestWithParam<HeightCase> {};

TEST_P(Height, FaceBox) {
  const HeightCase& c = GetParam();
  const Rendered r = render(c.stream);
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(c.y, g[0].y);
  EXPECT_EQ(c.height, g[0].height);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Height,
    ::testing::Values(
        HeightCase{"normal_no_taller_than_the_head", bytes("A"), 0, 96},
        HeightCase{"superscript_upper_two_thirds", bytes({ESC, 'S', 0, 'A'}), 0, 64},
        HeightCase{"subscript_lower_two_thirds", bytes({ESC, 'S', 1, 'A'}), 32, 64},
        HeightCase{"subscript_digit", bytes({ESC, 'S', '1', 'A'}), 32, 64},
        HeightCase{"script_cancelled", bytes({ESC, 'S', 1, ESC, 'T', 'A'}), 0, 96},
        // Double height grows up from the bottom of the face into the line above (the second
        // line of the page here: 120 - 96).
        HeightCase{"double_height_grows_upward", bytes({'\n', ESC, 'w', 1, 'A'}), 24, 192},
        HeightCase{"double_height_not_on_the_first_line", bytes({ESC, 'w', 1, 'A'}), 0, 96},
        HeightCase{"double_height_off", bytes({'\n', ESC, 'w', 1, ESC, 'w', 0, 'A'}), 120, 96},
        HeightCase{"double_height_overrides_subscript", bytes({'\n', ESC, 'w', 1, ESC, 'S', 1, 'A'}), 24,
                   192},
        HeightCase{"fifteen_pitch_two_thirds", bytes({ESC, 'g', 'A'}), 32, 64},
        HeightCase{"fifteen_pitch_double_height", bytes({'\n', ESC, 'g', ESC, 'w', 1, 'A'}), 120 + 96 - 128,
                   128},
        // Super- and subscript leave the box-drawing and shading characters of the graphics
        // tables (0xB0 to 0xDF, 0xF0 to 0xFE) at full height; the rest of the upper half shrinks.
        HeightCase{"subscript_light_shade", bytes({ESC, 'S', 1, 0xB0}), 0, 96},
        HeightCase{"subscript_vertical_line", bytes({ESC, 'S', 1, 0xB3}), 0, 96},
        HeightCase{"superscript_top_half_block", bytes({ESC, 'S', 0, 0xDF}), 0, 96},
        HeightCase{"subscript_identical_to", bytes({ESC, 'S', 1, 0xF0}), 0, 96},
        HeightCase{"subscript_square", bytes({ESC, 'S', 1, 0xFE}), 0, 96},
        HeightCase{"subscript_graphics_table_3", bytes({ESC, 't', 3, ESC, 'S', 1, 0xC9}), 0, 96},
        HeightCase{"subscript_guillemet_shrinks", bytes({ESC, 'S', 1, 0xAF}), 32, 64},
        HeightCase{"subscript_alpha_shrinks", bytes({ESC, 'S', 1, 0xE0}), 32, 64},
        HeightCase{"subscript_italic_table_shrinks", bytes({ESC, 't', 0, ESC, 'S', 1, 0xB3}), 32, 64},
        // PC850 has letters among its box characters: 0xB3 is a line, 0xB5 is Á.
        HeightCase{"subscript_pc850_line",
                   bytes({ESC, '(', 't', 3, 0, 1, 3, 0, ESC, 't', 1, ESC, 'S', 1, 0xB3}), 0, 96},
        HeightCase{"subscript_pc850_letter_shrinks",
                   bytes({ESC, '(', 't', 3, 0, 1, 3, 0, ESC, 't', 1, ESC, 'S', 1, 0xB5}), 32, 64}),
    [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// ---- line spacing -----------------------------------------------------------------------------

struct SpacingCase {
  const char* name;
  Bytes prefix;
  int spacing;
};

void PrintTo(const SpacingCase& c, std::ostream* os) {
  *os << c.name;
}

class LineSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(LineSpacing, LineFeedMovesDownAndBackToTheLeft) {
  const SpacingCase& c = GetParam();
  const Rendered r = render(c.prefix + bytes("AB\nC"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(c.spacing, g[2].y - g[0].y);
  EXPECT_EQ(0, g[2].x);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, LineSpacing,
    ::testing::Values(SpacingCase{"default_sixth", {}, 120},
                      SpacingCase{"esc_0_eighth", bytes({ESC, '0'}), 90},
                      SpacingCase{"esc_2_sixth", bytes({ESC, '0', ESC, '2'}), 120},
                      SpacingCase{"esc_3_n_180ths", bytes({ESC, '3', 45}), 180},
                      SpacingCase{"esc_plus_n_360ths", bytes({ESC, '+', 45}), 90},
                      SpacingCase{"esc_A_n_60ths", bytes({ESC, 'A', 6}), 72},
                      SpacingCase{"esc_A_parameter_is_not_a_line_feed", bytes({ESC, 'A', 10}), 120}),
    [](const ::testing::TestParamInfo<SpacingCase>& info) { return std::string(info.param.name); });

TEST(Emulator, PaperFeedCommandsMoveWithoutCarriageReturn) {
  // ESC J 30 is 30/180 inch; ESC j moves back; neither goes back to the left margin.
  const Rendered r =
      render(bytes("A") + bytes({ESC, 'J', 30}) + bytes("B") + bytes({ESC, 'j', 15}) + bytes("C"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(72, g[1].x);
  EXPECT_EQ(120, g[1].y);
  EXPECT_EQ(144, g[2].x);
  EXPECT_EQ(60, g[2].y);
}

TEST(Emulator, ExtendedVerticalPositionsUseTheDefinedUnit) {
  // ESC ( V 2 0 n: absolute, 1/360 inch by default; ESC ( U 1 0 20 makes it 1/180; ESC ( v relative.
  const Rendered r = render(bytes({ESC, '(', 'V', 2, 0, 100, 0}) + bytes("A") +
                            bytes({ESC, '(', 'U', 1, 0, 20, ESC, '(', 'V', 2, 0, 100, 0}) + bytes("B") +
                            bytes({ESC, '(', 'v', 2, 0, 0xF6, 0xFF}) + bytes("C"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(200, g[0].y);
  EXPECT_EQ(400, g[1].y);
  EXPECT_EQ(360, g[2].y);
}

// ---- page length, skip over perforation, form feed --------------------------------------------

struct FormCase {
  const char* name;
  Bytes stream;
  std::size_t pages;
  int last_y;  // of the last glyph, on the last page
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

class Form : public ::testing::TestWithParam<FormCase> {};

// Sheets that begin at the top of form: each page is one form, with nothing carried over.
RenderSettings forms_as_sheets() {
  RenderSettings settings;
  settings.top_of_form = 0;
  return settings;
}

TEST_P(Form, PagesAndLastPosition) {
  const FormCase& c = GetParam();
  const Rendered r = render(c.stream, forms_as_sheets());
  ASSERT_EQ(c.pages, r.pages.size());
  EXPECT_EQ(static_cast<int>(c.pages), r.result.pages);
  ASSERT_FALSE(r.pages.back().glyphs.empty());
  EXPECT_EQ(c.last_y, r.pages.back().glyphs.back().y);
}

const Bytes ten_line_form = bytes({ESC, 'C', 10});  // 10 lines of 1/6 inch

INSTANTIATE_TEST_SUITE_P(
    Emulator, Form,
    ::testing::Values(
        FormCase{"ten_lines_continue_on_line_nine",
                 ten_line_form + bytes("X") + repeat(bytes("\n"), 9) + bytes("Y"), 1, 9 * 120},
        FormCase{"ten_lines_tenth_feed_starts_a_page",
                 ten_line_form + bytes("X") + repeat(bytes("\n"), 10) + bytes("Y"), 2, 0},
        FormCase{"inches_form", bytes({ESC, 'C', 0, 2}) + bytes("X") + repeat(bytes("\n"), 12) + bytes("Y"),
                 2, 0},
        FormCase{"skip_two_lines",
                 ten_line_form + bytes({ESC, 'N', 2}) + bytes("X") + repeat(bytes("\n"), 8) + bytes("Y"), 2,
                 0},
        FormCase{
            "skip_cancelled_by_esc_O",
            ten_line_form + bytes({ESC, 'N', 2, ESC, 'O'}) + bytes("X") + repeat(bytes("\n"), 8) + bytes("Y"),
            1, 8 * 120},
        FormCase{"skip_cancelled_by_page_length",
                 bytes({ESC, 'N', 2}) + ten_line_form + bytes("X") + repeat(bytes("\n"), 8) + bytes("Y"), 1,
                 8 * 120},
        FormCase{"form_feed_starts_at_the_top", bytes("X\n\nY\fZ"), 2, 0},
        FormCase{"blank_page_between_two_form_feeds", bytes("X\f\fZ"), 3, 0},
        FormCase{"page_length_counts_in_the_spacing_in_force",
                 bytes({ESC, 'A', 6, ESC, 'C', 10}) + bytes("X") + repeat(bytes("\n"), 10) + bytes("Y"), 2,
                 0},
        // ESC C, ESC C NUL and ESC ( C make the current line the top of form: a new form, and
        // a new page, begins there, and the next one a form length further on.
        FormCase{"page_length_makes_the_current_line_the_top",
                 bytes("X\n") + ten_line_form + bytes("Y") + repeat(bytes("\n"), 10) + bytes("Z"), 3, 0},
        FormCase{"page_length_in_inches_makes_the_current_line_the_top",
                 bytes("X\n") + bytes({ESC, 'C', 0, 2}) + bytes("Y\nZ"), 2, 120},
        FormCase{"extended_page_length_makes_the_current_line_the_top",
                 bytes("X\n") + bytes({ESC, '(', 'C', 2, 0, 0xD0, 0x02}) + bytes("Y\nZ"), 2, 120},
        FormCase{"page_length_after_feeds_alone_makes_no_blank_page",
                 bytes("\n\n") + ten_line_form + bytes("X") + repeat(bytes("\n"), 9) + bytes("Y"), 1,
                 9 * 120},
        FormCase{"page_length_at_the_top_keeps_the_page", bytes("X") + ten_line_form + bytes("\nY"), 1, 120}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(Emulator, FormFeedAtTheEndOrNothingPrintedMakesNoExtraPage) {
  EXPECT_EQ(1u, render(bytes("X\f")).pages.size());
  EXPECT_EQ(0u, render(bytes("")).pages.size());
  EXPECT_EQ(0u, render(bytes("\n\n\r")).pages.size());
  EXPECT_EQ(0, render(two_up_setup).result.pages);
}

struct PaperCase {
  const char* name;
  Bytes form;
  Paper paper;      // the --paper setting; zero for the form's own
  Pos top_of_form;  // the setting
  double width;
  double height;
  double origin_y;  // where the top of form lies on the sheet
};

void PrintTo(const PaperCase& c, std::ostream* os) {
  *os << c.name;
}

class Sheet : public ::testing::TestWithParam<PaperCase> {};

TEST_P(Sheet, SizeAndCentredPrintLine) {
  const PaperCase& c = GetParam();
  RenderSettings settings;
  settings.paper = c.paper;
  settings.top_of_form = c.top_of_form;
  const Rendered r = render(c.form + bytes("X"), settings);
  ASSERT_EQ(1u, r.pages.size());
  const PageSetup& s = r.pages[0].setup;
  EXPECT_NEAR(c.width, s.width, 0.01);
  EXPECT_NEAR(c.height, s.height, 0.01);
  EXPECT_NEAR((c.width - 8 * INCH) / 2, s.origin_x, 0.01);
  EXPECT_EQ(c.origin_y, s.origin_y);
  EXPECT_EQ(1, s.number);
}

// A4 is 210 mm by 297 mm: 5952.76 by 8418.90 in 1/720 inch. Paper loading puts the top of form
// 1/3 inch (240) below the sheet's top edge.
INSTANTIATE_TEST_SUITE_P(
    Emulator, Sheet,
    ::testing::Values(
        PaperCase{"power_on_letter", {}, {}, DEFAULT_TOP_OF_FORM, 6120, 7920, 240},
        PaperCase{
            "two_up_letter", bytes({ESC, 'A', 6, ESC, 'C', 110}), {}, DEFAULT_TOP_OF_FORM, 6120, 7920, 240},
        PaperCase{
            "two_up_a4", bytes({ESC, 'A', 6, ESC, 'C', 117}), {}, DEFAULT_TOP_OF_FORM, 5952.76, 8418.90, 240},
        PaperCase{"twelve_inch_form", bytes({ESC, 'C', 0, 12}), {}, DEFAULT_TOP_OF_FORM, 6120, 8640, 240},
        PaperCase{"a4_paper_named",
                  bytes({ESC, 'C', 0, 12}),
                  {5952.76, 8418.90},
                  DEFAULT_TOP_OF_FORM,
                  5952.76,
                  8418.90,
                  240},
        PaperCase{"top_of_form_at_the_edge", {}, {}, 0, 6120, 7920, 0},
        PaperCase{"top_of_form_half_an_inch_down", {}, {}, 360, 6120, 7920, 360},
        // A form of two 1/6-inch lines: the top of form lies at most half the form down.
        PaperCase{"top_of_form_within_a_short_form",
                  bytes({ESC, 'C', 2}),
                  {},
                  DEFAULT_TOP_OF_FORM,
                  6120,
                  240,
                  120}),
    [](const ::testing::TestParamInfo<PaperCase>& info) { return std::string(info.param.name); });

TEST(Emulator, WhatIsPrintedPastThePerforationIsOnTheNextSheet) {
  // 66 lines of 1/6 inch on an 11-inch form whose top lies 240 below the sheet's edge: the
  // perforation runs 7680 below the top of form, where line 65 begins. Lines 65 and 66 are on
  // the next sheet, above its top of form; the next form's first line follows them.
  const Rendered r = render(repeat(bytes("L\n"), 66) + bytes("N"));
  ASSERT_EQ(2u, r.pages.size());
  ASSERT_EQ(64u, r.pages[0].glyphs.size());
  EXPECT_EQ(63 * 120, r.pages[0].glyphs.back().y);
  const auto& next = r.pages[1].glyphs;
  ASSERT_EQ(3u, next.size());
  EXPECT_EQ(64 * 120 - 7920, next[0].y);
  EXPECT_EQ(65 * 120 - 7920, next[1].y);
  EXPECT_EQ(0, next[2].y);
  EXPECT_EQ(U'N', next[2].code);

  // A 1-inch form (720): the perforation runs 480 below its top. A line of text and a column of
  // 24 dots at 400: the characters cross the perforation and are on both sheets; of the dots
  // (4 apart), the 20 above it stay and the 4 below go on.
  const Rendered across = render(bytes({ESC, 'C', 0, 1, ESC, 'J', 100}) + bytes("X") +
                                 bytes({ESC, '*', 39, 1, 0, 0xFF, 0xFF, 0xFF}) + bytes("\f"));
  ASSERT_EQ(2u, across.pages.size());
  ASSERT_EQ(1u, across.pages[0].glyphs.size());
  EXPECT_EQ(400, across.pages[0].glyphs[0].y);
  ASSERT_EQ(1u, across.pages[1].glyphs.size());
  EXPECT_EQ(400 - 720, across.pages[1].glyphs[0].y);
  const std::vector<testing::Dot> above = across.pages[0].dots();
  ASSERT_EQ(20u, above.size());
  EXPECT_EQ(400, above.front().y);
  EXPECT_EQ(476, above.back().y);
  const std::vector<testing::Dot> below = across.pages[1].dots();
  ASSERT_EQ(4u, below.size());
  EXPECT_EQ(480 - 720, below.front().y);
  EXPECT_EQ(72, below.front().x);
}

TEST(Emulator, VerticalTabsFollowTheirStopsAndFallBackToLineFeedCarriageReturnAndFormFeed) {
  // No stops since power-on: VT is a line feed.
  auto g = render(bytes("A\x0b"
                        "B"))
               .glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(120, g[1].y);
  EXPECT_EQ(0, g[1].x);

  // Stops at lines 3 and 5; past the last one a VT starts the next page.
  const Rendered r = render(bytes({ESC, 'B', 3, 5, 0}) + bytes("A\x0b"
                                                               "B\x0b"
                                                               "C\x0b"
                                                               "D"));
  ASSERT_EQ(2u, r.pages.size());
  ASSERT_EQ(3u, r.pages[0].glyphs.size());
  EXPECT_EQ(360, r.pages[0].glyphs[1].y);
  EXPECT_EQ(600, r.pages[0].glyphs[2].y);
  EXPECT_EQ(0, r.pages[1].glyphs.at(0).y);

  // All stops cleared with ESC B NUL: VT only returns the carriage.
  g = render(bytes({ESC, 'B', 0}) + bytes("AB\x0b"
                                          "C"))
          .glyphs();
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(0, g[2].y);
  EXPECT_EQ(0, g[2].x);

  // A channel of its own, chosen with ESC /.
  g = render(bytes({ESC, 'b', 2, 4, 0, ESC, '/', 2}) + bytes("A\x0b"
                                                             "B"))
          .glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(480, g[1].y);
}

// ---- horizontal positions ---------------------------------------------------------------------

struct PositionCase {
  const char* name;
  Bytes stream;  // ends with the character whose position is checked
  int x;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

class Horizontal : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Horizontal, LastCharacterPosition) {
  const PositionCase& c = GetParam();
  const auto g = render(c.stream).glyphs();
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(c.x, g.back().x);
  EXPECT_EQ(0, g.back().y);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Horizontal,
    ::testing::Values(
        PositionCase{"absolute_60ths", bytes("AB") + bytes({ESC, '$', 60, 0}) + bytes("X"), 720},
        PositionCase{"absolute_high_byte", bytes({ESC, '$', 0x2C, 0x01}) + bytes("X"), 300 * 12},
        PositionCase{"absolute_from_left_margin", bytes({ESC, 'l', 10, ESC, '$', 60, 0}) + bytes("X"), 1440},
        PositionCase{"absolute_past_right_margin_ignored",
                     bytes("A") + bytes({ESC, '$', 0xE1, 0x01}) + bytes("X"), 72},
        PositionCase{"relative_180ths", bytes("AB") + bytes({ESC, '\\', 180, 0}) + bytes("X"), 144 + 720},
        PositionCase{"relative_backwards", bytes("ABC") + bytes({ESC, '\\', 0xE2, 0xFF}) + bytes("X"),
                     216 - 120},
        PositionCase{"relative_draft_120ths",
                     bytes({ESC, 'x', 0}) + bytes("A") + bytes({ESC, '\\', 60, 0}) + bytes("X"), 72 + 360},
        PositionCase{"relative_before_left_margin_ignored",
                     bytes("A") + bytes({ESC, '\\', 0x00, 0x80}) + bytes("X"), 72},
        PositionCase{"backspace_overstrikes", bytes("AB\bX"), 72},
        PositionCase{"backspace_at_left_margin_ignored", bytes("\bX"), 0},
        PositionCase{"two_backspaces", bytes("ABC\b\bX"), 72},
        PositionCase{"backspace_double_width", bytes({ESC, 'W', 1}) + bytes("AB\bX"), 144},
        PositionCase{"carriage_return", bytes("ABC\rX"), 0},
        PositionCase{"carriage_return_to_left_margin", bytes({ESC, 'l', 5}) + bytes("ABC\rX"), 360},
        PositionCase{"tab_every_eight_columns", bytes("A\tX"), 8 * 72},
        PositionCase{"tab_second_stop", bytes("A\t\tX"), 16 * 72},
        // The default stops lie every eight columns of 10 pitch, whatever the pitch is now.
        PositionCase{"tab_stays_after_elite", bytes({ESC, 'M'}) + bytes("A\tX"), 8 * 72},
        PositionCase{"tab_stays_after_condensed", bytes({0x0F}) + bytes("A\tX"), 8 * 72},
        PositionCase{"tab_stays_after_condensed_elite_double_width",
                     bytes({ESC, 'M', 0x0F, ESC, 'W', 1}) + bytes("A\tX"), 8 * 72},
        PositionCase{"tab_defaults_restored_by_reset", bytes({ESC, 'D', 0, ESC, '@'}) + bytes("A\tX"),
                     8 * 72},
        PositionCase{"tab_stop_set_in_elite_columns",
                     bytes({ESC, 'M', ESC, 'D', 4, 0, ESC, 'P'}) + bytes("\tX"), 4 * 60},
        PositionCase{"tab_stops_set", bytes({ESC, 'D', 4, 10, 0}) + bytes("\t\tX"), 10 * 72},
        PositionCase{"tab_stops_cleared", bytes({ESC, 'D', 0}) + bytes("A\tX"), 72},
        PositionCase{"skip_spaces", bytes("A") + bytes({ESC, 'f', 0, 3}) + bytes("X"), 4 * 72}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST(Emulator, RightMarginWrapsAndLeftMarginIndents) {
  const auto g = render(bytes({ESC, 'l', 2, ESC, 'Q', 5}) + bytes("ABCD")).glyphs();
  ASSERT_EQ(4u, g.size());
  EXPECT_EQ(144, g[0].x);
  EXPECT_EQ(288, g[2].x);
  EXPECT_EQ(144, g[3].x);  // the line held three columns, 2 to 5
  EXPECT_EQ(120, g[3].y);
}

TEST(Emulator, CancelTakesBackTheLineNotYetEnded) {
  const auto g = render(bytes("AB\rCD\x18"
                              "E"))
                     .glyphs();
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(U'A', g[0].code);
  EXPECT_EQ(U'B', g[1].code);
  EXPECT_EQ(U'E', g[2].code);
  EXPECT_EQ(0, g[2].x);
}

TEST(Emulator, ShiftOutLastsOneLine) {
  const auto g = render(bytes("\x0e"
                              "A\nB"))
                     .glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(144, g[0].width);
  EXPECT_EQ(72, g[1].width);
}

// ---- print modes ------------------------------------------------------------------------------

struct ModeCase {
  const char* name;
  Bytes stream;  // prints A with the mode, B after it is switched off
  std::uint16_t a_style;
  std::uint16_t b_style;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class Mode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Mode, OnAndOff) {
  const ModeCase& c = GetParam();
  const auto g = render(c.stream).glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(c.a_style, g[0].style);
  EXPECT_EQ(c.b_style, g[1].style);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Mode,
    ::testing::Values(
        ModeCase{"emphasized", bytes({ESC, 'E', 'A', ESC, 'F', 'B'}), STYLE_BOLD, 0},
        ModeCase{"double_strike", bytes({ESC, 'G', 'A', ESC, 'H', 'B'}), STYLE_DOUBLE_STRIKE, 0},
        ModeCase{"italic", bytes({ESC, '4', 'A', ESC, '5', 'B'}), STYLE_ITALIC, 0},
        ModeCase{"master_select", bytes({ESC, '!', 0x58, 'A', ESC, '!', 0, 'B'}),
                 STYLE_BOLD | STYLE_DOUBLE_STRIKE | STYLE_ITALIC, 0},
        ModeCase{"master_select_replaces_modes", bytes({ESC, 'E', 'A', ESC, '!', 0x40, 'B'}), STYLE_BOLD,
                 STYLE_ITALIC},
        ModeCase{"initialise", bytes({ESC, 'E', ESC, '4', 'A', ESC, '@', 'B'}), STYLE_BOLD | STYLE_ITALIC, 0},
        ModeCase{"italic_table", bytes({ESC, 't', 0, 0xC1, ESC, 't', 1, 0x41}), STYLE_ITALIC, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(Emulator, UnderlineRunsUnderCharactersAndSpacesButNotTabs) {
  const Rendered r = render(bytes({ESC, '-', 1}) + bytes("A B\tC") + bytes({ESC, '-', 0}) + bytes("D"));
  const auto& rules = r.pages.at(0).rules;
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ(0, rules[0].x);
  EXPECT_EQ(3 * 72, rules[0].width);
  EXPECT_EQ(96 - 8, rules[0].y);  // the second-lowest dot row the head reaches
  EXPECT_EQ(4, rules[0].height);
  EXPECT_EQ(8 * 72, rules[1].x);
  EXPECT_EQ(72, rules[1].width);
}

TEST(Emulator, UnderlineRunsAcrossAForwardRelativeMoveOnly) {
  // ESC \ 20 0: 20/180 inch (80) to the right, underlined; ESC \ -10: 40 back, not; ESC $ is
  // an absolute move and not underlined.
  Rendered r = render(bytes({ESC, '-', 1}) + bytes("A") + bytes({ESC, '\\', 20, 0}) + bytes("B"));
  ASSERT_EQ(1u, r.pages.at(0).rules.size());
  EXPECT_EQ(0, r.pages[0].rules[0].x);
  EXPECT_EQ(72 + 80 + 72, r.pages[0].rules[0].width);

  r = render(bytes({ESC, '-', 1}) + bytes("ABC") + bytes({ESC, '\\', 0xF6, 0xFF}) + bytes("X"));
  auto rules = r.pages.at(0).rules;
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ(0, rules[0].x);
  EXPECT_EQ(3 * 72, rules[0].width);
  EXPECT_EQ(3 * 72 - 40, rules[1].x);
  EXPECT_EQ(72, rules[1].width);

  r = render(bytes({ESC, '-', 1}) + bytes("A") + bytes({ESC, '$', 20, 0}) + bytes("B"));
  rules = r.pages.at(0).rules;
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ(72, rules[0].width);
  EXPECT_EQ(240, rules[1].x);
}

TEST(Emulator, ScoreLines) {
  // Double underline, and ESC ( - for strike-through and overscore.
  Rendered r = render(bytes({ESC, '-', 2}) + bytes("AB"));
  ASSERT_EQ(2u, r.pages.at(0).rules.size());
  EXPECT_EQ(144, r.pages[0].rules[0].width);
  EXPECT_EQ(r.pages[0].rules[0].y - 8, r.pages[0].rules[1].y);

  r = render(bytes({ESC, '(', '-', 3, 0, 1, 2, 1}) + bytes("A") + bytes({ESC, '(', '-', 3, 0, 1, 2, 0}) +
             bytes("B") + bytes({ESC, '(', '-', 3, 0, 1, 3, 1}) + bytes("C"));
  const auto& rules = r.pages.at(0).rules;
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ(0, rules[0].x);
  EXPECT_EQ(48 - 4, rules[0].y);  // through the middle of the face
  EXPECT_EQ(144, rules[1].x);
  EXPECT_EQ(0, rules[1].y);  // over its top
}

TEST(Emulator, TypefaceIsPassedWithEveryCharacter) {
  const auto g =
      render(bytes("A") + bytes({ESC, 'k', 1}) + bytes("B") + bytes({ESC, 'k', 0}) + bytes("C")).glyphs();
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(0, g[0].typeface);
  EXPECT_EQ(1, g[1].typeface);
  EXPECT_EQ(0, g[2].typeface);
}

// ---- character tables -------------------------------------------------------------------------

struct CharCase {
  const char* name;
  Bytes stream;  // prints one character
  char32_t code;
};

void PrintTo(const CharCase& c, std::ostream* os) {
  *os << c.name;
}

class Characters : public ::testing::TestWithParam<CharCase> {};

TEST_P(Characters, Code) {
  const CharCase& c = GetParam();
  const auto g = render(c.stream).glyphs();
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(static_cast<std::uint32_t>(c.code), static_cast<std::uint32_t>(g[0].code));
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Characters,
    ::testing::Values(
        CharCase{"ascii", bytes("~"), U'~'}, CharCase{"pc437_c_cedilla", bytes({0x80}), U'Ç'},
        CharCase{"pc437_e_acute", bytes({0x82}), U'é'},
        CharCase{"pc437_u_umlaut_capital", bytes({0x9A}), U'Ü'},
        CharCase{"pc437_light_vertical", bytes({0xB3}), U'│'},
        CharCase{"pc437_light_horizontal", bytes({0xC4}), U'─'},
        CharCase{"pc437_light_down_right", bytes({0xDA}), U'┌'},
        CharCase{"pc437_double_vertical", bytes({0xBA}), U'║'},
        CharCase{"pc437_full_block", bytes({0xDB}), U'█'}, CharCase{"pc437_sharp_s", bytes({0xE1}), U'ß'},
        CharCase{"pc437_degree", bytes({0xF8}), U'°'}, CharCase{"pc437_square", bytes({0xFE}), U'■'},
        CharCase{"graphics_table_3", bytes({ESC, 't', 3, 0xC9}), U'╔'},
        CharCase{"italic_table_high_half_is_ascii", bytes({ESC, 't', 0, 0xE1}), U'a'},
        // ESC ( t 3 0 d1 d2 d3 puts registered table d2 d3 at place d1; ESC t selects it.
        CharCase{"pc850_assigned_and_selected", bytes({ESC, '(', 't', 3, 0, 1, 3, 0, ESC, 't', 1, 0x9B}),
                 U'ø'},
        CharCase{"pc858_euro", bytes({ESC, '(', 't', 3, 0, 1, 44, 0, ESC, 't', 1, 0xD5}), U'€'},
        CharCase{"pc850_dotless_i", bytes({ESC, '(', 't', 3, 0, 1, 3, 0, ESC, 't', 1, 0xD5}), U'ı'},
        CharCase{"assignment_waits_for_esc_t", bytes({ESC, '(', 't', 3, 0, 1, 44, 0, 0xD5}), U'╒'},
        CharCase{"digit_place", bytes({ESC, '(', 't', 3, 0, '3', 3, 0, ESC, 't', '3', 0x9D}), U'Ø'},
        CharCase{"unknown_table_leaves_the_place", bytes({ESC, '(', 't', 3, 0, 1, 99, 0, ESC, 't', 1, 0x9B}),
                 U'¢'},
        CharCase{"pc860", bytes({ESC, '(', 't', 3, 0, 1, 7, 0, ESC, 't', 1, 0x84}), U'ã'},
        CharCase{"pc861", bytes({ESC, '(', 't', 3, 0, 1, 24, 0, ESC, 't', 1, 0x95}), U'þ'},
        CharCase{"pc863", bytes({ESC, '(', 't', 3, 0, 1, 8, 0, ESC, 't', 1, 0x8E}), U'À'},
        CharCase{"pc865", bytes({ESC, '(', 't', 3, 0, 1, 9, 0, ESC, 't', 1, 0x9B}), U'ø'},
        CharCase{"pc852", bytes({ESC, '(', 't', 3, 0, 1, 10, 0, ESC, 't', 1, 0xBE}), U'ż'},
        CharCase{"pc857", bytes({ESC, '(', 't', 3, 0, 1, 11, 0, ESC, 't', 1, 0xA7}), U'ğ'},
        CharCase{"pc866", bytes({ESC, '(', 't', 3, 0, 1, 14, 0, ESC, 't', 1, 0x8F}), U'П'},
        CharCase{"pc851", bytes({ESC, '(', 't', 3, 0, 1, 4, 0, ESC, 't', 1, 0xD6}), U'α'},
        CharCase{"pc855", bytes({ESC, '(', 't', 3, 0, 1, 6, 0, ESC, 't', 1, 0x80}), U'ђ'},
        CharCase{"germany_bracket", bytes({ESC, 'R', 2, '['}), U'Ä'},
        CharCase{"germany_brace", bytes({ESC, 'R', 2, '{'}), U'ä'},
        CharCase{"germany_tilde", bytes({ESC, 'R', 2, '~'}), U'ß'},
        CharCase{"germany_at", bytes({ESC, 'R', 2, '@'}), U'§'},
        CharCase{"france_at", bytes({ESC, 'R', 1, '@'}), U'à'},
        CharCase{"uk_hash", bytes({ESC, 'R', 3, '#'}), U'£'},
        CharCase{"denmark_bracket", bytes({ESC, 'R', 4, '['}), U'Æ'},
        CharCase{"sweden_dollar", bytes({ESC, 'R', 5, '$'}), U'¤'},
        CharCase{"italy_backquote", bytes({ESC, 'R', 6, '`'}), U'ù'},
        CharCase{"spain_hash", bytes({ESC, 'R', 7, '#'}), U'₧'},
        CharCase{"japan_backslash", bytes({ESC, 'R', 8, '\\'}), U'¥'},
        CharCase{"norway_at", bytes({ESC, 'R', 9, '@'}), U'É'},
        CharCase{"denmark_two_backquote", bytes({ESC, 'R', 10, '`'}), U'é'},
        CharCase{"spain_two_at", bytes({ESC, 'R', 11, '@'}), U'á'},
        CharCase{"latin_america_backquote", bytes({ESC, 'R', 12, '`'}), U'ü'},
        CharCase{"back_to_usa", bytes({ESC, 'R', 2, ESC, 'R', 0, '['}), U'['},
        CharCase{"unknown_country_ignored", bytes({ESC, 'R', 2, ESC, 'R', 40, '['}), U'Ä'},
        CharCase{"high_bit_set", bytes({ESC, '>', 'A'}), U'┴'},
        CharCase{"high_bit_cleared", bytes({ESC, '=', 0xC1}), U'A'},
        CharCase{"high_bit_control_cancelled", bytes({ESC, '>', ESC, '#', 'A'}), U'A'},
        CharCase{"upper_codes_printable", bytes({ESC, '6', 0x8A}), U'è'},
        CharCase{"print_data_as_characters", bytes({ESC, '(', '^', 1, 0, 0x03}), U'♥'}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST(Emulator, UpperControlCodesActAsControlCodesAfterEsc7) {
  // 0x8A is LF and 0x8D is CR once ESC 7 has made 0x80 to 0x9F control codes.
  const auto g = render(bytes({ESC, '7', 'A', 0x8A, 'B', 0x8D, 'C'})).glyphs();
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ(120, g[1].y);
  EXPECT_EQ(0, g[1].x);
  EXPECT_EQ(0, g[2].x);
}

struct UpperCodeCase {
  const char* name;
  Bytes set_up;
  bool control;  // 0x8A is LF; otherwise it prints è
};

void PrintTo(const UpperCodeCase& c, std::ostream* os) {
  *os << c.name;
}

class UpperCodes : public ::testing::TestWithParam<UpperCodeCase> {};

TEST_P(UpperCodes, ControlOrCharacter) {
  const UpperCodeCase& c = GetParam();
  const auto g = render(c.set_up + bytes({'A', 0x8A, 'B'})).glyphs();
  if (c.control) {
    ASSERT_EQ(2u, g.size());
    EXPECT_EQ(0, g[1].x);
    EXPECT_EQ(120, g[1].y);
  } else {
    ASSERT_EQ(3u, g.size());
    EXPECT_EQ(static_cast<std::uint32_t>(U'è'), static_cast<std::uint32_t>(g[1].code));
  }
}

// A byte that its table has no character for (0xD5 of PC857) prints as a blank.
TEST(Emulator, ByteWithoutACharacterPrintsAsABlank) {
  const auto blank = render(bytes({ESC, '(', 't', 3, 0, 1, 11, 0, ESC, 't', 1, 0xD5, 'x'})).glyphs();
  const auto space = render(bytes({' ', 'x'})).glyphs();
  ASSERT_EQ(1u, blank.size());
  ASSERT_EQ(1u, space.size());
  EXPECT_EQ(space[0].x, blank[0].x);
}

// With the graphics tables 0x80 to 0x9F print unless ESC 7 is in force; with the italic table
// they are control codes, and ESC 6 does not change that. ESC 6 and ESC 7 hold across a change of
// table.
INSTANTIATE_TEST_SUITE_P(
    Emulator, UpperCodes,
    ::testing::Values(UpperCodeCase{"graphics_table_prints", {}, false},
                      UpperCodeCase{"graphics_table_esc_7", bytes({ESC, '7'}), true},
                      UpperCodeCase{"graphics_table_esc_7_then_esc_6", bytes({ESC, '7', ESC, '6'}), false},
                      UpperCodeCase{"italic_table", bytes({ESC, 't', 0}), true},
                      UpperCodeCase{"italic_table_esc_6", bytes({ESC, 't', 0, ESC, '6'}), true},
                      UpperCodeCase{"esc_7_kept_across_tables", bytes({ESC, '7', ESC, 't', 0, ESC, 't', 1}),
                                    true},
                      UpperCodeCase{"back_to_graphics_table", bytes({ESC, 't', 0, ESC, 't', 1}), false}),
    [](const ::testing::TestParamInfo<UpperCodeCase>& info) { return std::string(info.param.name); });

TEST(Emulator, SpacesAndControlCodesDrawNothing) {
  const auto g = render(bytes({' ', 0x00, 0x07, 0x7F, 0x11, 0x13, 0xFF, 'A'})).glyphs();
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(144, g[0].x);  // the space and the code page's no-break space at 0xFF advance
}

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

// ---- commands skipped, streams cut short ------------------------------------------------------

struct SkipCase {
  const char* name;
  Bytes command;  // followed by the text "B"
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << c.name;
}

class Skipped : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skipped, CommandTakesItsBytesAndNothingIsPrinted) {
  const SkipCase& c = GetParam();
  const Rendered r = render(bytes("A") + c.command + bytes("B"));
  const auto g = r.glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(U'B', g[1].code);
  EXPECT_EQ(72, g[1].x);
  EXPECT_FALSE(r.result.truncated);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Skipped,
    ::testing::Values(SkipCase{"unknown_letter", bytes({ESC, 'h'})},
                      SkipCase{"unknown_digit", bytes({ESC, '1'})},
                      SkipCase{"unknown_high", bytes({ESC, 0xC5})},
                      SkipCase{"extended_unknown", bytes({ESC, '(', 'Z', 3, 0, 'x', 'y', 'z'})},
                      SkipCase{"extended_graphics_mode", bytes({ESC, '(', 'G', 1, 0, 1})},
                      SkipCase{"user_defined_characters", bytes({ESC, '&', 0, 'A', 'B', 0, 1, 0, 'p', 'q',
                                                                 'r', 0, 1, 0, 'x', 'y', 'z'})},
                      SkipCase{"copy_rom", bytes({ESC, ':', 0, 0, 0})},
                      SkipCase{"nine_pin_graphics", bytes({ESC, '^', 0, 2, 0, 'x', 'x', 'x', 'x'})},
                      SkipCase{"colour", bytes({ESC, 'r', 'x'})},
                      SkipCase{"justification", bytes({ESC, 'a', 'x'})},
                      SkipCase{"unidirectional", bytes({ESC, 'U', 'x'})},
                      SkipCase{"tab_list_of_stops", bytes({ESC, 'D', 'x', 'y', 0})},
                      SkipCase{"escape_escape", bytes({ESC, ESC, 'F'})},
                      SkipCase{"raster_other_coding", bytes({ESC, '.', 2, 20, 20, 1, 8, 0})},
                      SkipCase{"image_of_unknown_density", bytes({ESC, '*', 99, 1, 0})}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

TEST(Emulator, EscBeforeAControlCodeIsDroppedAndTheControlCodeActs) {
  const auto g = render(bytes({'A', ESC, '\r', 'B'})).glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(0, g[1].x);
}

struct TruncatedCase {
  const char* name;
  Bytes tail;  // a command that the stream cuts short, after "AB"
};

void PrintTo(const TruncatedCase& c, std::ostream* os) {
  *os << c.name;
}

class Truncated : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(Truncated, RendersWhatCameBefore) {
  const TruncatedCase& c = GetParam();
  const Rendered r = render(bytes("AB") + c.tail);
  EXPECT_TRUE(r.result.truncated);
  EXPECT_EQ(2u, r.result.truncated_at);
  ASSERT_EQ(1u, r.pages.size());
  ASSERT_EQ(2u, r.pages[0].glyphs.size());
  EXPECT_EQ(U'B', r.pages[0].glyphs[1].code);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Truncated,
    ::testing::Values(TruncatedCase{"lone_esc", bytes({ESC})},
                      TruncatedCase{"missing_parameter", bytes({ESC, '!'})},
                      TruncatedCase{"position_half", bytes({ESC, '$', 10})},
                      TruncatedCase{"page_length_in_inches", bytes({ESC, 'C', 0})},
                      TruncatedCase{"image_data", bytes({ESC, 'K', 5, 0, 1, 2})},
                      TruncatedCase{"image_header", bytes({ESC, '*', 39, 1})},
                      TruncatedCase{"extended_data", bytes({ESC, '(', 'C', 2, 0, 0x10})},
                      TruncatedCase{"tab_list_open", bytes({ESC, 'D', 1, 2})},
                      TruncatedCase{"raster_run", bytes({ESC, '.', 1, 20, 20, 1, 16, 0, 0xFF})},
                      TruncatedCase{"user_characters", bytes({ESC, '&', 0, 'A', 'A', 0, 2, 0, 1})}),
    [](const ::testing::TestParamInfo<TruncatedCase>& info) { return std::string(info.param.name); });

// ---- page selection and a drawer that fails ---------------------------------------------------

TEST(Emulator, PageRangeHandsOnlyThosePagesToTheDrawerAndStopsAfterTheLast) {
  RenderSettings settings;
  settings.first_page = 2;
  settings.last_page = 3;
  const Rendered r = render(bytes("A\fB\fC\fD"), settings);
  ASSERT_EQ(2u, r.pages.size());
  EXPECT_EQ(2, r.pages[0].setup.number);
  EXPECT_EQ(U'B', r.pages[0].glyphs.at(0).code);
  EXPECT_EQ(3, r.pages[1].setup.number);
  EXPECT_EQ(3, r.result.pages);
  EXPECT_EQ(2, r.result.pages_drawn);
  EXPECT_FALSE(r.result.stopped);
}

TEST(Emulator, DrawerFailureStopsTheRendering) {
  testing::RecordingDrawer drawer;
  drawer.fail_on_page = 1;
  const RenderResult result = render_stream(bytes("A\fB\fC"), RenderSettings{}, drawer);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(1, result.pages);
  EXPECT_EQ(1u, drawer.pages.size());
}

// ---- any bytes at all ---------------------------------------------------------------------------

TEST(Emulator, ArbitraryBytesStayOnThePaperAndPagesComeInOrder) {
  std::mt19937 random(20231114);
  for (int round = 0; round < 1000; ++round) {
    // Many ESCs, so that commands with all kinds of parameters come up.
    Bytes stream(2000);
    for (auto& b : stream) {
      const unsigned r = random();
      b = static_cast<std::uint8_t>(r % 4 == 0 ? ESC : (r >> 8));
    }
    testing::RecordingDrawer drawer;
    const RenderResult result = render_stream(stream, RenderSettings{}, drawer);
    ASSERT_EQ(static_cast<std::size_t>(result.pages), drawer.pages.size()) << "round " << round;
    if (result.truncated) {
      EXPECT_LT(result.truncated_at, stream.size());
    }
    for (std::size_t k = 0; k < drawer.pages.size(); ++k) {
      const testing::RecordedPage& page = drawer.pages[k];
      EXPECT_EQ(static_cast<int>(k) + 1, page.setup.number);
      // Forms are at most 22 inches long and the print line 8 inches wide; marks above the top
      // of form reach down onto the sheet, below its top edge.
      const Pos above = static_cast<Pos>(page.setup.origin_y);
      for (const GlyphMark& g : page.glyphs) {
        ASSERT_GT(g.y + g.height, -above) << "round " << round;
        ASSERT_LT(g.y, 22 * INCH) << "round " << round;
        ASSERT_GE(g.x, -72) << "round " << round;
        ASSERT_LE(g.x, 8 * INCH) << "round " << round;
        ASSERT_GT(g.width, 0);
        ASSERT_GT(g.height, 0);
      }
      for (const testing::RecordedImage& image : page.images) {
        const ImageMark& m = image.mark;
        ASSERT_GT(m.columns, 0) << "round " << round;
        ASSERT_GT(m.rows, 0) << "round " << round;
        ASSERT_GE(m.x, 0) << "round " << round;
        ASSERT_LE(m.x + m.columns * m.dot_width, 8 * INCH) << "round " << round;
        ASSERT_GT(m.y + m.rows * m.dot_height, -above) << "round " << round;
        ASSERT_LT(m.y, 22 * INCH) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace quarndel::view
