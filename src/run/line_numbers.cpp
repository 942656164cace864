// SPDX-License-Identifier: Apache-2.0
#include "run/line_numbers.h"

#include <cstdio>
#include <cstring>

#include "printer/control_codes.h"

namespace quarndel {

namespace {

// The text of a numbered line begins with its number, right-aligned in five columns or more,
// and a space: it counts as text of the column, and a wrapped line's continuation gets none.
// A line feed that is a parameter of an ESC/P command ends no input line.
void interpret_numbered(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    if (lines.at_line_start) {
      char number[24];
      const int length = std::snprintf(number, sizeof number, "%5ld ", ++lines.line_number);
      interpret_chars(t, reinterpret_cast<const std::uint8_t*>(number), static_cast<std::size_t>(length));
      lines.at_line_start = false;
    }
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(bytes, LF, static_cast<std::size_t>(end - bytes)));
    if (lf == nullptr) {
      interpret_chars(t, bytes, static_cast<std::size_t>(end - bytes));
      return;
    }
    interpret_chars(t, bytes, static_cast<std::size_t>(lf - bytes));
    const bool ends_line = t.escape.esc_count == -1 || t.escape.esc_count == 1;
    interpret_char(t, LF);
    lines.at_line_start = ends_line;
    bytes = lf + 1;
  }
}

}  // namespace

void interpret_text(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count) {
  if (lines.numbered) {
    interpret_numbered(t, lines, bytes, count);
  } else {
    interpret_chars(t, bytes, count);
  }
}

}  // namespace quarndel
