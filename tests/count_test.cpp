// SPDX-License-Identifier: Apache-2.0
// The text of a count (--count) against the text printed: count_chars must leave the sheets, the
// position on the sheet and the characters logged exactly as interpret_chars leaves them.
#include "interp/count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::Harness;
using namespace std::string_literals;

// Lines of listings: plain runs of every length (past the wrap and past a window of the scan),
// tabs, and every byte that the skimming hands to the interpreter: control bytes, ESC/P commands
// (modes, double width, ESC e tab sizes, feeds), UTF-8 and bytes from 0x80 up.
Bytes listing(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> pieces = {"\t"s,
                                                  "\t\t"s,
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
                                                  "\x1b"s
                                                  "e\x00\x03"s,
                                                  "\x1b"s
                                                  "e\x00\x00"s,
                                                  "\x1b"s
                                                  "e\x00\x05"s,
                                                  "\x1b"s
                                                  "e\x00\x14"s,
                                                  "\x1b"s
                                                  "f\x00\x07"s,
                                                  "\x1bJ\x10"s,
                                                  "\x1b"s,
                                                  "\xc3\xa9"s,
                                                  "\xe2\x94\x80"s,
                                                  "\xc3"s,
                                                  "\x80"s,
                                                  "\xff"s};
  std::uniform_int_distribution<int> kind(0, 12);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<int> run_length(1, 90);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  Bytes text;
  while (text.size() < size) {
    const int k = kind(random);
    if (k < 7) {
      for (int n = run_length(random) * (k == 0 ? 5 : 1); n > 0; --n) {
        text.push_back(static_cast<std::uint8_t>(printable(random)));
      }
    } else if (k < 11) {
      text.push_back('\n');
    } else {
      const std::string& p = pieces[piece(random)];
      text.insert(text.end(), p.begin(), p.end());
    }
  }
  return text;
}

struct Layout {
  int column_width;
  int tab_size;
  int column_lines;
};

// The text through interpret_chars on a composing run, or through count_chars on one that counts,
// in pieces of random length; what the run knows of its sheets afterwards.
std::string sheets_of(const Layout& layout, Decoding decoding, const std::vector<SheetRange>& pages,
                      const Bytes& text, bool counting, std::mt19937 pieces) {
  Harness h;
  PrintSettings& settings = h.s().settings;
  settings.column_width = layout.column_width;
  settings.tab_size = layout.tab_size;
  settings.column_lines = layout.column_lines;
  h.begin();
  const std::string set_up = h.flushed_output();
  TextState& t = h.text();
  t.decoding = decoding;
  if (decoding == Decoding::byte_table) {
    open_decoder(t.decoder, "CP1251");
    EXPECT_TRUE(t.decoder.single_byte);
    set_code_page(t, CodePage::pc866);
  }
  t.sheets.ranges = pages;
  t.sheets.counting = counting;
  std::uniform_int_distribution<std::size_t> length(0, 3000);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t part = std::min(text.size() - at, length(pieces));
    if (counting) {
      count_chars(t, text.data() + at, part);
    } else {
      interpret_chars(t, text.data() + at, part);
    }
    at += part;
  }
  end_text(t);
  const PageBuffer& page = t.page;
  const std::string position =
      std::to_string(page.sheets_printed) + " sheets, " + std::to_string(t.sheets.sent_in_file) +
      " sent; at " + std::to_string(page.current_line) + "/" + std::to_string(page.current_column) + "/" +
      std::to_string(page.current_byte) + ", rows " + std::to_string(page.rows_used) + ", " +
      std::string(page.page_number.data()) + ", tabs " + std::to_string(settings.tab_size) + ", lost " +
      std::to_string(text_characters(t).not_as_themselves());
  if (counting) {
    EXPECT_EQ(set_up, h.flushed_output());  // nothing composed
  }
  return position;
}

TEST(Count, CountsTheSheetsThePrintoutHas) {
  const Layout layouts[] = {
      {78, 8, 100},  // the defaults
      {78, 4, 100},  // a .c file
      {79, 12, 3},   // short sheets: every few lines one ends
      {10, 3, 5},    // narrow: wraps all the time, tabs at stops that are no power of two
      {0, 2, 5},     // width 0: every character wraps
      {-49, 8, 4},   // a negative width, as -w0 -m99 leaves it
      {158, 16, 7},  // the widest column the slots can take with the room rule kept
  };
  const std::vector<std::vector<SheetRange>> selections = {{}, {{2, 3}}, {{1, 1}, {4, INT_MAX}}};
  std::mt19937 random(36);
  for (const Layout& layout : layouts) {
    for (Decoding decoding : {Decoding::raw, Decoding::utf8, Decoding::byte_table}) {
      for (const std::vector<SheetRange>& pages : selections) {
        SCOPED_TRACE("width " + std::to_string(layout.column_width) + ", tabs " +
                     std::to_string(layout.tab_size) + ", " + std::to_string(layout.column_lines) +
                     " lines, " + (decoding == Decoding::raw ? "raw" : "UTF-8") + ", " +
                     std::to_string(pages.size()) + " ranges");
        const Bytes text = listing(random, 60000);
        const std::mt19937 pieces(random());
        EXPECT_EQ(sheets_of(layout, decoding, pages, text, false, pieces),
                  sheets_of(layout, decoding, pages, text, true, pieces));
      }
    }
  }
}

}  // namespace
}  // namespace quarndel
