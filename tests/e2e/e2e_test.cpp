// SPDX-License-Identifier: Apache-2.0
// End-to-end runs of the quarndel binary on the fixtures in tests/fixtures/.
//
// Every case runs the program in a fresh temporary directory that holds only the case's input
// files, with an environment of SOURCE_DATE_EPOCH=1700000000 ("Tue Nov 14 22:13:20 2023" in
// UTC) and the case's own variables, nothing else. It then compares, byte for byte, the console
// output (standard output) and the exit status with the table below, and the file the run wrote
// (out.prn) with tests/fixtures/NAME.expected.prn. Those files are written by
// tests/e2e/make_fixtures.py, which builds each stream by hand from the layout rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"

namespace {

namespace fs = std::filesystem;

using quarndel::testing::BANNER;
using quarndel::testing::USAGE;

const std::string OUT_PRN = "Alternative printer output \"out.prn\" selected\n";
const std::string TABS_8 = "Default 8 character tabs\n";
const std::string TABS_4 = "Default 4 character tabs\n";
const std::string TABS_12 = "Default 12 character tabs\n";
const std::string BEL = "\a";

std::string printing(const std::string& name) {
  return "\nPrinting \"" + name + "\"\n";
}

// How the console output is checked.
enum class ConsoleCheck {
  exact,      // equals `console`
  from_file,  // equals tests/fixtures/`console` (a printout on the console)
  error_line  // begins with the banner and the output message, holds a line that begins with
              // `console`, and ends with a BEL
};

struct InputFile {
  const char* fixture;  // tests/fixtures/FIXTURE.txt
  const char* name;     // its name in the run's directory
};

struct E2eCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<InputFile> inputs;
  std::vector<std::string> environment;  // besides SOURCE_DATE_EPOCH
  std::string console;
  ConsoleCheck check;
  const char* expected;  // NAME of NAME.expected.prn for out.prn; nullptr: no file is written
  int status;
  std::string errors = "";  // standard error: the messages, when the output is standard output
};

