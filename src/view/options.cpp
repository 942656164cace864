// SPDX-License-Identifier: Apache-2.0
#include "view/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "help_text.h"

namespace quarndel::view {

namespace {

// Turns a command line into a ViewOptions, or into one error message. A single table of options
// drives the help text, getopt_long's short and long tables, and the wording of refusals, so an
// entry added there reaches all of them, while its effect needs an enumerator and a case in apply.
// parse_view_options runs getopt_long over the arguments, hands each option to apply, and then
// settles what depends on several options: the output name, its format, and whether a PNG page can
// have the resolution asked for. The small parsers report failure through their return value, and
// the messages are worded by their callers.
constexpr char USAGE_HEAD[] =
    "Usage: quarndel-view [OPTIONS] [INPUT]\n"
    "Render an ESC/P printer byte stream (for instance a file written by quarndel -pFILE) as\n"
    "the pages a 24-pin ESC/P 2 printer would print, to PDF, PNG or SVG.\n"
    "\n"
    "INPUT is a file; without it, or with -, the stream is read from standard input.\n"
    "\n";

// The literals are joined by the preprocessor's rules, so QUARNDEL_VERSION has to be a macro that
// expands to a string literal.
constexpr std::string_view VERSION = "quarndel-view " QUARNDEL_VERSION "\n";

enum class Option { output, paper, top_of_form, dpi, pages, max_pages, help, version };

// The options, for getopt_long, with their lines of the help text.
struct OptionEntry {
  const char* name;
  char letter;        // the short option, or 0
  const char* value;  // what the value is called in the help; nullptr for an option without one
  Option option;
  const char* help;  // its lines, each after a line end but the first
};

constexpr OptionEntry option_entries[] = {
    {"output", 'o', "FILE", Option::output,
     "write to FILE; its ending chooses the format:\n"
     "  .pdf  all pages in one file (- writes PDF to standard output)\n"
     "  .png  one file per page: FILE-001.png, FILE-002.png, ...\n"
     "  .svg  one file per page, named the same way\n"
     "without -o: INPUT with its ending replaced by .pdf"},
    {"paper", 0, "SIZE", Option::paper,
     "letter, a4, or WIDTHxHEIGHT in inches (8.5x11, 8.5x11in) or\n"
     "millimetres (210x297mm); without it each sheet is as long as the\n"
     "printer's form: A4 for a form of A4's length, else 8.5 inches wide"},
    {"top-of-form", 0, "LENGTH", Option::top_of_form,
     "how far below the sheet's top edge the printer's top of form lies,\n"
     "in inches (0.5, 0.5in) or millimetres (12mm), up to 2 inches;\n"
     "default 1/3 inch (8.5mm), where paper loading puts it"},
    {"dpi", 0, "N", Option::dpi, "resolution of PNG pages, 10 to 2400 (default 150)"},
    {"pages", 0, "RANGE", Option::pages, "render only pages A-B (also A, A- or -B)"},
    {"max-pages", 0, "N", Option::max_pages,
     "render at most N pages, 1 to 1000000 (default 1000); a stream that\n"
     "puts out more ends there, with a warning"},
    {"help", 'h', nullptr, Option::help, "show this help and exit"},
    {"version", 'V', nullptr, Option::version, "show the version and exit"},
};

// The help column: an option's usage, then its help from column 21 on.
constexpr std::size_t HELP_COLUMN = 21;

// Builds each entry's usage, such as "-o, --output=FILE", and leaves the layout to
// add_option_help. An option without a letter gets four blanks instead of "-o, ", so that the long
// names line up.
std::string usage() {
  std::string text = USAGE_HEAD;
  for (const OptionEntry& entry : option_entries) {
    std::string usage = entry.letter != 0 ? std::string("-") + entry.letter + ", --" : "    --";
    usage += entry.name;
    if (entry.value != nullptr) usage += std::string("=") + entry.value;
    add_option_help(text, usage, entry.help, HELP_COLUMN);
  }
  return text;
}

// What getopt_long returns for an option without a letter: above every character.
constexpr int FIRST_GETOPT_VALUE = 0x100;

// Letters stand for themselves and the others count up from 0x100: paper, enumerator 1, becomes
// 0x101. The codes thus stay apart from each other and from the 1, '?' and ':' that getopt_long
// returns for its own purposes.
int getopt_value(const OptionEntry& entry) {
  return entry.letter != 0 ? entry.letter : FIRST_GETOPT_VALUE + static_cast<int>(entry.option);
}

// The inverse of getopt_value. It gives nullptr for 0, which is what optopt holds after an unknown
// or ambiguous long option.
const OptionEntry* entry_of(int value) {
  for (const OptionEntry& entry : option_entries) {
    if (getopt_value(entry) == value) return &entry;
  }
  return nullptr;
}

// The whole text has to be the number: "12x" is refused, although value already holds 12 by then,
// and a number too large for int is refused too. A leading minus is accepted, so callers check the
// range themselves.
bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A decimal number without sign or exponent, such as 8.5 or 210.
bool parse_length(std::string_view text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  // "5." and ".5" pass, while "." alone and "1.2.3" do not.
  if (std::count(text.begin(), text.end(), '.') > 1 || text == ".") return false;
  value = 0;
  // Zero while the digits before the point are read. For "8.5" the value becomes 8, the point sets
  // scale to 1, and the 5 is added as 5 * 0.1.
  double scale = 0;
  for (char c : text) {
    if (c == '.') {
      scale = 1;
      continue;
    }
    if (scale > 0) {
      scale /= 10;
      value += (c - '0') * scale;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
  // can be, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the text is lowered, so `ending` must be given in lower case; "OUT.PDF" then matches
// ".pdf".
bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && lower(text.substr(text.size() - ending.size())) == ending;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// Stores one option's value in `o`. On failure it sets `error`, which ends the caller's loop, so a
// refused number left in dpi or max_pages goes with a result that is not ok. An option given twice
// keeps its last value.
bool apply(ViewOptions& o, Option option, std::string_view value, std::string& error) {
  switch (option) {
    case Option::output:
      // An empty output name later means that none was given and one is made from the input, so it
      // cannot be taken as a value here.
      if (value.empty()) {
        error = "the output file name is empty";
        return false;
      }
      o.output = value;
      return true;
    case Option::paper:
      if (!parse_paper(value, o.paper)) {
        error = "invalid paper size " + quoted(value) + "; use letter, a4, or WIDTHxHEIGHT in inches or mm";
        return false;
      }
      return true;
    case Option::top_of_form:
      if (!parse_top_of_form(value, o.top_of_form)) {
        error = "invalid top of form " + quoted(value) + "; use a length in inches or mm up to 2 inches";
        return false;
      }
      return true;
    case Option::dpi:
      if (!parse_number(value, o.dpi) || o.dpi < MIN_DPI || o.dpi > MAX_DPI) {
        error = "invalid resolution " + quoted(value) + "; use a whole number from 10 to 2400";
        return false;
      }
      return true;
    case Option::pages:
      if (!parse_page_range(value, o.first_page, o.last_page)) {
        error = "invalid page range " + quoted(value) + "; use A-B, A, A- or -B with pages from 1";
        return false;
      }
      return true;
    case Option::max_pages:
      if (!parse_number(value, o.max_pages) || o.max_pages < 1 || o.max_pages > MAX_MAX_PAGES) {
        error = "invalid number of pages " + quoted(value) + "; use a whole number from 1 to 1000000";
        return false;
      }
      return true;
    case Option::help: o.help = true; return true;
    case Option::version: o.version = true; return true;
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enum.
  return true;
}

// The message for an option that getopt_long does not know, or cannot tell from another:
// `argument` holds it, its value after any "=" left out.
std::string refused_long_option(std::string_view argument) {
  const std::string_view spelled = argument.substr(0, argument.find('='));
  // Skips the leading "--", which the caller has checked for.
  const std::string_view name = spelled.substr(2);
  int matches = 0;
  for (const OptionEntry& entry : option_entries) {
    // getopt_long accepts a shortened name when it fits one option only. "--pa" begins both paper
    // and pages and counts 2, so it is ambiguous; a name that begins none counts 0 and is
    // unrecognized.
    if (std::string_view(entry.name).substr(0, name.size()) == name) ++matches;
  }
  return (matches > 1 ? "option " + quoted(spelled) + " is ambiguous"
                      : "unrecognized option " + quoted(spelled));
}

}  // namespace

bool parse_paper(std::string_view text, Paper& paper) {
  const std::string name = lower(text);
  if (name == "letter") {
    paper = LETTER_PAPER;
    return true;
  }
  if (name == "a4") {
    paper = A4_PAPER;
    return true;
  }
  // Works on the lowered copy, so "8.5X11IN" reads like "8.5x11in". One unit at the end applies to
  // both sides; "8.5inx11in" fails because parse_length refuses the letters in the width.
  std::string_view size = name;
  double per_unit = UNITS_PER_INCH;
  if (ends_with(size, "mm")) {
    per_unit = UNITS_PER_INCH / MM_PER_INCH;
    size.remove_suffix(2);
  } else if (ends_with(size, "in")) {
    size.remove_suffix(2);
  }
  // Splits at the first x. A second one stays in the height, where parse_length refuses it.
  const std::size_t x = size.find('x');
  if (x == std::string_view::npos) return false;
  double width = 0;
  double height = 0;
  if (!parse_length(size.substr(0, x), width) || !parse_length(size.substr(x + 1), height)) return false;
  width *= per_unit;
  height *= per_unit;
  // From an inch to the 22 inches of the longest form a printer takes.
  constexpr double smallest = UNITS_PER_INCH;
  constexpr double largest = 22.0 * UNITS_PER_INCH;
  if (width < smallest || height < smallest || width > largest || height > largest) return false;
  paper = {width, height};
  return true;
}

bool parse_top_of_form(std::string_view text, Pos& top_of_form) {
  const std::string name = lower(text);
  std::string_view length = name;
  double per_unit = UNITS_PER_INCH;
  if (ends_with(length, "mm")) {
    per_unit = UNITS_PER_INCH / MM_PER_INCH;
    length.remove_suffix(2);
  } else if (ends_with(length, "in")) {
    length.remove_suffix(2);
  }
  double value = 0;
  if (!parse_length(length, value)) return false;
  value *= per_unit;
  // Converting from millimetres can round to slightly more than the limit, so the tolerance keeps
  // a length of exactly the maximum valid.
  if (value > MAX_TOP_OF_FORM + 1e-9) return false;
  top_of_form = static_cast<Pos>(std::lround(value));
  return true;
}

// The bounds start as the widest range and each side given replaces its own: "3-5" gives 3 to 5,
// "4-" gives 4 to LAST_PAGE, "-7" gives 1 to 7, and "3" gives 3 to 3. A lone "-", page 0 and a
// reversed range are refused, leaving first and last as they were.
bool parse_page_range(std::string_view text, int& first, int& last) {
  const std::size_t dash = text.find('-');
  int a = 1;
  int b = LAST_PAGE;
  if (dash == std::string_view::npos) {
    if (!parse_number(text, a)) return false;
    b = a;
  } else {
    const std::string_view left = text.substr(0, dash);
    const std::string_view right = text.substr(dash + 1);
    if (left.empty() && right.empty()) return false;
    if (!left.empty() && !parse_number(left, a)) return false;
    if (!right.empty() && !parse_number(right, b)) return false;
  }
  if (a < 1 || b < a) return false;
  first = a;
  last = b;
  return true;
}

bool format_for_name(std::string_view name, OutputFormat& format) {
  if (ends_with(name, ".pdf")) {
    format = OutputFormat::pdf;
  } else if (ends_with(name, ".png")) {
    format = OutputFormat::png;
  } else if (ends_with(name, ".svg")) {
    format = OutputFormat::svg;
  } else {
    return false;
  }
  return true;
}

// The longer side decides: 22 inches gives 32767 / 22, cut down to 1489, since rounding up would
// pass the pixel limit. Paper of size zero, not yet known, sets no limit beyond MAX_DPI.
int highest_png_dpi(const Paper& paper) {
  const double side = std::max(paper.width, paper.height);
  return side > 0 ? static_cast<int>(MAX_PNG_PIXELS * UNITS_PER_INCH / side) : MAX_DPI;
}

std::string inches_text(const Paper& paper) {
  char text[64];
  std::snprintf(text, sizeof text, "%g x %g inches", paper.width / UNITS_PER_INCH,
                paper.height / UNITS_PER_INCH);
  return text;
}

// The output must contain a dot, because substr throws when rfind finds none; names that
// format_for_name accepted have one. The number is padded to three digits but not cut, so page
// 1000 gives out-1000.png.
std::string page_file_name(const std::string& output, int page) {
  const std::size_t dot = output.rfind('.');
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", page);
  return output.substr(0, dot) + number + output.substr(dot);
}

ParsedOptions parse_view_options(int argument_count, const char* const* arguments) {
  ParsedOptions result;
  ViewOptions& o = result.options;
  std::string& error = result.error;
  // Kept apart from o.input, which is empty both for no operand and for "-"; a second operand
  // after "-" is still refused.
  bool have_input = false;

  auto take_input = [&](std::string_view argument) {
    if (have_input) {
      error = "extra operand " + quoted(argument) + " (only one INPUT is read)";
      return false;
    }
    have_input = true;
    o.input = argument == "-" ? "" : std::string(argument);
    return true;
  };

  std::string letters = "-:";  // every argument in order; a missing value told apart
  std::vector<option> table;
  for (const OptionEntry& entry : option_entries) {
    // A colon after a letter says that it takes a value; the table gives "-:o:hV".
    if (entry.letter != 0) letters += std::string(1, entry.letter) + (entry.value != nullptr ? ":" : "");
    // With a null flag pointer, getopt_long returns the entry's last member, the code that
    // entry_of looks up.
    table.push_back(
        {entry.name, entry.value != nullptr ? required_argument : no_argument, nullptr, getopt_value(entry)});
  }
  // getopt_long finds the end of the table by this entry of zeros.
  table.push_back({nullptr, 0, nullptr, 0});
  // getopt_long permutes nothing in this order, but takes its arguments as writable.
  std::vector<char*> argv;
  for (int k = 0; k < argument_count; ++k) argv.push_back(const_cast<char*>(arguments[k]));
  argv.push_back(nullptr);

  // The scanner's position lives in getopt's global variables. Zero makes glibc start afresh, so
  // that a further call does not go on from where an earlier one stopped.
  optind = 0;
  // Keeps getopt_long from printing its own messages; they are returned in result.error instead.
  opterr = 0;
  while (error.empty()) {
    // The argument getopt_long reads: an option, a group of letters, or an option's value.
    const int at = std::max(optind, 1);
    const std::string_view argument = at < argument_count ? arguments[at] : "";
    const int code = getopt_long(argument_count, argv.data(), letters.c_str(), table.data(), nullptr);
    // Comes at the end of the arguments and also at "--", with optind then at the first argument
    // after it.
    if (code == -1) break;
    if (code == 1) {
      take_input(optarg);
    } else if (code == '?' || code == ':') {
      // For a known long option misused, optopt holds its code, so the full name can be shown even
      // if it was typed shortened.
      const OptionEntry* entry = entry_of(optopt);
      if (!argument.starts_with("--")) {
        error = std::string(code == ':' ? "option requires an argument -- '" : "invalid option -- '") +
                static_cast<char>(optopt) + "'";
      } else if (entry == nullptr) {
        error = refused_long_option(argument);
      } else {
        error = "option '--" + std::string(entry->name) +
                (code == ':' ? "' requires an argument" : "' doesn't allow an argument");
      }
    } else {
      // The entry is never null here, since the codes left over all come from the table. The
      // result of apply can be ignored because the loop tests `error`.
      apply(o, entry_of(code)->option, optarg != nullptr ? optarg : "", error);
    }
  }
  // After "--", every argument is an input.
  for (int k = optind; error.empty() && k < argument_count; ++k) take_input(arguments[k]);
  optind = 0;
  if (!error.empty()) return result;

  // Returns before the checks on the output, so --help works without any file name. An error in
  // the arguments still comes first.
  if (o.help || o.version) {
    result.ok = true;
    return result;
  }
  if (o.output.empty()) {
    if (o.input.empty()) {
      error = "no output file: name one with -o when reading standard input";
      return result;
    }
    // The input's name with its ending (if any, after the last slash) replaced by .pdf.
    const std::size_t slash = o.input.rfind('/');
    const std::size_t dot = o.input.rfind('.');
    // A dot in a directory's name is no ending: "a.b/scan" becomes "a.b/scan.pdf", while
    // "a/scan.prn" becomes "a/scan.pdf".
    const bool has_ending = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    o.output = (has_ending ? o.input.substr(0, dot) : o.input) + ".pdf";
  }
  // Also catches an input such as scan.pdf given without -o, whose derived output name is its own.
  if (!o.input.empty() && o.output == o.input) {
    error = "the output " + quoted(o.output) + " would overwrite the input";
    return result;
  }
  // "-" has no ending for format_for_name to read, so it is settled first.
  if (o.output == "-") {
    o.format = OutputFormat::pdf;
  } else if (!format_for_name(o.output, o.format)) {
    error = "cannot tell the format of " + quoted(o.output) + "; name a file ending in .pdf, .png or .svg";
    return result;
  }
  // Only a paper size that was chosen can be checked here; with width 0 the sheet follows the form
  // length, which the stream may set.
  if (o.format == OutputFormat::png && o.paper.width > 0 && o.dpi > highest_png_dpi(o.paper)) {
    error = "a PNG page of " + inches_text(o.paper) + " takes at most " +
            std::to_string(highest_png_dpi(o.paper)) + " dpi (" + std::to_string(MAX_PNG_PIXELS) +
            " pixels a side), not " + std::to_string(o.dpi);
    return result;
  }
  result.ok = true;
  return result;
}

std::string usage_text() {
  return usage();
}

// The view refers to a string literal, so it stays valid for the whole run; the text ends with a
// line end.
std::string_view version_text() {
  return VERSION;
}

}  // namespace quarndel::view
