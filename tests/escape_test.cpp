// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::Harness;
using testing::operator+;

TEST(EscapeLengths, EveryCommandByteHasItsLength) {
  // Total length of each command, ESC and command byte included; 0 where none is known.
  int expected[128] = {};
  auto set = [&expected](const std::string& commands, int length) {
    for (unsigned char c : commands) expected[c] = length;
  };
  set("\x0E#024567<=>@EFGHMOPTg", 2);
  set("\x19 !%-/3ABCJNQRSUWaklpqstwxy", 3);
  set("$?KLYZ\\cef", 4);
  set("&(*:DX", 5);  // ESC ( x nL nH: the head that gives the length of its data
  set("b", 6);
  int non_zero = 0;
  for (int c = 0; c < 128; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(expected[c], esc_length_table[static_cast<std::size_t>(c)]);
    if (esc_length_table[static_cast<std::size_t>(c)] != 0) ++non_zero;
  }
  EXPECT_EQ(65, non_zero);
}

// One row of the handler table. The appended bytes are those that must stand between "a" and "b"
// in the slot, empty for a dropped command, and mode_bits is the whole mode word after the
// sequence, not just the bits it changes.
struct HandlerCase {
  const char* name;
  Bytes sequence;
  Bytes appended;
  std::uint16_t mode_bits;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HandlerCase. The case names hold spaces and signs, which a test name may not, so they reach the
// output through this function while the tests themselves are numbered.
void PrintTo(const HandlerCase& c, std::ostream* os) {
  *os << c.name;
}

class Handlers : public ::testing::TestWithParam<HandlerCase> {};

// Each sequence is fed after "a" and followed by "b", so the slot shows where its bytes went.
TEST_P(Handlers, AppendedBytesAndModeEffect) {
  const HandlerCase& c = GetParam();
  Harness h;
  h.begin();
  h.feed(bytes("a") + c.sequence + bytes("b"));
  EXPECT_EQ(bytes("a") + c.appended + bytes("b"), h.slot(0));
  // No byte of a command counts a column; "b" counts two in double width.
  EXPECT_EQ((c.mode_bits & 0x0022) != 0 ? 3 : 2, h.page().current_column);
  EXPECT_EQ(c.mode_bits, h.modes().mode_bits);
  EXPECT_EQ(-1, h.text().escape.esc_count);
}

const HandlerCase handler_cases[] = {
    // Passed through, with an effect on the modes.
    {"ESC E", bytes({0x1B, 0x45}), bytes({0x1B, 0x45}), 0x0001},
    {"ESC E ESC F", bytes({0x1B, 0x45, 0x1B, 0x46}), bytes({0x1B, 0x45, 0x1B, 0x46}), 0},
    {"ESC W 1", bytes({0x1B, 0x57, 0x01}), bytes({0x1B, 0x57, 0x01}), 0x0002},
    {"ESC W '0' sets too", bytes({0x1B, 0x57, 0x30}), bytes({0x1B, 0x57, 0x30}), 0x0002},
    {"ESC > and ESC =", bytes({0x1B, 0x3E, 0x1B, 0x3D}), bytes({0x1B, 0x3E, 0x1B, 0x3D}), 0x000C},
    {"ESC # clears both", bytes({0x1B, 0x3E, 0x1B, 0x3D, 0x1B, 0x23}),
     bytes({0x1B, 0x3E, 0x1B, 0x3D, 0x1B, 0x23}), 0},
    {"ESC G", bytes({0x1B, 0x47}), bytes({0x1B, 0x47}), 0x0040},
    {"ESC G ESC H", bytes({0x1B, 0x47, 0x1B, 0x48}), bytes({0x1B, 0x47, 0x1B, 0x48}), 0},
    {"ESC - 1", bytes({0x1B, 0x2D, 0x01}), bytes({0x1B, 0x2D, 0x01}), 0x0080},
    {"ESC - 1 ESC - 0", bytes({0x1B, 0x2D, 0x01, 0x1B, 0x2D, 0x00}),
     bytes({0x1B, 0x2D, 0x01, 0x1B, 0x2D, 0x00}), 0},
    {"ESC 4", bytes({0x1B, 0x34}), bytes({0x1B, 0x34}), 0x0100},
    {"ESC 4 ESC 5", bytes({0x1B, 0x34, 0x1B, 0x35}), bytes({0x1B, 0x34, 0x1B, 0x35}), 0},
    {"ESC % 1", bytes({0x1B, 0x25, 0x01}), bytes({0x1B, 0x25, 0x01}), 0x0200},
    {"ESC % 0", bytes({0x1B, 0x25, 0x00}), bytes({0x1B, 0x25, 0x00}), 0},
    {"ESC W LF: the LF is the parameter", bytes({0x1B, 0x57, 0x0A}), bytes({0x1B, 0x57, 0x0A}), 0x0002},
    // ESC SO is SO: double width to the end of the line.
    {"ESC SO", bytes({0x1B, 0x0E}), bytes({0x1B, 0x0E}), 0x0020},
    // The table of places 1 and 3 is chosen within the line; ESC t 1 alone is the table at rest.
    {"ESC t 3", bytes({0x1B, 0x74, 0x03}), bytes({0x1B, 0x74, 0x03}), 0},
    {"ESC t '1'", bytes({0x1B, 0x74, 0x31}), bytes({0x1B, 0x74, 0x31}), 0},
    // Passed through unchanged, no effect.
    {"ESC /", bytes({0x1B, 0x2F, 0x01}), bytes({0x1B, 0x2F, 0x01}), 0},
    {"ESC 6", bytes({0x1B, 0x36}), bytes({0x1B, 0x36}), 0},
    {"ESC :", bytes({0x1B, 0x3A, 0x00, 0x00, 0x00}), bytes({0x1B, 0x3A, 0x00, 0x00, 0x00}), 0},
    {"ESC U", bytes({0x1B, 0x55, 0x01}), bytes({0x1B, 0x55, 0x01}), 0},
    {"ESC q", bytes({0x1B, 0x71, 0x01}), bytes({0x1B, 0x71, 0x01}), 0},
    {"ESC s", bytes({0x1B, 0x73, 0x01}), bytes({0x1B, 0x73, 0x01}), 0},
    {"ESC x", bytes({0x1B, 0x78, 0x01}), bytes({0x1B, 0x78, 0x01}), 0},
    {"ESC y", bytes({0x1B, 0x79, 0x01}), bytes({0x1B, 0x79, 0x01}), 0},
    // Master select, with the set-up's elite and condensed (0x05) and never proportional (0x02);
    // its double width (0x20) is counted.
    {"ESC ! 0 keeps the pitch", bytes({0x1B, 0x21, 0x00}), bytes({0x1B, 0x21, 0x05}), 0},
    {"ESC ! 8: emphasized", bytes({0x1B, 0x21, 0x08}), bytes({0x1B, 0x21, 0x0D}), 0},
    {"ESC ! 2: not proportional", bytes({0x1B, 0x21, 0x02}), bytes({0x1B, 0x21, 0x05}), 0},
    {"ESC ! 0x20: double width", bytes({0x1B, 0x21, 0x20}), bytes({0x1B, 0x21, 0x25}), 0x0002},
    {"ESC ! 0xFF", bytes({0x1B, 0x21, 0xFF}), bytes({0x1B, 0x21, 0xFD}), 0x0002},
    {"ESC W 1 ESC ! 0: single width", bytes({0x1B, 0x57, 0x01, 0x1B, 0x21, 0x00}),
     bytes({0x1B, 0x57, 0x01, 0x1B, 0x21, 0x05}), 0},
    // Rewritten.
    {"ESC $ 300 on the left", bytes({0x1B, 0x24, 0x2C, 0x01}), bytes({0x1B, 0x24, 0x96, 0x00}), 0},
    {"ESC $ 301 on the left", bytes({0x1B, 0x24, 0x2D, 0x01}), bytes({0x1B, 0x24, 0x96, 0x00}), 0},
    {"ESC $ -1 halves to 0", bytes({0x1B, 0x24, 0xFF, 0xFF}), bytes({0x1B, 0x24, 0x00, 0x00}), 0},
    {"ESC \\ -3", bytes({0x1B, 0x5C, 0xFD, 0xFF}), bytes({0x1B, 0x5C, 0xFF, 0xFF}), 0},
    {"ESC \\ 600", bytes({0x1B, 0x5C, 0x58, 0x02}), bytes({0x1B, 0x5C, 0x2C, 0x01}), 0},
    {"ESC w 1", bytes({0x1B, 0x77, 0x01}), bytes({0x1B, 0x54}), 0x0400},
    {"ESC w 1 ESC w 0", bytes({0x1B, 0x77, 0x01, 0x1B, 0x77, 0x00}), bytes({0x1B, 0x54, 0x1B, 0x53, 0x01}),
     0},
    // Dropped without an effect.
    {"ESC 0", bytes({0x1B, 0x30}), bytes(""), 0},
    {"ESC 2", bytes({0x1B, 0x32}), bytes(""), 0},
    {"ESC 3", bytes({0x1B, 0x33, 0x18}), bytes(""), 0},
    {"ESC A", bytes({0x1B, 0x41, 0x0C}), bytes(""), 0},
    {"ESC C 0x42", bytes({0x1B, 0x43, 0x42}), bytes(""), 0},
    {"ESC M", bytes({0x1B, 0x4D}), bytes(""), 0},
    {"ESC N", bytes({0x1B, 0x4E, 0x06}), bytes(""), 0},
    {"ESC O", bytes({0x1B, 0x4F}), bytes(""), 0},
    {"ESC P", bytes({0x1B, 0x50}), bytes(""), 0},
    {"ESC Q", bytes({0x1B, 0x51, 0x50}), bytes(""), 0},
    {"ESC S", bytes({0x1B, 0x53, 0x00}), bytes(""), 0},
    {"ESC T", bytes({0x1B, 0x54}), bytes(""), 0},
    {"ESC g", bytes({0x1B, 0x67}), bytes(""), 0},
    {"ESC l", bytes({0x1B, 0x6C, 0x05}), bytes(""), 0},
    // The widths of the characters, which the columns count, and justification.
    {"ESC space", bytes({0x1B, 0x20, 0x02}), bytes(""), 0},
    {"ESC X: pitch and point size", bytes({0x1B, 0x58, 0x12, 0x15, 0x00}), bytes(""), 0},
    {"ESC c: motion index", bytes({0x1B, 0x63, 0x5A, 0x00}), bytes(""), 0},
    {"ESC p 1", bytes({0x1B, 0x70, 0x01}), bytes(""), 0},
    {"ESC p 1 ESC p 0", bytes({0x1B, 0x70, 0x01, 0x1B, 0x70, 0x00}), bytes(""), 0},
    {"ESC a", bytes({0x1B, 0x61, 0x01}), bytes(""), 0},
    // Paper handling, and the bit-image densities.
    {"ESC EM", bytes({0x1B, 0x19, 0x52}), bytes(""), 0},
    {"ESC ?", bytes({0x1B, 0x3F, 0x4B, 0x01}), bytes(""), 0},
    // 0x80 to 0x9F as control codes, the italic table and the download area.
    {"ESC 7", bytes({0x1B, 0x37}), bytes(""), 0},
    {"ESC t 0", bytes({0x1B, 0x74, 0x00}), bytes(""), 0},
    {"ESC t 2", bytes({0x1B, 0x74, 0x02}), bytes(""), 0},
    // A command byte from 0x80 up, which a printer may read as the one 0x80 lower.
    {"ESC 0xC5 has the length of E", bytes({0x1B, 0xC5}), bytes(""), 0},
    {"ESC 0xEB has the length of k", bytes({0x1B, 0xEB, 0x41}), bytes(""), 0},
    {"ESC 0xA1 has the length of !", bytes({0x1B, 0xA1, 0x00}), bytes(""), 0},
    // ESC ( commands: the table of places 1 and 3 and the score lines pass; the italic table and
    // the other places, paper movements, units, the page format, graphics mode, bar codes and
    // the rest are dropped, their data with them.
    {"ESC ( t: PC866 at place 1", bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00}),
     bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00}), 0},
    {"ESC ( t: the italic table", bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x00, 0x00}), bytes(""), 0},
    {"ESC ( t: place 0", bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x00, 0x0E, 0x00}), bytes(""), 0},
    {"ESC ( t of another length", bytes({0x1B, 0x28, 0x74, 0x02, 0x00, 0x01, 0x0E}), bytes(""), 0},
    {"ESC ( -: double underline", bytes({0x1B, 0x28, 0x2D, 0x03, 0x00, 0x01, 0x01, 0x02}),
     bytes({0x1B, 0x28, 0x2D, 0x03, 0x00, 0x01, 0x01, 0x02}), 0},
    {"ESC ( -: unknown style", bytes({0x1B, 0x28, 0x2D, 0x03, 0x00, 0x01, 0x01, 0x03}), bytes(""), 0},
    {"ESC - 1 ESC ( - 1 0: one underline",
     bytes({0x1B, 0x2D, 0x01, 0x1B, 0x28, 0x2D, 0x03, 0x00, 0x01, 0x01, 0x00}),
     bytes({0x1B, 0x2D, 0x01, 0x1B, 0x28, 0x2D, 0x03, 0x00, 0x01, 0x01, 0x00}), 0},
    {"ESC ( U", bytes({0x1B, 0x28, 0x55, 0x01, 0x00, 0x0A}), bytes(""), 0},
    {"ESC ( V", bytes({0x1B, 0x28, 0x56, 0x02, 0x00, 0x0A, 0x00}), bytes(""), 0},
    {"ESC ( v", bytes({0x1B, 0x28, 0x76, 0x02, 0x00, 0xF6, 0xFF}), bytes(""), 0},
    {"ESC ( C", bytes({0x1B, 0x28, 0x43, 0x02, 0x00, 0x10, 0x0E}), bytes(""), 0},
    {"ESC ( c", bytes({0x1B, 0x28, 0x63, 0x04, 0x00, 0x0A, 0x00, 0x10, 0x0E}), bytes(""), 0},
    {"ESC ( G", bytes({0x1B, 0x28, 0x47, 0x01, 0x00, 0x01}), bytes(""), 0},
    {"ESC ( i", bytes({0x1B, 0x28, 0x69, 0x01, 0x00, 0x01}), bytes(""), 0},
    {"ESC ( B with its data, LF and ESC among it",
     bytes(
         {0x1B, 0x28, 0x42, 0x0C, 0x00, 0x05, 0x02, 0x00, 0x40, 0x00, 0x00, 'A', 0x0A, 0x1B, 'W', 0x01, '1'}),
     bytes(""), 0},
    {"ESC ( of no data", bytes({0x1B, 0x28, 0x7A, 0x00, 0x00}), bytes(""), 0},
    // Bit images with their data, by their columns and density, and user-defined characters.
    {"ESC K with 3 columns", bytes({0x1B, 0x4B, 0x03, 0x00, 0x0A, 0x1B, 'E'}), bytes(""), 0},
    {"ESC * 39: three bytes a column", bytes({0x1B, 0x2A, 0x27, 0x02, 0x00, 'x', 'x', 'x', 0x0C, 'x', 'x'}),
     bytes(""), 0},
    {"ESC ? makes ESC Y a 24-dot image",
     bytes({0x1B, 0x3F, 0x59, 0x27, 0x1B, 0x59, 0x01, 0x00, 0x0A, 0x0A, 0x0A}), bytes(""), 0},
    {"ESC * of an unknown density takes no data", bytes({0x1B, 0x2A, 0x07, 0x02, 0x00}), bytes(""), 0},
    {"ESC & two characters",
     bytes({0x1B, 0x26, 0x00, 0x41, 0x42, 0x00, 0x01, 0x00, 0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00}), bytes(""),
     0},
    // Dropped with an effect: ESC @ is not sent, and the modes it ends are switched off.
    {"ESC @ clears the modes", bytes({0x1B, 0x45, 0x1B, 0x2D, 0x01, 0x1B, 0x40}),
     bytes({0x1B, 0x45, 0x1B, 0x2D, 0x01, 0x1B, 0x46, 0x1B, 0x2D, 0x00}), 0},
    // Tab-stop lists end at a 0x00 that falls at or after the table length.
    {"ESC B list", bytes({0x1B, 0x42, 0x05, 0x0A, 0x00}), bytes(""), 0},
    {"ESC B empty list", bytes({0x1B, 0x42, 0x00}), bytes(""), 0},
    {"ESC D list", bytes({0x1B, 0x44, 0x08, 0x10, 0x00}), bytes(""), 0},
    {"ESC D 0x00 goes on into the text", bytes({0x1B, 0x44, 0x00, 'A', 0x00}), bytes(""), 0},
    {"ESC D t 0x00 goes on", bytes({0x1B, 0x44, 0x08, 0x00, 'A', 'B', 0x00}), bytes(""), 0},
    {"ESC b list", bytes({0x1B, 0x62, 0x01, 0x05, 0x0A, 0x00}), bytes(""), 0},
    {"ESC b c 0x00 goes on", bytes({0x1B, 0x62, 0x01, 0x00, 'x', 'y', 0x00}), bytes(""), 0},
    {"ESC D longer than the buffer", bytes({0x1B, 0x44}) + Bytes(40, 0x08) + bytes({0x00}), bytes(""), 0},
    // A command byte with no known length: the ESC and it are dropped, a control byte still acts.
    {"ESC 1 is dropped", bytes({0x1B, 0x31}), bytes(""), 0},
    {"ESC ESC E starts again", bytes({0x1B, 0x1B, 0x45}), bytes({0x1B, 0x45}), 0x0001},
    {"ESC SI: SI leaves no trace", bytes({0x1B, 0x0F}), bytes(""), 0},
    {"ESC 0x8D is dropped", bytes({0x1B, 0x8D}), bytes(""), 0},
    {"ESC BS: the BS acts", bytes({0x1B, 0x08, 'c'}), bytes({0x08, 'c'}), 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Handlers, ::testing::ValuesIn(handler_cases));

