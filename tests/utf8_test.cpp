// SPDX-License-Identifier: Apache-2.0
#include "interp/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "harness.h"
#include "printer/charset.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;

// The bytes of the first slot after the text is fed through the UTF-8 path in the given pieces.
Bytes decoded(const std::vector<std::string>& pieces, CodePage page = CodePage::pc437) {
  Harness h;
  h.begin();
  h.text().decoding = Decoding::utf8;
  h.text().code_page = page;
  for (const std::string& piece : pieces) {
    interpret_chars(h.text(), reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
  }
  end_text(h.text());
  return h.slot(0);
}

TEST(Utf8, CharactersBecomeTheTablesBytes) {
  struct Case {
    const char* text;
    Bytes expected;
  };
  const Case cases[] = {
      {"ab", bytes("ab")},                                // ASCII is never decoded
      {"\xC3\xA9t\xC3\xA9", bytes({0x82, 't', 0x82})},    // two bytes: é
      {"\xE2\x94\x80\xE2\x94\x82", bytes({0xC4, 0xB3})},  // three bytes: ─ │
      {"\xE2\x96\x91\xE2\x96\x88", bytes({0xB0, 0xDB})},  // ░ █
      {"\xF0\x9F\x98\x80", bytes("?")},                   // four bytes, no such glyph
      {"\xEF\xBB\xBFx", bytes("x")},                      // byte order mark
      {"e\xCC\x81", bytes("e")},                          // combining mark dropped
      {"\xE2\x80\x9Cq\xE2\x80\x9D", bytes("\"q\"")},      // curly quotes
      {"a\xE2\x80\x94z\xE2\x80\xA6", bytes("a--z...")},   // em dash, ellipsis
      {"\xE2\x80\xA2", bytes("o")},                       // bullet
      {"\xC5\x91\xC5\x81", bytes("oL")},                  // ő ł: base letters
      {"\xE2\x82\xAC", bytes("EUR")},                     // € is not in PC437
      {"\xC2\xA0", bytes({0xFF})},                        // no-break space
      {"\xE2\x98\xBA", bytes(":)")},                      // ☺ would be a control byte
      {"\xE2\x9C\x93", bytes("?")},                       // ✓ has no form at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, decoded({c.text})) << c.text;
  }
}

TEST(Utf8, MalformedSequencesPassAsTheirBytes) {
  struct Case {
    const char* text;
    Bytes expected;
  };
  const Case cases[] = {
      {"\xC3"
       "A",
       bytes({0xC3, 'A'})},                                   // cut short by ASCII
      {"\x80\xBF", bytes({0x80, 0xBF})},                      // continuation bytes alone
      {"\xC0\xAF", bytes({0xC0, 0xAF})},                      // overlong '/'
      {"\xE0\x80\xAF", bytes({0xE0, 0x80, 0xAF})},            // overlong, three bytes
      {"\xED\xA0\x80", bytes({0xED, 0xA0, 0x80})},            // a surrogate
      {"\xF4\x90\x80\x80", bytes({0xF4, 0x90, 0x80, 0x80})},  // beyond U+10FFFF
      {"\xF5\x80", bytes({0xF5, 0x80})},                      // no such lead byte
      {"\xE2\x94\xC3\xA9", bytes({0xE2, 0x94, 0x82})},        // a new lead cuts the old one
      // PC437 box drawing is partly well-formed UTF-8: ─┐ reads as Ŀ, which no table has. Such
      // files are read raw unless --encoding=utf-8 insists (see looks_like_utf8).
      {"\xDA\xC4\xC4\xBF", bytes({0xDA, 0xC4, 'L', 0xFA})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, decoded({c.text})) << c.text;
  }
}

TEST(Utf8, SequencesSplitAcrossBlocksDecodeWhole) {
  EXPECT_EQ(bytes({0xC4}), decoded({"\xE2", "\x94", "\x80"}));
  EXPECT_EQ(bytes({'a', 0x82, 'b'}), decoded({"a\xC3",
                                              "\xA9"
                                              "b"}));
  // The end of the file leaves the open sequence's bytes as they are.
  EXPECT_EQ(bytes({'a', 0xE2, 0x94}), decoded({"a\xE2\x94"}));
}

// Words of two-byte letters, odd and even in length, with ASCII between them, a letter the table
// holds only as a nearest form (μ as u) and one whose form is longer (Œ as OE): the line twice,
// the second time with every letter looked up already, split into two blocks at every place, each
// block in memory of its own exact size, so that a read past either end is a fault under
// AddressSanitizer. The bytes and the count of what printed as itself stay those of the whole text.
TEST(Utf8, WordsOfLettersDecodeWhereverTheBlocksEnd) {
  const std::string line =
      "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91 "  // Съешь ещё
      "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85, \xD0\xB4\xD0\xB0 "                 // этих, да
      "\xD1\x87\xD0\xB0\xD1\x8E\xCE\xBC\xC5\x92\xD1\x8F.";                  // чаюμŒя.
  const Bytes expected = {0x91, 0xEA, 0xA5, 0xE8, 0xEC, ' ',  0xA5, 0xE9, 0xF1, ' ', 0xED, 0xE2, 0xA8, 0xE5,
                          ',',  ' ',  0xA4, 0xA0, ' ',  0xE7, 0xA0, 0xEE, 'u',  'O', 'E',  0xEF, '.'};
  const std::string text = line + "\n" + line;
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SCOPED_TRACE(split);
    Harness h;
    h.begin();
    h.text().decoding = Decoding::utf8;
    h.text().code_page = CodePage::pc866;
    for (const auto& [from, to] : {std::pair{std::size_t{0}, split}, std::pair{split, text.size()}}) {
      const std::vector<std::uint8_t> block(text.begin() + static_cast<std::ptrdiff_t>(from),
                                            text.begin() + static_cast<std::ptrdiff_t>(to));
      interpret_chars(h.text(), block.data(), block.size());
    }
    end_text(h.text());
    EXPECT_EQ(expected, h.slot(0));
    EXPECT_EQ(expected, h.slot(1));
    const CharacterTally tally = tally_of(h.text().characters, CodePage::pc866);
    EXPECT_EQ(40, tally.characters);
    EXPECT_EQ(4, tally.as_nearest_form);
    EXPECT_EQ(0, tally.as_question_mark);
  }
}

