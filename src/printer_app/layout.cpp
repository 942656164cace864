// SPDX-License-Identifier: Apache-2.0
#include "printer_app/layout.h"

#include <charconv>

#include "printer/charset.h"
#include "run/text_options.h"

namespace quarndel::printer_app {

namespace {

constexpr int TAB_SIZE = 0;
constexpr int MARGIN = 1;
constexpr int COLUMN_WIDTH = 2;
constexpr int GAP = 3;
constexpr int CENTRE_BAR = 4;
constexpr int TYPEFACE = 5;
constexpr int CHARSET = 6;
constexpr int ENCODING = 7;

}  // namespace

std::vector<std::string> layout_charsets() {
  std::vector<std::string> keywords = {"auto"};
  for (CodePage page : AUTO_ORDER) {
    std::string name = code_page_name(page);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    keywords.push_back(name);
  }
  return keywords;
}

Layout start_layout() {
  Layout layout{};
  for (int i = 0; i < LAYOUT_ATTRIBUTE_COUNT; ++i) {
    layout.values[i] = LAYOUT_ATTRIBUTES[i].start;
    layout.texts[i] = LAYOUT_ATTRIBUTES[i].start_text;
  }
  return layout;
}

int layout_index(std::string_view name) {
  for (int i = 0; i < LAYOUT_ATTRIBUTE_COUNT; ++i) {
    if (name == LAYOUT_ATTRIBUTES[i].name) return i;
  }
  return -1;
}

bool set_layout_value(Layout& layout, int index, std::string_view text) {
  const Syntax syntax = LAYOUT_ATTRIBUTES[index].syntax;
  if (syntax == Syntax::keyword || syntax == Syntax::text) {
    layout.texts[index] = std::string(text);
    return true;
  }
  if (syntax == Syntax::boolean) {
    if (text == "true" || text == "on" || text == "1") {
      layout.values[index] = 1;
    } else if (text == "false" || text == "off" || text == "0") {
      layout.values[index] = 0;
    } else {
      return false;
    }
    return true;
  }
  int number = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || at != end || text.empty()) return false;
  layout.values[index] = number;
  return true;
}

std::string layout_value_text(const Layout& layout, int index) {
  switch (LAYOUT_ATTRIBUTES[index].syntax) {
    case Syntax::boolean: return layout.values[index] ? "true" : "false";
    case Syntax::keyword:
    case Syntax::text: return layout.texts[index];
    case Syntax::integer: break;
  }
  return std::to_string(layout.values[index]);
}

JobOptions job_options_for(const Layout& layout, std::optional<Paper> paper) {
  JobOptions options;
  if (layout.values[TAB_SIZE] != 0) options.tab_size = layout.values[TAB_SIZE];
  options.margin = layout.values[MARGIN];
  if (layout.values[COLUMN_WIDTH] != 0) options.column_width = layout.values[COLUMN_WIDTH];
  options.gap = layout.values[GAP];
  options.default_font = layout.values[TYPEFACE];
  options.centre_bar = layout.values[CENTRE_BAR] != 0;
  options.paper = paper;
  options.charset = layout.texts[CHARSET];
  options.encoding = layout.texts[ENCODING];
  return options;
}

std::string check_layout(const Layout& layout) {
  // The column width 0 stands for the fitted width; any other value below the option's
  // range is the option's own (a width of 1 prints, as -w1 does).
  if (layout.values[COLUMN_WIDTH] < 0) {
    return "The column width " + std::to_string(layout.values[COLUMN_WIDTH]) + " is not between 0 and 99";
  }
  if (layout.values[TAB_SIZE] < 0) return "Tabs too narrow";
  RunOptions text_options;
  std::string reason;
  if (!set_charset(text_options, layout.texts[CHARSET], reason)) {
    return std::string(LAYOUT_ATTRIBUTES[CHARSET].name) + " " + reason;
  }
  if (!set_encoding(text_options, layout.texts[ENCODING], reason)) {
    return std::string(LAYOUT_ATTRIBUTES[ENCODING].name) + " " + reason;
  }
  return check_job_options(job_options_for(layout, std::nullopt));
}

LayoutProblem check_layout_request(const Layout& defaults,
                                   const std::vector<std::pair<std::string, std::string>>& supplied) {
  LayoutProblem problem;
  Layout combined = defaults;
  std::vector<std::string> names;
  for (const auto& [name, text] : supplied) {
    const int index = layout_index(name);
    if (index < 0) continue;
    names.push_back(name);
    Layout alone = start_layout();
    if (!set_layout_value(alone, index, text)) {
      problem.message = name + " cannot be \"" + text + "\"";
    } else {
      problem.message = check_layout(alone);
    }
    if (!problem.message.empty()) {
      problem.attributes = {name};
      return problem;
    }
    set_layout_value(combined, index, text);
  }
  problem.message = check_layout(combined);
  if (!problem.message.empty()) problem.attributes = names;
  return problem;
}

}  // namespace quarndel::printer_app
