// SPDX-License-Identifier: Apache-2.0
// Text in other encodings, decoded through the system's iconv: which encodings are taken, the
// characters printed through the table, ESC/P commands passed as bytes, and sequences that the
// ends of blocks cut.
#include <gtest/gtest.h>

#include "harness.h"
#include "interp/iconv_decoder.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;

TEST(Encodings, OnlyThoseWhoseControlBytesAreBytesOfTheirOwn) {
  for (const char* usable : {"latin1", "CP1252", "iso-8859-2", "KOI8-R", "cp1251", "SHIFT_JIS", "GB18030"}) {
    EXPECT_EQ(EncodingCheck::usable, check_encoding(usable)) << usable;
  }
  for (const char* unknown : {"klingon", ""})
    EXPECT_EQ(EncodingCheck::unknown, check_encoding(unknown)) << unknown;
  for (const char* other : {"UTF-16", "UTF-32BE", "IBM037", "ISO-2022-JP"}) {
    EXPECT_EQ(EncodingCheck::controls_differ, check_encoding(other)) << other;
  }
}

struct Printout {
  Bytes slot;
  long long lost = 0;     // printed as '?'
  long long nearest = 0;  // printed as a nearest form
};

// The first slot after `pieces` of text in `encoding` went through the interpreter, each piece as
// one block, or byte by byte through interpret_char when `by_byte`; through iconv, or through the
// table made from it when `road` says so and the encoding has one byte a character.
Printout printed(const char* encoding, CodePage page, const std::vector<Bytes>& pieces, bool by_byte = false,
                 Decoding road = Decoding::iconv) {
  Harness h;
  h.begin();
  TextState& t = h.text();
  EXPECT_TRUE(open_decoder(t.decoder, encoding));
  t.decoding = road == Decoding::byte_table && t.decoder.single_byte ? Decoding::byte_table : Decoding::iconv;
  set_code_page(t, page);
  for (const Bytes& piece : pieces) {
    if (by_byte) {
      h.feed(piece);
    } else {
      interpret_chars(t, piece.data(), piece.size());
    }
  }
  end_text(t);
  const CharacterTally tally = text_characters(t);
  return {h.slot(0), tally.as_question_mark, tally.as_nearest_form};
}

TEST(Encodings, TextPrintsThroughTheTable) {
  struct Case {
    const char* encoding;
    Bytes text;
    CodePage page;
    Bytes expected;
  };
  const Case cases[] = {
      // café naïve garçon
      {"latin1", bytes("caf\xE9 na\xEFve gar\xE7on"), CodePage::pc437, bytes("caf\x82 na\x8Bve gar\x87on")},
      // Привет, in CP1251 and in KOI8-R
      {"cp1251", bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}), CodePage::pc866,
       bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2})},
      {"koi8-r", bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4}), CodePage::pc866,
       bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2})},
      // żółć in ISO-8859-2
      {"iso-8859-2", bytes({0xBF, 0xF3, 0xB3, 0xE6}), CodePage::pc852, bytes({0xBE, 0xA2, 0x88, 0x86})},
      // ğış in CP1254
      {"cp1254", bytes({0xF0, 0xFD, 0xFE}), CodePage::pc857, bytes({0xA7, 0x8D, 0x9F})},
      // CP1252's curly quotes and dash, as ASCII in PC437
      {"cp1252", bytes({0x93, 'q', 0x94, ' ', 0x96}), CodePage::pc437, bytes("\"q\" -")},
      // 0x81 is no character of CP1252: it passes as it is
      {"cp1252", bytes({'a', 0x81, 'b'}), CodePage::pc437, bytes({'a', 0x81, 'b'})},
      // Shift-JIS: 0x5C is the yen sign, 日 has no form
      {"SHIFT_JIS", bytes({0x5C, 0x93, 0xFA}), CodePage::pc437, bytes({0x9D, '?'})},
  };
  for (const Case& c : cases) {
    for (bool by_byte : {false, true}) {
      for (Decoding road : {Decoding::iconv, Decoding::byte_table}) {
        EXPECT_EQ(c.expected, printed(c.encoding, c.page, {c.text}, by_byte, road).slot) << c.encoding;
      }
    }
  }
  EXPECT_EQ(1, printed("SHIFT_JIS", CodePage::pc437, {bytes({0x93, 0xFA})}).lost);
}

// An encoding of one byte a character goes through a table made from iconv, the others through
// iconv itself: a multi-byte one, and one that iconv composes (a letter held back for its accent).
TEST(Encodings, OneByteACharacterHasATableOfItsOwn) {
  struct Case {
    const char* encoding;
    bool single_byte;
  };
  const Case cases[] = {{"latin1", true},     {"cp1251", true},  {"KOI8-R", true},
                        {"iso-8859-7", true}, {"CP437", true},   {"SHIFT_JIS", false},
                        {"GB18030", false},   {"CP1258", false}, {"TCVN5712-1", false}};
  for (const Case& c : cases) {
    IconvDecoder d;
    ASSERT_TRUE(open_decoder(d, c.encoding)) << c.encoding;
    EXPECT_EQ(c.single_byte, d.single_byte) << c.encoding;
  }
  IconvDecoder d;
  ASSERT_TRUE(open_decoder(d, "cp1251"));
  EXPECT_EQ(U'\u0416', d.upper[0xC6 - 0x80]);        // Ж
  EXPECT_EQ(RAW_BYTE + 0x98, d.upper[0x98 - 0x80]);  // no character of CP1251
}

