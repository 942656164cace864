// SPDX-License-Identifier: Apache-2.0
#include "run/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "help_text.h"
#include "run/options.h"
#include "run/text_options.h"

namespace quarndel {

namespace {

constexpr int MAX_COPIES = 999;

enum class LongOption {
  help,
  version,
  quiet,
  printer,
  copies,
  title,
  line_numbers,
  encoding,
  charset,
  paper,
  pages,
  count,
  toc,
  date,
  highlight
};

// The long options, for getopt_long, with their lines of the help text.
struct LongOptionEntry {
  const char* name;
  int has_arg;  // no_argument, required_argument or optional_argument
  LongOption option;
  const char* usage;  // as the help shows it
  const char* help;   // its lines, each after a line end but the first
};

constexpr LongOptionEntry long_option_entries[] = {
    {"printer", required_argument, LongOption::printer, "--printer=NAME",
     "send the PRN: job to that destination (lp -d)"},
    {"copies", required_argument, LongOption::copies, "--copies=N",
     "N copies of the PRN: job, 1 to 999 (lp -n)"},
    {"title", required_argument, LongOption::title, "--title=TEXT",
     "the name in every header, and the title of the job\n(default: each file's name; the job takes the "
     "first)"},
    {"line-numbers", no_argument, LongOption::line_numbers, "--line-numbers",
     "begin every input line with its number"},
    {"encoding", required_argument, LongOption::encoding, "--encoding=E",
     "the text is utf-8 (the default in a UTF-8 locale), raw\nbytes, in any encoding iconv knows (latin1, "
     "cp1251,\nkoi8-r, ...), or auto: each file in the encoding its\nfirst 64 KB look like"},
    {"charset", required_argument, LongOption::charset, "--charset=NAME",
     "the printer's table for the text's characters: PC437\n(default), PC850, PC858, PC860, PC861, PC863, "
     "PC865,\nPC852, PC857, PC866, PC851, PC855, or auto (each file\nthe first table that holds it)"},
    {"paper", required_argument, LongOption::paper, "--paper=PAPER",
     "letter (default), a4, legal, fanfold12, or the form's\nlength, 1.1 to 16 inches (12in, 305mm); -a and "
     "-l in\nQDELOPTS give way to it"},
    {"pages", required_argument, LongOption::pages, "--pages=RANGE",
     "send only these sheets of each file, by their numbers:\nA-B, A, A-, -B, or a list (3-4,9)"},
    {"count", no_argument, LongOption::count, "--count",
     "count the sheets of each file and of the run; print\nnothing"},
    {"toc", no_argument, LongOption::toc, "--toc",
     "after the last file, a contents sheet: every file with\nits sheets, date and lost characters, and the "
     "total"},
    {"date", required_argument, LongOption::date, "--date=WHEN",
     "the header's date: printed (default), or modified, the\nfile's own"},
    {"highlight", optional_argument, LongOption::highlight, "--highlight[=LANG]",
     "keywords and the names of functions where they are\ndefined struck twice, comments in italics, by the "
     "lexer\n"
     "of Pygments (python3-pygments) for LANG (c, python,\nbash, ...), else for the language of each file's "
     "mode\n"
     "line, name or #! line, or of a sure guess; else plain"},
    {"quiet", no_argument, LongOption::quiet, "--quiet", "write nothing but errors (and the sheets counted)"},
    {"help", no_argument, LongOption::help, "--help", "this text"},
    {"version", no_argument, LongOption::version, "--version", "the version"},
};

// The option letters, which parse_options reads, and their lines of the help text.
struct LetterEntry {
  const char* usage;
  const char* help;
};

constexpr LetterEntry letter_entries[] = {
    {"-v", "no vertical bar down the page centre"},
    {"-tN",
     "tab size, 2 to 16, another number is an error (-t alone:\n8); while none is set, the first "
     "file's name chooses:\n4 for .c, 12 for .s, else 8"},
    {"-mN", "left margin, 0 to 99 (initially 0; -m alone: 6); half of\nit comes out of each column"},
    {"-wN",
     "column width (initially 78; -w alone: what the margin\nand gap leave); 2 x width + margin + gap "
     "within 159, and\na full row, 2 x (width + 1) + margin + gap, within 160:\na wider one is narrowed"},
    {"-a", "A4 paper: 107 rows per column"},
    {"-l", "letter paper: 100 rows per column (the default)"},
    {"-gN", "gap between the columns, 0 to 16, more is an error\n(initially and -g alone: 1)"},
    {"-fN", "the printer's resting typeface (ESC k), 0 to 99\n(initially and -f alone: 0)"},
    {"-pNAME",
     "output: PRN: (the print spooler, the default), CON:\n(standard output), or a file or device; a file "
     "gets\n"
     "the whole printout or stays as it was"},
    {"-", "standard input, read as a file"},
};

constexpr char HELP_HEAD[] =
    "Usage: quarndel [--OPTION...] [-vtmwalgfp] FILE [[-vtmwalgp] FILE ...]\n"
    "Prints text files two-up on an Epson compatible (ESC/P) printer, 160 columns\n"
    "to the line. An option string (-va, -m10w70: a number, of two digits at most,\n"
    "belongs to the letter in front of it) applies to the files named after it;\n"
    "long options hold for the whole run, wherever they stand.\n"
    "\n";

constexpr char HELP_TAIL[] =
    "  --               every later argument is a file name\n"
    "\n"
    "Environment:\n"
    "  QDELOPTS           one option string, applied before the command line (-va)\n"
    "  SOURCE_DATE_EPOCH  seconds since 1970: the date of every header, in UTC\n"
    "  LPDEST, PRINTER    the destination of PRN: without --printer\n"
    "  TMPDIR             where the PRN: job is held until it is complete\n"
    "\n"
    "Exit status: 0 when every argument was processed without error; 255 after an\n"
    "error, whose message a BEL follows; 128 + N when stopped by signal N.\n";

// The help column: an option's usage, then its help from column 19 on.
constexpr std::size_t HELP_COLUMN = 19;

bool parse_copies(std::string_view text, int& copies) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > MAX_COPIES) return false;
  copies = value;
  return true;
}

