// SPDX-License-Identifier: Apache-2.0
// UTF-8 text decoded into the printer's character table.
//
// Only well-formed sequences are decoded: overlong forms, surrogates, code points beyond
// U+10FFFF and cut-off sequences are no characters, and their bytes pass as they are, so a text
// written in the table's own code page still prints as before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "interp/plain_run.h"
#include "printer/charset.h"

namespace quarndel {

// A sequence being read, byte by byte; it may span blocks of the input.
struct Utf8Decoder {
  std::uint8_t pending[4]{};  // its bytes so far
  int count = 0;              // 0: no sequence is open
  int length = 0;             // bytes of the whole sequence
  char32_t code = 0;
  std::uint8_t low = 0x80;  // the range of the next byte
  std::uint8_t high = 0xBF;
};

// Opens a sequence at the lead byte `c` (0x80 or above). False when `c` begins none.
inline bool utf8_begin(Utf8Decoder& d, std::uint8_t c) {
  d.low = 0x80;
  d.high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    d.length = 2;
    d.code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    d.length = 3;
    d.code = c & 0x0Fu;
    if (c == 0xE0) d.low = 0xA0;   // no overlong forms
    if (c == 0xED) d.high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    d.length = 4;
    d.code = c & 0x07u;
    if (c == 0xF0) d.low = 0x90;   // no overlong forms
    if (c == 0xF4) d.high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return false;
  }
  d.pending[0] = c;
  d.count = 1;
  return true;
}

// Takes the next byte of an open sequence. False when it does not continue the sequence; the
// sequence is then still open, for its bytes to be passed on as they are.
inline bool utf8_continue(Utf8Decoder& d, std::uint8_t c) {
  if (c < d.low || c > d.high) return false;
  d.pending[d.count++] = c;
  d.code = (d.code << 6) | (c & 0x3Fu);
  d.low = 0x80;
  d.high = 0xBF;
  return true;
}

inline bool utf8_complete(const Utf8Decoder& d) {
  return d.count == d.length;
}

// A three-byte sequence at `at` with a lead byte from E1 to EF but ED, read whole; its character
// goes to `code`. These take no range of their own for the second byte.
inline bool three_byte_character(const std::uint8_t* at, const std::uint8_t* end, char32_t& code) {
  if (end - at < 3) return false;
  const std::uint8_t c = at[0];
  if (c - 0xE1u >= 0x0Fu || c == 0xED || ((at[1] | at[2] << 8) & 0xC0C0) != 0x8080) return false;
  code = static_cast<char32_t>((c & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu));
  return true;
}

