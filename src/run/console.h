// SPDX-License-Identifier: Apache-2.0
// The run's messages: progress on the console, errors with their reasons kept.
#pragma once

#include <string_view>

namespace quarndel {

struct RunState;

// Messages are handed on at once, after any printer bytes the console holds, so that they keep
// their place among them. --quiet keeps all but the errors back.
void write_line(RunState& s, std::string_view text);
void write_text(RunState& s, std::string_view text);
void write_error_line(RunState& s, std::string_view text);
// A line of what the run was asked for rather than of its progress (the counts of --count):
// written with --quiet too.
void write_result_line(RunState& s, std::string_view text);
void write_error_text(RunState& s, std::string_view text);

// Reports an error of the run: "ERROR: " and the reason as a line (after a BEL when the output
// cannot be opened), the reason kept in `errors`, and the error flag set, so that no further
// argument is started.
void report_error(RunState& s, std::string_view reason, bool bell_first = false);

}  // namespace quarndel
