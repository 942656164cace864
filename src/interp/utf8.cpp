// SPDX-License-Identifier: Apache-2.0
#include "interp/utf8.h"

#include "interp/escape.h"
#include "printer/control_codes.h"

namespace quarndel {

std::string to_code_page(std::string_view text, CodePage page) {
  std::string out;
  Utf8Decoder d;
  auto pass_pending = [&] {
    out.append(reinterpret_cast<const char*>(d.pending), static_cast<std::size_t>(d.count));
    d.count = 0;
  };
  for (char byte : text) {
    const auto c = static_cast<std::uint8_t>(byte);
    if (d.count > 0) {
      if (utf8_continue(d, c)) {
        if (utf8_complete(d)) {
          std::uint8_t bytes[4];
          const int n = encode_character(page, d.code, bytes);
          out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
          d.count = 0;
        }
        continue;
      }
      pass_pending();
    }
    if (c < 0x80 || !utf8_begin(d, c)) out += byte;
  }
  pass_pending();
  return out;
}

bool looks_like_utf8(const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    const std::uint8_t c = bytes[at];
    if (c == ESC && at + 1 < count) {
      const std::uint8_t command = bytes[at + 1];
      const int length = esc_length_table[command & 0x7F];
      if (command == 'B' || command == 'D' || command == 'b') {
        // A tab-stop list runs to its 0x00.
        at += 2;
        while (at < count && bytes[at] != 0x00) ++at;
        continue;
      }
      at += length > 0 ? static_cast<std::size_t>(length) : 2;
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

}  // namespace quarndel