TEST(Utf8, CommandsAndControlBytesKeepTheirEffect) {
  Harness h;
  h.begin();
  h.text().decoding = Decoding::utf8;
  // ESC $ C3 A9 stays a position (0xA9C3 = -22077, halved to -11038 = 0xD4E2), and ESC W's
  // parameter 0xC3 switches double width without opening a sequence.
  h.feed(bytes({0x1B, '$', 0xC3, 0xA9, 0x1B, 'W', 0xC3, 0xC3, 0xA9, 0x1B, 'W', 0x00}));
  EXPECT_EQ(bytes({0x1B, '$', 0xE2, 0xD4, 0x1B, 'W', 0xC3, 0x82, 0x1B, 'W', 0x00}), h.slot(0));
  EXPECT_EQ(2, h.page().current_column);
  // A line end or an ESC inside a sequence passes its bytes on before it acts.
  h.feed(bytes({'\n', 0xE2, 0x94, '\n', 0xE2, 0x1B, 'E', 'x'}));
  EXPECT_EQ(bytes({0xE2, 0x94}), h.slot(1));
  EXPECT_EQ(bytes({0xE2, 0x1B, 'E', 'x'}), h.slot(2));
}

TEST(Utf8, EveryCharacterTakesOneColumn) {
  Harness h;
  h.begin();
  h.text().decoding = Decoding::utf8;
  std::string line;
  for (int i = 0; i < 79; ++i) line += "\xE2\x94\x80";  // 79 x ─ fill the slot exactly
  h.feed(line + "\n\xC3\xA9");
  EXPECT_EQ(Bytes(79, 0xC4), h.slot(0));
  EXPECT_EQ(bytes({0x82}), h.slot(1));
}

TEST(Utf8, OtherTables) {
  EXPECT_EQ(bytes({0xD5}), decoded({"\xE2\x82\xAC"}, CodePage::pc858));  // €
  EXPECT_EQ(bytes("EUR"), decoded({"\xE2\x82\xAC"}, CodePage::pc850));
  EXPECT_EQ(bytes({0x9B, 0xB8}), decoded({"\xC3\xB8\xC2\xA9"}, CodePage::pc850));  // ø ©
  EXPECT_EQ(bytes("o(C)"), decoded({"\xC3\xB8\xC2\xA9"}, CodePage::pc437));
}

TEST(Utf8, NamesForTheHeader) {
  EXPECT_EQ("caf\x82.c", to_code_page("caf\xC3\xA9.c", CodePage::pc437));
  EXPECT_EQ("caf\xE9.c", to_code_page("caf\xE9.c", CodePage::pc437));  // Latin-1, left alone
}

TEST(Utf8, FirstBlockGuess) {
  auto looks = [](const std::string& text) {
    return looks_like_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_TRUE(looks("plain ASCII\n"));
  EXPECT_TRUE(looks("caf\xC3\xA9 \xE2\x94\x80\n"));
  EXPECT_TRUE(looks("cut \xE2\x94"));  // the block ends inside a sequence
  EXPECT_TRUE(
      looks("\x1B$\xC3\x01 \x1B"
            "D\x05\xFF\x00ok"));  // command parameters are no text
  EXPECT_FALSE(looks("\xDA\xC4\xC4\xBF box in PC437\n"));
  EXPECT_FALSE(looks("caf\xE9\n"));  // Latin-1
}

}  // namespace
}  // namespace quarndel
