// SPDX-License-Identifier: Apache-2.0
#include "printer_app/raw_stream.h"

#include <algorithm>

#include "interp/escape.h"

namespace quarndel::printer_app {

namespace {

constexpr std::uint8_t ESC = 0x1B;

std::size_t number_at(const RawStreamReader& reader, int at) {
  return reader.head[static_cast<std::size_t>(at)] + 256u * reader.head[static_cast<std::size_t>(at) + 1];
}

// ESC * m: bytes a column of the bit image, by its density m (8-dot, 24-dot, 48-dot modes).
std::size_t column_bytes(std::uint8_t density) {
  if (density < 32) return 1;
  if (density < 64) return 3;
  return 6;
}

// How long the head of the command whose command byte is `command` is: up to where its data
// or list begins.
int head_length(std::uint8_t command) {
  switch (command) {
    case 'D':
    case 'B': return 2;  // ESC D, ESC B: tab stops, up to 0x00
    case 'b': return 3;  // ESC b n: the tab stops of channel n, up to 0x00
    case 'K':
    case 'L':
    case 'Y':
    case 'Z': return 4;  // ESC K nL nH: n columns of one byte
    case '*':            // ESC * m nL nH
    case '^':            // ESC ^ m nL nH: n columns of two bytes
    case '(':            // ESC ( c nL nH: n bytes of parameters
    case '&': return 5;  // ESC & 0 n m: characters n to m
    case '.': return 8;  // ESC . c v h m nL nH: m rows of n dots
    default: break;
  }
  const int length = esc_length_table[command & 0x7F];
  return length > 0 ? length : 2;
}

// The head is whole: what follows it.
void start_body(RawStreamReader& reader) {
  const std::uint8_t command = reader.head[1];
  reader.head_count = 0;
  switch (command) {
    case 'D':
    case 'B':
    case 'b': reader.in_list = true; break;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z': reader.data_left = number_at(reader, 2); break;
    case '*': reader.data_left = number_at(reader, 3) * column_bytes(reader.head[2]); break;
    case '^': reader.data_left = 2 * number_at(reader, 3); break;
    case '(': reader.data_left = number_at(reader, 3); break;
    case '&':
      reader.characters_left = reader.head[4] >= reader.head[3] ? reader.head[4] - reader.head[3] + 1 : 0;
      reader.character_head_count = 0;
      break;
    case '.': {
      const std::uint8_t compression = reader.head[2];
      const std::size_t rows = reader.head[5];
      const std::size_t row_bytes = (number_at(reader, 6) + 7) / 8;
      // Other compressions (ESC . 2, TIFF) carry commands of their own: not read.
      if (compression <= 1) reader.data_left = rows * row_bytes;
      reader.run_length = compression == 1 && reader.data_left > 0;
      reader.literal_left = 0;
      reader.repeat_byte_next = false;
      break;
    }
    default: break;
  }
}

// Run-length data: a count byte n, then n + 1 bytes as they are (n below 128), or one byte
// printed 257 - n times.
std::size_t read_run_length(RawStreamReader& reader, const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count && (reader.data_left > 0 || reader.repeat_byte_next)) {
    if (reader.repeat_byte_next) {
      ++at;
      reader.repeat_byte_next = false;
    } else if (reader.literal_left > 0) {
      const std::size_t taken =
          std::min({count - at, static_cast<std::size_t>(reader.literal_left), reader.data_left});
      at += taken;
      reader.literal_left -= static_cast<int>(taken);
      reader.data_left -= taken;
      if (reader.data_left == 0) reader.literal_left = 0;
    } else {
      const std::uint8_t n = bytes[at++];
      if (n < 128) {
        reader.literal_left = n + 1;
      } else {
        reader.data_left -= std::min(reader.data_left, static_cast<std::size_t>(257 - n));
        reader.repeat_byte_next = true;
      }
    }
  }
  if (reader.data_left == 0 && !reader.repeat_byte_next) reader.run_length = false;
  return at;
}

}  // namespace

bool between_commands(const RawStreamReader& reader) {
  return reader.head_count == 0 && reader.data_left == 0 && !reader.run_length && !reader.in_list &&
         reader.characters_left == 0;
}

std::size_t read_raw_stream(RawStreamReader& reader, const std::uint8_t* bytes, std::size_t count,
                            bool to_boundary) {
  std::size_t at = 0;
  while (at < count) {
    if (to_boundary && between_commands(reader)) break;
    if (reader.run_length) {
      at += read_run_length(reader, bytes + at, count - at);
    } else if (reader.data_left > 0) {
      const std::size_t taken = std::min(reader.data_left, count - at);
      at += taken;
      reader.data_left -= taken;
    } else if (reader.in_list) {
      if (bytes[at++] == 0x00) reader.in_list = false;
    } else if (reader.characters_left > 0) {
      // Each character: its attribute bytes (a0 a1 a2 on 24 pins, with a1 columns of three
      // bytes; one on 9 pins, with eleven bytes), then its columns.
      const int head_bytes = reader.pins == 9 ? 1 : 3;
      reader.character_head[static_cast<std::size_t>(reader.character_head_count++)] = bytes[at++];
      if (reader.character_head_count == head_bytes) {
        reader.character_head_count = 0;
        --reader.characters_left;
        reader.data_left = reader.pins == 9 ? 11 : 3u * reader.character_head[1];
      }
    } else if (reader.head_count == 0) {
      // A character or a control code is a command of its own.
      const std::uint8_t byte = bytes[at++];
      if (byte == ESC) {
        reader.head[0] = byte;
        reader.head_count = 1;
      }
    } else {
      reader.head[static_cast<std::size_t>(reader.head_count++)] = bytes[at++];
      if (reader.head_count == 2) reader.head_needed = head_length(reader.head[1]);
      if (reader.head_count == reader.head_needed) start_body(reader);
    }
  }
  return at;
}

}  // namespace quarndel::printer_app
