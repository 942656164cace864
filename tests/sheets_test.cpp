// SPDX-License-Identifier: Apache-2.0
// Sheets left out by --pages: the settings commands they hold, read as the printer reads them.
#include "interp/sheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace quarndel {
namespace {

using testing::Bytes;

// What the printer gets before the next sheet sent, after sheets holding `stretches`.
Bytes kept_after(const std::vector<Bytes>& stretches, PrinterReading& reading) {
  for (const Bytes& stretch : stretches) read_sheet(reading, stretch.data(), stretch.size(), true);
  std::string sent;
  ByteStream out;
  out.attach_memory(&sent);
  send_kept(reading, out);
  out.flush();
  return Bytes(sent.begin(), sent.end());
}

struct KeptCase {
  const char* name;
  std::vector<Bytes> stretches;
  Bytes sent;
};

const KeptCase kept_cases[] = {
    {"text alone", {{'a', 'b', 0x0D, 0x0A, 0x0C}}, {}},
    // The last of each kind, in the order of those last ones: bold was switched off, then on.
    {"last of each kind",
     {{0x1B, 0x45, 'a', 0x1B, 0x46, 0x1B, 0x34, 'b', 0x1B, 0x45}},
     {0x1B, 0x46, 0x1B, 0x34, 0x1B, 0x45}},
    {"over two sheets",
     {{0x1B, 0x74, 0x00}, {0x1B, 0x74, 0x01, 0x1B, 0x52, 0x02}},
     {0x1B, 0x74, 0x01, 0x1B, 0x52, 0x02}},
    // Positions, spacing commands and bit images change nothing that stays.
    {"no settings", {{0x1B, 0x24, 0x1B, 0x45, 0x1B, 0x5C, 0x10, 0x00}}, {}},
    // ESC K with 2 columns: its data holds ESC 4, which the printer takes for dots.
    {"bit-image data", {{0x1B, 0x4B, 0x02, 0x00, 0x1B, 0x34, 0x1B, 0x35}}, {0x1B, 0x35}},
    // ESC ? K 39 makes ESC K a 24-dot image, three bytes to the column.
    {"reassigned density",
     {{0x1B, 0x3F, 0x4B, 0x27, 0x1B, 0x4B, 0x01, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x47}},
     {0x1B, 0x3F, 0x4B, 0x27, 0x1B, 0x47}},
    // ESC * 39 with 2 columns: six bytes of data.
    {"ESC *",
     {{0x1B, 0x2A, 0x27, 0x02, 0x00, 0x1B, 0x34, 0x1B, 0x34, 0x1B, 0x34, 0x1B, 0x57, 0x01}},
     {0x1B, 0x57, 0x01}},
    // Data that runs on past the end of a sheet is skipped at the start of the next.
    {"data over the sheet end",
     {{0x1B, 0x4C, 0x04, 0x00, 0xFF}, {0x1B, 0x34, 0xFF, 0x1B, 0x35}},
     {0x1B, 0x35}},
    // The spacing is in the unit of the quality in force when it came.
    {"spacing after a quality",
     {{0x1B, 0x78, 0x01, 0x1B, 0x20, 0x05}},
     {0x1B, 0x78, 0x01, 0x1B, 0x78, 0x01, 0x1B, 0x20, 0x05}},
    {"spacing alone", {{0x1B, 0x20, 0x05}}, {0x1B, 0x20, 0x05}},
    // User-defined characters are kept whole and in order, until ESC : copies the built-in ones
    // over them. Each character: a0 a1 a2, then 3 x a1 bytes.
    {"defined characters",
     {{0x1B, 0x26, 0x00, 0x41, 0x41, 0x00, 0x01, 0x00, 0x1B, 0x02, 0x03, 0x1B,
       0x3A, 0x00, 0x00, 0x00, 0x1B, 0x26, 0x00, 0x42, 0x42, 0x00, 0x00, 0x00}},
     {0x1B, 0x3A, 0x00, 0x00, 0x00, 0x1B, 0x26, 0x00, 0x42, 0x42, 0x00, 0x00, 0x00}},
};

TEST(SheetsLeftOut, SettingsTheyLeaveBehind) {
  for (const KeptCase& c : kept_cases) {
    SCOPED_TRACE(c.name);
    PrinterReading reading;
    EXPECT_EQ(c.sent, kept_after(c.stretches, reading));
    EXPECT_TRUE(reading.kept.empty());
  }
}

// A sheet that is sent keeps nothing, but the printer's reading of it goes on: its densities and
// its data.
TEST(SheetsLeftOut, SheetsSentAreReadButNotKept) {
  PrinterReading reading;
  const Bytes sent = {0x1B, 0x3F, 0x4C, 0x20, 0x1B, 0x45, 0x1B, 0x4C, 0x02, 0x00, 0x1B, 0x34};
  read_sheet(reading, sent.data(), sent.size(), false);
  EXPECT_TRUE(reading.kept.empty());
  EXPECT_EQ(4, reading.command.data_left);  // ESC L is a 24-dot image now: six bytes, four still to come
  EXPECT_EQ(Bytes({0x1B, 0x35}), kept_after({{0x00, 0x1B, 0x34, 0x00, 0x1B, 0x35}}, reading));
}

TEST(SheetsLeftOut, OnlyTheSelectedSheetsReachTheOutput) {
  testing::Harness h;
  h.s().text.sheets.ranges = {{2, 2}, {4, INT_MAX}};
  h.begin("five.txt");
  std::string text;
  for (int i = 1; i <= 5; ++i) text += "sheet " + std::to_string(i) + "\x0C\x0C";
  h.feed(text);
  const std::string out = h.flushed_output();
  for (const char* shown : {"sheet 2", "sheet 4", "sheet 5", "p002", "p004", "p005"}) {
    EXPECT_NE(std::string::npos, out.find(shown)) << shown;
  }
  for (const char* left_out : {"sheet 1", "sheet 3", "p001", "p003"}) {
    EXPECT_EQ(std::string::npos, out.find(left_out)) << left_out;
  }
  EXPECT_EQ(3, h.s().text.sheets.sent_in_file);
  EXPECT_EQ(5, h.page().sheets_printed);
}

}  // namespace
}  // namespace quarndel