TEST(Rewrites, AbsolutePositionOnTheRightColumnMovesBy240) {
  Harness h;
  h.begin();
  // The form feed moves from slot 0 to slot 100, the first of the right column. There 300 is
  // halved to 150 and 240 is added: 390, or 0x0186, sent as 86 01.
  h.feed(bytes({0x0C, 0x1B, 0x24, 0x2C, 0x01}));
  EXPECT_EQ(bytes({0x1B, 0x24, 0x86, 0x01}), h.slot(100));
  // A relative move gets no 240, since it does not depend on the column: -3 becomes -1, as on the
  // left.
  h.feed(bytes({0x1B, 0x5C, 0xFD, 0xFF}));
  EXPECT_EQ(bytes({0x1B, 0x24, 0x86, 0x01, 0x1B, 0x5C, 0xFF, 0xFF}), h.slot(100));
}

TEST(ModeValues, TypefaceMasterSelectAndCharacterSetAreSignedBytes) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x6B, 0xFE, 0x1B, 0x21, 0x9B, 0x1B, 0x52, 0x03}));
  EXPECT_EQ(-2, h.modes().current_font);
  EXPECT_EQ(-0x68, h.modes().master_select);  // 0x98: the bits that are not the pitch
  EXPECT_EQ(3, h.modes().intl_charset);
  EXPECT_EQ(bytes({0x1B, 0x6B, 0xFE, 0x1B, 0x21, 0x9D, 0x1B, 0x52, 0x03}), h.slot(0));
  h.feed(bytes({0x1B, 0x40}));
  EXPECT_EQ(-2, h.modes().current_font);  // ESC @ leaves them
}