// A sheet number: digits, from 1 up.
bool read_sheet_number(std::string_view text, int& number) {
  constexpr std::size_t MAX_DIGITS = 9;
  if (text.empty() || text.size() > MAX_DIGITS) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1;
}

// A-B, A, A- or -B, and a comma list of them: 3-4,9.
bool read_sheet_ranges(std::string_view text, std::vector<SheetRange>& ranges) {
  ranges.clear();
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    SheetRange range;
    if (dash == std::string_view::npos) {
      if (!read_sheet_number(item, range.first)) return false;
      range.last = range.first;
    } else {
      const std::string_view first = item.substr(0, dash);
      const std::string_view last = item.substr(dash + 1);
      if (first.empty() && last.empty()) return false;
      if (!first.empty() && !read_sheet_number(first, range.first)) return false;
      if (!last.empty() && !read_sheet_number(last, range.last)) return false;
      if (range.last < range.first) return false;
    }
    ranges.push_back(range);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Applies one long option, `value_given` when it came with one; returns the error message, or an
// empty string.
std::string apply_long_option(CommandLine& line, LongOption option, std::string_view value,
                              bool value_given) {
  RunOptions& options = line.options;
  std::string reason;
  switch (option) {
    case LongOption::help: line.help = true; break;
    case LongOption::version: line.version = true; break;
    case LongOption::quiet: options.quiet = true; break;
    case LongOption::line_numbers: options.line_numbers = true; break;
    case LongOption::count: options.count = true; break;
    case LongOption::toc: options.toc = true; break;
    case LongOption::printer:
      if (value.empty()) return "--printer needs the name of a printer";
      options.spooler.destination = std::string(value);
      break;
    case LongOption::copies:
      if (!parse_copies(value, options.spooler.copies)) {
        return "--copies takes a number from 1 to 999, not \"" + std::string(value) + "\"";
      }
      break;
    case LongOption::title:
      options.title_given = true;
      options.title = std::string(value);
      break;
    case LongOption::encoding:
      if (!set_encoding(options, value, reason)) return "--encoding " + reason;
      break;
    case LongOption::charset:
      if (!set_charset(options, value, reason)) return "--charset " + reason;
      break;
    case LongOption::paper: {
      long long length = 0;
      if (!read_paper_length(value, length)) {
        return "--paper is letter, a4, legal, fanfold12 or a length (12in, 305mm), not \"" +
               std::string(value) + "\"";
      }
      Paper paper;
      if (!paper_for_length(length, paper, reason)) {
        return "--paper=" + std::string(value) + ": " + reason;
      }
      options.paper = paper;
      break;
    }
    case LongOption::pages:
      if (!read_sheet_ranges(value, options.pages)) {
        return "--pages takes sheets A-B, A, A- or -B, or a list of them (3-4,9), not \"" +
               std::string(value) + "\"";
      }
      options.pages_text = std::string(value);
      break;
    case LongOption::highlight:
      if (value_given && value.empty()) return "--highlight= needs the name of a language (c, python, ...)";
      options.highlight = true;
      options.highlight_language = std::string(value);
      break;
    case LongOption::date:
      if (value == "printed") {
        options.header_date = HeaderDate::printed;
      } else if (value == "modified") {
        options.header_date = HeaderDate::modified;
      } else {
        return "--date is printed or modified, not \"" + std::string(value) + "\"";
      }
      break;
  }
  return "";
}

// What getopt_long returns for a long option: above every character it returns of its own.
constexpr int FIRST_GETOPT_VALUE = 0x100;

int getopt_value(LongOption option) {
  return FIRST_GETOPT_VALUE + static_cast<int>(option);
}

// The row of long_option_entries for a getopt_long value.
int entry_of(int value) {
  for (std::size_t i = 0; i < std::size(long_option_entries); ++i) {
    if (getopt_value(long_option_entries[i].option) == value) return static_cast<int>(i);
  }
  return -1;
}

// The long options whose names begin with `name`, for the message of an ambiguous one.
std::string options_beginning(std::string_view name) {
  std::string names;
  for (const LongOptionEntry& entry : long_option_entries) {
    if (std::string_view(entry.name).substr(0, name.size()) != name) continue;
    if (!names.empty()) names += ", ";
    names += std::string("--") + entry.name;
  }
  return names;
}

// The message for what getopt_long refused in `argument`.
std::string refused_long_option(int result, const char* argument, int option_index) {
  const std::string_view text(argument + 2);
  const std::string name(text.substr(0, text.find('=')));
  if (option_index >= 0) {
    const std::string known = std::string("--") + long_option_entries[option_index].name;
    return result == ':' ? known + " needs a value" : known + " takes no value";
  }
  const std::string candidates = options_beginning(name);
  if (!name.empty() && candidates.find(',') != std::string::npos) {
    return "--" + name + " is ambiguous: " + candidates;
  }
  return "unknown option --" + name;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool parse_sheet_ranges(std::string_view text, std::vector<SheetRange>& ranges) {
  return read_sheet_ranges(text, ranges);
}

bool is_option_string(const char* argument) {
  if (argument[0] == '-') return argument[1] != '\0';
  if (argument[0] != '/') return false;
#ifndef _WIN32
  struct stat info {};
  if (::stat(argument, &info) == 0 && !S_ISDIR(info.st_mode)) return false;
  const char* second_slash = std::strchr(argument + 1, '/');
  if (second_slash != nullptr && is_folder(std::string(argument, second_slash))) return false;
#endif
  return true;
}

CommandLine read_command_line(int argument_count, const char* const* arguments, const RunOptions& defaults) {
  CommandLine line;
  line.options = defaults;
  line.kinds.assign(static_cast<std::size_t>(std::max(argument_count, 1)), ArgumentKind::file);

  // What each argument is, up to "--": an argument that begins with "--" is a long option, any
  // other an option string or a file name. getopt_long reads the long options; it sees every
  // other argument as a placeholder that is no option, so that option strings keep their own
  // grammar, and the value of "--printer NAME" is found by the placeholder it took.
  std::vector<char*> seen(static_cast<std::size_t>(line.kinds.size()) + 1, nullptr);
  seen[0] = const_cast<char*>(arguments[0] != nullptr ? arguments[0] : "quarndel");
  int end = argument_count;
  for (int i = 1; i < argument_count; ++i) {
    const char* argument = arguments[i];
    auto& kind = line.kinds[static_cast<std::size_t>(i)];
    if (std::strcmp(argument, "--") == 0) {
      kind = ArgumentKind::end_of_options;
      end = i;
      break;
    }
    if (std::strncmp(argument, "--", 2) == 0) {
      kind = ArgumentKind::long_option;
      seen[static_cast<std::size_t>(i)] = const_cast<char*>(argument);
    } else {
      kind = is_option_string(argument) ? ArgumentKind::option_string : ArgumentKind::file;
    }
  }
  // Each placeholder has an address of its own.
  std::vector<std::string> placeholders(static_cast<std::size_t>(end));
  for (int i = 1; i < end; ++i) {
    if (line.kinds[static_cast<std::size_t>(i)] != ArgumentKind::long_option) {
      seen[static_cast<std::size_t>(i)] = placeholders[static_cast<std::size_t>(i)].data();
    }
  }
  seen[static_cast<std::size_t>(end)] = nullptr;

  std::vector<option> table;
  for (const LongOptionEntry& entry : long_option_entries) {
    table.push_back({entry.name, entry.has_arg, nullptr, getopt_value(entry.option)});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // "-": every argument in order, none moved; ":": a missing value is told apart; no message of
  // getopt's own.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int result = getopt_long(end, seen.data(), "-:", table.data(), nullptr);
    if (result == -1) break;
    if (result == 1) continue;  // an option string or a file name
    const int at = optind - 1;  // the argument that held the option, or its value
    std::string error;
    if (result == '?' || result == ':') {
      // optopt names the option that lacks its value or has one it does not take; it is 0 for
      // an option that getopt_long does not know, or cannot tell from another.
      error = refused_long_option(result, arguments[at], optopt != 0 ? entry_of(optopt) : -1);
    } else {
      std::string_view value;
      if (optarg != nullptr) {
        const bool separate = optarg == seen[static_cast<std::size_t>(at)];
        if (separate) {
          // "--printer NAME": the value is the next argument, as it was typed.
          line.kinds[static_cast<std::size_t>(at)] = ArgumentKind::long_option;
          value = arguments[at];
        } else {
          value = optarg;
        }
      }
      error = apply_long_option(line, static_cast<LongOption>(result - FIRST_GETOPT_VALUE), value,
                                optarg != nullptr);
    }
    if (line.error.empty()) line.error = error;
  }
  optind = 0;
  return line;
}

std::string output_name_ahead(const CommandLine& line, const char* const* arguments,
                              const char* environment_options) {
  // The option strings before the first file, applied to a state of their own whose messages go
  // nowhere. All of them are read, errors or not: the walk stops at an error, but the messages
  // of the run go where the output named after it says, so that with CON: none of them reaches
  // standard output.
  std::string messages;
  ByteStream console;
  console.attach_memory(&messages);
  const auto scratch = std::make_unique<RunState>(console);
  if (environment_options != nullptr) parse_options(*scratch, environment_options);
  for (std::size_t i = 1; i < line.kinds.size(); ++i) {
    if (line.kinds[i] == ArgumentKind::file || line.kinds[i] == ArgumentKind::end_of_options) break;
    if (line.kinds[i] == ArgumentKind::option_string) parse_options(*scratch, arguments[i]);
  }
  return scratch->settings.output_name;
}

std::string help_text() {
  std::string text = HELP_HEAD;
  for (const LetterEntry& entry : letter_entries) add_option_help(text, entry.usage, entry.help, HELP_COLUMN);
  for (const LongOptionEntry& entry : long_option_entries)
    add_option_help(text, entry.usage, entry.help, HELP_COLUMN);
  return text + HELP_TAIL;
}

}  // namespace quarndel
