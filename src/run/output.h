// SPDX-License-Identifier: Apache-2.0
// The output channel as the run sees it.
#pragma once

#include <string>
#include <vector>

#include "printer/charset.h"

namespace quarndel {

struct RunState;
class ByteStream;

// The output is opened at the first file name, checked after every file and closed after the
// walk, each failure reported once as an error of the run. open_output returns false when the
// output cannot be opened; the run then ends at once.
// `inputs` are the run's file arguments, which the output must not be; `first_name` is the name
// of the first file, the title of a printer job unless --title gives one.
bool open_output(RunState& s, const std::vector<std::string>& inputs, const char* first_name);
// Opens the output on a stream the caller owns (tests, fuzzing, in-process jobs); closing it
// sends the reset and leaves the stream open.
void open_output_on(RunState& s, ByteStream& stream);
void check_output(RunState& s);
// Memory that ran out while `in_hand` (a file's name as the messages show it, or nullptr) was
// printed is an error of the run like any other: the printout in hand is cut short, so that no
// job is submitted and no file replaced, and the output still gets its reset when it is closed.
// The reserve set aside at the start gives the message and the reset the memory they take.
void report_out_of_memory(RunState& s, const char* in_hand);
// Makes `page` the printer's table, unless it is the one selected last.
void select_code_page(RunState& s, CodePage page);
void close_output(RunState& s);

}  // namespace quarndel
