// SPDX-License-Identifier: Apache-2.0
// The block-at-a-time text path against the byte-at-a-time one: interpret_chars on a whole text
// must leave the printer stream and the page buffer exactly as interpret_char on each byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "interp/plain_run.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::Harness;
using namespace std::string_literals;

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Text that is mostly plain runs and line ends, with every byte the plain path hands back to the
// byte path mixed in: the control bytes, ESC/P commands (modes that change the room a slot
// needs, double width, ESC e tab sizes, feeds), bytes from 0x80 up and UTF-8 sequences.
Bytes mixed_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> pieces = {"\n"s,
                                                  "\n"s,
                                                  "\n"s,
                                                  "\t"s,
                                                  "\t"s,
                                                  "\x0b"s,
                                                  "\x0c"s,
                                                  "\r"s,
                                                  "\x08"s,
                                                  "\x7f"s,
                                                  "\x18"s,
                                                  "\x0e"s,
                                                  "\x14"s,
                                                  "\x00"s,
                                                  "\x1b"s
                                                  "E"s,
                                                  "\x1b"s
                                                  "F"s,
                                                  "\x1b-\x01"s,
                                                  "\x1b-\x00"s,
                                                  "\x1bW\x01"s,
                                                  "\x1bW\x00"s,
                                                  "\x1bk\x03"s,
                                                  "\x1b!\x10"s,
                                                  "\x1b!\x00"s,
                                                  "\x1bR\x02"s,
                                                  "\x1bR\x00"s,
                                                  "\x1b"s
                                                  "e\x00\x03"s,
                                                  "\x1b"s
                                                  "e\x00\x00"s,
                                                  "\x1b"s
                                                  "e\x00\xfb"s,
                                                  "\x1b"s
                                                  "f\x00\x07"s,
                                                  "\x1bJ\x10"s,
                                                  "\x1b"s,
                                                  "\xc3\xa9"s,
                                                  "\xe2\x94\x80"s,
                                                  "\xc3"s,
                                                  "\x80"s,
                                                  "\xff"s,
                                                  "\xf0\x9f\x98\x80"s,
                                                  "\xe0\xa4\x85"s,
                                                  "\xe0\x9f\xbf"s,
                                                  "\xed\x9f\xbf"s,
                                                  "\xed\xa0\x80"s,
                                                  "\xef\xbf\xbd"s,
                                                  "\xc2\xa0"s,
                                                  "\xc1\xbf"s};
  // Box lines: one character over and over, up to another one, a lacking one (ʺ, U+02BA), a
  // malformed or cut sequence, a control byte; longer than the conversion buffer too.
  static const std::vector<std::string> box_lines = {repeated("\xe2\x94\x80"s, 40) + "\xe2\x94\x90"s,
                                                     repeated("\xe2\x95\x90"s, 17) + "\xe2\x95\x91"s,
                                                     repeated("\xe2\x94\x80"s, 300),
                                                     repeated("\xe2\x94\x80"s, 9) + "\xe2\x94"s,
                                                     repeated("\xe2\x94\x80"s, 6) + "\xe2\x94\xc0"s,
                                                     repeated("\xe2\x94\x80"s, 5) + "\xe2\x95\x80"s,
                                                     repeated("\xe2\x94\x80"s, 12) + "\xca\xba\xca\xba"s,
                                                     repeated("\xe2\x94\x80"s, 4) + "\xe2\x84\xa2"s,
                                                     repeated("\xe2\x94\x80"s, 20) +
                                                         "\x1b"s
                                                         "E"s};
  Bytes text;
  std::uniform_int_distribution<int> kind(0, 10);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<int> run_length(1, 120);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> box_line(0, box_lines.size() - 1);
  while (text.size() < size) {
    const int k = kind(random);
    if (k < 6) {
      for (int n = run_length(random); n > 0; --n)
        text.push_back(static_cast<std::uint8_t>(printable(random)));
    } else if (k < 9) {
      text.push_back('\n');
    } else if (k < 10) {
      const std::string& p = pieces[piece(random)];
      text.insert(text.end(), p.begin(), p.end());
    } else {
      const std::string& p = box_lines[box_line(random)];
      text.insert(text.end(), p.begin(), p.end());
    }
  }
  return text;
}

struct Layout {
  int column_width;
  int tab_size;
  int column_lines;
  int margin;
  int gap;
};

// Prints `text` on a fresh run state, through interpret_chars in blocks of `block` bytes or
// (block 0) through interpret_char byte by byte; the stream, the page buffer's fill state and
// the characters logged.
std::string printed(const Layout& layout, Decoding decoding, const Bytes& text, std::size_t block) {
  Harness h;
  PrintSettings& settings = h.s().settings;
  settings.column_width = layout.column_width;
  settings.tab_size = layout.tab_size;
  settings.column_lines = layout.column_lines;
  settings.margin = layout.margin;
  settings.gap = layout.gap;
  h.begin();
  h.text().decoding = decoding;
  if (block == 0) {
    h.feed(text);
  } else {
    for (std::size_t at = 0; at < text.size(); at += block) {
      interpret_chars(h.text(), text.data() + at, std::min(block, text.size() - at));
    }
  }
  end_text(h.text());
  const PageBuffer& page = h.page();
  Bytes open_slot = h.slot(page.current_line);
  const CharacterTally tally = text_characters(h.text());
  std::string held;
  for (long long n : tally.held_by) held += std::to_string(n) + ",";
  return h.flushed_output() + "|" + std::to_string(page.current_line) + "," +
         std::to_string(page.current_column) + "," + std::string(open_slot.begin(), open_slot.end()) + "|" +
         held + "," + std::to_string(tally.as_question_mark) + "," + std::to_string(tally.as_nearest_form);
}

