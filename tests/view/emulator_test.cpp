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
        PitchCase{"master_elite_condensed_double_width", bytes({ESC, '!', 0x25}), 72, 72},
        PitchCase{"master_elite_condensed_after_the_two_up_set_up", bytes({ESC, 'M', 0x0F, ESC, '!', 0x05}),
                  36, 36},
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