// The first parameter, 0 or 1, makes no difference. The second is a signed byte, so 0xFC gives 252
// - 256 = -4, and the negative size is stored as it is.
TEST(Dropped, TabIncrementSetsTheTabSizeFromItsSecondParameter) {
  struct Case {
    Bytes sequence;
    int tab_size;
  };
  const Case cases[] = {{bytes({0x1B, 0x65, 0x00, 0x04}), 4},
                        {bytes({0x1B, 0x65, 0x01, 0x04}), 4},
                        {bytes({0x1B, 0x65, 0x00, 0xFC}), -4}};
  for (const Case& c : cases) {
    Harness h;
    h.begin();
    h.feed(c.sequence);
    EXPECT_EQ(c.tab_size, h.s().settings.tab_size);
    EXPECT_EQ(0, h.page().current_byte);
  }
}

// ESC < discards what the slot already holds, here "ab", and the column count starts again, so "c"
// stands in column one.
TEST(Dropped, UnidirectionalRestartsTheSlot) {
  Harness h;
  h.begin();
  h.feed(bytes({'a', 'b', 0x1B, 0x3C, 'c'}));
  EXPECT_EQ(bytes("c"), h.slot(0));
  EXPECT_EQ(1, h.page().current_column);
}

// ESC C has length 3 in the table, so the command ends with the 0x00. The 0x0B that gives the
// inches is then read as ordinary input and ends the slot, which puts "b" in slot 1.
TEST(Dropped, PageLengthInInchesLeavesAVerticalTab) {
  Harness h;
  h.begin();
  h.feed(bytes({'a', 0x1B, 0x43, 0x00, 0x0B, 'b'}));
  EXPECT_EQ(bytes("a"), h.slot(0));
  EXPECT_EQ(bytes("b"), h.slot(1));
}

