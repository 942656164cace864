// SPDX-License-Identifier: Apache-2.0
#include "run/run.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "printer/control_codes.h"
#include "printer/output_file.h"
#include "run/command_line.h"
#include "run/console.h"
#include "run/contents.h"
#include "run/lexer.h"
#include "run/options.h"
#include "run/output.h"
#include "run/print_file.h"
#include "run/run_state.h"
#include "run/text_options.h"

namespace quarndel {

namespace {

constexpr char BANNER[] = "QUARNDEL       160 column print program   Version number: 00.060c";

constexpr char USAGE[] =
    "Usage:\n"
    "\n"
    "quarndel [-vtmwalgfp] <filename> [[-vtmwalgp] <filename> [...]]\n"
    "\n"
    "Prints files to an Epson compatible printer in 160 column\n"
    "mode. Limited ESC/P commands supported. Options are as follows:\n"
    "\n"
    "-v: Suppress vertical bar down page centre\n"
    "-t: Set tab size            ( default  8 )\n"
    "-m: Set margin on left side ( default  6 )\n"
    "-w: Set column width        ( default 78 )\n"
    "-a: Select A4 paper\n"
    "-l: Select letter length paper ( default )\n"
    "-g: Set gap between columns ( default  1 )\n"
    "-f: Set default font number ( default  0 )\n"
    "-p: Redirect output eg -pCON: for console output. See documentation.\n"
    "\n"
    "If no tab width is specified, a default is used: 4 characters\n"
    "for .C files, 12 characters for .S files, and 8 characters for\n"
    "everything else. A -t option with no argument forces this to 8.\n";

// The "=" is part of the prefix, so a variable whose name only begins the same way does not match.
constexpr char ENVIRONMENT_PREFIX[] = "QDELOPTS=";

constexpr char VERSION_TEXT[] =
    "quarndel " QUARNDEL_VERSION
    "\n"
    "Prints text files two-up on ESC/P dot-matrix printers, 160 columns to the line.\n";

int exit_status(const RunState& s) {
  return s.settings.error_flag ? 255 : 0;
}

// Only the all-capital and all-small spellings count as the printer; any other mix of case is
// treated as another output name.
bool is_printer(const std::string& output) {
  return output == "PRN:" || output == "prn:";
}

// The options of the printer job do nothing for any other output: they are refused rather than
// ignored.
std::string refused_for_output(const RunOptions& options, const std::string& output) {
  // An empty result means nothing is refused. With both options given, only the first one tested
  // is named.
  if (is_printer(output)) return "";
  if (!options.spooler.destination.empty()) return "--printer applies only to PRN: output";
  if (options.spooler.copies > 0) return "--copies applies only to PRN: output";
  return "";
}

}  // namespace

void show_usage(RunState& s) {
  write_line(s, USAGE);
}

// Works in a fixed order: settle where messages go, report what is wrong with the command line,
// apply the environment's options, then take the arguments from left to right. The output is
// opened at the first file and closed once after the last. The status is 255 after an error,
// otherwise 0.
int run(RunState& s, int argument_count, const char* const* arguments, const char* const* environment) {
  const CommandLine line = read_command_line(argument_count, arguments, s.options);
  s.options = line.options;
  // A command line with an error in it goes on to the error report below, even if it also asks for
  // help or the version.
  if (line.error.empty() && (line.help || line.version)) {
    s.console->write(line.help ? help_text() : std::string(VERSION_TEXT));
    s.console->flush();
    return 0;
  }

  const char* environment_options = nullptr;
  if (environment != nullptr) {
    for (const char* const* entry = environment; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, ENVIRONMENT_PREFIX, sizeof ENVIRONMENT_PREFIX - 1) == 0) {
        // Points into the environment string itself, just past the prefix: sizeof counts the
        // closing NUL, so 10 - 1 = 9 characters are skipped and "QDELOPTS=-t4" leaves "-t4".
        environment_options = *entry + sizeof ENVIRONMENT_PREFIX - 1;
        break;
      }
    }
  }
  // The printout and the messages never share a channel: when the printer bytes go where standard
  // output goes (CON:, /dev/stdout, the file or pipe it is redirected to), the messages go to
  // standard error, so that the stream holds printer bytes only; when both go there, the run is
  // refused before anything is written, as there is nowhere left to say why.
  const std::string output = output_name_ahead(line, arguments, environment_options);
  // A count opens no output and a printer job has no channel to share, so neither needs the
  // comparison.
  if (!s.options.count && !is_printer(output)) {
    const bool console = output == "CON:" || output == "con:";
    const int error_fd = s.error_console != nullptr ? s.error_console->fd() : -1;
    const bool on_output = console || same_channel(output, s.console->fd());
    // For the console the output is a descriptor already open, so the two descriptors are
    // compared; otherwise the output's name is compared with the error descriptor, -1 where there
    // is none.
    const bool on_error = console ? same_channel(s.console->fd(), error_fd) : same_channel(output, error_fd);
    if (on_output && on_error) return 255;
    if (on_output && s.error_console != nullptr) s.messages = s.error_console;
  }

  write_line(s, BANNER);
  // The count includes the program's name, so below 2 there are no arguments; that shows the usage
  // and is no error.
  if (argument_count < 2) {
    show_usage(s);
    return 0;
  }
  // The message quotes what was typed, which the terminal must not take as a command.
  const std::string refused = line.error.empty() ? refused_for_output(s.options, output) : line.error;
  if (!refused.empty()) {
    report_error(s, printable_name(refused));
  } else if (s.clock.malformed) {
    report_error(s, "SOURCE_DATE_EPOCH \"" + printable_name(*s.clock.malformed) +
                        "\" is not a number of seconds since 1970 (up to the end of 9999)");
  }
  // The lexer is started before any output is opened, so one that fails to start ends the run with
  // nothing printed. A count never highlights, so it needs none.
  if (!s.settings.error_flag && s.options.highlight && !s.options.count) {
    const std::string lexer = start_lexer(s.lexer, "--highlight", s.options.highlight_language);
    if (!lexer.empty()) report_error(s, printable_name(lexer));
  }
  if (s.settings.error_flag) {
    write_error_text(s, std::string(1, static_cast<char>(BEL)));
    return exit_status(s);
  }

  if (const std::string notice = charset_notice(s.options); !notice.empty()) {
    s.notices.push_back(notice);
    write_line(s, notice);
  }
  // Parsed ahead of the arguments, so option strings on the command line come after these.
  if (environment_options != nullptr) {
    write_line(s, "Options set in environment:");
    parse_options(s, environment_options);
    write_line(s, "");
  }
  if (s.options.paper && !s.settings.error_flag) {
    select_paper(s.settings, *s.options.paper);
    write_line(s, "Paper of " + form_length_text(*s.options.paper) + " selected (" +
                      std::to_string(s.settings.column_lines) + " rows per column)");
  }

  s.text.sheets.ranges = s.options.pages;
  s.text.sheets.counting = s.options.count;

  // All the file arguments are gathered before the loop, because the output is opened at the first
  // one and must not be any of the later ones either.
  std::vector<std::string> inputs;
  for (int i = 1; i < argument_count; ++i) {
    if (line.kinds[static_cast<std::size_t>(i)] == ArgumentKind::file) inputs.emplace_back(arguments[i]);
  }

  bool output_open = false;
  const char* in_hand = nullptr;  // the file being printed
  try {
    // An option string takes effect when its turn comes: in "a.c -t4 b.c", a.c is already printed
    // when -t4 is parsed.
    for (int i = 1; i < argument_count; ++i) {
      // An error in one argument, whether options or a file, keeps the ones after it from being
      // handled.
      if (s.settings.error_flag) break;
      const char* argument = arguments[i];
      switch (line.kinds[static_cast<std::size_t>(i)]) {
        case ArgumentKind::option_string: parse_options(s, argument); break;
        case ArgumentKind::file:
          if (!output_open) {
            // A count opens nothing: the sheets go nowhere.
            if (s.options.count) {
              open_output_on(s, s.channel.own_stream);
            } else if (!open_output(s, inputs, display_name(argument))) {
              return 255;
            }
            output_open = true;
          }
          in_hand = argument;
          // Takes the argument as typed, not its display name: print_file itself compares it with
          // "-" to choose standard input.
          print_file(s, argument);
          in_hand = nullptr;
          check_output(s);
          break;
        // Long options were already read by read_command_line, before the loop.
        case ArgumentKind::long_option:
        case ArgumentKind::end_of_options: break;
      }
    }
  } catch (const std::bad_alloc&) {
    // The exception skips the reset of in_hand, so it still names the file that was being printed;
    // it is null if memory ran out elsewhere in the loop. The run then goes on to the closing
    // steps below.
    report_out_of_memory(s, in_hand != nullptr ? display_name(in_hand) : nullptr);
  }

  end_lexer(s.lexer);
  // The contents go to the same output, so they are printed before it is closed, and not at all
  // after an error.
  if (output_open && s.options.toc && !s.settings.error_flag) {
    print_contents(s);
    check_output(s);
  }
  // Closed after an error too, as long as it was opened; a run without file arguments has nothing
  // to close.
  if (output_open) close_output(s);
  // The flag is tested again because closing can itself report an error, and no total should
  // follow one.
  if (output_open && !s.settings.error_flag) {
    if (s.options.count) {
      // print_opened adds each file's count to sheets_printed, so files of 2 and 1 sheets add 3.
      write_result_line(s, "Total: " + sheets_text(s.sheets_printed));
    } else if (!s.options.pages.empty() && s.sheets_printed == 0) {
      // A page selection that matches no sheet is told but is no error: the status stays 0.
      write_line(s, "Nothing printed: no sheet is in --pages=" + printable_name(s.options.pages_text));
    }
  }
  if (s.settings.error_flag) write_error_text(s, std::string(1, static_cast<char>(BEL)));
  return exit_status(s);
}

// Returns either a constant or the argument's own pointer, so there is nothing to free and the
// result lives as long as the argument does.
const char* display_name(const char* argument) {
  return std::strcmp(argument, "-") == 0 ? STANDARD_INPUT_NAME : argument;
}

}  // namespace quarndel
