// SPDX-License-Identifier: Apache-2.0
// The printer's tables: their names and selection commands, the bytes of each language's letters
// (as the system's iconv writes them for the same code page), what stands for characters a table
// lacks, and the choice of a table for a text.
#include "printer/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "interp/utf8.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;

// The bytes that print a UTF-8 text through `page`, '?' for what has no form.
Bytes printed(const std::string& text, CodePage page) {
  const std::string converted = to_code_page(text, page);
  return Bytes(converted.begin(), converted.end());
}

TEST(CodePages, NamesAndSelections) {
  struct Case {
    const char* name;
    CodePage page;
    std::uint8_t d2;  // ESC ( t 3 0 1 d2 0, then ESC t 1
  };
  const Case cases[] = {
      {"PC850", CodePage::pc850, 3},   {"cp858", CodePage::pc858, 44}, {"860", CodePage::pc860, 7},
      {"IBM861", CodePage::pc861, 24}, {"pc863", CodePage::pc863, 8},  {"PC865", CodePage::pc865, 9},
      {"PC852", CodePage::pc852, 10},  {"CP857", CodePage::pc857, 11}, {"ibm866", CodePage::pc866, 14},
      {"PC851", CodePage::pc851, 4},   {"PC855", CodePage::pc855, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.page, code_page_named(c.name)) << c.name;
    const auto selection = table_selection(c.page);
    EXPECT_EQ(bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, c.d2, 0x00, 0x1B, 0x74, 0x01}),
              Bytes(selection.begin(), selection.end()))
        << c.name;
    EXPECT_EQ(c.page, registered_code_page(c.d2, 0)) << c.name;
  }
  const auto pc437 = table_selection(CodePage::pc437);
  EXPECT_EQ(bytes({0x1B, 0x74, 0x01}), Bytes(pc437.begin(), pc437.end()));
  EXPECT_EQ(CodePage::pc437, registered_code_page(1, 0));
  EXPECT_EQ("PC866", std::string(code_page_name(CodePage::pc866)));
  for (const char* unknown : {"latin1", "pc869", "auto", "", "pc"})
    EXPECT_FALSE(code_page_named(unknown)) << unknown;
  EXPECT_FALSE(registered_code_page(0, 0));   // the italic table is none of these
  EXPECT_FALSE(registered_code_page(15, 0));  // PC869 or PC867, as the manuals disagree
}

TEST(CodePages, EachTablePrintsItsLanguage) {
  struct Case {
    CodePage page;
    const char* text;
    Bytes expected;
  };
  const Case cases[] = {
      {CodePage::pc866, "Привет", bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2})},
      {CodePage::pc852, "żółćŻÓŁĆęśąźń",
       bytes({0xBE, 0xA2, 0x88, 0x86, 0xBD, 0xE0, 0x9D, 0x8F, 0xA9, 0x98, 0xA5, 0xAB, 0xE4})},
      {CodePage::pc852, "řčšěůťďň", bytes({0xFD, 0x9F, 0xE7, 0xD8, 0x85, 0x9C, 0xD4, 0xE5})},
      {CodePage::pc857, "ğışİĞŞçöü", bytes({0xA7, 0x8D, 0x9F, 0x98, 0xA6, 0x9E, 0x87, 0x94, 0x81})},
      {CodePage::pc851, "αβγδάέήίόύώΑΒΓΔΆΈ",
       bytes({0xD6, 0xD7, 0xD8, 0xDD, 0x9B, 0x9D, 0x9E, 0x9F, 0xA2, 0xA3, 0xFD, 0xA4, 0xA5, 0xA6, 0xA7, 0x86,
              0x8D})},
      {CodePage::pc861, "þðÞÐýÝæÆöÖ", bytes({0x95, 0x8C, 0x8D, 0x8B, 0x98, 0x97, 0x91, 0x92, 0x94, 0x99})},
      {CodePage::pc860, "ãõÃÕçÇáé", bytes({0x84, 0x94, 0x8E, 0x99, 0x87, 0x80, 0xA0, 0x82})},
      {CodePage::pc863, "ÀÂÈÉÊËÎÏÔÙÛÇ",
       bytes({0x8E, 0x84, 0x91, 0x90, 0x92, 0x94, 0xA8, 0x95, 0x99, 0x9D, 0x9E, 0x80})},
      {CodePage::pc865, "øØåÅæÆ¤", bytes({0x9B, 0x9D, 0x86, 0x8F, 0x91, 0x92, 0xAF})},
      {CodePage::pc855, "ђљњћџЂЉЊЋЏјЈ",
       bytes({0x80, 0x90, 0x92, 0x94, 0x9A, 0x81, 0x91, 0x93, 0x95, 0x9B, 0x8E, 0x8F})},
      {CodePage::pc850, "ÞþÐðÿ", bytes({0xE8, 0xE7, 0xD1, 0xD0, 0x98})},
      {CodePage::pc858, "€", bytes({0xD5})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, printed(c.text, c.page)) << code_page_name(c.page) << ": " << c.text;
    std::uint8_t out[4];
    ASSERT_EQ(1, encode_character(c.page, table_character(c.page, c.expected[0]), out));
    EXPECT_EQ(c.expected[0], out[0]) << code_page_name(c.page);
  }
  // Bytes that the charmap leaves without a character.
  EXPECT_EQ(U'\0', table_character(CodePage::pc857, 0xD5));
  EXPECT_EQ(U'\0', table_character(CodePage::pc851, 0x91));
}

