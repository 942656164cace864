// The emulator against a recording drawer. Positions and sizes are in 1/720 inch from the print
// origin and the top of form: pica 10 characters per inch is 72, a 1/6-inch line 120.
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

TEST(Emulator, TwoUpSetUpPrintsHalfHeightCharactersAtTwentyPerInchAndTenLinesPerInch) {
  const Rendered r = render(two_up_setup + bytes("AB\r\nC"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(3u, g.size());
  // Subscript: the lower half of the 1/6-inch cell.
  EXPECT_EQ(0, g[0].x);
  EXPECT_EQ(60, g[0].y);
  EXPECT_EQ(36, g[0].width);
  EXPECT_EQ(60, g[0].height);
  EXPECT_EQ(36, g[1].x);
  EXPECT_EQ(0, g[2].x);
  EXPECT_EQ(72 + 60, g[2].y);
}

TEST(Emulator, TwoUpRowOf160ColumnsFitsTheLineAndThe161stWraps) {
  const Rendered r = render(two_up_setup + Bytes(160, 'x') + bytes("y"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(161u, g.size());
  EXPECT_EQ(159 * 36, g[159].x);
  EXPECT_EQ(60, g[159].y);
  EXPECT_EQ(0, g[160].x);
  EXPECT_EQ(72 + 60, g[160].y);
}

TEST(Emulator, TwoUpLetterSheetTakes102LinesThenSkipsThePerforation) {
  // Header line feeds and 100 rows: 102 lines, exactly the form less its 8-line skip.
  Bytes stream = two_up_setup + bytes("H");
  stream = stream + repeat(bytes("\n"), 101) + bytes("L") + bytes("\r\n") + bytes("N");
  const Rendered r = render(stream);
  ASSERT_EQ(2u, r.pages.size());
  ASSERT_EQ(2u, r.pages[0].glyphs.size());
  EXPECT_EQ(101 * 72 + 60, r.pages[0].glyphs[1].y);
  ASSERT_EQ(1u, r.pages[1].glyphs.size());
  EXPECT_EQ(60, r.pages[1].glyphs[0].y);
  EXPECT_EQ(0, r.pages[1].glyphs[0].x);
  EXPECT_DOUBLE_EQ(11.0 * INCH, r.pages[0].setup.height);
}

// ---- super- and subscript, double height ------------------------------------------------------

struct HeightCase {
  const char* name;
  Bytes prefix;
  int y;
  int height;
};

void PrintTo(const HeightCase& c, std::ostream* os) {
  *os << c.name;
}

class Height : public ::testing::TestWithParam<HeightCase> {};

TEST_P(Height, FaceBox) {
  const HeightCase& c = GetParam();
  const Rendered r = render(c.prefix + bytes("A"));
  const auto& g = r.pages.at(0).glyphs;
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(c.y, g[0].y);
  EXPECT_EQ(c.height, g[0].height);
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, Height,
    ::testing::Values(HeightCase{"normal", {}, 0, 120},
                      HeightCase{"superscript", bytes({ESC, 'S', 0}), 0, 60},
                      HeightCase{"subscript", bytes({ESC, 'S', 1}), 60, 60},
                      HeightCase{"subscript_digit", bytes({ESC, 'S', '1'}), 60, 60},
                      HeightCase{"script_cancelled", bytes({ESC, 'S', 1, ESC, 'T'}), 0, 120},
                      HeightCase{"double_height", bytes({ESC, 'w', 1}), 0, 240},
                      HeightCase{"double_height_off", bytes({ESC, 'w', 1, ESC, 'w', 0}), 0, 120},
                      HeightCase{"double_height_subscript", bytes({ESC, 'w', 1, ESC, 'S', 1}), 120, 120},
                      HeightCase{"fifteen_pitch_two_thirds", bytes({ESC, 'g'}), 40, 80}),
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

TEST_P(Form, PagesAndLastPosition) {
  const FormCase& c = GetParam();
  const Rendered r = render(c.stream);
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
                 0}),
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
  Paper paper;  // the --paper setting; zero for the form's own
  double width;
  double height;
};

void PrintTo(const PaperCase& c, std::ostream* os) {
  *os << c.name;
}

class Sheet : public ::testing::TestWithParam<PaperCase> {};

TEST_P(Sheet, SizeAndCentredPrintLine) {
  const PaperCase& c = GetParam();
  RenderSettings settings;
  settings.paper = c.paper;
  const Rendered r = render(c.form + bytes("X"), settings);
  ASSERT_EQ(1u, r.pages.size());
  const PageSetup& s = r.pages[0].setup;
  EXPECT_NEAR(c.width, s.width, 0.01);
  EXPECT_NEAR(c.height, s.height, 0.01);
  EXPECT_NEAR((c.width - 8 * INCH) / 2, s.origin_x, 0.01);
  EXPECT_EQ(0, s.origin_y);
  EXPECT_EQ(1, s.number);
}

// A4 is 210 mm by 297 mm: 5952.76 by 8418.90 in 1/720 inch.
INSTANTIATE_TEST_SUITE_P(
    Emulator, Sheet,
    ::testing::Values(PaperCase{"power_on_letter", {}, {}, 6120, 7920},
                      PaperCase{"two_up_letter", bytes({ESC, 'A', 6, ESC, 'C', 110}), {}, 6120, 7920},
                      PaperCase{"two_up_a4", bytes({ESC, 'A', 6, ESC, 'C', 117}), {}, 5952.76, 8418.90},
                      PaperCase{"twelve_inch_form", bytes({ESC, 'C', 0, 12}), {}, 6120, 8640},
                      PaperCase{
                          "a4_paper_named", bytes({ESC, 'C', 0, 12}), {5952.76, 8418.90}, 5952.76, 8418.90}),
    [](const ::testing::TestParamInfo<PaperCase>& info) { return std::string(info.param.name); });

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
        PositionCase{"tab_elite", bytes({ESC, 'M'}) + bytes("A\tX"), 8 * 60},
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
  EXPECT_EQ(120 - 8, rules[0].y);
  EXPECT_EQ(4, rules[0].height);
  EXPECT_EQ(8 * 72, rules[1].x);
  EXPECT_EQ(72, rules[1].width);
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
  EXPECT_EQ(60 - 4, rules[0].y);  // through the middle of the face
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
    ::testing::Values(CharCase{"ascii", bytes("~"), U'~'}, CharCase{"pc437_c_cedilla", bytes({0x80}), U'Ç'},
                      CharCase{"pc437_e_acute", bytes({0x82}), U'é'},
                      CharCase{"pc437_u_umlaut_capital", bytes({0x9A}), U'Ü'},
                      CharCase{"pc437_light_vertical", bytes({0xB3}), U'│'},
                      CharCase{"pc437_light_horizontal", bytes({0xC4}), U'─'},
                      CharCase{"pc437_light_down_right", bytes({0xDA}), U'┌'},
                      CharCase{"pc437_double_vertical", bytes({0xBA}), U'║'},
                      CharCase{"pc437_full_block", bytes({0xDB}), U'█'},
                      CharCase{"pc437_sharp_s", bytes({0xE1}), U'ß'},
                      CharCase{"pc437_degree", bytes({0xF8}), U'°'},
                      CharCase{"pc437_square", bytes({0xFE}), U'■'},
                      CharCase{"graphics_table_3", bytes({ESC, 't', 3, 0xC9}), U'╔'},
                      CharCase{"italic_table_high_half_is_ascii", bytes({ESC, 't', 0, 0xE1}), U'a'},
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

TEST(Emulator, SpacesAndControlCodesDrawNothing) {
  const auto g = render(bytes({' ', 0x00, 0x07, 0x7F, 0x11, 0x13, 0xFF, 'A'})).glyphs();
  ASSERT_EQ(1u, g.size());
  EXPECT_EQ(144, g[0].x);  // the space and the code page's no-break space at 0xFF advance
}

// ---- bit images -------------------------------------------------------------------------------

TEST(Emulator, EightDotImageDrawsItsBitsAndMovesOn) {
  // ESC K: 60 dots per inch, 8 dots 1/60 inch apart; its bytes are data, never commands.
  const Rendered r = render(bytes({ESC, 'K', 3, 0, 0x80, 0x01, 0x1B}) + bytes("A"));
  const auto& dots = r.pages.at(0).dots;
  ASSERT_EQ(6u, dots.size());
  EXPECT_EQ(6, dots[0].x);
  EXPECT_EQ(6, dots[0].y);
  EXPECT_EQ(18, dots[1].x);
  EXPECT_EQ(7 * 12 + 6, dots[1].y);
  EXPECT_EQ(30, dots[2].x);  // 0x1B: bits 3, 4, 6 and 7
  EXPECT_EQ(3 * 12 + 6, dots[2].y);
  ASSERT_EQ(1u, r.pages[0].glyphs.size());
  EXPECT_EQ(36, r.pages[0].glyphs[0].x);
}

TEST(Emulator, TwentyFourDotImageAndDensitySelection) {
  // ESC * 39: 180 dots per inch, three bytes a column, dots 1/180 inch apart.
  Rendered r = render(bytes({ESC, '*', 39, 2, 0, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00}) + bytes("A"));
  auto dots = r.pages.at(0).dots;
  ASSERT_EQ(2u, dots.size());
  EXPECT_EQ(2, dots[0].x);
  EXPECT_EQ(2, dots[0].y);
  EXPECT_EQ(23 * 4 + 2, dots[1].y);
  EXPECT_EQ(8, r.pages[0].glyphs.at(0).x);

  // ESC ? K 1: ESC K prints at 120 dots per inch.
  r = render(bytes({ESC, '?', 'K', 1, ESC, 'K', 2, 0, 0x80, 0x80}));
  dots = r.pages.at(0).dots;
  ASSERT_EQ(2u, dots.size());
  EXPECT_EQ(6, dots[1].x - dots[0].x);
}

TEST(Emulator, BitImageCommandsKeepTheirDensities) {
  // ESC L and ESC Y: 120 dots per inch; ESC Z: 240; ESC * 1: 120, 3: 240, 4: 80, 6: 90.
  struct Density {
    Bytes header;  // two columns follow
    int pitch;
  };
  const Density densities[] = {{bytes({ESC, 'L', 2, 0}), 6},    {bytes({ESC, 'Y', 2, 0}), 6},
                               {bytes({ESC, 'Z', 2, 0}), 3},    {bytes({ESC, '*', 1, 2, 0}), 6},
                               {bytes({ESC, '*', 3, 2, 0}), 3}, {bytes({ESC, '*', 4, 2, 0}), 9},
                               {bytes({ESC, '*', 6, 2, 0}), 8}, {bytes({ESC, '*', 0, 2, 0}), 12}};
  for (const Density& d : densities) {
    const Rendered r = render(d.header + bytes({0x80, 0x80}) + bytes("A"));
    const auto& dots = r.pages.at(0).dots;
    ASSERT_EQ(2u, dots.size());
    EXPECT_EQ(d.pitch, dots[1].x - dots[0].x);
    EXPECT_EQ(2 * d.pitch, r.pages[0].glyphs.at(0).x);
  }
}

TEST(Emulator, RasterGraphicsPlainAndRunLength) {
  // ESC . c v h m nL nH: 1/180-inch dots (20/3600), one row of 16 dots.
  Rendered r = render(bytes({ESC, '.', 0, 20, 20, 1, 16, 0, 0x81, 0x01}));
  auto dots = r.pages.at(0).dots;
  ASSERT_EQ(3u, dots.size());
  EXPECT_EQ(2, dots[0].x);
  EXPECT_EQ(7 * 4 + 2, dots[1].x);
  EXPECT_EQ(15 * 4 + 2, dots[2].x);

  // Run-length: 0xFF repeats the next byte twice.
  r = render(bytes({ESC, '.', 1, 20, 20, 1, 16, 0, 0xFF, 0xF0}) + bytes("A"));
  ASSERT_EQ(8u, r.pages.at(0).dots.size());
  EXPECT_EQ(64, r.pages[0].glyphs.at(0).x);
}

TEST(Emulator, ImageColumnsPastTheRightMarginAreDropped) {
  const Rendered r = render(bytes({ESC, 'Q', 1, ESC, 'K', 8, 0}) + Bytes(8, 0x80));
  EXPECT_EQ(6u, r.pages.at(0).dots.size());  // one pica column holds six 1/60-inch columns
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
      for (const GlyphMark& g : page.glyphs) {
        // Forms are at most 22 inches long and the print line 8 inches wide.
        ASSERT_GE(g.y, 0) << "round " << round;
        ASSERT_LE(g.y + g.height, 22 * INCH + 240) << "round " << round;
        ASSERT_GE(g.x, -72) << "round " << round;
        ASSERT_LE(g.x, 8 * INCH) << "round " << round;
        ASSERT_GT(g.width, 0);
        ASSERT_GT(g.height, 0);
      }
      for (const DotMark& d : page.dots) {
        ASSERT_GE(d.x, 0) << "round " << round;
        ASSERT_LE(d.x, 8 * INCH) << "round " << round;
        ASSERT_GE(d.y, 0) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace quarndel::view
