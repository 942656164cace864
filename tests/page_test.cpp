// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;
using testing::operator+;

// Takes the bytes by the stored length, so the LF CR LF CR that ends the header is part of the
// result.
std::string header_text(const PageBuffer& page) {
  return std::string(reinterpret_cast<const char*>(page.header_line.data()),
                     static_cast<std::size_t>(page.header_length));
}

// Slots are counted runs: emptying the page sets every count of the sheet and the position to
// 0, whatever the previous sheet left, under the paper in force.
TEST(ClearPage, EveryCountOfTheSheetBackToZero) {
  Harness h;
  // A4 has 107 lines to a column, so the sheet to be emptied has 2 x 107 = 214 slots.
  parse_options(h.s(), "-a");
  PageBuffer& page = h.page();
  // Values other than 0 in the counts and the position make anything that clear_page leaves
  // untouched show up.
  page.line_bytes.fill(7);
  page.line_columns.fill(7);
  page.current_line = 5;
  page.current_column = 3;
  page.current_byte = 9;
  page.rows_used = 7;
  clear_page(page, h.s().settings);
  for (int slot = 0; slot < 214; ++slot) {
    EXPECT_EQ(0, page.line_bytes[static_cast<std::size_t>(slot)]) << slot;
    EXPECT_EQ(0, page.line_columns[static_cast<std::size_t>(slot)]) << slot;
  }
  EXPECT_EQ(0, page.current_line);
  EXPECT_EQ(0, page.current_column);
  EXPECT_EQ(0, page.current_byte);
  EXPECT_EQ(0, page.rows_used);
}

// The row is 2 x 78 + 0 + 1 = 157 wide. The name starts at (157 - 6) / 2 = 75, rounded down, and
// the number at 157 - 2 = 155, so its last two characters stand past the row width.
TEST(Header, InitialSettingsPlaceDateNameAndNumber) {
  Harness h;
  h.header("prog.c");
  const std::string expected = std::string("Tue Nov 14 22:13:20 2023") + std::string(51, ' ') +
                               std::string("prog.c") + std::string(74, ' ') + "p001\n\r\n\r";
  // 24 for the date, 51 blanks, 6 for the name, 74 blanks, 4 for the number and 4 for the line
  // ends.
  EXPECT_EQ(163u, expected.size());
  EXPECT_EQ(expected, header_text(h.page()));
}

// Margin 6 brings the width down to 75, and 2 x 75 + 6 + 1 is again 157. Name and number, placed
// by the row width, stay where they were.
TEST(Header, MarginMovesOnlyTheDate) {
  Harness h;
  parse_options(h.s(), "-m");
  h.header("prog.c");
  const std::string text = header_text(h.page());
  EXPECT_EQ(std::string(6, ' ') + "Tue Nov 14 22:13:20 2023", text.substr(0, 30));
  EXPECT_EQ("prog.c", text.substr(75, 6));
  EXPECT_EQ("p001\n\r\n\r", text.substr(155));
}

// (157 - 8) / 2 is rounded down to 74, which leaves 74 columns before the name and 75 after it.
TEST(Header, EvenNameOnOddWidthStartsLeftOfCentre) {
  Harness h;
  h.header("abcdefgh");
  EXPECT_EQ("abcdefgh", header_text(h.page()).substr(74, 8));
}

// What overlaps is settled by precedence: the name covers the date, and the number covers the
// name.
TEST(Header, LongNamesOverwriteTheDateAndLoseTheirEndToTheNumber) {
  Harness h;
  const std::string name(150, 'n');
  h.header(name.c_str());
  const std::string text = header_text(h.page());
  // s = (157 - 150) / 2 = 3: the name covers the date from byte 3 and runs to byte 152.
  EXPECT_EQ(std::string("Tue") + std::string(150, 'n') + "  p001\n\r\n\r", text);

  // As long as the row, this name starts at 0 and loses its last two characters to the number at
  // 155.
  const std::string longer(157, 'm');
  h.header(longer.c_str());
  EXPECT_EQ(std::string(155, 'm') + "p001\n\r\n\r", header_text(h.page()));
}

// (157 - 200) / 2 is negative, so the start is held at 0. The name's first 155 characters remain,
// up to the number.
TEST(Header, NameLongerThanTheRowStartsAtTheLeftEdge) {
  Harness h;
  const std::string name = std::string("/") + std::string(199, 'd');
  h.header(name.c_str());
  EXPECT_EQ(std::string("/") + std::string(154, 'd') + "p001\n\r\n\r", header_text(h.page()));
}