// Heavy, double, rounded and dashed lines print as the box lines the table has, so that boxes
// stay closed: PC850 has light and double lines but none of the mixed ones.
TEST(Fallbacks, BoxLinesBecomeTheLinesTheTableHas) {
  struct Case {
    const char* text;
    CodePage page;
    Bytes expected;
  };
  const Case cases[] = {
      {"┃┣━┗┓┫┳┻╋", CodePage::pc437, bytes({0xB3, 0xC3, 0xC4, 0xC0, 0xBF, 0xB4, 0xC2, 0xC1, 0xC5})},
      {"╭╮╰╯", CodePage::pc437, bytes({0xDA, 0xBF, 0xC0, 0xD9})},
      {"┄┆╌╍╴╹╼", CodePage::pc437, bytes({0xC4, 0xB3, 0xC4, 0xC4, 0xC4, 0xB3, 0xC4})},
      {"┍┎┞╀", CodePage::pc437, bytes({0xDA, 0xDA, 0xC3, 0xC5})},
      {"╒╞╪║═", CodePage::pc437, bytes({0xD5, 0xC6, 0xD8, 0xBA, 0xCD})},  // PC437 has them
      {"╒╞╪║═", CodePage::pc850, bytes({0xDA, 0xC3, 0xC5, 0xBA, 0xCD})},
      {"┃━┏┛", CodePage::pc866, bytes({0xB3, 0xC4, 0xDA, 0xD9})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, printed(c.text, c.page)) << c.text;
}

TEST(Fallbacks, TypographyAndLettersFromTransliteration) {
  struct Case {
    const char* text;
    CodePage page;
    Bytes expected;
  };
  const Case cases[] = {
      {"“q” ‘q’ „q“", CodePage::pc437, bytes("\"q\" 'q' ,,q\"")},
      {"a–b—c…", CodePage::pc437, bytes("a-b--c...")},
      {"Zażółć", CodePage::pc437, bytes({'Z', 'a', 'z', 0xA2, 'l', 'c'})},  // PC437 has ó
      {"Привет", CodePage::pc852, bytes("??????")},                         // no Cyrillic form
      {"őű", CodePage::pc850, bytes("ou")},
      {"őű", CodePage::pc852, bytes({0x8B, 0xFB})},
      {"ﬁ½①", CodePage::pc437, bytes({'f', 'i', 0xAB, '(', '1', ')'})},
      {"€", CodePage::pc437, bytes("EUR")},
      {"e\xCC\x81\xE2\x80\x8B\xEF\xBB\xBF!", CodePage::pc437, bytes("e!")},  // a combining mark, ZWSP, BOM
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, printed(c.text, c.page)) << c.text;
}

TEST(Fallbacks, ACharacterWithNoFormIsReportedAsSuch) {
  std::uint8_t out[4] = {};
  EXPECT_EQ(NO_FORM, encode_character(CodePage::pc437, U'\u2713', out));      // ✓
  EXPECT_EQ(NO_FORM, encode_character(CodePage::pc437, U'\U0001F600', out));  // 😀
  EXPECT_EQ(NO_FORM, encode_character(CodePage::pc437, U'П', out));
  EXPECT_EQ(1, encode_character(CodePage::pc866, U'П', out));
  EXPECT_EQ(0x8F, out[0]);

  CharacterLog log;
  std::uint8_t bytes_out[4];
  EXPECT_EQ(1, encode_logged(CodePage::pc437, U'\u2713', bytes_out, log));
  EXPECT_EQ('?', bytes_out[0]);
  EXPECT_EQ(1, encode_logged(CodePage::pc437, U'é', bytes_out, log));
  EXPECT_EQ(0x82, bytes_out[0]);
  EXPECT_EQ(1,
            encode_logged(CodePage::pc437, U'\u2713', bytes_out, log));  // found in the log the second time
  EXPECT_EQ('?', bytes_out[0]);
  const CharacterTally tally = tally_of(log, CodePage::pc437);
  EXPECT_EQ(3, tally.characters);
  EXPECT_EQ(2, tally.as_question_mark);
  EXPECT_EQ(0, tally.as_nearest_form);
  EXPECT_EQ(U'\u2713', tally.lost_example);
}

TEST(AutoTable, TheFirstTableThatHoldsTheTextElseTheOneThatHoldsMost) {
  struct Case {
    const char* text;
    CodePage expected;
  };
  const Case cases[] = {
      {"int main(void) { return 0; }", CodePage::pc437},  // ASCII: the first table
      {"┌─┐ café naïve", CodePage::pc437},
      {"Øre, ¾ ©", CodePage::pc850},
      {"Zażółć gęślą jaźń", CodePage::pc852},
      {"Příliš žluťoučký kůň", CodePage::pc852},
      {"Привет, мир ║", CodePage::pc866},
      {"Güzel ğış İstanbul", CodePage::pc857},
      {"Καλημέρα κόσμε", CodePage::pc851},
      {"Ђорђе Љубљана", CodePage::pc855},
      {"5 €", CodePage::pc858},
      // Russian and Polish: no table holds both; PC866 holds the six Russian letters, PC852 the
      // four Polish ones.
      {"Привет żółć", CodePage::pc866},
      {"e\xCC\x81 \xE2\x9C\x93", CodePage::pc437},  // marks and characters of no table count for none
  };
  for (const Case& c : cases) {
    TableTally tally;
    tally_utf8(tally, reinterpret_cast<const std::uint8_t*>(c.text), std::char_traits<char>::length(c.text));
    EXPECT_EQ(code_page_name(c.expected), std::string(code_page_name(best_code_page(tally)))) << c.text;
  }
  // ESC/P commands are skipped: the parameters of ESC $ are no text.
  const Bytes command = bytes({0x1B, '$', 0xD0, 0x9F, 'a'});
  TableTally tally;
  tally_utf8(tally, command.data(), command.size());
  EXPECT_EQ(0, tally.characters);
}

// After a text: how many of its characters did not print as themselves, as a nearest form or
// as '?', and the table that prints more of them as themselves, with how many it still would not.
TEST(AutoTable, TheTableThatPrintsMoreOfAFileAsItself) {
  struct Case {
    const char* text;
    CodePage page;  // the table the text printed through
    long long nearest;
    long long question;
    const char* better;  // "" for none
    long long still;     // not printed as themselves in the better table
  };
  const Case cases[] = {
      {"Привет ┌─┐", CodePage::pc437, 0, 6, "PC866", 0},
      {"Καλημέρα ┌─┐", CodePage::pc437, 2, 4, "PC851", 0},  // PC437 has α, and μ as µ
      // Polish letters print as their base letters in PC437 and PC866: in PC852 they are held, but
      // the Russian ones are lost there, and PC866, which holds those, prints more of the text.
      {"Привет żółć", CodePage::pc437, 3, 6, "PC866", 4},  // PC437 has ó
      {"Zażółć gęślą jaźń", CodePage::pc437, 8, 0, "PC852", 0},
      {"Привет \xE2\x9C\x93", CodePage::pc437, 0, 7, "PC866", 1},  // no table has ✓
      {"\xE2\x9C\x93", CodePage::pc437, 0, 1, "", 0},
      {"café ┌─┐", CodePage::pc437, 0, 0, "", 0},  // all held
      // The box lines that PC852 lacks print as nearest forms there: PC437 holds them.
      {"╤══╤ ž", CodePage::pc852, 2, 0, "PC437", 1},
  };
  for (const Case& c : cases) {
    CharacterLog log;
    const std::string text = c.text;
    std::uint8_t out[1024];
    std::size_t written = 0;
    const auto* bytes_in = reinterpret_cast<const std::uint8_t*>(text.data());
    convert_utf8(c.page, log, bytes_in, bytes_in + text.size(), out, sizeof out, written);
    const CharacterTally tally = tally_of(log, c.page);
    EXPECT_EQ(c.nearest, tally.as_nearest_form) << c.text;
    EXPECT_EQ(c.question, tally.as_question_mark) << c.text;
    const std::optional<CodePage> other = better_table(tally, c.page);
    EXPECT_EQ(c.better, std::string(other ? code_page_name(*other) : "")) << c.text;
    if (other) {
      EXPECT_EQ(c.still, tally.characters - tally.held_by[static_cast<std::size_t>(*other)]) << c.text;
    }
  }
}

}  // namespace
}  // namespace quarndel