TEST(PlainText, BlocksPrintExactlyAsSingleBytes) {
  const Layout layouts[] = {
      {78, 8, 100, 0, 1},   // the defaults
      {78, 4, 100, 6, 3},   // a .c file with a margin
      {79, 12, 107, 0, 1},  // the widest column, A4
      {10, 3, 3, 2, 0},     // narrow and short: wraps and sheets all the time
      {0, 2, 5, 0, 2},      // width 0: every character wraps
      {-49, 8, 4, 99, 1},   // a negative width, as -w0 -m99 leaves it
      {40, 16, 100, 0, 1},  // tabs wider than a quick tab takes
  };
  std::mt19937 random(25);
  for (const Layout& layout : layouts) {
    for (Decoding decoding : {Decoding::raw, Decoding::utf8}) {
      for (int round = 0; round < 6; ++round) {
        const Bytes text = mixed_text(random, 3000 + 2000 * static_cast<std::size_t>(round));
        const std::string by_byte = printed(layout, decoding, text, 0);
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65536}}) {
          ASSERT_EQ(by_byte, printed(layout, decoding, text, block))
              << "width " << layout.column_width << ", tab " << layout.tab_size << ", rows "
              << layout.column_lines << ", " << (decoding == Decoding::raw ? "raw" : "UTF-8") << ", round "
              << round << ", block " << block;
        }
      }
    }
  }
}

// The scan against its definition, for every length and every place of the stopping byte, in
// both readings of the bytes from 0x80 up.
TEST(PlainText, RunsEndAtTheFirstByteThatStopsThem) {
  const std::uint8_t stops[] = {0x00, 0x0A, 0x1B, 0x1F, 0x7F, 0x80, 0xC3, 0xFF};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t stop_at = 0; stop_at <= length; ++stop_at) {
      for (std::uint8_t stop : stops) {
        std::uint8_t from[48];
        for (std::uint8_t& c : from) c = static_cast<std::uint8_t>(printable(random));
        if (stop_at < length) from[stop_at] = stop;
        const bool upper_byte = stop >= 0x80;
        const std::size_t raw_expected = upper_byte ? length : stop_at;
        std::uint8_t to[48]{};
        EXPECT_EQ(raw_expected, copy_plain_run<false>(to, from, length, length, sizeof to))
            << length << " " << stop_at << " " << int{stop};
        EXPECT_EQ(0, std::memcmp(to, from, raw_expected));
        std::uint8_t to_utf8[48]{};
        EXPECT_EQ(stop_at, copy_plain_run<true>(to_utf8, from, length, length, sizeof to_utf8))
            << length << " " << stop_at << " " << int{stop};
        EXPECT_EQ(0, std::memcmp(to_utf8, from, stop_at));
        // At most `count`, however far the readable bytes go on.
        EXPECT_EQ(std::min<std::size_t>(raw_expected, length / 2),
                  copy_plain_run<false>(to, from, length / 2, sizeof from, sizeof to));
        EXPECT_EQ(from + (stop < 0x20 || stop == 0x7F ? stop_at : length),
                  printable_run_end(from, from + length));
      }
    }
  }
}

// The window of stops against its definition: every byte value in every place of the window, in
// both readings of the bytes from 0x80 up.
TEST(PlainText, WindowMarksEveryByteThatStopsARun) {
  std::mt19937 random(64);
  std::uniform_int_distribution<int> any_byte(0, 0xFF);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  for (int round = 0; round < 64; ++round) {
    std::uint8_t window[PLAIN_WINDOW];
    // Mostly printable, with every byte value somewhere in the rounds and whole windows of any byte.
    for (std::size_t i = 0; i < PLAIN_WINDOW; ++i) {
      window[i] = static_cast<std::uint8_t>(round % 4 == 0 ? any_byte(random) : printable(random));
    }
    for (int k = 0; k < 4; ++k)
      window[(round * 4 + k * 17) % PLAIN_WINDOW] = static_cast<std::uint8_t>(round * 4 + k);
    std::uint64_t raw_expected = 0;
    std::uint64_t utf8_expected = 0;
    for (std::size_t i = 0; i < PLAIN_WINDOW; ++i) {
      if (!continues_plain_run<false>(window[i])) raw_expected |= std::uint64_t{1} << i;
      if (!continues_plain_run<true>(window[i])) utf8_expected |= std::uint64_t{1} << i;
    }
    EXPECT_EQ(raw_expected, plain_run_stops<false>(window)) << "round " << round;
    EXPECT_EQ(utf8_expected, plain_run_stops<true>(window)) << "round " << round;
  }
}

// The repeat scan against its definition, for every length and every place of the first byte
// that breaks the repetition. The bytes lie at the end of their own allocation, so that the
// sanitizers catch a read past them.
TEST(PlainText, RepeatingRunsEndAtTheFirstByteThatDiffers) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> any_byte(0, 0xFF);
  for (std::size_t period : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t differs_at = 0; differs_at <= length; ++differs_at) {
        std::vector<std::uint8_t> buffer(period + length);
        for (std::size_t i = 0; i < period; ++i) buffer[i] = static_cast<std::uint8_t>(any_byte(random));
        for (std::size_t i = period; i < buffer.size(); ++i) buffer[i] = buffer[i - period];
        if (differs_at < length)
          buffer[period + differs_at] ^= static_cast<std::uint8_t>(1 + any_byte(random) % 0xFF);
        EXPECT_EQ(differs_at, repeating_run(buffer.data() + period, length, period))
            << "period " << period << ", length " << length << ", differs at " << differs_at;
        // At most `count`, however far the repetition goes on.
        EXPECT_EQ(std::min(differs_at, length / 2),
                  repeating_run(buffer.data() + period, length / 2, period));
      }
    }
  }
}

}  // namespace
}  // namespace quarndel