// Every character that does not print as itself is counted, a '?' and a nearest form alike, on
// either road, whatever the blocks.
TEST(Encodings, CharactersNotPrintedAsThemselvesAreCounted) {
  // "Žluťoučký kůň" in CP1250: PC437 has none of Ž ť č ý ů ň and prints them as Z t c y u n.
  const Bytes czech = bytes({0x8E, 'l', 'u', 0x9D, 'o', 'u', 0xE8, 'k', 0xFD, ' ', 'k', 0xF9, 0xF2});
  for (Decoding road : {Decoding::iconv, Decoding::byte_table}) {
    const Printout p = printed("cp1250", CodePage::pc437, {czech, czech}, false, road);
    EXPECT_EQ(bytes("Zlutoucky kunZlutoucky kun"), p.slot);
    EXPECT_EQ(0, p.lost);
    EXPECT_EQ(12, p.nearest);
    // Ж in CP1251 has no form in PC437: '?', counted each time, byte by byte too.
    EXPECT_EQ(3,
              printed("cp1251", CodePage::pc437, {bytes({0xC6, 'a', 0xC6}), bytes({0xC6})}, true, road).lost);
  }
}

TEST(Encodings, CommandsAndTheirParametersPassAsBytes) {
  // ESC W with a parameter that is a letter of CP1251 switches double width; ESC $ C3 A9 stays
  // a position (0xA9C3 = -22077, halved to -11038 = 0xD4E2).
  const Bytes text = bytes({0x1B, 'W', 0xCF, 0xCF, 0x1B, 'W', 0x00, 0x1B, '$', 0xC3, 0xA9, 0xF2});
  EXPECT_EQ(bytes({0x1B, 'W', 0xCF, 0x8F, 0x1B, 'W', 0x00, 0x1B, '$', 0xE2, 0xD4, 0xE2}),
            printed("cp1251", CodePage::pc866, {text}).slot);
}

TEST(Encodings, SequencesCutByABlockDecodeWhole) {
  // GB18030: the modifier apostrophe ʼ is four bytes (81 30 B6 33) and prints as ' in PC437; € is
  // two (A2 E3).
  const Bytes text = bytes({'a', 0x81, 0x30, 0xB6, 0x33, 0xA2, 0xE3, 'b'});
  const Bytes expected = bytes("a'EURb");
  EXPECT_EQ(expected, printed("GB18030", CodePage::pc437, {text}).slot);
  EXPECT_EQ(expected, printed("GB18030", CodePage::pc437, {text}, true).slot);
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    for (std::size_t second = cut + 1; second <= text.size(); ++second) {
      const std::vector<Bytes> pieces = {
          Bytes(text.begin(), text.begin() + static_cast<long>(cut)),
          Bytes(text.begin() + static_cast<long>(cut), text.begin() + static_cast<long>(second)),
          Bytes(text.begin() + static_cast<long>(second), text.end())};
      EXPECT_EQ(expected, printed("GB18030", CodePage::pc437, pieces).slot) << cut << " " << second;
    }
  }
}

TEST(Encodings, ASequenceCutByAControlByteOrTheEndPassesAsItsBytes) {
  // 0x93 begins a Shift-JIS character; a line feed, or the end of the text, cuts it off.
  Harness h;
  h.begin();
  TextState& t = h.text();
  t.decoding = Decoding::iconv;
  ASSERT_TRUE(open_decoder(t.decoder, "SHIFT_JIS"));
  const Bytes text = bytes({'a', 0x93, '\n', 'b', 0x93});
  interpret_chars(t, text.data(), text.size());
  end_text(t);
  EXPECT_EQ(bytes({'a', 0x93}), h.slot(0));
  EXPECT_EQ(bytes({'b', 0x93}), h.slot(1));

  // After more characters than one step of decoding takes, as the first byte past them.
  Bytes run(130, 'x');
  run.push_back(0xE2);  // begins a GB18030 character, which the line feed cuts off
  run.push_back('\n');
  Harness g;
  g.begin();
  g.text().decoding = Decoding::iconv;
  ASSERT_TRUE(open_decoder(g.text().decoder, "GB18030"));
  interpret_chars(g.text(), run.data(), run.size());
  Bytes rest(51, 'x');
  rest.push_back(0xE2);
  EXPECT_EQ(Bytes(79, 'x'), g.slot(0));
  EXPECT_EQ(rest, g.slot(1));
}

}  // namespace
}  // namespace quarndel
