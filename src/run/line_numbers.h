// SPDX-License-Identifier: Apache-2.0
// How a file's text reaches the interpreter: as it is, or with every input line begun with its
// number (--line-numbers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interp/interp.h"

namespace quarndel {

// The number of the input line last begun, as it prints: its digits right-aligned in the five
// columns before the space at its end, or in more when it has more digits. It is counted up in
// place, a digit at a time.
struct LineNumberText {
  static constexpr int DIGITS = 20;  // every number a long counts
  static constexpr int MIN_DIGITS = 5;
  static constexpr int BYTES = 40;  // the digits, the space, and room to copy them whole from any start
  std::array<std::uint8_t, BYTES> text = [] {
    std::array<std::uint8_t, BYTES> spaces{};
    spaces.fill(' ');
    return spaces;
  }();
  int first_digit = DIGITS;  // none yet: the line before the first is line 0
};

struct LineNumbers {
  bool numbered = false;
  bool at_line_start = true;
  LineNumberText number;
};

// Hands text to the interpreter, in pieces as they come: exactly as interpret_chars when the
// lines are not numbered (as count_chars in a run that counts its sheets).
void interpret_text(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
