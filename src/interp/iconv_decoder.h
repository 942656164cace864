// SPDX-License-Identifier: Apache-2.0
// Text in any encoding that the system's iconv(3) reads (latin1, cp1251, koi8-r, ...), decoded
// into characters for the printer's table.
//
// Only encodings in which every control byte stands for itself are taken, so that line ends,
// tabs and ESC/P commands with their parameters pass as bytes, as in UTF-8 text: the
// interpreter decodes the printable bytes between them. A byte that begins no character of the
// encoding passes as it is.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printer/charset.h"

namespace quarndel {

// What decode_text gives for a byte that begins no character: RAW_BYTE + the byte.
inline constexpr char32_t RAW_BYTE = 0x110000;

enum class EncodingCheck {
  usable,
  unknown,         // iconv knows no such encoding
  controls_differ  // a control byte does not stand for itself (UTF-16, EBCDIC, ISO-2022-JP, ...)
};

EncodingCheck check_encoding(std::string_view encoding);

struct IconvDecoder {
  IconvDecoder() = default;
  IconvDecoder(const IconvDecoder&) = delete;
  IconvDecoder& operator=(const IconvDecoder&) = delete;
  ~IconvDecoder();

  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::string encoding;  // the one `cd` reads
  // An encoding of one byte a character whose bytes below 0x80 are ASCII (latin1, cp1251,
  // koi8-r ...), as iconv reads each byte on its own: the character of each byte from 0x80 up,
  // RAW_BYTE + the byte where it begins none. Read once when the encoding is opened.
  bool single_byte = false;
  std::array<char32_t, 128> upper{};
  // A sequence that the end of a block cut off, to be completed by the next block.
  std::uint8_t held[8]{};
  int held_count = 0;
};

// Opens the decoder on `encoding` unless it reads that one already, and sets it to the initial
// state with nothing held. False when iconv cannot read it.
bool open_decoder(IconvDecoder& d, const std::string& encoding);

// Back to the initial state, nothing held.
void reset_decoder(IconvDecoder& d);

// Decodes printable bytes (no control byte among them) into at most `capacity` characters, 64
// or more. A sequence that `end` cuts off is held when `block_ends` (the text goes on after the
// block), else passes as its bytes; a held sequence is completed from `bytes` first, or with
// nothing to complete it (an empty run before a control byte, or the end of the text) passes as
// its bytes. `written` is what went to `out`; returns the bytes taken, held bytes included.
std::size_t decode_text(IconvDecoder& d, const std::uint8_t* bytes, const std::uint8_t* end, bool block_ends,
                        char32_t* out, std::size_t capacity, std::size_t& written);

// Counts the characters of a file's first block that each table holds, as --charset=auto
// chooses a table, skipping ESC/P commands; the decoder is back in its initial state after.
void tally_encoded(IconvDecoder& d, TableTally& tally, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
