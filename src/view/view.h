// SPDX-License-Identifier: Apache-2.0
// The run of quarndel-view: command line, input, rendering, messages and exit status.
#pragma once

namespace quarndel::view {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_RUN = 1;  // input unreadable, output unwritable, nothing to render
inline constexpr int EXIT_USAGE = 2;        // the command line is wrong

// `arguments` holds the program's path first. Messages go to standard error, help and version
// to standard output.
int run_view(int argument_count, const char* const* arguments);

}  // namespace quarndel::view
