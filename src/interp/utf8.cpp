// SPDX-License-Identifier: Apache-2.0
#include "interp/utf8.h"

#include "interp/escape.h"
#include "printer/control_codes.h"

namespace quarndel {

// Converts a whole text to a code page, and judges a block of input by its bytes. The conversion
// calls convert_utf8 until the text is used up, 256 bytes of output at most each time. The other
// two step over ESC commands by command_span and check sequences with Utf8Decoder: one gives up at
// the first malformed sequence, the other passes over it and goes on counting.
std::string to_code_page(std::string_view text, CodePage page) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = at + text.size();
  std::string out;
  std::uint8_t converted[256];
  CharacterLog unused;
  while (at < end) {
    std::size_t written = 0;
    const std::size_t taken = convert_utf8(page, unused, at, end, converted, sizeof converted, written);
    out.append(reinterpret_cast<const char*>(converted), written);
    at += taken;
    // A control byte, or a sequence that the end of the text cuts off, stays as it is.
    if (taken == 0) out += static_cast<char>(*at++);
  }
  return out;
}

bool looks_like_utf8(const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    const std::uint8_t c = bytes[at];
    if (c == ESC) {
      at += command_span(bytes + at, count - at);
      continue;
    }
    ++at;
    if (c < 0x80) continue;
    Utf8Decoder d;
    if (!utf8_begin(d, c)) return false;
    while (!utf8_complete(d) && at < count) {
      if (!utf8_continue(d, bytes[at])) return false;
      ++at;
    }
  }
  return true;
}

void tally_utf8(TableTally& tally, const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    const std::uint8_t c = bytes[at];
    if (c == ESC) {
      at += command_span(bytes + at, count - at);
      continue;
    }
    ++at;
    Utf8Decoder d;
    if (c < 0x80 || !utf8_begin(d, c)) continue;
    while (!utf8_complete(d) && at < count && utf8_continue(d, bytes[at])) ++at;
    // A byte that breaks a sequence is not taken, so the outer loop reads it afresh: in E2 94 41,
    // the 41 ends the sequence uncounted and is then passed over as ASCII.
    if (utf8_complete(d)) tally_character(tally, d.code);
  }
}

}  // namespace quarndel
