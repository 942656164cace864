// SPDX-License-Identifier: Apache-2.0
// Where a raw job's stream of printer commands is between two commands: the place where a raw
// job that is cancelled or stopped can end, so that the bytes that end it (the reset, a form
// feed, ESC @) are read by the printer as commands, not as the data of a bit image, a list or
// a downloaded character that was cut in two.
//
// The commands the listing layout reads (the core's length table) keep their lengths; besides
// them this reads what a listing never carries: the data of ESC * , ESC K, L, Y, Z and ESC ^
// bit images, ESC . raster graphics (uncompressed or run-length encoded), ESC & characters,
// the ESC D, ESC B and ESC b lists, and ESC/P 2's ESC ( commands by their two-byte length. A
// command it knows no length of is taken as its ESC and command byte, as the core takes one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarndel::printer_app {

struct RawStreamReader {
  int pins = 24;  // the printer's: the size of an ESC & character
  // The command being read: its first bytes, up to where its data or list begins.
  std::array<std::uint8_t, 8> head{};
  int head_count = 0;  // 0: between commands
  int head_needed = 0;
  std::size_t data_left = 0;  // data bytes still to come (decoded bytes for run-length data)
  bool run_length = false;    // ESC . 1: the data is run-length encoded
  int literal_left = 0;       // bytes still to come of a literal run
  bool repeat_byte_next = false;
  bool in_list = false;     // a list that runs to its 0x00
  int characters_left = 0;  // ESC &: characters still to come
  std::array<std::uint8_t, 3> character_head{};
  int character_head_count = 0;
};

bool between_commands(const RawStreamReader& reader);

// Reads up to `count` bytes of the stream. With `to_boundary`, it stops at the first place
// where the stream is between commands (at once when it is there already). Returns the bytes
// read.
std::size_t read_raw_stream(RawStreamReader& reader, const std::uint8_t* bytes, std::size_t count,
                            bool to_boundary);

}  // namespace quarndel::printer_app
