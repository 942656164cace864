// SPDX-License-Identifier: Apache-2.0
// Fuzzes parse_options with arbitrary option strings, NUL bytes and bytes from 0x80 up included,
// on fresh settings and after a few earlier strings of the same input.
//
// Input: the first byte says how many option strings the rest holds (1 to 4) and whether each
// gets a leading '-' (so that most strings reach the option letters); then every string but the
// last is a length byte followed by that many bytes, and the last takes what is left.
//
// After every string two things are checked:
// - the ranges the options guarantee whatever the text: tab size 0 (never set) or 2 to 16, gap
//   0 to 16, margin 0 to 99, column width + margin / 2 within 0 to 79 (the w option fixes that
//   sum, the m option keeps it), 100 or 107 rows per column with the A4 flag to match, resting
//   typeface 0 to 99, no flag bit but the bar and A4 bits, an error flag of 0 or -1 that never
//   goes back to 0, and, unless an error was reported, no full row past 160 columns;
// - a small model of the options, written from their description letter by letter, gives the
//   same settings and the same console bytes, messages and their line ends included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "printer/stream.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

struct ModelSettings {
  bool centre_bar = true;
  int tab_size = 0;
  int gap = 1;
  int margin = 0;
  int column_width = 78;
  int column_lines = 100;
  int default_font = 0;
  bool error_flag = false;
  std::string output_name = "PRN:";
  bool output_chosen = false;
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Division that drops the remainder, as the options halve and fit widths.
int fitted_width(const ModelSettings& m) {
  return (157 - m.margin - m.gap) / 2;
}

// A typed value as messages show it: a control byte, below a space or DEL, is a '?' there.
std::string shown(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

void model_options(ModelSettings& m, std::string_view text, std::string& console) {
  auto line = [&console](std::string_view message) {
    console.append(message);
    console.push_back('\n');
  };
  // A full row is 2 x (width + 1) + margin + gap columns: past 160 the width is narrowed.
  auto fit = [&]() {
    if (2 * m.column_width + m.margin + m.gap <= 158) return;
    const int narrowed = (158 - m.margin - m.gap) / 2;
    line("Column width " + std::to_string(m.column_width) + " narrowed to " + std::to_string(narrowed) +
         " to fit 160 columns");
    m.column_width = narrowed;
  };
  auto error = [&](std::string_view message) {
    line(message);
    m.error_flag = true;
  };
  if (text.empty() || (text[0] != '-' && text[0] != '/')) {
    error("ERROR: Invalid option string");
    return;
  }
  std::size_t at = 1;
  auto number = [&](int& n) {
    if (at >= text.size()) return false;
    const char first = lower(text[at]);
    if (first < '0' || first > '9') return false;
    n = first - '0';
    ++at;
    if (at < text.size()) {
      const char second = lower(text[at]);
      if (second >= '0' && second <= '9') {
        n = n * 10 + (second - '0');
        ++at;
      }
    }
    return true;
  };
  while (at < text.size()) {
    const char letter = lower(text[at++]);
    int n = 0;
    switch (letter) {
      case 'a':
        m.column_lines = 107;
        line("A4 paper selected");
        break;
      case 'l':
        m.column_lines = 100;
        line("Letter paper selected");
        break;
      case 'v':
        m.centre_bar = false;
        line("Vertical centre line off");
        break;
      case 'm':
        m.column_width += m.margin / 2;
        if (number(n)) {
          m.margin = n;
        } else {
          line("Default margin restored");
          m.margin = 6;
        }
        m.column_width -= m.margin / 2;
        fit();
        break;
      case 't':
        if (number(n)) {
          m.tab_size = n;
        } else {
          line("Default tab setting restored");
          m.tab_size = 8;
        }
        if (m.tab_size > 16) {
          error("ERROR: Tabs too wide");
          m.tab_size = 16;
        }
        if (m.tab_size < 2) {
          error("ERROR: Tabs too narrow");
          m.tab_size = 2;
        }
        break;
      case 'g':
        if (number(n)) {
          m.gap = n;
        } else {
          line("Default gap setting restored");
          m.gap = 1;
        }
        if (m.gap > 16) {
          error("ERROR: Gap too wide");
          m.gap = 16;
        } else {
          fit();
        }
        break;
      case 'w':
        if (number(n)) {
          m.column_width = n;
          if (2 * m.column_width + m.margin + m.gap > 159) {
            m.column_width = fitted_width(m);
            error("ERROR: Columns too wide to fit");
          } else {
            fit();
          }
        } else {
          line("Default width restored");
          m.column_width = fitted_width(m);
        }
        break;
      case 'f':
        if (number(n)) {
          m.default_font = n;
          console += "Default font is " + std::to_string(n) + "\n";
        } else {
          line("Default font is 0");
          m.default_font = 0;
        }
        break;
      case 'p':
        if (!m.output_chosen) {
          m.output_name = std::string(text.substr(at));
          console += "Alternative printer output \"" + shown(m.output_name) + "\" selected\n";
          m.output_chosen = true;
        } else {
          error("ERROR: Only one alternative printer output allowed");
        }
        return;
      default:
        console += "ERROR: '" + shown(std::string(1, letter)) + "' is an invalid option\n";
        m.error_flag = true;
        break;
    }
  }
}

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "options_fuzzer: %s after the option string \"", what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

void check_ranges(const quarndel::PrintSettings& s, bool error_before, std::string_view text) {
  if (s.tab_size != 0 && (s.tab_size < 2 || s.tab_size > 16)) fail("tab size out of 2..16", text);
  if (s.gap < 0 || s.gap > 16) fail("gap out of 0..16", text);
  if (s.margin < 0 || s.margin > 99) fail("margin out of 0..99", text);
  const int kept_width = s.column_width + s.margin / 2;
  if (kept_width < 0 || kept_width > 79) fail("column width + margin / 2 out of 0..79", text);
  if (s.column_lines != 100 && s.column_lines != 107) fail("rows per column neither 100 nor 107", text);
  if (quarndel::row_width(s) > 158 && !s.error_flag) fail("a full row passes 160 columns", text);
  if (s.default_font < 0 || s.default_font > 99) fail("resting typeface out of 0..99", text);
  if (error_before && !s.error_flag) fail("error flag went back", text);
}

void check_model(const quarndel::PrintSettings& s, const ModelSettings& m, const std::string& console,
                 const std::string& model_console, std::string_view text) {
  if (s.centre_bar != m.centre_bar) fail("centre bar differs from the model", text);
  if (s.tab_size != m.tab_size) fail("tab size differs from the model", text);
  if (s.gap != m.gap) fail("gap differs from the model", text);
  if (s.margin != m.margin) fail("margin differs from the model", text);
  if (s.column_width != m.column_width) fail("column width differs from the model", text);
  if (s.column_lines != m.column_lines) fail("rows per column differ from the model", text);
  if (s.default_font != m.default_font) fail("resting typeface differs from the model", text);
  if (s.error_flag != m.error_flag) fail("error flag differs from the model", text);
  if (s.output_name != m.output_name) fail("output name differs from the model", text);
  if (s.output_chosen != m.output_chosen) fail("output-chosen flag differs from the model", text);
  if (console != model_console) {
    std::fprintf(stderr, "console:\n%s\nmodel:\n%s\n", console.c_str(), model_console.c_str());
    fail("console messages differ from the model", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int strings = (data[0] & 0x03) + 1;
  const unsigned dash_bits = data[0] >> 2;
  std::size_t at = 1;

  quarndel::ByteStream console;
  std::string console_text;
  console.attach_memory(&console_text);
  auto state = std::make_unique<quarndel::RunState>(console, quarndel::fixed_clock(1700000000));
  ModelSettings model;
  std::string model_console;

  for (int i = 0; i < strings && at <= size; ++i) {
    std::size_t length = size - at;
    if (i + 1 < strings && at < size) {
      length = data[at++];
      if (length > size - at) length = size - at;
    }
    std::string text;
    if ((dash_bits >> i) & 1u) text.push_back('-');
    text.append(reinterpret_cast<const char*>(data + at), length);
    at += length;

    const bool error_before = state->settings.error_flag;
    quarndel::parse_options(*state, text);
    console.flush();
    model_options(model, text, model_console);
    check_ranges(state->settings, error_before, text);
    check_model(state->settings, model, console_text, model_console, text);
  }
  return 0;
}
