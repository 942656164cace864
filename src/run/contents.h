// SPDX-License-Identifier: Apache-2.0
// The contents of a run (--toc): after the last file, a sheet in the same layout that lists
// every file with the sheets it took, its date and the characters that did not print as
// themselves, then the total.
#pragma once

#include <ctime>
#include <string>

namespace quarndel {

struct RunState;

// What the contents tell of one file, as the run printed it.
struct ContentsEntry {
  std::string name;     // as the messages show it
  int sheets = 0;       // the sheets sent (those of --pages)
  std::tm date{};       // the date its header shows
  long long lost = -1;  // the characters that did not print as themselves; -1: read raw, not counted
};

// Notes the file that was just printed, for the contents: its characters as the run counted them
// for the line after it.
void add_to_contents(RunState& s, const char* name, const std::tm& date);

// Prints the contents of the files noted, on sheets of their own after the last file's: always
// sent, whatever --pages selects, and only counted with --count ("Contents: 1 sheet").
void print_contents(RunState& s);

}  // namespace quarndel
