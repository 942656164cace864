// SPDX-License-Identifier: Apache-2.0
// The command line of quarndel-view: GNU-style options, the output format from the output
// file's ending, paper sizes and page ranges.
#pragma once

#include <string>
#include <string_view>

#include "view/emulator.h"

namespace quarndel::view {

enum class OutputFormat { pdf, png, svg };

inline constexpr int DEFAULT_DPI = 150;
inline constexpr int MIN_DPI = 10;
inline constexpr int MAX_DPI = 2400;
// The most pixels a side of a PNG page that Cairo can draw.
inline constexpr int MAX_PNG_PIXELS = 32767;
// A stream of form feeds puts out a page for every byte: a run renders at most this many pages
// unless --max-pages says otherwise, so that a PNG output makes no more than that many files.
inline constexpr int DEFAULT_MAX_PAGES = 1000;
inline constexpr int MAX_MAX_PAGES = 1000000;

struct ViewOptions {
  std::string input;   // empty: standard input
  std::string output;  // "-": PDF to standard output
  OutputFormat format = OutputFormat::pdf;
  Paper paper;  // zero: from the form length
  Pos top_of_form = DEFAULT_TOP_OF_FORM;
  int dpi = DEFAULT_DPI;
  int first_page = 1;
  int last_page = LAST_PAGE;
  int max_pages = DEFAULT_MAX_PAGES;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  bool ok = false;
  std::string error;  // without the program name
  ViewOptions options;
};

// `arguments` holds the program's path first.
ParsedOptions parse_view_options(int argument_count, const char* const* arguments);

// letter, a4, or WIDTHxHEIGHT in inches (no ending or "in") or millimetres ("mm").
bool parse_paper(std::string_view text, Paper& paper);

// How far below the sheet's top edge the top of form lies: inches (no ending or "in") or
// millimetres ("mm"), from 0 to 2 inches.
bool parse_top_of_form(std::string_view text, Pos& top_of_form);

// A-B, A, A- or -B, page numbers from 1.
bool parse_page_range(std::string_view text, int& first, int& last);

// The format that an output name's ending names; false for none of .pdf, .png, .svg.
bool format_for_name(std::string_view name, OutputFormat& format);

// The highest resolution at which a PNG page of `paper` fits Cairo's limit of pixels a side.
int highest_png_dpi(const Paper& paper);

// "8.5 x 11 inches".
std::string inches_text(const Paper& paper);

// The file of one page of a PNG or SVG output: out.png and page 3 give out-003.png.
std::string page_file_name(const std::string& output, int page);

// The --help text, its option lines made from the table of options.
std::string usage_text();
std::string_view version_text();

}  // namespace quarndel::view
