// SPDX-License-Identifier: Apache-2.0
#include "run/command_line.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "run/options.h"
#include "run/text_options.h"

namespace quarndel {

namespace {

constexpr int MAX_COPIES = 999;

enum class Takes { nothing, value };

struct LongOption {
  const char* name;
  Takes takes;
};

constexpr LongOption long_options[] = {
    {"help", Takes::nothing},         {"version", Takes::nothing}, {"quiet", Takes::nothing},
    {"printer", Takes::value},        {"copies", Takes::value},    {"title", Takes::value},
    {"line-numbers", Takes::nothing}, {"encoding", Takes::value},  {"charset", Takes::value},
    {"paper", Takes::value},          {"date", Takes::value},      {"pages", Takes::value},
    {"count", Takes::nothing},
};

const LongOption* find_long_option(std::string_view name) {
  for (const LongOption& option : long_options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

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

// Applies one long option; returns the error message, or an empty string.
std::string apply_long_option(CommandLine& line, std::string_view name, std::string_view value) {
  RunOptions& options = line.options;
  if (name == "help") line.help = true;
  if (name == "version") line.version = true;
  if (name == "quiet") options.quiet = true;
  if (name == "line-numbers") options.line_numbers = true;
  if (name == "printer") {
    if (value.empty()) return "ERROR: --printer needs the name of a printer";
    options.spooler.destination = std::string(value);
  }
  if (name == "copies" && !parse_copies(value, options.spooler.copies)) {
    return "ERROR: --copies takes a number from 1 to 999, not \"" + std::string(value) + "\"";
  }
  std::string reason;
  if (name == "encoding" && !set_encoding(options, value, reason)) return "ERROR: --encoding " + reason;
  if (name == "charset" && !set_charset(options, value, reason)) return "ERROR: --charset " + reason;
  if (name == "paper") {
    long long length = 0;
    if (!read_paper_length(value, length)) {
      return "ERROR: --paper is letter, a4, legal, fanfold12 or a length (12in, 305mm), not \"" +
             std::string(value) + "\"";
    }
    Paper paper;
    std::string why;
    if (!paper_for_length(length, paper, why)) return "ERROR: --paper=" + std::string(value) + ": " + why;
    options.paper = paper;
  }
  if (name == "count") options.count = true;
  if (name == "pages") {
    if (!read_sheet_ranges(value, options.pages)) {
      return "ERROR: --pages takes sheets A-B, A, A- or -B, or a list of them (3-4,9), not \"" +
             std::string(value) + "\"";
    }
    options.pages_text = std::string(value);
  }
  if (name == "date") {
    if (value == "printed") {
      options.header_date = HeaderDate::printed;
    } else if (value == "modified") {
      options.header_date = HeaderDate::modified;
    } else {
      return "ERROR: --date is printed or modified, not \"" + std::string(value) + "\"";
    }
  }
  if (name == "title") {
    options.title_given = true;
    options.title = std::string(value);
  }
  return "";
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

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
  bool only_files = false;
  for (int i = 1; i < argument_count; ++i) {
    const char* argument = arguments[i];
    auto& kind = line.kinds[static_cast<std::size_t>(i)];
    if (only_files) {
      kind = ArgumentKind::file;
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      kind = ArgumentKind::end_of_options;
      only_files = true;
      continue;
    }
    if (std::strncmp(argument, "--", 2) != 0) {
      kind = is_option_string(argument) ? ArgumentKind::option_string : ArgumentKind::file;
      continue;
    }

    kind = ArgumentKind::long_option;
    const std::string_view text(argument + 2);
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const LongOption* option = find_long_option(name);
    std::string error;
    if (option == nullptr) {
      error = "ERROR: unknown option --" + std::string(name);
    } else if (option->takes == Takes::nothing) {
      if (equals != std::string_view::npos) error = "ERROR: --" + std::string(name) + " takes no value";
      if (error.empty()) error = apply_long_option(line, name, "");
    } else if (equals != std::string_view::npos) {
      error = apply_long_option(line, name, text.substr(equals + 1));
    } else if (i + 1 < argument_count) {
      // "--printer NAME": the value is the next argument.
      ++i;
      line.kinds[static_cast<std::size_t>(i)] = ArgumentKind::long_option;
      error = apply_long_option(line, name, arguments[i]);
    } else {
      error = "ERROR: --" + std::string(name) + " needs a value";
    }
    if (line.error.empty()) line.error = error;
  }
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
  return "\n"
         "Options:\n"
         "  -v               no vertical bar down the page centre\n"
         "  -tN              tab size, 2 to 16 (-t alone: 8)\n"
         "  -mN              left margin, 0 to 99 (-m alone: 6)\n"
         "  -wN              column width; two columns, margin and gap within 159\n"
         "  -a               A4 paper\n"
         "  -l               letter paper (the default)\n"
         "  -gN              gap between the columns, 0 to 16 (-g alone: 1)\n"
         "  -fN              the printer's resting typeface (-f alone: 0)\n"
         "  -pNAME           output: PRN: (the printer), CON: (standard output), or a file\n"
         "  -                read standard input as a file\n"
         "  --printer=NAME   send the printer job to this destination (lp -d)\n"
         "  --copies=N       print N copies, 1 to 999 (lp -n)\n"
         "  --title=TEXT     the name in every header, and the title of the printer job\n"
         "  --line-numbers   begin every input line with its number\n"
         "  --encoding=E     the text is utf-8 (the default in a UTF-8 locale), raw bytes, or in\n"
         "                   any encoding iconv knows (latin1, cp1251, koi8-r, ...)\n"
         "  --charset=NAME   the printer's table for the text's characters: PC437 (default),\n"
         "                   PC850, PC858, PC860, PC861, PC863, PC865, PC852, PC857, PC866,\n"
         "                   PC851, PC855, or auto (each file the first table that holds it)\n"
         "  --pages=RANGE    only sheets A-B of each file (also A, A-, -B, or 3-4,9)\n"
         "  --count          count the sheets of each file; print nothing\n"
         "  --date=WHEN      the header's date: printed (default) or modified, the file's own\n"
         "  --paper=PAPER    letter, a4, legal, fanfold12, or the form's length (12in, 305mm)\n"
         "  --quiet          write nothing but errors\n"
         "  --               every later argument is a file name\n"
         "  --help           this text\n"
         "  --version        the version\n";
}

}  // namespace quarndel
