// SPDX-License-Identifier: Apache-2.0
#include "interp/iconv_decoder.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "interp/escape.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// iconv writes the characters as 32-bit numbers in the machine's order.
constexpr const char* CHARACTERS = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

const iconv_t NOT_OPEN = reinterpret_cast<iconv_t>(-1);

// The room in characters that decoding asks for before each step: a held sequence of 8 bytes
// gives at most two characters a byte.
constexpr std::size_t STEP_ROOM = 16;

// Converts from `*in` while there is room; returns iconv's result and leaves errno.
std::size_t convert(iconv_t cd, const std::uint8_t*& in, std::size_t in_left, char32_t* out, std::size_t room,
                    std::size_t& written) {
  char* in_bytes = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
  char* out_bytes = reinterpret_cast<char*>(out);
  std::size_t out_left = room * sizeof(char32_t);
  const std::size_t result = iconv(cd, &in_bytes, &in_left, &out_bytes, &out_left);
  written = room - out_left / sizeof(char32_t);
  in = reinterpret_cast<const std::uint8_t*>(in_bytes);
  return result;
}

void drop_held(IconvDecoder& d, int count) {
  std::memmove(d.held, d.held + count, static_cast<std::size_t>(d.held_count - count));
  d.held_count -= count;
}

// Decodes what the held bytes hold, into out[written] up to out[capacity]; an incomplete
// sequence stays held, unless it fills the holder (no encoding's sequence is that long: its first
// byte begins none). Room for one byte more is always kept for a byte that begins nothing.
void decode_held(IconvDecoder& d, char32_t* out, std::size_t capacity, std::size_t& written) {
  while (d.held_count > 0 && written + 2 <= capacity) {
    const std::uint8_t* in = d.held;
    std::size_t produced = 0;
    const std::size_t result = convert(d.cd, in, static_cast<std::size_t>(d.held_count), out + written,
                                       capacity - written - 1, produced);
    const int error = errno;
    written += produced;
    drop_held(d, static_cast<int>(in - d.held));
    if (result != static_cast<std::size_t>(-1) || d.held_count == 0 || error == E2BIG) return;
    if (error == EINVAL && d.held_count < static_cast<int>(sizeof d.held)) return;
    out[written++] = RAW_BYTE + d.held[0];
    drop_held(d, 1);
  }
}

void pass_held(IconvDecoder& d, char32_t* out, std::size_t& written) {
  for (int i = 0; i < d.held_count; ++i) out[written++] = RAW_BYTE + d.held[i];
  d.held_count = 0;
  iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
}

// Whether every byte is one character on its own, the bytes below 0x80 ASCII, and if so the
// characters of the others. An encoding whose bytes are read in context is none: a multi-byte
// one, whose lead bytes begin characters they do not finish, and one that iconv composes (CP1255,
// CP1258 and TCVN hold a letter back for the accent that may follow), whose letters come out only
// with the next character.
void read_single_bytes(IconvDecoder& d) {
  d.single_byte = false;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
    const auto one = static_cast<std::uint8_t>(byte);
    const std::uint8_t* in = &one;
    char32_t out[4];
    std::size_t written = 0;
    const std::size_t result = convert(d.cd, in, 1, out, 4, written);
    const int error = errno;
    char32_t character = RAW_BYTE + one;
    if (result != static_cast<std::size_t>(-1) && written == 1) {
      character = out[0];
    } else if (result != static_cast<std::size_t>(-1) || error != EILSEQ || written != 0) {
      iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
      return;
    }
    if (byte < 0x80) {
      if (character != static_cast<char32_t>(byte)) {
        iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
        return;
      }
    } else {
      d.upper[static_cast<std::size_t>(byte - 0x80)] = character;
    }
  }
  iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
  d.single_byte = true;
}

}  // namespace

IconvDecoder::~IconvDecoder() {
  if (cd != NOT_OPEN) iconv_close(cd);
}