const E2eCase e2e_cases[] = {
    // Plain text.
    {"one_line",
     {"-pout.prn", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     BANNER + OUT_PRN + printing("one_line.txt") + TABS_8,
     ConsoleCheck::exact,
     "one_line",
     0},
    {"full_sheet",
     {"-pout.prn", "full_sheet.txt"},
     {{"full_sheet", "full_sheet.txt"}},
     {},
     BANNER + OUT_PRN + printing("full_sheet.txt") + TABS_8,
     ConsoleCheck::exact,
     "full_sheet",
     0},
    {"two_sheets",
     {"-pout.prn", "two_sheets.txt"},
     {{"two_sheets", "two_sheets.txt"}},
     {},
     BANNER + OUT_PRN + printing("two_sheets.txt") + TABS_8,
     ConsoleCheck::exact,
     "two_sheets",
     0},
    {"a4",
     {"-pout.prn", "-a", "a4.txt"},
     {{"a4", "a4.txt"}},
     {},
     BANNER + OUT_PRN + "A4 paper selected\n" + printing("a4.txt") + TABS_8,
     ConsoleCheck::exact,
     "a4",
     0},
    {"legal",
     {"-pout.prn", "--paper=legal", "legal.txt"},
     {{"legal", "legal.txt"}},
     {},
     BANNER + "Paper of 14 inches selected (130 rows per column)\n" + OUT_PRN + printing("legal.txt") +
         TABS_8,
     ConsoleCheck::exact,
     "legal",
     0},

    {"layout",
     {"-pout.prn", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout",
     0},
    {"layout_m",
     {"-pout.prn", "-m", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + "Default margin restored\n" + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_m",
     0},
    {"layout_m10",
     {"-pout.prn", "-m10", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_m10",
     0},
    {"layout_g0",
     {"-pout.prn", "-g0", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_g0",
     0},
    {"layout_g2",
     {"-pout.prn", "-g2", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_g2",
     0},
    {"layout_g16",
     {"-pout.prn", "-g16", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + "Column width 78 narrowed to 71 to fit 160 columns\n" + printing("layout.txt") +
         TABS_8,
     ConsoleCheck::exact,
     "layout_g16",
     0},
    {"layout_v",
     {"-pout.prn", "-v", "layout.txt"},
     {{"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + "Vertical centre line off\n" + printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_v",
     0},

    {"wrap",
     {"-pout.prn", "wrap.txt"},
     {{"wrap", "wrap.txt"}},
     {},
     BANNER + OUT_PRN + printing("wrap.txt") + TABS_8,
     ConsoleCheck::exact,
     "wrap",
     0},

    {"tabs_c",
     {"-pout.prn", "tabs.c"},
     {{"tabs", "tabs.c"}},
     {},
     BANNER + OUT_PRN + printing("tabs.c") + TABS_4,
     ConsoleCheck::exact,
     "tabs_c",
     0},
    {"tabs_s",
     {"-pout.prn", "tabs.s"},
     {{"tabs", "tabs.s"}},
     {},
     BANNER + OUT_PRN + printing("tabs.s") + TABS_12,
     ConsoleCheck::exact,
     "tabs_s",
     0},
    {"tabs_txt",
     {"-pout.prn", "tabs.txt"},
     {{"tabs", "tabs.txt"}},
     {},
     BANNER + OUT_PRN + printing("tabs.txt") + TABS_8,
     ConsoleCheck::exact,
     "tabs_txt",
     0},
    // A tab size from the t option: the file name chooses none and no message is written.
    {"tabs_t5",
     {"-pout.prn", "-t5", "tabs.c"},
     {{"tabs", "tabs.c"}},
     {},
     BANNER + OUT_PRN + printing("tabs.c"),
     ConsoleCheck::exact,
     "tabs_t5",
     0},

    {"ff",
     {"-pout.prn", "ff.txt"},
     {{"ff", "ff.txt"}},
     {},
     BANNER + OUT_PRN + printing("ff.txt") + TABS_8,
     ConsoleCheck::exact,
     "ff",
     0},

    // Each file starts at p001; the first file's tab size holds for the second, without a message.
    {"two_files",
     {"-pout.prn", "one.c", "tabs.txt"},
     {{"one_line", "one.c"}, {"tabs", "tabs.txt"}},
     {},
     BANNER + OUT_PRN + printing("one.c") + TABS_4 + printing("tabs.txt"),
     ConsoleCheck::exact,
     "two_files",
     0},

    {"crlf",
     {"-pout.prn", "crlf.txt"},
     {{"crlf", "crlf.txt"}},
     {},
     BANNER + OUT_PRN + printing("crlf.txt") + TABS_8,
     ConsoleCheck::exact,
     "crlf",
     0},

    // Option errors: the option string is parsed to its end, no later argument is started, the
    // output is reset and closed if it was opened, and a BEL ends the console output.
    {"option_error_between_files",
     {"-pout.prn", "one_line.txt", "-x5", "layout.txt"},
     {{"one_line", "one_line.txt"}, {"layout", "layout.txt"}},
     {},
     BANNER + OUT_PRN + printing("one_line.txt") + TABS_8 + "ERROR: 'x' is an invalid option\n" +
         "ERROR: '5' is an invalid option\n" + BEL,
     ConsoleCheck::exact,
     "one_line",
     255},
    {"option_errors_before_files",
     {"-pout.prn", "-t1w80g17", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     BANNER + OUT_PRN + "ERROR: Tabs too narrow\n" + "ERROR: Columns too wide to fit\n" +
         "ERROR: Gap too wide\n" + BEL,
     ConsoleCheck::exact,
     nullptr,
     255},
    {"second_output_option",
     {"-pout.prn", "-pother.prn", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     BANNER + OUT_PRN + "ERROR: Only one alternative printer output allowed\n" + BEL,
     ConsoleCheck::exact,
     nullptr,
     255},

    // The first file cannot be opened: the output has had its set-up and page length and gets
    // the reset; the next file is not printed.
    {"missing_file",
     {"-pout.prn", "missing.txt", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     BANNER + OUT_PRN + "ERROR: Cannot open file missing.txt\n" + BEL,
     ConsoleCheck::exact,
     "no_sheet",
     255},
    // A directory cannot be printed.
    {"directory",
     {"-pout.prn", "."},
     {},
     {},
     BANNER + OUT_PRN + "ERROR: Cannot open file . (Is a directory)\n" + BEL,
     ConsoleCheck::exact,
     "no_sheet",
     255},

    {"qdelopts",
     {"layout.txt"},
     {{"layout", "layout.txt"}},
     {"QDELOPTS=-vpout.prn"},
     BANNER + "Options set in environment:\n" + "Vertical centre line off\n" + OUT_PRN + "\n" +
         printing("layout.txt") + TABS_8,
     ConsoleCheck::exact,
     "layout_v",
     0},
    {"qdelopts_invalid",
     {"-pout.prn", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {"QDELOPTS=v"},
     BANNER + "Options set in environment:\n" + "ERROR: Invalid option string\n" + "\n" + BEL,
     ConsoleCheck::exact,
     nullptr,
     255},

    // The printout on standard output holds the printer bytes alone, exactly what a file gets;
    // the messages go to standard error.
    {"console_output",
     {"-pCON:", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     "one_line.expected.prn",
     ConsoleCheck::from_file,
     nullptr,
     0,
     BANNER + "Alternative printer output \"CON:\" selected\n" + printing("one_line.txt") + TABS_8},

    // Line numbers count as text of the column; each file counts from 1.
    {"line_numbers",
     {"-pout.prn", "--line-numbers", "numbers.txt", "numbers2.txt"},
     {{"numbers", "numbers.txt"}, {"numbers2", "numbers2.txt"}},
     {},
     BANNER + OUT_PRN + printing("numbers.txt") + TABS_8 + printing("numbers2.txt"),
     ConsoleCheck::exact,
     "line_numbers",
     0},

    // The contents after the last file, on a sheet of their own.
    {"toc",
     {"-pout.prn", "--encoding=utf-8", "--toc", "one_line.txt", "toc_bold.txt",
      "a_rather_long_name_for_the_contents_sheet.txt"},
     {{"one_line", "one_line.txt"},
      {"toc_bold", "toc_bold.txt"},
      {"toc_ru", "a_rather_long_name_for_the_contents_sheet.txt"}},
     {},
     BANNER + OUT_PRN + printing("one_line.txt") + TABS_8 + printing("toc_bold.txt") +
         printing("a_rather_long_name_for_the_contents_sheet.txt") +
         "3 characters of a_rather_long_name_for_the_contents_sheet.txt are not in PC437 and print as '?' "
         "(\xD0\x96); --charset=PC866 holds them all\n" +
         "\nPrinting the contents\n",
     ConsoleCheck::exact,
     "toc",
     0},

    // UTF-8 text through the printer's table; the same file as raw bytes; the euro sign in PC858
    // and, written out, in PC850. Runs have no locale, so UTF-8 is asked for.
    {"utf8",
     {"-pout.prn", "--encoding=utf-8", "caf\xC3\xA9s.txt"},
     {{"utf8", "caf\xC3\xA9s.txt"}},
     {},
     BANNER + OUT_PRN + printing("caf\xC3\xA9s.txt") + TABS_8 +
         "4 characters of caf\xC3\xA9s.txt print as a nearest form in PC437 (\xE2\x80\x94 as --)\n",
     ConsoleCheck::exact,
     "utf8",
     0},
    {"utf8_raw",
     {"-pout.prn", "--encoding=raw", "caf\xC3\xA9s.txt"},
     {{"utf8", "caf\xC3\xA9s.txt"}},
     {},
     BANNER + OUT_PRN + printing("caf\xC3\xA9s.txt") + TABS_8,
     ConsoleCheck::exact,
     "utf8_raw",
     0},
    {"utf8_unset_is_raw",
     {"-pout.prn", "caf\xC3\xA9s.txt"},
     {{"utf8", "caf\xC3\xA9s.txt"}},
     {},
     BANNER + OUT_PRN + printing("caf\xC3\xA9s.txt") + TABS_8 +
         "caf\xC3\xA9s.txt looks like utf-8; --encoding=utf-8 reads it so\n",
     ConsoleCheck::exact,
     "utf8_raw",
     0},
    {"euro_858",
     {"-pout.prn", "--encoding=utf-8", "--charset=pc858", "euro.txt"},
     {{"euro", "euro.txt"}},
     {},
     BANNER + OUT_PRN + printing("euro.txt") + TABS_8,
     ConsoleCheck::exact,
     "euro_858",
     0},
    {"euro_850",
     {"-pout.prn", "--encoding=utf-8", "--charset=CP850", "euro.txt"},
     {{"euro", "euro.txt"}},
     {},
     BANNER + OUT_PRN + printing("euro.txt") + TABS_8 +
         "1 character of euro.txt prints as a nearest form in PC850 (\xE2\x82\xAC as EUR); --charset=PC858 "
         "holds it\n",
     ConsoleCheck::exact,
     "euro_850",
     0},
    // Each file's table chosen by its text, and the line about the character no table holds; a
    // file in KOI8-R through PC866.
    {"auto",
     {"-pout.prn", "--encoding=utf-8", "--charset=auto", "ru.txt", "pl.txt"},
     {{"auto_ru", "ru.txt"}, {"auto_pl", "pl.txt"}},
     {},
     BANNER + OUT_PRN + printing("ru.txt") + TABS_8 + printing("pl.txt") +
         "1 character of pl.txt is not in PC852 and prints as '?' (\xE2\x9C\x93)\n",
     ConsoleCheck::exact,
     "auto",
     0},
    {"koi8r",
     {"-pout.prn", "--encoding=koi8-r", "--charset=PC866", "ru.txt"},
     {{"koi8r", "ru.txt"}},
     {},
     BANNER + OUT_PRN + printing("ru.txt") + TABS_8,
     ConsoleCheck::exact,
     "koi8r",
     0},

    // No argument: banner, usage text and an empty line; the environment is not read.
    {"usage", {}, {}, {"QDELOPTS=-v"}, BANNER + USAGE + "\n", ConsoleCheck::exact, nullptr, 0},

    // An argument that begins with '/' and names an existing file is printed as that file.
    // /proc/self/cwd/ is the run's own directory.
    {"absolute_name",
     {"-pout.prn", "/proc/self/cwd/one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     BANNER + OUT_PRN + printing("/proc/self/cwd/one_line.txt") + TABS_8,
     ConsoleCheck::exact,
     "abs_path",
     0},

    // An output that takes no bytes.
    {"output_write_error",
     {"-p/dev/full", "one_line.txt"},
     {{"one_line", "one_line.txt"}},
     {},
     "ERROR: Cannot write to /dev/full",
     ConsoleCheck::error_line,
     nullptr,
     255},

    // Embedded ESC/P commands.
    {"esc_wrap",
     {"-pout.prn", "esc_wrap.txt"},
     {{"esc_wrap", "esc_wrap.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_wrap.txt") + TABS_8,
     ConsoleCheck::exact,
     "esc_wrap",
     0},
    {"esc_sheet",
     {"-pout.prn", "esc_sheet.txt"},
     {{"esc_sheet", "esc_sheet.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_sheet.txt") + TABS_8,
     ConsoleCheck::exact,
     "esc_sheet",
     0},
    {"esc_files",
     {"-pout.prn", "esc_first.txt", "esc_second.txt"},
     {{"esc_first", "esc_first.txt"}, {"esc_second", "esc_second.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_first.txt") + TABS_8 + printing("esc_second.txt"),
     ConsoleCheck::exact,
     "esc_files",
     0},
    {"esc_dollar",
     {"-pout.prn", "esc_dollar.txt"},
     {{"esc_dollar", "esc_dollar.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_dollar.txt") + TABS_8,
     ConsoleCheck::exact,
     "esc_dollar",
     0},
    {"esc_w",
     {"-pout.prn", "esc_w.txt"},
     {{"esc_w", "esc_w.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_w.txt") + TABS_8,
     ConsoleCheck::exact,
     "esc_w",
     0},
    {"esc_feed",
     {"-pout.prn", "esc_feed.txt"},
     {{"esc_feed", "esc_feed.txt"}},
     {},
     BANNER + OUT_PRN + printing("esc_feed.txt") + TABS_8,
     ConsoleCheck::exact,
     "esc_feed",
     0},

    // Limits of the layout: what the program does where a slot, the command buffer, a tab or the
    // header has no room, and past page 999.
    // A slot that would pass 160 bytes goes on in the next slot.
    {"limit_slot",
     {"-pout.prn", "limit_slot.txt"},
     {{"limit_slot", "limit_slot.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_slot.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_slot",
     0},
    // Commands with no length are dropped; a control command byte acts as itself.
    {"limit_esc0",
     {"-pout.prn", "limit_esc0.txt"},
     {{"limit_esc0", "limit_esc0.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_esc0.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_esc0",
     0},
    // Tab-stop lists longer than the command buffer are dropped to their closing 0x00.
    {"limit_list",
     {"-pout.prn", "limit_list.txt"},
     {{"limit_list", "limit_list.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_list.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_list",
     0},
    // Tab size 0 and tab stops beyond the slot, from ESC e.
    {"limit_tab",
     {"-pout.prn", "-w10", "limit_tab.txt"},
     {{"limit_tab", "limit_tab.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_tab.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_tab",
     0},
    // Options that would make a full row pass 160 columns narrow the width, each with a line.
    {"limit_wide",
     {"-pout.prn", "-w79", "-g16", "-m1", "limit_wide.txt"},
     {{"limit_wide", "limit_wide.txt"}},
     {},
     BANNER + OUT_PRN + "Column width 79 narrowed to 78 to fit 160 columns\n" +
         "Column width 78 narrowed to 71 to fit 160 columns\n" +
         "Column width 71 narrowed to 70 to fit 160 columns\n" + printing("limit_wide.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_wide",
     0},
    // Column width -49, row width 1.
    {"limit_narrow",
     {"-pout.prn", "-w0", "-g0", "-m99", "limit_narrow.txt"},
     {{"limit_narrow", "limit_narrow.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_narrow.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_narrow",
     0},
    // A file name longer than the row.
    {"limit_long_name",
     {"-pout.prn", "-w10g0", "a_file_name_longer_than_its_row.txt"},
     {{"one_line", "a_file_name_longer_than_its_row.txt"}},
     {},
     BANNER + OUT_PRN + printing("a_file_name_longer_than_its_row.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_long_name",
     0},
    // DEL at byte 0 with columns left in double width.
    {"limit_del",
     {"-pout.prn", "limit_del.txt"},
     {{"limit_del", "limit_del.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_del.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_del",
     0},
    // 1001 sheets: p999 is followed by 1000 and 1001.
    {"limit_pages",
     {"-pout.prn", "-w0g0", "limit_pages.txt"},
     {{"limit_pages", "limit_pages.txt"}},
     {},
     BANNER + OUT_PRN + printing("limit_pages.txt") + TABS_8,
     ConsoleCheck::exact,
     "limit_pages",
     0},
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes shown as text with the non-printing ones in hex, for failure messages.
std::string show(const std::string& bytes, std::size_t from, std::size_t count) {
  std::ostringstream out;
  const std::size_t end = std::min(bytes.size(), from + count);
  for (std::size_t i = from; i < end; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out << static_cast<char>(b);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out << "\\x" << hex[b >> 4] << hex[b & 0x0F];
    }
  }
  return out.str();
}

// Empty when equal; otherwise where the two first differ, with some bytes around that place.
std::string difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
  const std::size_t from = at < 24 ? 0 : at - 24;
  std::ostringstream out;
  out << "expected " << expected.size() << " bytes, got " << actual.size() << "; first difference at byte "
      << at << "\n  expected: ..." << show(expected, from, 72) << "\n  actual:   ..."
      << show(actual, from, 72);
  return out.str();
}

struct RunResult {
  std::string console;
  std::string errors;  // standard error
  int status = -1;
};

RunResult run_quarndel(const fs::path& directory, const fs::path& error_file, const E2eCase& c) {
  std::vector<std::string> argument_text{QUARNDEL_BINARY};
  argument_text.insert(argument_text.end(), c.arguments.begin(), c.arguments.end());
  std::vector<std::string> environment_text{"SOURCE_DATE_EPOCH=1700000000"};
  environment_text.insert(environment_text.end(), c.environment.begin(), c.environment.end());

  std::vector<char*> arguments;
  for (auto& a : argument_text) arguments.push_back(a.data());
  arguments.push_back(nullptr);
  std::vector<char*> environment;
  for (auto& e : environment_text) environment.push_back(e.data());
  environment.push_back(nullptr);

  RunResult result;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const int error_fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(directory.c_str()) != 0 || error_fd < 0) ::_exit(127);
    ::dup2(pipe_ends[1], 1);
    ::dup2(error_fd, 2);
    ::execve(arguments[0], arguments.data(), environment.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n > 0) {
      result.console.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_ends[0]);
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.errors = read_file(error_file);
  return result;
}

// Test names and failure messages show the case by its name.
void PrintTo(const E2eCase& c, std::ostream* os) {
  *os << c.name;
}

class E2eTest : public ::testing::TestWithParam<E2eCase> {};

TEST_P(E2eTest, Run) {
  const E2eCase& c = GetParam();
  const fs::path fixtures = QUARNDEL_FIXTURES;
  for (const auto& a : c.arguments) {
    if (a.rfind("/proc/self/cwd/", 0) == 0 && !fs::exists("/proc/self/cwd")) GTEST_SKIP() << "no /proc";
  }

  std::string base_template = (fs::temp_directory_path() / "quarndel-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(base_template.data()), nullptr);
  const fs::path base = base_template;
  const fs::path directory = base / "run";
  fs::create_directory(directory);
  std::set<std::string> expected_files;
  for (const auto& input : c.inputs) {
    fs::copy_file(fixtures / (std::string(input.fixture) + ".txt"), directory / input.name);
    expected_files.insert(input.name);
  }

  const RunResult result = run_quarndel(directory, base / "stderr", c);

  EXPECT_EQ(c.status, result.status);
  EXPECT_EQ(c.errors, result.errors) << "standard error";

  switch (c.check) {
    case ConsoleCheck::exact: {
      const std::string diff = difference(c.console, result.console);
      EXPECT_TRUE(diff.empty()) << "console: " << diff;
      break;
    }
    case ConsoleCheck::from_file: {
      const std::string diff = difference(read_file(fixtures / c.console), result.console);
      EXPECT_TRUE(diff.empty()) << "console: " << diff;
      break;
    }
    case ConsoleCheck::error_line: {
      const std::string start = BANNER + "Alternative printer output \"/dev/full\" selected\n";
      EXPECT_EQ(0u, result.console.rfind(start, 0)) << "console: " << show(result.console, 0, 400);
      EXPECT_NE(std::string::npos, result.console.find("\n" + c.console))
          << "console: " << show(result.console, 0, 400);
      EXPECT_TRUE(!result.console.empty() && result.console.back() == '\a')
          << "console: " << show(result.console, 0, 400);
      break;
    }
  }

  if (c.expected != nullptr) {
    expected_files.insert("out.prn");
    const fs::path out = directory / "out.prn";
    if (fs::exists(out)) {
      const std::string diff =
          difference(read_file(fixtures / (std::string(c.expected) + ".expected.prn")), read_file(out));
      EXPECT_TRUE(diff.empty()) << "out.prn against " << c.expected << ".expected.prn: " << diff;
    } else {
      ADD_FAILURE() << "out.prn was not written";
    }
  }

  // Nothing else is created in the run's directory.
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) found.insert(entry.path().filename().string());
  EXPECT_EQ(expected_files, found);

  fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, E2eTest, ::testing::ValuesIn(e2e_cases),
                         [](const ::testing::TestParamInfo<E2eCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
