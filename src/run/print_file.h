// SPDX-License-Identifier: Apache-2.0
// The file print driver: one input file, or a stream or text already open, printed from start to
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarndel {

struct RunState;

// The name that messages and the header give standard input, the file "-".
inline constexpr char STANDARD_INPUT_NAME[] = "(standard input)";

// "1 sheet", "3 sheets".
std::string sheets_text(int sheets);

// Prints one input file from start to end; "-" is standard input, which a run reads once.
void print_file(RunState& s, const char* name);

// Prints the input stream `fd`, already open, as the file `name`: what print_file does once it
// has opened the file. A failed read is reported as an error of the run.
void print_stream(RunState& s, const char* name, int fd);

// Prints text held in memory as the file `name`, exactly as print_file prints a file of that
// content (for tests and fuzzing; the output must be open).
void print_buffer(RunState& s, const char* name, const std::uint8_t* bytes, std::size_t count);

// How reading an input ended: 0 or the errno of a failed read, and the bytes read before it.
struct ReadEnd {
  int error = 0;
  std::int64_t bytes = 0;
};

// Feeds a whole input stream to the interpreter as DOS text (CR dropped, Ctrl-Z ends it).
ReadEnd read_dos_text(RunState& s, int fd);

}  // namespace quarndel
