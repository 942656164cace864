// SPDX-License-Identifier: Apache-2.0
// Numbered lines (--line-numbers) against the rule they follow, taken a byte at a time: every
// input line begins with its number, "%5ld " as printf writes it, before its first byte; a line
// feed that is a parameter of an ESC/P command ends no input line.
#include "run/line_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::Harness;
using namespace std::string_literals;

// The rule, one byte at a time: the number goes in when the line's first byte comes.
void numbered_by_the_rule(TextState& t, const Bytes& text) {
  long number = 0;
  bool at_line_start = true;
  for (std::uint8_t c : text) {
    if (at_line_start) {
      char digits[32];
      const int length = std::snprintf(digits, sizeof digits, "%5ld ", ++number);
      for (int i = 0; i < length; ++i) interpret_char(t, static_cast<std::uint8_t>(digits[i]));
      at_line_start = false;
    }
    const bool ends_line = t.escape.esc_count == -1 || t.escape.esc_count == 1;
    interpret_char(t, c);
    if (c == '\n') at_line_start = ends_line;
  }
}

// Lines of plain text, tabs, UTF-8, and ESC/P commands whose parameters are line feeds (ESC -
// LF, ESC J LF, ESC e NUL LF) or that are cut by the line feed (ESC LF); some lines longer than
// a sheet's slots and than the blocks the text is handed on in.
Bytes numbered_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> pieces = {"int main(void) {"s,
                                                  "\treturn 0;"s,
                                                  "}"s,
                                                  ""s,
                                                  "caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80"s,
                                                  "u\x1b-\x0aon\x1b-\x00"s,
                                                  "\x1bJ\x0a"
                                                  "fed"s,
                                                  "\x1b"
                                                  "e\x00\x0a"
                                                  "tabs"s,
                                                  "cut \x1b"s,
                                                  "\x1b"
                                                  "E bold"s,
                                                  "\x0c"
                                                  "form feed"s,
                                                  std::string(300, 'w'),
                                                  std::string(20000, 'l'),
                                                  "\xc3"s};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  Bytes text;
  while (text.size() < size) {
    const std::string& p = pieces[piece(random)];
    text.insert(text.end(), p.begin(), p.end());
    text.push_back('\n');
  }
  return text;
}

std::string printed(Decoding decoding, const Bytes& text, std::mt19937* pieces) {
  Harness h;
  h.begin();
  h.text().decoding = decoding;
  if (decoding == Decoding::iconv) open_decoder(h.text().decoder, "CP1251");
  if (pieces == nullptr) {
    numbered_by_the_rule(h.text(), text);
  } else {
    LineNumbers lines;
    lines.numbered = true;
    std::uniform_int_distribution<std::size_t> length(0, 70000);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t part = std::min(text.size() - at, (*pieces)() % 3 == 0 ? 1 : length(*pieces));
      interpret_text(h.text(), lines, text.data() + at, part);
      at += part;
    }
  }
  end_text(h.text());
  close_slot(h.page());
  print_sheet(h.text());
  return h.flushed_output();
}

TEST(LineNumbers, EveryInputLineBeginsWithItsNumber) {
  std::mt19937 random(36);
  for (Decoding decoding : {Decoding::raw, Decoding::utf8, Decoding::iconv}) {
    for (std::size_t size : {std::size_t{1}, std::size_t{2000}, std::size_t{300000}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(decoding)) + ", " + std::to_string(size) + " bytes");
      const Bytes text = numbered_text(random, size);
      const std::string expected = printed(decoding, text, nullptr);
      EXPECT_EQ(expected, printed(decoding, text, &random));
    }
  }
}

// From 99999 on a number takes more than the five columns, and shifts its line.
TEST(LineNumbers, NumbersGrowPastFiveDigits) {
  Bytes text;
  for (int i = 0; i < 100001; ++i) text.insert(text.end(), {'x', '\n'});
  std::mt19937 random(5);
  const std::string numbered = printed(Decoding::raw, text, &random);
  EXPECT_EQ(printed(Decoding::raw, text, nullptr), numbered);
  for (const char* line : {"    1 x ", "    9 x", "   10 x", "99999 x", "100000 x", "100001 x"}) {
    EXPECT_NE(std::string::npos, numbered.find(line)) << line;
  }
}

}  // namespace
}  // namespace quarndel