// Converts a run of UTF-8 text into the bytes that print it in `page`, up to a control byte, a
// sequence that `end` cuts off (for the caller to hold over to the next block), or a full `out`
// (`capacity` of at least 4). Malformed sequences and bytes that begin none are copied as they
// are; every character decoded goes into `log`. `written` is what went to `out`; returns the
// bytes taken.
inline std::size_t convert_utf8(CodePage page, CharacterLog& log, const std::uint8_t* bytes,
                                const std::uint8_t* end, std::uint8_t* out, std::size_t capacity,
                                std::size_t& written_out) {
  const std::uint8_t* at = bytes;
  const auto& table = table_bytes[static_cast<std::size_t>(page)];
  // A count of its own, not the caller's: the bytes stored through `out` could alias it.
  std::size_t written = 0;
  while (at < end && written + 4 <= capacity) {
    const std::uint8_t c = *at;
    // Two-byte characters (the letters of most alphabets) and the single ASCII bytes between
    // them (a space, a mark), in a loop of their own: a word of Cyrillic or Greek text goes whole.
    const std::uint8_t* const word = at;
    std::uint8_t* to = out + written;
    std::uint8_t* const to_end = out + capacity - 3;  // room for a form of four bytes before it
    const std::uint8_t* const last = end - 1;         // at[1] can be read before it
    while (at < last && to < to_end) {
      // Each step takes one byte or two and writes one, but for a form of another length, which
      // ends the stretch.
      const std::uint8_t* const stop = at + std::min(last - at, to_end - to);
      bool more = true;
      while (at < stop) {
        // Two letters at once, where both print as one byte, in a loop of its own that tests
        // nothing but their bytes and the stretch's end; the steps below take what it leaves.
        while (stop - at > 3) {
          const std::uint32_t four =
              static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
              static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
          if ((four & 0xC0E0C0E0u) != 0x80C080C0u) break;
          const std::size_t first = ((four & 0xFFu) << 6 ^ (four >> 8 & 0xFFu)) & 0x7FFu;
          const std::size_t second = ((four >> 16 & 0xFFu) << 6 ^ four >> 24) & 0x7FFu;
          const std::uint16_t one = log.two_byte[first];
          const std::uint16_t two = log.two_byte[second];
          if ((one | two) >= CharacterLog::ONE_OF_MANY) break;
          to[0] = static_cast<std::uint8_t>(one);
          to[1] = static_cast<std::uint8_t>(two);
          to += 2;
          ++log.two_byte_counts[first];
          ++log.two_byte_counts[second];
          at += 4;
        }
        if (at == stop) break;
        const unsigned lead = at[0];
        const unsigned next = at[1];
        // A lead byte from 0xC0 to 0xDF and a continuation byte, in one test; the place of the
        // character is its code point with bit 7 flipped (two_byte_place), which the two bytes
        // give with a shift and an exclusive or. The two overlong leads 0xC0 and 0xC1 come to the
        // places of U+0000 to U+007F, which hold NO_CHARACTER.
        if (((lead | next << 8) & 0xC0E0u) == 0x80C0u) {
          const std::size_t place = ((lead << 6) ^ next) & 0x7FFu;
          std::uint16_t single = log.two_byte[place];
          if (single >= CharacterLog::ONE_OF_MANY) {
            if (single == CharacterLog::NO_CHARACTER) break;
            const auto code = static_cast<char32_t>(place ^ 0x80u);
            if (single == CharacterLog::NOT_LOOKED_UP) single = look_up_two_byte(page, code, log);
            if (single == CharacterLog::ONE_OF_MANY) {
              at += 2;
              to += encode_logged(page, table, code, to, log);
              more = false;
              break;
            }
          }
          at += 2;
          *to++ = static_cast<std::uint8_t>(single);
          ++log.two_byte_counts[place];
          continue;
        }
        if (lead >= 0x80 || next < 0x80 || lead < 0x20 || lead == 0x7F) break;  // ASCII runs on, or a control
        *to++ = static_cast<std::uint8_t>(lead);
        ++at;
      }
      if (more && at < stop) break;  // a byte that is no part of a word
    }
    written = static_cast<std::size_t>(to - out);
    if (at != word) continue;
    if (c < 0x80) {
      // A run of ASCII at once, as far as the byte-by-byte copy would take it.
      const auto left = static_cast<std::size_t>(end - at);
      const std::size_t run = copy_plain_run<true>(out + written, at, std::min(left, capacity - 3 - written),
                                                   left, capacity - written);
      if (run == 0) break;  // a control byte
      written += run;
      at += run;
      continue;
    }
    // The two- and three-byte sequences whole, as utf8_begin and utf8_continue read them: the
    // continuation bytes 0x80 to 0xBF. The lead bytes E0 and ED, whose second byte has a range of
    // its own (no overlong form, no surrogate), take the decoder below. A run of characters the
    // table holds (a box line) goes on in a loop of its own.
    if (char32_t code; three_byte_character(at, end, code)) {
      if (!encode_held(table, code, out[written], log)) {
        written += static_cast<std::size_t>(encode_lacking(page, code, out + written, log));
        at += 3;
        continue;
      }
      do {
        // The same three bytes again are the same character, held already: a box line goes on
        // as one byte repeated.
        const std::uint8_t byte = out[written++];
        at += 3;
        const std::size_t room = capacity - written - 3;  // as the loop takes one byte each
        const std::size_t repeats =
            repeating_run(at, std::min(static_cast<std::size_t>(end - at), 3 * room), 3) / 3;
        std::memset(out + written, byte, repeats);
        log.held[byte - 0x80] += repeats;
        written += repeats;
        at += 3 * repeats;
      } while (written + 4 <= capacity && three_byte_character(at, end, code) &&
               encode_held(table, code, out[written], log));
      continue;
    }
    Utf8Decoder d;
    if (!utf8_begin(d, c)) {
      out[written++] = c;  // begins no sequence: the byte as it is
      ++at;
      continue;
    }
    const std::uint8_t* next = at + 1;
    while (!utf8_complete(d) && next < end && utf8_continue(d, *next)) ++next;
    if (utf8_complete(d)) {
      written += static_cast<std::size_t>(encode_logged(page, d.code, out + written, log));
    } else if (next == end) {
      break;
    } else {
      while (at < next) out[written++] = *at++;  // malformed: its bytes as they are
    }
    at = next;
  }
  written_out = written;
  return static_cast<std::size_t>(at - bytes);
}

// Whether a file's first block reads as UTF-8: no byte sequence in its text is malformed (one
// that the block's end cuts off counts as well-formed). ESC/P commands are skipped by their
// lengths, as their parameters are no text; the skipping is only as exact as the guess needs.
bool looks_like_utf8(const std::uint8_t* bytes, std::size_t count);

// Counts the characters of a file's first block that each table holds, as --charset=auto
// chooses a table; ESC/P commands are skipped as looks_like_utf8 skips them.
void tally_utf8(TableTally& tally, const std::uint8_t* bytes, std::size_t count);

// A whole text decoded into `page` as the interpreter decodes it (a file name for the header).
std::string to_code_page(std::string_view text, CodePage page);

}  // namespace quarndel