// The printer would take the five bytes for dots, 5/60 inch of a row counted as five columns.
TEST(Dropped, BitImageIsDroppedWithItsData) {
  Harness h;
  h.begin();
  h.feed(bytes({0x1B, 0x4B, 0x05, 0x00, 'A', 0x00, 'B', 0x0A, 'C', 'D', 0x0A, 'E'}));
  EXPECT_EQ(bytes("D"), h.slot(0));
  EXPECT_EQ(bytes("E"), h.slot(1));
}

// ESC ( commands read whole by the length of their data, whatever the data holds, when a block of
// the input ends anywhere in them: the table of place 1 passes and is put back at the line end,
// ESC ( ^ prints its three bytes as characters, ESC ( V and the bar code of ESC ( B are dropped.
TEST(Extended, ReadWholeAcrossBlockEnds) {
  const Bytes text = bytes("a") + bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00}) + bytes("b") +
                     bytes({0x1B, 0x28, 0x5E, 0x03, 0x00, 'x', 0x0A, 'y'}) + bytes("c") +
                     bytes({0x1B, 0x28, 0x56, 0x02, 0x00, 0x0A, 0x00}) + bytes("d") +
                     bytes({0x1B, 0x28, 0x42, 0x05, 0x00, 0x01, 0x02, 0x0A, 0x0C, 0x1B}) + bytes("e\nf");
  const Bytes line = bytes("a") + bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00}) + bytes("b") +
                     bytes({0x1B, 0x28, 0x5E, 0x03, 0x00, 'x', 0x0A, 'y'}) + bytes("cde") +
                     bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x01, 0x00, 0x1B, 0x74, 0x01});
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SCOPED_TRACE(split);
    Harness h;
    h.begin();
    interpret_chars(h.text(), text.data(), split);
    interpret_chars(h.text(), text.data() + split, text.size() - split);
    EXPECT_EQ(line, h.slot(0));
    EXPECT_EQ(8, h.page().line_columns[0]);
    EXPECT_EQ(bytes("f"), h.slot(1));
  }
}