// Up to 999 the number is a 'p' and three digits; from 1000 the fourth digit takes the place of
// the 'p', and after 9999 it starts again at 0000.
TEST(Header, PageNumbersCountOnAndRestartWithEveryFile) {
  Harness h;
  h.header("f");
  auto number = [&h] { return std::string(h.page().page_number.data()); };
  std::vector<std::string> seen;
  for (int sheet = 1; sheet <= 10001; ++sheet) {
    // The sheets sampled lie on both sides of each change in the number of digits.
    if (sheet == 1 || sheet == 9 || sheet == 10 || sheet == 99 || sheet == 100 || sheet == 999 ||
        sheet == 1000 || sheet == 9999 || sheet == 10000 || sheet == 10001) {
      seen.push_back(number());
    }
    next_page_header(h.page(), h.s().settings);
  }
  const std::vector<std::string> expected = {"p001", "p009", "p010", "p099", "p100",
                                             "p999", "1000", "9999", "0000", "0001"};
  EXPECT_EQ(expected, seen);
  // The loop's last step moves on from sheet 10001, so the header now stands at 0002.
  EXPECT_EQ("0002\n\r\n\r", header_text(h.page()).substr(155));
  h.header("g");
  EXPECT_EQ("p001", number());
}

TEST(Header, RowWiderThanTheHeaderLineKeepsThePageNumber) {
  Harness h;
  // Wider than the options let a row be: the header still stays within its line.
  h.s().settings.column_width = 79;
  // Set directly, because parse_options would narrow the width until the row fits 160 columns.
  h.s().settings.gap = 16;
  h.s().settings.margin = 1;  // row width 175
  h.header("wide.c");
  const std::string text = header_text(h.page());
  // The line stops at width 173: number in bytes 171 to 174, the name centred on the row.
  EXPECT_EQ(179u, text.size());
  EXPECT_EQ(" Tue Nov 14 22:13:20 2023", text.substr(0, 25));
  // Centred on the full row: (175 - 6) / 2 gives 84, where the shortened width of 173 would give
  // 83.
  EXPECT_EQ("wide.c", text.substr(84, 6));
  EXPECT_EQ("p001\n\r\n\r", text.substr(171));
}

// The number would start at 1 - 2 = -1 and is held at 0. It takes the place of date and name, and
// the header ends right after it.
TEST(Header, RowNarrowerThanThePageNumber) {
  Harness h;
  parse_options(h.s(), "-w0");
  parse_options(h.s(), "-g0");
  parse_options(h.s(), "-m99");  // column width -49, row width 1
  h.header("n");
  EXPECT_EQ("p001\n\r\n\r", header_text(h.page()));
}

