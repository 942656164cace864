// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;
using testing::operator+;

// Checks that print modes are switched off at the end of a line slot and on again at the start of
// the next, so that a slot carries its own modes. A test sets any settings first, calls begin(),
// then feeds bytes or sets the mode state directly, and compares the stored slots byte for byte.
// The state outlives the line: it decides what closes one slot and opens the next. With no mode
// on, as here, slots hold the text alone.
TEST(LineModes, NothingIsAppendedAtRest) {
  Harness h;
  h.begin();
  h.feed("a\nb");
  EXPECT_EQ(bytes("a"), h.slot(0));
  EXPECT_EQ(bytes("b"), h.slot(1));
}

// Closing sends the mode bits first and then the typeface; opening sends the typeface and ESC R
// before the bits. The master select value is 0, so no ESC ! appears.
TEST(LineModes, ClosingAndReopeningOrder) {
  Harness h;
  h.begin();
  h.modes() = ModeState{MODE_EMPHASIZED | MODE_UNDERLINE, 2, 0, 3};
  h.feed("x\ny");
  EXPECT_EQ(bytes({'x', 0x1B, 0x46, 0x1B, 0x2D, 0x00, 0x1B, 0x6B, 0x00, 0x1B, 0x52, 0x00}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x6B, 0x02, 0x1B, 0x52, 0x03, 0x1B, 0x45, 0x1B, 0x2D, 0x01, 'y'}), h.slot(1));
}

TEST(LineModes, EveryModeInBitOrder) {
  Harness h;
  h.begin();
  h.modes() = ModeState{0x07FF, 5, 0x08, 0x02};
  h.feed("\n");
  // An empty line, so the slot holds nothing but the switch-off bytes. Bits 2 and 3 both end with
  // ESC #, hence the pair.
  const Bytes off =
      bytes({0x1B, 0x46, 0x1B, 0x57, 0x00, 0x1B, 0x23, 0x1B, 0x23, 0x1B, 0x70, 0x00, 0x14,
             0x1B, 0x48, 0x1B, 0x2D, 0x00, 0x1B, 0x35, 0x1B, 0x25, 0x00, 0x1B, 0x53, 0x01,  // bits 0 to 10
             0x1B, 0x6B, 0x00, 0x1B, 0x21, 0x05, 0x1B, 0x52, 0x00});
  // Master select goes with the set-up's pitch bits, elite and condensed (0x05).
  const Bytes on = bytes({0x1B, 0x6B, 0x05, 0x1B, 0x21, 0x0D, 0x1B, 0x52, 0x02,  // groups first
                          0x1B, 0x45, 0x1B, 0x57, 0x01, 0x1B, 0x3E, 0x1B, 0x3D, 0x1B, 0x70, 0x01,
                          0x1B, 0x47, 0x1B, 0x2D, 0x01, 0x1B, 0x34, 0x1B, 0x25, 0x01, 0x1B, 0x54});  // no SO
  // 26 bytes for the eleven mode bits and 9 for the three groups.
  EXPECT_EQ(35u, off.size());
  EXPECT_EQ(off, h.slot(0));
  EXPECT_EQ(on, h.slot(1));
}

TEST(LineModes, RestingTypefaceOtherThanZero) {
  Harness h;
  h.s().settings.default_font = 3;
  h.begin();
  h.feed("a\nb\n");
  // The text is in typeface 0, which differs from the resting 3, so even typeface 0 must be left
  // and selected again.
  EXPECT_EQ(bytes({'a', 0x1B, 0x6B, 0x03}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x6B, 0x00, 'b', 0x1B, 0x6B, 0x03}), h.slot(1));
}

TEST(LineModes, TypefaceEqualToTheRestingOneNeedsNoSwitch) {
  Harness h;
  h.s().settings.default_font = 3;
  h.begin();
  h.feed(bytes({0x1B, 0x6B, 0x03, 'a', '\n', 'b'}));
  EXPECT_EQ(bytes({0x1B, 0x6B, 0x03, 'a'}), h.slot(0));
  EXPECT_EQ(bytes("b"), h.slot(1));
}