// A file that ends inside an ESC ( command: the next file's bytes complete it. Inside the data of
// ESC ( ^ the first file's last row keeps the bytes it has, under a header that counts them, and
// the rest goes on with a header of its own.
TEST(Extended, ReadWholeAcrossFileEnds) {
  const Bytes text = bytes("a") + bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00}) + bytes("b") +
                     bytes({0x1B, 0x28, 0x5E, 0x03, 0x00, 'x', 0x0A, 'y'}) + bytes("c") +
                     bytes({0x1B, 0x28, 0x42, 0x02, 0x00, 0x0A, 0x0C}) + bytes("d");
  const Bytes table = bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00});
  const Bytes table_back = bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x01, 0x00, 0x1B, 0x74, 0x01});
  const struct {
    std::size_t split;
    Bytes first_row;   // of the first file's sheet, up to the bar
    Bytes second_row;  // of the second file's
  } cases[] = {
      {4, bytes("a") + Bytes(77, ' '),
       table + bytes("b") + bytes({0x1B, 0x28, 0x5E, 0x03, 0x00, 'x', 0x0A, 'y'}) + bytes("cd") + table_back +
           Bytes(72, ' ')},
      {16,
       bytes("a") + table + bytes("b") + bytes({0x1B, 0x28, 0x5E, 0x01, 0x00, 'x'}) + table_back +
           Bytes(75, ' '),
       bytes({0x1B, 0x28, 0x5E, 0x02, 0x00, 0x0A, 'y'}) + bytes("cd") + Bytes(74, ' ')},
      {25,
       bytes("a") + table + bytes("b") + bytes({0x1B, 0x28, 0x5E, 0x03, 0x00, 'x', 0x0A, 'y'}) + bytes("c") +
           table_back + Bytes(72, ' '),
       bytes("d") + Bytes(77, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.split);
    Harness h;
    h.open();
    h.s().settings.tab_size = 8;
    print_buffer(h.s(), "one", text.data(), c.split);
    print_buffer(h.s(), "two", text.data() + c.split, text.size() - c.split);
    const std::string printed = h.flushed_output();
    // The first row of each file's sheet, after the header line.
    const std::string header_end = "p001\n\r\n\r";
    const std::size_t first = printed.find(header_end) + header_end.size();
    const std::size_t second = printed.find(header_end, first) + header_end.size();
    const auto row = [&printed](std::size_t from) {
      return Bytes(printed.begin() + static_cast<std::ptrdiff_t>(from),
                   printed.begin() + static_cast<std::ptrdiff_t>(printed.find("|\r\n", from)));
    };
    EXPECT_EQ(c.first_row, row(first));
    EXPECT_EQ(c.second_row, row(second));
  }
}

