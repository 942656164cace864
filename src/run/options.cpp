// SPDX-License-Identifier: Apache-2.0
#include "run/options.h"

#include <optional>
#include <string>
#include <vector>

#include "printer/control_codes.h"
#include "run/console.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads up to two digits after an option letter. The first character that is not a digit is
// left for the next option letter.
bool read_number(std::string_view text, std::size_t& at, int& number) {
  if (at >= text.size() || !is_digit(lower(text[at]))) return false;
  number = text[at++] - '0';
  if (at < text.size() && is_digit(lower(text[at]))) number = number * 10 + (text[at++] - '0');
  return true;
}

int default_width(const PrintSettings& settings) {
  return (157 - settings.margin - settings.gap) / 2;
}

// A slot takes column_width + 1 characters before it wraps, so a full row prints 2 x
// (column_width + 1) + margin + gap columns and the header row_width + 2: both stay within the
// 160 columns of a line while row_width is at most 158. The w option's own test lets 159
// through, and m and g are not tested at all; a width that would print past the line is
// narrowed to the widest that fits, and the run goes on as after an accepted width.
constexpr int MAX_ROW_WIDTH = 158;

void fit_width(PrintSettings& settings, std::vector<std::string>& notices) {
  if (row_width(settings) <= MAX_ROW_WIDTH) return;
  const int narrowed = (MAX_ROW_WIDTH - settings.margin - settings.gap) / 2;
  notices.push_back("Column width " + std::to_string(settings.column_width) + " narrowed to " +
                    std::to_string(narrowed) + " to fit 160 columns");
  settings.column_width = narrowed;
}

bool refuse(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

}  // namespace

bool set_option_number(PrintSettings& settings, char letter, std::optional<int> number,
                       std::vector<std::string>& notices, std::string* reason) {
  switch (letter) {
    case 'm':
      // Half of the margin comes out of each page column.
      settings.column_width += settings.margin / 2;
      if (number) {
        settings.margin = *number;
      } else {
        notices.emplace_back("Default margin restored");
        settings.margin = 6;
      }
      settings.column_width -= settings.margin / 2;
      fit_width(settings, notices);
      return true;
    case 't':
      if (number) {
        settings.tab_size = *number;
      } else {
        notices.emplace_back("Default tab setting restored");
        settings.tab_size = 8;
      }
      if (settings.tab_size > 16) {
        settings.tab_size = 16;
        return refuse(reason, "Tabs too wide");
      }
      if (settings.tab_size < 2) {
        settings.tab_size = 2;
        return refuse(reason, "Tabs too narrow");
      }
      return true;
    case 'g':
      if (number) {
        settings.gap = *number;
      } else {
        notices.emplace_back("Default gap setting restored");
        settings.gap = 1;
      }
      if (settings.gap > 16) {
        settings.gap = 16;
        return refuse(reason, "Gap too wide");
      }
      fit_width(settings, notices);
      return true;
    case 'w':
      if (!number) {
        notices.emplace_back("Default width restored");
        settings.column_width = default_width(settings);
        return true;
      }
      settings.column_width = *number;
      if (row_width(settings) > 159) {
        settings.column_width = default_width(settings);
        return refuse(reason, "Columns too wide to fit");
      }
      fit_width(settings, notices);
      return true;
    case 'f':
      settings.default_font = number.value_or(0);
      notices.push_back("Default font is " + std::to_string(settings.default_font));
      return true;
    default: return true;
  }
}

void parse_options(RunState& s, std::string_view text) {
  PrintSettings& settings = s.settings;
  if (text.empty() || (text[0] != '-' && text[0] != '/')) {
    report_error(s, "Invalid option string");
    return;
  }
  std::size_t at = 1;
  while (at < text.size()) {
    const char letter = lower(text[at++]);
    int number = 0;
    switch (letter) {
      case 'a':
        settings.column_lines = A4_COLUMN_LINES;
        write_line(s, "A4 paper selected");
        break;
      case 'l':
        settings.column_lines = LETTER_COLUMN_LINES;
        write_line(s, "Letter paper selected");
        break;
      case 'v':
        settings.centre_bar = false;
        write_line(s, "Vertical centre line off");
        break;
      case 'm':
      case 't':
      case 'g':
      case 'w':
      case 'f': {
        std::optional<int> given;
        if (read_number(text, at, number)) given = number;
        std::vector<std::string> notices;
        std::string reason;
        const bool accepted = set_option_number(settings, letter, given, notices, &reason);
        for (const std::string& notice : notices) write_line(s, notice);
        if (!accepted) report_error(s, reason);
        break;
      }
      case 'p':
        // The rest of the string, as typed, names the output.
        if (!settings.output_chosen && s.channel.kind != OutputKind::none) {
          // The output was opened at the first file name; a later name would change nothing.
          report_error(s, "Output \"" + printable_name(settings.output_name) + "\" is already open");
        } else if (!settings.output_chosen) {
          settings.output_name = std::string(text.substr(at));
          write_text(
              s, "Alternative printer output \"" + printable_name(settings.output_name) + "\" selected\n");
          settings.output_chosen = true;
        } else {
          report_error(s, "Only one alternative printer output allowed");
        }
        return;
      default: {
        std::string reason = "'";
        reason += printable_name({&letter, 1});
        reason += "' is an invalid option";
        report_error(s, reason);
        break;
      }
    }
  }
}

}  // namespace quarndel