TEST(LineModes, DoubleHeightOpensAndClosesEverySlot) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x77, 0x01, 'a', '\n', 'b', '\n', 0x1B, 0x77, 0x00, 'c', '\n', 'd'}));
  // ESC w 1 is stored as ESC T and ESC w 0 as ESC S 1, the same bytes that open and close a slot.
  EXPECT_EQ(bytes({0x1B, 0x54, 'a', 0x1B, 0x53, 0x01}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x54, 'b', 0x1B, 0x53, 0x01}), h.slot(1));
  EXPECT_EQ(bytes({0x1B, 0x54, 0x1B, 0x53, 0x01, 'c'}), h.slot(2));
  EXPECT_EQ(bytes("d"), h.slot(3));
}

TEST(LineModes, BothMostSignificantBitModes) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x3D, '\n', 0x1B, 0x3E, '\n', 'x'}));
  EXPECT_EQ(bytes({0x1B, 0x3D, 0x1B, 0x3E, 0x1B, 0x23, 0x1B, 0x23}), h.slot(1));
  // Reopened in bit order, not in the order fed.
  EXPECT_EQ(bytes({0x1B, 0x3E, 0x1B, 0x3D, 'x'}), h.slot(2));
}

// Master select is sent, switched off (to the set-up's elite and condensed, ESC ! 05) and on
// again with the pitch bits of the set-up.
TEST(LineModes, MasterSelectBackToZeroIsNoLongerSwitched) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x21, 0x08, '\n', 0x1B, 0x21, 0x00, '\n', 'x'}));
  EXPECT_EQ(bytes({0x1B, 0x21, 0x0D, 0x1B, 0x21, 0x05}), h.slot(0));
  // Same bytes as slot 0, but here ESC ! 05 comes from the ESC ! 00 in the text; the line end adds
  // nothing.
  EXPECT_EQ(bytes({0x1B, 0x21, 0x0D, 0x1B, 0x21, 0x05}), h.slot(1));
  EXPECT_EQ(bytes("x"), h.slot(2));
}

// ESC @ is not sent: the mode bits it ends are switched off where it stands.
TEST(LineModes, InitialiseClearsTheBitsButNotTheTypeface) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x6B, 0x01, 0x1B, 0x45, 0x1B, 0x40, '\n', 'x'}));
  // ESC F stands for ESC @; ESC k 0 comes from the line end, as typeface 1 is still selected.
  EXPECT_EQ(bytes({0x1B, 0x6B, 0x01, 0x1B, 0x45, 0x1B, 0x46, 0x1B, 0x6B, 0x00}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x6B, 0x01, 'x'}), h.slot(1));
}

TEST(LineModes, CarriageReturnOverwritesTheSwitchOnBytes) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x45, '\n', 'a', 0x0D, 'b', '\n'}));
  // The carriage return goes back to before ESC E. The closing ESC F follows the mode state, not
  // the bytes left in the slot.
  EXPECT_EQ(bytes({'b', 0x1B, 0x46}), h.slot(1));
  EXPECT_EQ(MODE_EMPHASIZED, h.modes().mode_bits);
}

TEST(LineModes, AcrossAWrapWithUnderline) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x2D, 0x01}) + Bytes(80, 'u'));
  // The switch bytes take no width: 79 letters fit, and the 80th wraps.
  EXPECT_EQ(bytes({0x1B, 0x2D, 0x01}) + Bytes(79, 'u') + bytes({0x1B, 0x2D, 0x00}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x2D, 0x01, 'u'}), h.slot(1));
}

TEST(LineModes, FormFeedToTheRightColumnOpensItsFirstSlot) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x34, 'a', 0x0C, 'b'}));
  EXPECT_EQ(bytes({0x1B, 0x34, 'a', 0x1B, 0x35}), h.slot(0));
  EXPECT_EQ(bytes({0x1B, 0x34, 'b'}), h.slot(100));
}

TEST(LineModes, SheetEndClosesTheLastSlotAndOpensTheNextSheet) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x47}));
  // Fills slots 0 to 198; "h" takes slot 199, and its line feed ends the sheet.
  for (int i = 0; i < 199; ++i) h.feed("g\n");
  h.feed("h\n");
  const std::string printed = h.flushed_output();
  // Row 99 carries left slot 99 and right slot 199, which ends with ESC H before CR LF.
  const std::string last_row_end = "h\x1B\x48\r\n";
  // Stops the test on short output, where the subtraction below would wrap round and substr would
  // throw.
  ASSERT_GE(printed.size(), last_row_end.size());
  EXPECT_EQ(last_row_end, printed.substr(printed.size() - last_row_end.size()));
  EXPECT_EQ(bytes({0x1B, 0x47}), h.slot(0));
}

}  // namespace
}  // namespace quarndel
