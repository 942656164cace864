#include "run/run.h"

#include <sys/stat.h>

#include <cstring>

#include "printer/control_codes.h"
#include "run/options.h"
#include "run/run_state.h"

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

constexpr char ENVIRONMENT_PREFIX[] = "QDELOPTS=";

// On POSIX systems '/' also begins an absolute path: an argument that names an existing file
// (not a directory) is a file name, every other one an option string.
bool is_option_string(const char* argument) {
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
#ifndef _WIN32
  struct stat info {};
  if (::stat(argument, &info) == 0 && !S_ISDIR(info.st_mode)) return false;
#endif
  return true;
}

int exit_status(const RunState& s) {
  return s.settings.error_flag ? 255 : 0;
}

}  // namespace

void show_usage(RunState& s) {
  write_line(s, USAGE);
}

int run(RunState& s, int argument_count, const char* const* arguments, const char* const* environment) {
  write_line(s, BANNER);
  if (argument_count < 2) {
    show_usage(s);
    return 0;
  }

  if (environment != nullptr) {
    for (const char* const* entry = environment; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, ENVIRONMENT_PREFIX, sizeof ENVIRONMENT_PREFIX - 1) == 0) {
        write_line(s, "Options set in environment:");
        parse_options(s, *entry + sizeof ENVIRONMENT_PREFIX - 1);
        write_line(s, "");
        break;
      }
    }
  }

  bool output_open = false;
  for (int i = 1; i < argument_count; ++i) {
    if (s.settings.error_flag) break;
    const char* argument = arguments[i];
    if (is_option_string(argument)) {
      parse_options(s, argument);
      continue;
    }
    if (!output_open) {
      if (!open_output(s)) return 255;
      output_open = true;
    }
    print_file(s, argument);
    check_output(s);
  }

  if (output_open) close_output(s);
  if (s.settings.error_flag) {
    s.console->put(BEL);
    s.console->flush();
  }
  return exit_status(s);
}

}  // namespace quarndel