// The cases are the epoch, a leap day in a century year and the last second with a four-digit
// year. The first reads as midnight, so no time zone is applied.
TEST(Header, DateText) {
  struct Case {
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {{0, "Thu Jan 01 00:00:00 1970"},
                        {951782400, "Tue Feb 29 00:00:00 2000"},
                        {1700000000, "Tue Nov 14 22:13:20 2023"},
                        {253402300799, "Fri Dec 31 23:59:59 9999"}};
  for (const Case& c : cases) {
    const std::tm t = read_clock(fixed_clock(c.when));
    // Exactly the 24 characters of the text, with no terminator, so the comparison below passes
    // the length.
    char out[24];
    format_date(out, t.tm_wday, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    EXPECT_EQ(std::string(c.text), std::string(out, 24));
  }
}

// A sheet written for a few stored slots, everything after the header.
std::string rows_of(Harness& h, const std::string& input) {
  h.begin("r");
  h.feed(input);
  // The text may end without a newline; its last slot has to be closed before the sheet is
  // composed.
  close_slot(h.page());
  print_page(h.page(), h.s().settings, h.output_stream);
  const std::string printed = h.flushed_output();
  // The header ends with the first LF CR LF CR, and its four bytes are skipped.
  return printed.substr(printed.find("\n\r\n\r") + 4);
}

// 5 characters and 73 blanks fill the width of 78, then comes the bar for gap 1. A sheet with rows
// left over ends in a form feed.
TEST(Composer, OneLineSheet) {
  Harness h;
  EXPECT_EQ(std::string("hello") + std::string(73, ' ') + "|\r\n\f", rows_of(h, "hello"));
}

// The 200th newline fills the sheet, and feeding it is enough to print it, so rows_of with its own
// print_page is not used here.
TEST(Composer, FullSheetHasNoFormFeed) {
  Harness h;
  std::string input;
  for (int i = 0; i < 200; ++i) input += "x\n";
  h.begin("full");
  h.feed(input);
  const std::string printed = h.flushed_output();
  std::string row = std::string("x") + std::string(77, ' ') + "|x\r\n";
  std::string rows;
  for (int i = 0; i < 100; ++i) rows += row;
  EXPECT_EQ(rows, printed.substr(printed.find("\n\r\n\r") + 4));
}

TEST(Composer, RowsReachTheLongerColumn) {
  Harness h;
  // Left column ended by FF on row 1; right column filled to row 3.
  const std::string rows = rows_of(h, "a\nb\fc\nd\ne\nf");
  // Rows 2 and 3 have no left text, but the column is still filled to 78 so that the bar stays in
  // place.
  const std::string blank(78, ' ');
  EXPECT_EQ(std::string("a") + std::string(77, ' ') + "|c\r\n" + std::string("b") + std::string(77, ' ') +
                "|d\r\n" + blank + "|e\r\n" + blank + "|f\r\n\f",
            rows);
}

// A hundred lines fill the left column and leave the position at row 0 of the right one. The form
// feed there ends the sheet, whose 100 rows already fill the paper, so none is printed.
TEST(Composer, FormFeedOnRowZeroOfTheRightColumnAfterAFullLeftColumn) {
  Harness h;
  std::string input;
  for (int i = 0; i < 100; ++i) input += "l\n";
  h.begin("ff");
  h.feed(input + "\f");
  const std::string printed = h.flushed_output();
  EXPECT_EQ(std::string::npos, printed.find('\f'));
  // The header brings two CRs of its own; the others end the 100 rows.
  EXPECT_EQ(100, std::count(printed.begin(), printed.end(), '\r') - 2);
}

// Half the gap, rounded down, stands before the bar and the rest after it: 16 gives 8 blanks, the
// bar and 7 blanks. With -v the gap is all blanks, and gap 0 has no room for a bar.
TEST(Composer, GapAndBar) {
  struct Case {
    const char* options;
    std::string gap;
  };
  const Case cases[] = {{"-g0", ""},
                        {"-g1", "|"},
                        {"-g2", " |"},
                        {"-g3", " | "},
                        {"-g16", std::string(8, ' ') + std::string("|") + std::string(7, ' ')},
                        {"-vg3", "   "},
                        {"-vg0", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Harness h;
    parse_options(h.s(), c.options);
    // Read back from the settings because a wide gap narrows the column: 77 for -g3 and 71 for
    // -g16.
    const int width = h.s().settings.column_width;
    EXPECT_EQ(std::string("L") + std::string(static_cast<std::size_t>(width - 1), ' ') + c.gap + "R\r\n\f",
              rows_of(h,
                      "L\f"
                      "R"));
  }
}

// The margin is not part of the column: after its 6 blanks, 2 characters and 73 blanks fill the
// width of 75.
TEST(Composer, MarginComesBeforeTheFilledLeftColumn) {
  Harness h;
  parse_options(h.s(), "-m");  // margin 6, width 75
  EXPECT_EQ(std::string(6, ' ') + std::string("ab") + std::string(73, ' ') + "|\r\n\f", rows_of(h, "ab"));
}

TEST(Composer, FillerComesAfterTheLeftSlotsCommands) {
  Harness h;
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  const std::string rows = rows_of(h, std::string("\x1B-\x01word\x1B-\x00\f"
                                                  "right",
                                                  16));
  // The slot has 10 bytes but 4 columns, so 78 - 4 = 74 blanks follow. They come after the
  // underline is switched off and stay plain.
  EXPECT_EQ(std::string("\x1B-\x01word\x1B-\x00", 10) + std::string(74, ' ') + "|right\r\n\f", rows);
}

// A slot wider than the column is neither cut nor filled, and the second row, with 1 character and
// 77 blanks, has its bar back in column 78.
TEST(Composer, WideLeftSlotIsWrittenWhole) {
  Harness h;
  // 80 characters: the first slot takes 79 columns, so its row's bar stands one column right.
  const std::string rows = rows_of(h, std::string(80, 'w') + "\f" + "r\ns");
  EXPECT_EQ(std::string(79, 'w') + "|r\r\n" + std::string("w") + std::string(77, ' ') + "|s\r\n\f", rows);
}

// The wrap comes before the character is stored, so the first slot stays empty and the sheet has
// three rows for two characters. The margin of 99 is still written on each.
TEST(Composer, NegativeColumnWidthWritesNoFiller) {
  Harness h;
  parse_options(h.s(), "-w0");
  parse_options(h.s(), "-m99");  // column width -49: every character starts a slot of its own
  const std::string rows = rows_of(h, "ab");
  const std::string margin(99, ' ');
  EXPECT_EQ(margin + "|\r\n" + margin + "a|\r\n" + margin + "b|\r\n\f", rows);
}

}  // namespace
}  // namespace quarndel
