// SPDX-License-Identifier: Apache-2.0
// How a file's text reaches the interpreter: as it is, or with every input line begun with its
// number (--line-numbers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/interp.h"

namespace quarndel {

struct LineNumbers {
  bool numbered = false;
  long line_number = 0;
  bool at_line_start = true;
};

// Hands text to the interpreter, in pieces as they come: exactly as interpret_chars when the
// lines are not numbered.
void interpret_text(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
