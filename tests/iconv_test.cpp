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
  long lost = 0;
};

// The first slot after `pieces` of text in `encoding` went through the interpreter, each piece as
// one block, or byte by byte through interpret_char when `by_byte`.
Printout printed(const char* encoding, CodePage page, const std::vector<Bytes>& pieces,
                 bool by_byte = false) {
  Harness h;
  h.begin();
  TextState& t = h.text();
  t.decoding = Decoding::iconv;
  t.code_page = page;
  EXPECT_TRUE(open_decoder(t.decoder, encoding));
  for (const Bytes& piece : pieces) {
    if (by_byte) {
      h.feed(piece);
    } else {
      interpret_chars(t, piece.data(), piece.size());
    }
  }
  end_text(t);
  return {h.slot(0), t.characters.lost};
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
    EXPECT_EQ(c.expected, printed(c.encoding, c.page, {c.text}).slot) << c.encoding;
  }
  EXPECT_EQ(1, printed("SHIFT_JIS", CodePage::pc437, {bytes({0x93, 0xFA})}).lost);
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
