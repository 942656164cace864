// SPDX-License-Identifier: Apache-2.0
// What the --help texts of the programs share: the lines of one option, its usage and then its
// help in a column of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarndel {

// Appends an option's lines to `text`: "  " and `usage`, then from `column` on the lines of
// `help`, which a line end divides. A usage that leaves fewer than two spaces before the column
// stands on a line of its own.
inline void add_option_help(std::string& text, std::string_view usage, std::string_view help,
                            std::size_t column) {
  std::string line = "  ";
  line += usage;
  if (line.size() + 2 > column) {
    text += line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  for (char c : help) {
    if (c == '\n') {
      text += line + "\n";
      line.assign(column, ' ');
    } else {
      line += c;
    }
  }
  text += line + "\n";
}

}  // namespace quarndel
