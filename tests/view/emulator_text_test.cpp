// SPDX-License-Identifier: Apache-2.0
// The emulator against a recording drawer: print modes, character tables, and the commands it
// skips or finds cut short. Positions are in 1/720 inch from the print origin and the top of form.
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
                      SkipCase{"graphics_mode_of_no_known_parameter", bytes({ESC, '(', 'G', 1, 0, 0})},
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

// ESC ( G 1 0 1, as the ESC/P 2 references describe it: graphics mode prepares the printer for
// raster graphics (ESC .); only LF, FF, CR, ESC EM, ESC ., ESC @, ESC ( c, ESC ( C, ESC ( V,
// ESC ( v, ESC \, ESC $, ESC r, ESC U, ESC + and ESC ( U are available in it, and the printer
// ignores all other commands. Character data is not printed. ESC @ leaves it.
TEST(Emulator, GraphicsModePrintsNoTextAndObeysOnlyItsCommandsUntilInitialise) {
  const Bytes ignored = bytes({ESC, 'J', 180}) + bytes({ESC, 'E'}) + bytes({ESC, '(', '^', 1, 0, 'X'}) +
                        bytes({ESC, '(', 'B', 2, 0, 0x0A, 0x0C}) + bytes({ESC, '!', 0x20}) +
                        bytes({0x0B, 0x0E});
  const Rendered r = render(bytes("A") + bytes({ESC, '(', 'G', 1, 0, 1}) + bytes("BC") + ignored +
                            bytes({ESC, '(', 'v', 2, 0, 90, 0}) + bytes({ESC, '@'}) + bytes("E"));
  const auto g = r.glyphs();
  ASSERT_EQ(2u, g.size());
  EXPECT_EQ(U'A', g[0].code);
  EXPECT_EQ(U'E', g[1].code);
  EXPECT_EQ(180, g[1].y);  // 90/360 inch from ESC ( v alone; ESC J, VT and the data's LF moved nothing
  EXPECT_EQ(0, g[1].style);
  EXPECT_EQ(72, g[1].width);  // neither ESC ! 0x20 nor SO made it double width
  EXPECT_EQ(1, r.pages.size());
}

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

}  // namespace
}  // namespace quarndel::view
