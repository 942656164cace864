// SPDX-License-Identifier: Apache-2.0
// The order of a run: banner, usage or options, the walk over the arguments, the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printer/charset.h"

namespace quarndel {

struct RunState;
class ByteStream;

// Runs the whole program. `arguments` holds the program's path first, `environment` is closed
// by a null entry. Returns the exit status: 0, or 255 (-1) after an error.
int run(RunState& s, int argument_count, const char* const* arguments, const char* const* environment);

void show_usage(RunState& s);

// The output channel as the run sees it: opened at the first file name, checked after every file
// and closed after the walk, each failure reported once as an error of the run. open_output
// returns false when the output cannot be opened; the run then ends at once.
// `inputs` are the run's file arguments, which the output must not be; `first_name` is the name
// of the first file, the title of a printer job unless --title gives one.
bool open_output(RunState& s, const std::vector<std::string>& inputs, const char* first_name);
// Opens the output on a stream the caller owns (tests, fuzzing, in-process jobs); closing it
// sends the reset and leaves the stream open.
void open_output_on(RunState& s, ByteStream& stream);
void check_output(RunState& s);
// Makes `page` the printer's table, unless it is the one selected last.
void select_code_page(RunState& s, CodePage page);
void close_output(RunState& s);

// The name that messages and the header give standard input, the file "-".
inline constexpr char STANDARD_INPUT_NAME[] = "(standard input)";

// "1 sheet", "3 sheets".
std::string sheets_text(int sheets);

// The name a file argument is shown by.
const char* display_name(const char* argument);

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