EncodingCheck check_encoding(std::string_view encoding) {
  // iconv takes an empty name for the locale's encoding; no option means that.
  if (encoding.empty()) return EncodingCheck::unknown;
  IconvDecoder d;
  if (!open_decoder(d, std::string(encoding))) return EncodingCheck::unknown;
  for (int byte = 0; byte <= 0x7F; byte = byte == 0x1F ? 0x7F : byte + 1) {
    reset_decoder(d);
    const std::uint8_t one = static_cast<std::uint8_t>(byte);
    const std::uint8_t* in = &one;
    char32_t out[4];
    std::size_t written = 0;
    const std::size_t result = convert(d.cd, in, 1, out, 4, written);
    if (result == static_cast<std::size_t>(-1) || written != 1 || out[0] != static_cast<char32_t>(byte)) {
      return EncodingCheck::controls_differ;
    }
  }
  return EncodingCheck::usable;
}

bool open_decoder(IconvDecoder& d, const std::string& encoding) {
  if (d.cd == NOT_OPEN || d.encoding != encoding) {
    if (d.cd != NOT_OPEN) iconv_close(d.cd);
    d.cd = iconv_open(CHARACTERS, encoding.c_str());
    d.encoding = d.cd == NOT_OPEN ? "" : encoding;
    if (d.cd == NOT_OPEN) return false;
    read_single_bytes(d);
  }
  reset_decoder(d);
  return true;
}

void reset_decoder(IconvDecoder& d) {
  d.held_count = 0;
  if (d.cd != NOT_OPEN) iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
}

std::size_t decode_text(IconvDecoder& d, const std::uint8_t* bytes, const std::uint8_t* end, bool block_ends,
                        char32_t* out, std::size_t capacity, std::size_t& written) {
  written = 0;
  const std::uint8_t* at = bytes;
  // A held sequence is completed a byte at a time.
  while (d.held_count > 0) {
    if (written + STEP_ROOM > capacity) return static_cast<std::size_t>(at - bytes);
    if (at == end) {
      if (!block_ends) pass_held(d, out, written);
      return static_cast<std::size_t>(at - bytes);
    }
    if (d.held_count == static_cast<int>(sizeof d.held)) {
      out[written++] = RAW_BYTE + d.held[0];
      drop_held(d, 1);
    }
    d.held[d.held_count++] = *at++;
    decode_held(d, out, capacity, written);
  }
  // One place is kept for a byte that begins no character.
  while (at < end && written + STEP_ROOM <= capacity) {
    std::size_t produced = 0;
    const std::size_t result = convert(d.cd, at, static_cast<std::size_t>(end - at), out + written,
                                       capacity - written - 1, produced);
    const int error = errno;
    written += produced;
    if (result != static_cast<std::size_t>(-1) || error == E2BIG) break;
    if (error == EINVAL && block_ends && end - at < static_cast<std::ptrdiff_t>(sizeof d.held)) {
      // Cut off by the block's end: held for the next block.
      d.held_count = static_cast<int>(end - at);
      std::memcpy(d.held, at, static_cast<std::size_t>(d.held_count));
      at = end;
      break;
    }
    // A byte that begins no character, or a sequence cut off before a control byte.
    out[written++] = RAW_BYTE + *at++;
  }
  return static_cast<std::size_t>(at - bytes);
}

void tally_encoded(IconvDecoder& d, TableTally& tally, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* at = bytes;
  const std::uint8_t* const end = bytes + count;
  while (at < end) {
    if (*at == ESC) {
      at += command_span(at, static_cast<std::size_t>(end - at));
      continue;
    }
    const std::uint8_t* run = at;
    while (run < end && *run >= 0x20 && *run != DEL) ++run;
    while (at < run) {
      char32_t characters[128];
      std::size_t written = 0;
      at += decode_text(d, at, run, false, characters, std::size(characters), written);
      for (std::size_t i = 0; i < written; ++i) {
        if (characters[i] < RAW_BYTE) tally_character(tally, characters[i]);
      }
    }
    if (at < end && *at != ESC) ++at;
  }
  reset_decoder(d);
}

}  // namespace quarndel
