// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;
using testing::operator+;

Bytes repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}
// `times` must not be negative, because the cast to std::size_t would turn it into a huge length.
// Zero gives an empty run, which the tab case at column 0 needs.
Bytes repeat(char c, int times) {
  return Bytes(static_cast<std::size_t>(times), static_cast<std::uint8_t>(c));
}

TEST(TextPath, SeventyNineCharactersFillOneSlotTheEightiethStartsTheNext) {
  Harness h;
  h.begin();
  h.feed(repeat('a', 79));
  EXPECT_EQ(0, h.page().current_line);
  EXPECT_EQ(79, h.page().current_column);
  // The full slot stays current until one more character comes; it is this byte that closes slot 0
  // and records its column count.
  h.feed("b");
  EXPECT_EQ(repeat('a', 79), h.slot(0));
  EXPECT_EQ(79, h.page().line_columns[0]);
  EXPECT_EQ(1, h.page().current_line);
  EXPECT_EQ(bytes("b"), h.slot(1));
  EXPECT_EQ(1, h.page().current_column);
}

// The wrap waits for the next character, so the line feed still finds slot 0 open and closes it. A
// wrap made as soon as the slot filled would leave an empty slot after each line of exactly this
// length.
TEST(TextPath, LineOfExactlyColumnWidthPlusOneThenLineFeedTakesOneSlot) {
  Harness h;
  h.begin();
  h.feed(repeat('a', 79));
  h.feed("\n");
  EXPECT_EQ(1, h.page().current_line);
  EXPECT_EQ(1, h.page().rows_used);
  EXPECT_EQ(0, h.page().current_byte);
  h.feed("x");
  EXPECT_EQ(bytes("x"), h.slot(1));
}

TEST(TextPath, HighBytesAreTextAndIgnoredControlsLeaveNoTrace) {
  Harness h;
  h.begin();
  h.feed(bytes({0x80, 0x00, 0x07, 0x0F, 0x12, 0x1A, 0x1F, 0xFF, 0x41}));
  EXPECT_EQ(bytes({0x80, 0xFF, 0x41}), h.slot(0));
  EXPECT_EQ(3, h.page().current_column);
}

