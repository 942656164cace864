// SPDX-License-Identifier: Apache-2.0
// The command line read as a whole before the run starts: the long options, which hold for the
// whole run wherever they stand, and what each argument is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

namespace quarndel {

enum class ArgumentKind {
  option_string,  // "-va", "/m10": for parse_options
  file,           // a file name; "-" is standard input
  long_option,    // "--quiet", "--printer=NAME", or the value after "--printer"
  end_of_options  // "--": every later argument is a file name
};

struct CommandLine {
  std::vector<ArgumentKind> kinds;  // one per argument, the program's path included
  RunOptions options;
  bool help = false;
  bool version = false;
  std::string error;  // why the first long option that is refused was refused
};

// `defaults` are the options before the command line has its say (the locale's encoding).
CommandLine read_command_line(int argument_count, const char* const* arguments,
                              const RunOptions& defaults = {});

// The output name the run will open, found before the run starts: QDELOPTS and the option strings
// before the first file name, parsed on a scratch state of their own, so the run's settings and
// messages are not touched, and whatever errors they hold. "PRN:" when none of them names one.
std::string output_name_ahead(const CommandLine& line, const char* const* arguments,
                              const char* environment_options);

// Whether an argument that is no long option is an option string rather than a file name. On
// POSIX systems '/' also begins an absolute path: the argument is a file name when it names an
// existing file that is not a folder, or when the part before its second '/' names an existing
// folder (/tmp/..., /home/...). "-" alone is standard input.
bool is_option_string(const char* argument);

// A --pages value: A-B, A, A- or -B, or a comma list of them (3-4,9). False for anything else.
bool parse_sheet_ranges(std::string_view text, std::vector<SheetRange>& ranges);

// The help text of --help: the usage line, every option with its range and default, the
// environment and the exit statuses. The usage text of a run without arguments stays as it is.
std::string help_text();

}  // namespace quarndel
