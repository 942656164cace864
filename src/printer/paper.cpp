// SPDX-License-Identifier: Apache-2.0
#include "printer/paper.h"

#include <cctype>

namespace quarndel {

namespace {

// 25400 length units; the division leaves no remainder, so rounding to lines starts from an exact
// value.
constexpr long long LENGTH_PER_LINE = LENGTH_PER_INCH / LINES_PER_INCH;
// 11 lines: the header and the perforation skip take ten, which leaves each column at least one
// row.
constexpr int MIN_FORM_LINES = 1 + HEADER_LINES + PERFORATION_LINES;
constexpr int MAX_FORM_LINES = MAX_COLUMN_LINES + HEADER_LINES + PERFORATION_LINES;
// ESC C n takes n from 1 to 127; ESC C NUL n whole inches from 1 to 22.
constexpr int MAX_LINES_COUNTED = 127;

struct NamedPaper {
  // Must be lower case, since the comparison lowers only the text it is given.
  std::string_view name;
  long long length;
};

constexpr NamedPaper named_papers[] = {
    {"letter", 11 * LENGTH_PER_INCH},
    {"a4", 297 * LENGTH_PER_MM},
    {"legal", 14 * LENGTH_PER_INCH},
    {"fanfold12", 12 * LENGTH_PER_INCH},  // the common European continuous form
};

// Only `a` is lowered, so `b` has to be lower case already.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         equal_ignoring_case(text.substr(text.size() - ending.size()), ending);
}

// A decimal number without sign or exponent, in `unit`s, rounded to the nearest length unit.
// Numbers of five whole digits or more are refused: no form is that long in either unit.
bool read_decimal(std::string_view text, long long unit, long long& length) {
  // These caps also bound the arithmetic: the scaled number stays below 10^10, and its product
  // with either unit fits a long long.
  constexpr int MAX_WHOLE_DIGITS = 4;
  constexpr int MAX_FRACTION_DIGITS = 6;
  constexpr long long FRACTION_SCALE = 1000000;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // "11." and ".5" are accepted, but a lone "." or an empty text is not.
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > MAX_WHOLE_DIGITS || fraction.size() > MAX_FRACTION_DIGITS) return false;
  long long scaled = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    scaled = scaled * 10 + (c - '0');
  }
  long long part = 0;
  long long place = FRACTION_SCALE;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    // The first fraction digit counts 100000, so "8.5" gives 8 and 500000 millionths, in inches
    // 2159000 units.
    place /= 10;
    part += (c - '0') * place;
  }
  scaled = scaled * FRACTION_SCALE + part;
  length = (scaled * unit + FRACTION_SCALE / 2) / FRACTION_SCALE;
  return true;
}

}  // namespace

PageLengthSequence page_length_sequence(Paper paper) {
  PageLengthSequence sequence;
  auto& b = sequence.bytes;
  int at = 0;
  b[at++] = 0x1B;  // ESC C n: n lines, or ESC C NUL n: n inches
  b[at++] = 0x43;
  // At most seven bytes result, the size of the array: three or four for the length, then three
  // for the skip.
  if (paper.form_lines <= MAX_LINES_COUNTED) {
    b[at++] = static_cast<std::uint8_t>(paper.form_lines);
  } else {
    b[at++] = 0x00;
    b[at++] = static_cast<std::uint8_t>((paper.form_lines + LINES_PER_INCH / 2) / LINES_PER_INCH);
  }
  // Has to follow ESC C, because setting the page length cancels the skip over the perforation.
  b[at++] = 0x1B;  // ESC N 8
  b[at++] = 0x4E;
  b[at++] = PERFORATION_LINES;
  sequence.length = at;
  return sequence;
}

bool paper_for_length(long long length, Paper& paper, std::string& why) {
  // Half a line is added before dividing: 297 mm is 2970000 units, 116.9 lines, and becomes 117.
  const long long lines = (length + LENGTH_PER_LINE / 2) / LENGTH_PER_LINE;
  if (length < 0 || lines < MIN_FORM_LINES || lines > MAX_FORM_LINES) {
    why = "a form is 1.1 to 16 inches long (28 to 406 mm)";
    return false;
  }
  // Tested on the rounded line count: 130 lines pass as 13 inches, while 128 are refused. `paper`
  // is left unchanged on refusal.
  if (lines > MAX_LINES_COUNTED && lines % LINES_PER_INCH != 0) {
    why = "the printer sets a form longer than 12.7 inches in whole inches only";
    return false;
  }
  paper.form_lines = static_cast<int>(lines);
  return true;
}

bool read_paper_length(std::string_view text, long long& length) {
  for (const NamedPaper& named : named_papers) {
    if (equal_ignoring_case(text, named.name)) {
      length = named.length;
      return true;
    }
  }
  // A bare "mm" leaves an empty number, which read_decimal refuses.
  if (ends_with_ignoring_case(text, "mm"))
    return read_decimal(text.substr(0, text.size() - 2), LENGTH_PER_MM, length);
  // The suffix is optional, so a plain number is read as inches.
  if (ends_with_ignoring_case(text, "in")) text.remove_suffix(2);
  return read_decimal(text, LENGTH_PER_INCH, length);
}

std::string form_length_text(Paper paper) {
  std::string text = std::to_string(paper.form_lines / LINES_PER_INCH);
  if (paper.form_lines % LINES_PER_INCH != 0) {
    text += '.';
    // One digit is enough because a line is a tenth of an inch: 117 lines give "11.7".
    text += static_cast<char>('0' + paper.form_lines % LINES_PER_INCH);
  }
  text += " inches";
  return text;
}

}  // namespace quarndel
