// SPDX-License-Identifier: Apache-2.0
// The order of a run: banner, usage or options, the walk over the arguments, the exit status.
#pragma once

namespace quarndel {

struct RunState;

// Runs the whole program. `arguments` holds the program's path first, `environment` is closed
// by a null entry. Returns the exit status: 0, or 255 (-1) after an error.
int run(RunState& s, int argument_count, const char* const* arguments, const char* const* environment);

void show_usage(RunState& s);

// The name a file argument is shown by.
const char* display_name(const char* argument);

}  // namespace quarndel