// DEL takes back the last stored byte, but not one of a command: the printer would take the
// bytes after a command cut short for its parameters.
TEST(Limits, DelRightAfterACommandTakesBackNothing) {
  const struct {
    const char* name;
    Bytes input;
    Bytes slot;
    int columns;
  } cases[] = {
      {"after master select", bytes({'a', 0x1B, 0x21, 0x08, 0x7F, 'b'}), bytes({'a', 0x1B, 0x21, 0x0D, 'b'}),
       2},
      {"after the data of ESC ( ^", bytes({'a', 0x1B, 0x28, 0x5E, 0x01, 0x00, 'x', 0x7F, 'b'}),
       bytes({'a', 0x1B, 0x28, 0x5E, 0x01, 0x00, 'x', 'b'}), 3},
      {"after ESC @ that stored nothing", bytes({'a', 0x1B, 0x40, 0x7F, 'b'}), bytes("b"), 1},
      {"after a character that came later", bytes({'a', 0x1B, 0x45, 'x', 0x7F, 'y'}),
       bytes({'a', 0x1B, 0x45, 'y'}), 2},
      {"after CR", bytes({'a', 0x1B, 0x45, 0x0D, 'x', 0x7F, 'y'}), bytes("y"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.begin();
    h.feed(c.input);
    EXPECT_EQ(c.slot, h.slot(0));
    EXPECT_EQ(c.columns, h.page().current_column);
  }
}

TEST(Feeds, PaperFeedIsOneLineEnd) {
  Harness h;
  h.begin();
  // The parameter asks for a distance of 0x18, but the feed counts as a single line end whatever
  // its size.
  h.feed(bytes({'a', 0x1B, 0x4A, 0x18, 'b'}));
  EXPECT_EQ(bytes("a"), h.slot(0));
  EXPECT_EQ(bytes("b"), h.slot(1));
  EXPECT_EQ(1, h.page().rows_used);
}

TEST(Feeds, PaperFeedOnTheLastSlotPrintsTheSheet) {
  Harness h;
  h.begin();
  // 199 line ends use up slots 0 to 198, so "y" stands in slot 199, the last of the sheet, and the
  // feed after it has to start a new one.
  for (int i = 0; i < 199; ++i) h.feed("x\n");
  h.feed(bytes({'y', 0x1B, 0x4A, 0x01, 'z'}));
  EXPECT_EQ(0, h.page().current_line);
  EXPECT_EQ(bytes("z"), h.slot(0));
  // Index 3 is the last digit of a number written like "p001".
  EXPECT_EQ('2', h.page().page_number[3]);
}

// The first parameter chooses spaces (0) or line ends (1), the second is a signed count: 0x80 is
// -128 and skips nothing. The slot checked is the one current at the end, so after three line ends
// it is slot 3 and holds only "b".
TEST(Feeds, Skip) {
  struct Case {
    const char* name;
    Bytes input;
    int line;
    Bytes slot;
  };
  const Case cases[] = {
      {"five spaces", bytes({'a', 0x1B, 0x66, 0x00, 0x05, 'b'}), 0, bytes("a     b")},
      {"three line ends", bytes({'a', 0x1B, 0x66, 0x01, 0x03, 'b'}), 3, bytes("b")},
      {"no lines", bytes({'a', 0x1B, 0x66, 0x01, 0x00, 'b'}), 0, bytes("ab")},
      {"a negative count does nothing", bytes({'a', 0x1B, 0x66, 0x00, 0x80, 'b'}), 0, bytes("ab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.begin();
    h.feed(c.input);
    EXPECT_EQ(c.line, h.page().current_line);
    EXPECT_EQ(c.slot, h.slot(c.line));
  }
}

TEST(Feeds, SkipSpacesWrapLikeTypedOnes) {
  Harness h;
  h.begin();
  // Two of the five spaces bring slot 0 to 79 bytes and the other three open slot 1; the skip
  // carries on across the change of slot.
  h.feed(Bytes(77, 'x') + bytes({0x1B, 0x66, 0x00, 0x05}));
  EXPECT_EQ(Bytes(77, 'x') + Bytes(2, ' '), h.slot(0));
  EXPECT_EQ(Bytes(3, ' '), h.slot(1));
}

TEST(Carry, SequenceUnfinishedAtTheEndOfAFileTakesTheNextFilesBytes) {
  Harness h;
  h.open();
  h.s().settings.tab_size = 8;
  const Bytes first = bytes({'a', '\n', 0x1B, 0x45, 'b', 0x1B, 0x21});
  const Bytes second = bytes({0x08, 'x'});
  print_buffer(h.s(), "one", first.data(), first.size());
  print_buffer(h.s(), "two", second.data(), second.size());
  // The second file's first slot switches on the bold that the first left on; ESC ! 0x08 is
  // completed there, and its last slot ends with the switch-off bytes like any line end.
  const Bytes last_sheet_end = bytes("p001\n\r\n\r") + bytes({0x1B, 0x45, 0x1B, 0x21, 0x0D, 'x'}) +
                               bytes({0x1B, 0x46, 0x1B, 0x21, 0x05}) + Bytes(77, ' ') + bytes("|\r\n\f");
  const std::string printed = h.flushed_output();
  ASSERT_GE(printed.size(), last_sheet_end.size());
  EXPECT_EQ(last_sheet_end,
            Bytes(printed.end() - static_cast<std::ptrdiff_t>(last_sheet_end.size()), printed.end()));
  EXPECT_EQ(0x08, h.modes().master_select);
  EXPECT_EQ(MODE_EMPHASIZED, h.modes().mode_bits);
}

}  // namespace
}  // namespace quarndel
