// SPDX-License-Identifier: Apache-2.0
#include "printer_app/layout.h"

#include <charconv>

#include "page/settings.h"
#include "printer/charset.h"
#include "run/lexer.h"
#include "run/text_options.h"

namespace quarndel::printer_app {

// Turns layout attributes, given as a name and a text, into fields of a Layout and back, and
// judges the result by the rules of the command line's options. An attribute's syntax decides
// which of its member pointers (text, flag or number) is used, in both directions.
// check_layout_request tries the supplied values, first alone and then over the defaults, through
// check_layout, which has job_options_for make the options to be checked. An empty message means
// accepted.
std::vector<std::string> layout_charsets() {
  std::vector<std::string> keywords = {"auto"};
  for (CodePage page : AUTO_ORDER) {
    std::string name = code_page_name(page);
    // IPP keywords are lower case; only A to Z change, whatever the locale.
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    keywords.push_back(name);
  }
  return keywords;
}

// nullptr means that the name is no layout attribute, which check_layout_request passes over.
const LayoutAttribute* find_layout_attribute(std::string_view name) {
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES) {
    if (name == attribute.name) return &attribute;
  }
  return nullptr;
}

// Judges only the form of the text, not its range, which is check_layout's part. On false the
// layout is unchanged.
bool set_layout_value(Layout& layout, const LayoutAttribute& attribute, std::string_view text) {
  switch (attribute.syntax) {
    case Syntax::keyword:
    case Syntax::text: layout.*attribute.text = std::string(text); return true;
    case Syntax::boolean:
      if (text == "true" || text == "on" || text == "1") {
        layout.*attribute.flag = true;
      } else if (text == "false" || text == "off" || text == "0") {
        layout.*attribute.flag = false;
      } else {
        return false;
      }
      return true;
    case Syntax::integer: break;
  }
  int number = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, number);
  // The whole text must be one number: "12mm" stops before the end, "+5" does not parse, and a
  // number too large for an int sets the error. "-3" passes here.
  if (error != std::errc() || at != end || text.empty()) return false;
  layout.*attribute.number = number;
  return true;
}

// The inverse of set_layout_value, save that a flag set by "on" or "1" reads back as "true".
std::string layout_value_text(const Layout& layout, const LayoutAttribute& attribute) {
  switch (attribute.syntax) {
    case Syntax::boolean: return layout.*attribute.flag ? "true" : "false";
    case Syntax::keyword:
    case Syntax::text: return layout.*attribute.text;
    case Syntax::integer: break;
  }
  return std::to_string(layout.*attribute.number);
}

// A tab size or column width of 0 and the highlight "none" stand for "not given": the option stays
// unset.
JobOptions job_options_for(const Layout& layout, std::optional<Paper> paper) {
  JobOptions options;
  if (layout.tab_size != 0) options.tab_size = layout.tab_size;
  options.margin = layout.margin;
  if (layout.column_width != 0) options.column_width = layout.column_width;
  options.gap = layout.gap;
  options.default_font = layout.typeface;
  options.centre_bar = layout.centre_bar;
  options.paper = paper;
  options.charset = layout.charset;
  options.encoding = layout.encoding;
  if (layout.highlight != "none") options.highlight = layout.highlight;
  return options;
}

namespace {

// The widest columns that the options' own rule lets through with the job's margin and gap.
int widest_columns(JobOptions options) {
  // Counts down from the width asked for, so the first width accepted is the widest. Each try gets
  // fresh settings, so none is left over from the last. 0 means that no width was given or none
  // fits.
  for (int width = options.column_width.value_or(0); width > 0; --width) {
    options.column_width = width;
    PrintSettings settings;
    if (apply_job_options(settings, options).empty()) return width;
  }
  return 0;
}

}  // namespace

std::string check_layout(const Layout& layout) {
  // The column width 0 stands for the fitted width; any other value below the option's
  // range is the option's own (a width of 1 prints, as -w1 does).
  if (layout.column_width < 0) {
    return "The column width " + std::to_string(layout.column_width) + " is not between 0 and 99";
  }
  if (layout.tab_size < 0) return "Tabs too narrow";
  // Scratch options: only the reasons for a refusal are wanted.
  RunOptions text_options;
  std::string reason;
  if (!set_charset(text_options, layout.charset, reason)) return "quarndel-charset " + reason;
  if (!set_encoding(text_options, layout.encoding, reason)) return "quarndel-encoding " + reason;
  JobOptions options = job_options_for(layout, std::nullopt);
  if (!options.highlight.empty()) {
    const std::string lexer =
        check_lexer("quarndel-highlight", options.highlight == "auto" ? "" : options.highlight);
    if (!lexer.empty()) return lexer;
    options.highlight.clear();  // checked
  }
  const std::string refused = check_job_options(options);
  if (refused.empty() || !options.column_width) return refused;
  // Refused for the width alone: the command line's "Columns too wide to fit" says which limit.
  JobOptions fitted = options;
  fitted.column_width.reset();
  const int widest = widest_columns(options);
  // The refusal stays as it is when the width is beyond any option's range, when the width itself
  // passes, or when the layout fails even without a width. The longer text would then blame the
  // wrong value.
  if (*options.column_width > MAX_OPTION_NUMBER || widest >= *options.column_width ||
      !check_job_options(fitted).empty()) {
    return refused;
  }
  return refused + ": with the margin " + std::to_string(layout.margin) + " and the gap " +
         std::to_string(layout.gap) + " the columns are at most " + std::to_string(widest) + " wide, not " +
         std::to_string(*options.column_width);
}

LayoutProblem check_layout_request(const Layout& defaults,
                                   const std::vector<std::pair<std::string, std::string>>& supplied) {
  LayoutProblem problem;
  Layout combined = defaults;
  std::vector<std::string> names;
  for (const auto& [name, text] : supplied) {
    const LayoutAttribute* attribute = find_layout_attribute(name);
    if (!attribute) continue;
    names.push_back(name);
    // Tried on a fresh layout first, so that a value wrong in itself is blamed on its own
    // attribute.
    Layout alone;
    if (!set_layout_value(alone, *attribute, text)) {
      problem.message = name + " cannot be \"" + text + "\"";
    } else {
      problem.message = check_layout(alone);
    }
    if (!problem.message.empty()) {
      problem.attributes = {name};
      return problem;
    }
    // Cannot fail: the same text was parsed for `alone`.
    set_layout_value(combined, *attribute, text);
  }
  problem.message = check_layout(combined);
  // Values that pass alone can still clash with each other or with the defaults; all the supplied
  // layout attributes are then named.
  if (!problem.message.empty()) problem.attributes = names;
  return problem;
}

}  // namespace quarndel::printer_app
