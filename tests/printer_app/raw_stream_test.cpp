// SPDX-License-Identifier: Apache-2.0
#include "printer_app/raw_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"

namespace quarndel::printer_app {
namespace {

using testing::Bytes;
using testing::bytes;

// The lengths of the commands of a stream, as a stopped raw job finds them: one byte taken,
// then the rest of its command up to the next place between commands. The stream is given in
// two pieces cut at `split`, so that a command cut by the end of a block is read on across it.
std::vector<std::size_t> command_lengths(const Bytes& stream, std::size_t split, int pins = 24) {
  RawStreamReader reader;
  reader.pins = pins;
  std::vector<std::size_t> lengths;
  std::size_t at = 0, length = 0;
  while (at < stream.size()) {
    const std::size_t end = at < split ? split : stream.size();
    if (length == 0) {
      at += read_raw_stream(reader, stream.data() + at, 1, false);
      length = 1;
    }
    const std::size_t taken = read_raw_stream(reader, stream.data() + at, end - at, true);
    at += taken;
    length += taken;
    if (between_commands(reader)) {
      lengths.push_back(length);
      length = 0;
    }
  }
  if (length > 0) lengths.push_back(length);  // a command that the stream's end cut short
  return lengths;
}

struct Case {
  const char* name;
  Bytes stream;
  std::vector<std::size_t> lengths;
  int pins = 24;
};

TEST(RawStream, CommandsAreReadWithTheirData) {
  const Case cases[] = {
      {"text and control codes are a command each", bytes({'a', 0x0D, 0x0A, 0x0C}), {1, 1, 1, 1}},
      {"ESC @ and ESC x 1 by the layout's lengths", bytes({0x1B, 0x40, 0x1B, 0x78, 0x01, 'z'}), {2, 3, 1}},
      // ESC * 39, two columns of three bytes; an ESC and an FF among them are data.
      {"ESC * 39 carries 3 bytes a column",
       bytes({0x1B, 0x2A, 0x27, 0x02, 0x00, 0x1B, 0x40, 0x0C, 0x00, 0x00, 0x0D, 'x'}),
       {11, 1}},
      {"ESC * 1 carries 1 byte a column", bytes({0x1B, 0x2A, 0x01, 0x02, 0x00, 0x1B, 0x0C, 'x'}), {7, 1}},
      {"ESC K carries 1 byte a column", bytes({0x1B, 0x4B, 0x03, 0x00, 0x0A, 0x0D, 0x1B, 'x'}), {7, 1}},
      {"ESC ^ carries 2 bytes a column", bytes({0x1B, 0x5E, 0x00, 0x02, 0x00, 0x1B, 0x1B, 0x1B, 0x1B}), {9}},
      {"ESC ( t by its two-byte length",
       bytes({0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x1B, 0x00, 'x'}),
       {8, 1}},
      {"ESC D runs to its 0x00", bytes({0x1B, 0x44, 0x08, 0x10, 0x00, 'x'}), {5, 1}},
      {"ESC b takes its channel, then runs to its 0x00", bytes({0x1B, 0x62, 0x00, 0x05, 0x0A, 0x00}), {6}},
      // ESC . 0: one row of 9 dots, two bytes.
      {"ESC . 0 carries its rows",
       bytes({0x1B, 0x2E, 0x00, 0x14, 0x14, 0x01, 0x09, 0x00, 0x1B, 0x40, 'x'}),
       {10, 1}},
      // ESC . 1: two rows of 16 dots, four bytes: 0xAA three times, then one byte as it is.
      {"ESC . 1 carries run-length data",
       bytes({0x1B, 0x2E, 0x01, 0x14, 0x14, 0x02, 0x10, 0x00, 0xFE, 0xAA, 0x00, 0x1B, 'x'}),
       {12, 1}},
      // ESC & 0 65 66: two characters, a0 a1 a2 and a1 columns of three bytes each.
      {"ESC & carries its characters on 24 pins",
       bytes({0x1B, 0x26, 0x00, 0x41, 0x42, 0x00, 0x01, 0x00, 0x1B, 0x1B, 0x1B,
              0x00, 0x02, 0x00, 1,    2,    3,    4,    5,    6,    'x'}),
       {20, 1}},
      {"ESC & carries eleven bytes a character on 9 pins",
       bytes({0x1B, 0x26, 0x00, 0x41, 0x41, 0x8B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'x'}),
       {17, 1},
       9},
      {"a command of no known length is its ESC and command byte", bytes({0x1B, 0x7E, 'z'}), {2, 1}},
      {"a bit image the stream's end cuts short is one command", bytes({0x1B, 0x4B, 0x09, 0x00, 1, 2}), {6}},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      EXPECT_EQ(c.lengths, command_lengths(c.stream, split, c.pins)) << c.name << ", split at " << split;
    }
  }
}

}  // namespace
}  // namespace quarndel::printer_app