TEST(TextPath, DoubleWidthSlotEndsWithinTheWidthAndOneColumn) {
  // A double-width character that would end past column 79 (the column width 78 and one) begins
  // the next slot: two such slots and the bar would print a row past column 160.
  struct Case {
    const char* name;
    Bytes lead;  // single-width text before ESC W 1
    int wide;    // double-width characters in the first slot
  };
  const Case cases[] = {
      {"from column 0, 39 characters end at column 78", {}, 39},
      {"from column 1, 39 characters end at column 79", bytes("a"), 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.begin();
    h.feed(c.lead + bytes({0x1B, 0x57, 0x01}) + repeat('w', 41));
    EXPECT_EQ(c.lead + bytes({0x1B, 0x57, 0x01}) + repeat('w', c.wide) + bytes({0x1B, 0x57, 0x00}),
              h.slot(0));
    EXPECT_EQ(static_cast<int>(c.lead.size()) + 2 * c.wide, h.page().line_columns[0]);
    // The continuation slot opens with ESC W 1 and stays in double width.
    EXPECT_EQ(bytes({0x1B, 0x57, 0x01}) + repeat('w', 41 - c.wide), h.slot(1));
    EXPECT_EQ(2 * (41 - c.wide), h.page().current_column);
  }
}

TEST(TextPath, CharacterDataInDoubleWidthWrapsAsText) {
  // ESC ( ^ data wraps where typed characters do; after SO, which ends with its slot, the rest
  // is single width again.
  struct Case {
    const char* name;
    Bytes wide_on;
    Bytes first;   // the first slot after its switch-on bytes and the data's header
    Bytes second;  // the continuation slot
    int column;
  };
  const Bytes header39 = bytes({0x1B, 0x28, 0x5E, 39, 0});
  const Bytes header2 = bytes({0x1B, 0x28, 0x5E, 2, 0});
  const Case cases[] = {
      {"ESC W 1", bytes({0x1B, 0x57, 0x01}), repeat('y', 39) + bytes({0x1B, 0x57, 0x00}),
       bytes({0x1B, 0x57, 0x01}) + header2 + repeat('y', 2), 4},
      {"SO", bytes({0x0E}), repeat('y', 39) + bytes({0x14}), header2 + repeat('y', 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.begin();
    h.feed(c.wide_on + bytes({0x1B, 0x28, 0x5E, 41, 0}) + repeat('y', 41));
    EXPECT_EQ(c.wide_on + header39 + c.first, h.slot(0));
    EXPECT_EQ(c.second, h.slot(1));
    EXPECT_EQ(c.column, h.page().current_column);
  }
}

TEST(Controls, BackspaceDeleteCarriageReturnCancel) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes slot;
    int column;
  };
  // Bytes and columns are checked apart because they can disagree. DEL drops the last stored byte,
  // whatever it is, and one column: after "ab" and a BS the column is 1, so DEL removes the BS and
  // leaves column 0 with two characters still stored. At column 0 it does nothing, even when the
  // slot holds bytes.
  const Case cases[] = {
      {"BS at column 0 is stored, column stays 0", bytes({0x08}), bytes({0x08}), 0},
      {"BS moves the column back", bytes("ab\b"), bytes("ab\b"), 1},
      {"DEL at column 0 does nothing", bytes({0x7F}), bytes(""), 0},
      {"DEL replaces the last character",
       bytes("abc\x7F"
             "d"),
       bytes("abd"), 3},
      {"DEL takes back a BS", bytes("ab\b\x7F"), bytes("ab"), 0},
      {"DEL after a BS at column 0 does nothing", bytes("a\b\x7F"), bytes("a\b"), 0},
      {"CR starts the slot again", bytes("abc\rx"), bytes("x"), 1},
      {"CAN acts as CR", bytes({'a', 'b', 0x18, 'x'}), bytes("x"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.begin();
    h.feed(c.input);
    EXPECT_EQ(c.slot, h.slot(0));
    EXPECT_EQ(c.column, h.page().current_column);
  }
}

TEST(Controls, CarriageReturnThenLineFeedCountsOnlyTheNewBytes) {
  Harness h;
  h.begin();
  // Bytes from before the CR must not be counted when the line feed closes the slot: "abc" is
  // gone, and only the x gives one byte and one column.
  h.feed("abc\rx\n");
  EXPECT_EQ(1, h.page().line_columns[0]);
  EXPECT_EQ(1, h.page().line_bytes[0]);
  EXPECT_EQ(1, h.page().current_line);
}

TEST(Controls, DeleteWithMoreColumnsThanBytesTakesBackOnlyTheColumn) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x57, 0x01, 0x0D, 'a'}));  // double width, CR, one wide character
  EXPECT_EQ(2, h.page().current_column);
  EXPECT_EQ(1, h.page().current_byte);
  // The CR emptied the slot, the stored ESC W 1 included, but left double width on, so the one
  // byte 'a' stands for two columns. DEL takes one of each, leaving column 1 with no bytes.
  h.feed(bytes({0x7F}));
  EXPECT_EQ(1, h.page().current_column);
  EXPECT_EQ(0, h.page().current_byte);
  // A column is left but no byte, so the byte count has to stay at 0 instead of going below it.
  h.feed(bytes({0x7F}));
  EXPECT_EQ(0, h.page().current_column);
  EXPECT_EQ(0, h.page().current_byte);
}

TEST(Controls, ShiftOutCountsDoubleForOneLineOnly) {
  Harness h;
  h.begin();
  h.feed(bytes({0x0E, 'a', 'b'}));
  EXPECT_EQ(4, h.page().current_column);
  // The line end adds the 0x14 to the slot and clears the mode bit, so the next slot gets no 0x0E
  // and its two characters count one column each.
  h.feed("\ncd");
  EXPECT_EQ(bytes({0x0E, 'a', 'b', 0x14}), h.slot(0));
  EXPECT_EQ(bytes("cd"), h.slot(1));
  EXPECT_EQ(2, h.page().current_column);
  EXPECT_EQ(0, h.modes().mode_bits & MODE_ONE_LINE_WIDE);
}

TEST(Controls, ShiftOutOnAWrappedLineEndsWithTheFirstSlot) {
  Harness h;
  h.begin();
  h.feed(bytes({0x0E}) + repeat('s', 41));
  EXPECT_EQ(bytes({0x0E}) + repeat('s', 39) + bytes({0x14}), h.slot(0));
  EXPECT_EQ(bytes("ss"), h.slot(1));
  EXPECT_EQ(2, h.page().current_column);
}

TEST(Controls, DeviceControlFourEndsOneLineWide) {
  Harness h;
  h.begin();
  h.feed(bytes({0x0E, 'a', 0x14, 'b'}));
  EXPECT_EQ(bytes({0x0E, 'a', 0x14, 'b'}), h.slot(0));
  EXPECT_EQ(3, h.page().current_column);
}

TEST(Tabs, StopsAtMultiplesOfTheTabSize) {
  struct Case {
    int start_column;
    int spaces;
  };
  // The spaces run to the next multiple of 8, so column 3 takes 5. A tab already on a stop moves a
  // whole stop on, so column 8 takes 8 and not 0.
  const Case cases[] = {{0, 8}, {7, 1}, {8, 8}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_column);
    Harness h;
    h.begin();
    h.s().settings.tab_size = 8;
    h.feed(repeat('x', c.start_column) + bytes("\t"));
    EXPECT_EQ(repeat('x', c.start_column) + repeat(' ', c.spaces), h.slot(0));
  }
}

