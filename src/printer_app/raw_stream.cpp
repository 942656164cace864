// SPDX-License-Identifier: Apache-2.0
#include "printer_app/raw_stream.h"

#include <cstring>

namespace quarndel::printer_app {

namespace {

constexpr std::uint8_t ESC = 0x1B;

}  // namespace

bool between_commands(const RawStreamReader& reader) {
  return reader.command.esc_count == -1;
}

std::size_t read_raw_stream(RawStreamReader& reader, const std::uint8_t* bytes, std::size_t count,
                            bool to_boundary) {
  EscapeCollector& e = reader.command;
  std::size_t at = 0;
  while (at < count) {
    if (e.esc_count == -1) {
      // A character or a control code is a command of its own.
      if (to_boundary) break;
      const auto* esc = static_cast<const std::uint8_t*>(std::memchr(bytes + at, ESC, count - at));
      if (esc == nullptr) return count;
      at = static_cast<std::size_t>(esc - bytes);
    }
    if (read_command_byte(e, bytes[at++]) == CommandByte::end) reset_collector(e);
  }
  return at;
}

}  // namespace quarndel::printer_app