TEST(Tabs, TabThatWrapsGoesOnToTheFirstStopOfTheNewSlot) {
  Harness h;
  h.begin();
  h.s().settings.tab_size = 8;
  // Column 77 aims at stop 80, but the slot is full at 79. After two spaces the tab goes on in
  // slot 1 until its column is a multiple of 8, making ten spaces in all.
  h.feed(repeat('x', 77) + bytes("\t"));
  EXPECT_EQ(repeat('x', 77) + repeat(' ', 2), h.slot(0));
  EXPECT_EQ(repeat(' ', 8), h.slot(1));
  EXPECT_EQ(8, h.page().current_column);
}

TEST(Tabs, DoubleWidthSpacesCountTwo) {
  Harness h;
  h.begin();
  h.s().settings.tab_size = 8;
  // The wide 'a' stands at column 2, and three spaces of two columns each reach stop 8.
  h.feed(bytes({0x0E, 'a', '\t'}));
  EXPECT_EQ(bytes({0x0E, 'a', ' ', ' ', ' '}), h.slot(0));
  EXPECT_EQ(8, h.page().current_column);
}

TEST(Tabs, ZeroTabSizeStoresOneSpace) {
  Harness h;
  h.begin();
  // The zero must be set after begin(), which replaces a tab size of 0 with 8.
  h.s().settings.tab_size = 0;
  h.feed("ab\tc");
  EXPECT_EQ(bytes("ab c"), h.slot(0));
}

TEST(Tabs, NegativeTabSizeUsesItsMagnitude) {
  Harness h;
  h.begin();
  h.s().settings.tab_size = -4;
  // With a magnitude of 4, the tab at column 1 needs three spaces to reach column 4.
  h.feed("a\tb");
  EXPECT_EQ(bytes("a   b"), h.slot(0));
}

TEST(Tabs, UnreachableStopEndsWhereASecondNewSlotWouldBegin) {
  Harness h;
  h.begin();
  h.s().settings.column_width = 10;  // a slot takes 11 columns; a stop of 16 is never reached
  h.s().settings.tab_size = 16;
  // No column of an 11-column slot after 0 is a multiple of 16, so without a bound the tab would
  // never end. It fills the rest of its own slot and one new slot, 22 spaces here, and the x then
  // opens slot 2.
  h.feed("\tx");
  EXPECT_EQ(repeat(' ', 11), h.slot(0));
  EXPECT_EQ(repeat(' ', 11), h.slot(1));
  EXPECT_EQ(bytes("x"), h.slot(2));
}

TEST(Tabs, UnreachableStopInDoubleWidthEnds) {
  Harness h;
  h.begin();
  h.s().settings.column_width = 10;  // double width reaches columns 2, 4, ..., 10 only (of 11)
  h.s().settings.tab_size = 7;
  h.feed(bytes({0x1B, 0x57, 0x01}) + bytes("\tx"));
  // Stop 7 is odd and 14 lies beyond the slot: five spaces per slot, two slots, then the text.
  EXPECT_EQ(bytes({0x1B, 0x57, 0x01}) + repeat(' ', 5) + bytes({0x1B, 0x57, 0x00}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x57, 0x01}) + repeat(' ', 5) + bytes({0x1B, 0x57, 0x00}), h.slot(1));
  EXPECT_EQ(bytes({0x1B, 0x57, 0x01, 'x'}), h.slot(2));
}

// Slots 0 to 99 are the left column and 100 to 199 the right. After 99 line feeds the text stands
// in slot 99, and the vertical tab takes it to slot 100 without raising rows_used to 100.
TEST(LineEnds, LineFeedAndVerticalTabMoveDownTheLeftThenTheRightColumn) {
  Harness h;
  h.begin();
  for (int i = 0; i < 99; ++i) h.feed("l\n");
  h.feed(
      "last\x0B"
      "r");
  EXPECT_EQ(bytes("last"), h.slot(99));
  EXPECT_EQ(100, h.page().current_line);
  EXPECT_EQ(bytes("r"), h.slot(100));
  EXPECT_EQ(99, h.page().rows_used);
}

TEST(LineEnds, LineEndOnTheLastSlotPrintsTheSheet) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x45}));  // emphasized, carried onto the next sheet
  // The 200th line feed closes slot 199, the last one. That prints the sheet, sets the line and
  // row counts back to 0 and moves the page number on to 2.
  for (int i = 0; i < 200; ++i) h.feed("z\n");
  EXPECT_EQ(0, h.page().current_line);
  EXPECT_EQ(0, h.page().rows_used);
  EXPECT_EQ('2', h.page().page_number[3]);
  // The new sheet's first slot begins with the switch-on bytes.
  EXPECT_EQ(bytes({0x1B, 0x45}), h.slot(0));
  const std::string printed = h.flushed_output();
  // Header, 100 rows, no form feed for a full sheet.
  EXPECT_EQ(std::string::npos, printed.find('\x0C'));
  // The output should hold 102 line feeds, one for each of the 100 rows and two more. With fewer
  // than two, the unsigned subtraction wraps to a huge number and the check still fails.
  EXPECT_EQ(100u + 0u, static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\x0A')) - 2u);
}

TEST(FormFeeds, LeftColumnGoesToRowZeroOfTheRightColumn) {
  Harness h;
  h.begin();
  h.feed(
      "a\nb\x0C"
      "c");
  EXPECT_EQ(100, h.page().current_line);
  EXPECT_EQ(bytes("c"), h.slot(100));
  EXPECT_EQ(1, h.page().rows_used);  // a form feed leaves the row count alone
  EXPECT_EQ(bytes("b"), h.slot(1));
}

// The first form feed only moves from slot 0 to slot 100; the second, met in the right column,
// ends the sheet.
TEST(FormFeeds, TwoFormFeedsFromTheLeftPrintTheSheet) {
  Harness h;
  h.begin();
  h.feed(
      "a\x0C\x0C"
      "b");
  EXPECT_EQ(0, h.page().current_line);
  EXPECT_EQ(bytes("b"), h.slot(0));
  EXPECT_EQ('2', h.page().page_number[3]);
}

TEST(FormFeeds, FormFeedAsFirstByteLeavesTheLeftColumnEmpty) {
  Harness h;
  h.begin();
  h.feed(
      "\x0C"
      "r");
  EXPECT_EQ(0, h.page().line_bytes[0]);
  EXPECT_EQ(bytes("r"), h.slot(100));
}

// A slot holds its bytes, the switch-off bytes it still needs, and on the left column the
// filler spaces and the NUL, within 160 bytes; a byte that would not fit goes to the next slot.
TEST(SlotCapacity, OverstruckLineContinuesInTheNextSlotWithoutLosingAByte) {
  Harness h;
  h.begin();
  // Each triple takes three bytes but moves the column on by only one, so the slot runs out of
  // bytes long before it runs out of columns.
  const Bytes overstrike = bytes({'a', 0x08, '_'});
  h.feed(repeat(overstrike, 60));
  // After 40 triples and an 'a' (121 bytes, column 41) a BS would need 122 + 38 filler + NUL.
  EXPECT_EQ(repeat(overstrike, 40) + bytes("a"), h.slot(0));
  EXPECT_EQ(41, h.page().line_columns[0]);
  // Slot 0 took 121 of the 180 bytes. The other 59 are the BS and underscore of the split triple
  // and 19 whole triples.
  EXPECT_EQ(bytes({0x08, '_'}) + repeat(overstrike, 19), h.slot(1));
}

TEST(SlotCapacity, CommandsStayWholeAndASlotMayReachExactly160Bytes) {
  Harness h;
  h.begin();
  h.feed(
      "\x0C"
      "x");  // right column: no filler
  h.feed(repeat(bytes({0x1B, 0x45, 0x1B, 0x46}), 100));
  const Bytes pair = bytes({0x1B, 0x45, 0x1B, 0x46});
  // The 40th ESC E would need 157 + 2 bytes and 2 more for its ESC F at the line end.
  EXPECT_EQ(bytes("x") + repeat(pair, 39), h.slot(100));
  // The 40th ESC E starts at byte 156 and needs two bytes plus two kept for its ESC F, exactly
  // 160, so it still fits. The ESC F then uses the kept bytes.
  EXPECT_EQ(repeat(pair, 40), h.slot(101));
  EXPECT_EQ(160, h.page().line_bytes[101]);
  // Of the 100 pairs, 39 and 40 are in the slots before, which leaves 21.
  EXPECT_EQ(repeat(pair, 21), h.slot(102));
}

TEST(SlotCapacity, RoomForTheSwitchOffBytesIsKept) {
  Harness h;
  h.begin();
  h.feed("\x0C");                     // right column
  h.feed(bytes({0x1B, 0x2D, 0x01}));  // underline on: the slot must keep 3 bytes for ESC - 0
  // A BS at column 0 is stored without moving the column, so only the byte limit can end this
  // slot: 3 bytes of switch-on, 154 BS and 3 of switch-off make 160, and the other 6 BS go on to
  // the next slot.
  h.feed(repeat(bytes({0x08}), 160));
  EXPECT_EQ(bytes({0x1B, 0x2D, 0x01}) + repeat(bytes({0x08}), 154) + bytes({0x1B, 0x2D, 0x00}), h.slot(100));
  EXPECT_EQ(bytes({0x1B, 0x2D, 0x01}) + repeat(bytes({0x08}), 6), h.slot(101));
}

}  // namespace
}  // namespace quarndel
