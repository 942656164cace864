// SPDX-License-Identifier: Apache-2.0
// The listing layout of a text job as printer attributes: the quarndel-* job attributes, their
// printer defaults, and the JobOptions they stand for. The encoding of the text and the printer's
// table count among them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer/paper.h"
#include "run/job.h"

namespace quarndel::printer_app {

enum class Syntax { integer, boolean, keyword, text };

// The layout settings of a text job, with the values a fresh printer starts with. 0 for the tab
// size and the column width stands for the command line's default (the tab size chosen from the
// file name, the width fitted to the margin and gap). The table is a keyword of layout_charsets(),
// the encoding any name that --encoding takes; utf-8 reads a text as a UTF-8 locale does: one
// whose first block is no UTF-8 prints as its bytes.
struct Layout {
  int tab_size = 0;
  int margin = 0;
  int column_width = 0;
  int gap = 1;
  bool centre_bar = true;
  int typeface = 0;
  std::string charset = "pc437";
  std::string encoding = "utf-8";
  std::string highlight = "none";  // none, auto, or the name of a lexer, as --highlight=LANG takes it
};

// The keywords of quarndel-charset: "auto" and the tables' names in lower case ("pc866").
std::vector<std::string> layout_charsets();

// One layout setting and the attribute that carries it: the field of Layout that holds its
// value (`number` for an integer, `flag` for a boolean, `text` for a keyword or a text), for an
// integer the range that the printer's rangeOfInteger gives, and for a keyword the keywords it
// takes. A setting is added with its field in Layout, its row here, and its place in
// job_options_for.
struct LayoutAttribute {
  const char* name;
  const char* label;  // the setting in words, on the printer's web page
  Syntax syntax;
  int Layout::*number = nullptr;
  bool Layout::*flag = nullptr;
  std::string Layout::*text = nullptr;
  int lower = 0;
  int upper = 0;
  std::vector<std::string> (*keywords)() = nullptr;
};

inline constexpr LayoutAttribute LAYOUT_ATTRIBUTES[] = {
    {.name = "quarndel-tab-size",
     .label = "Tab size (0 = by file type)",
     .syntax = Syntax::integer,
     .number = &Layout::tab_size,
     .upper = 16},
    {.name = "quarndel-margin",
     .label = "Left margin, columns",
     .syntax = Syntax::integer,
     .number = &Layout::margin,
     .upper = 99},
    {.name = "quarndel-column-width",
     .label = "Column width (0 = what the margin and gap leave)",
     .syntax = Syntax::integer,
     .number = &Layout::column_width,
     .upper = 79},
    {.name = "quarndel-gap",
     .label = "Gap between the columns",
     .syntax = Syntax::integer,
     .number = &Layout::gap,
     .upper = 16},
    {.name = "quarndel-centre-bar",
     .label = "Bar down the centre",
     .syntax = Syntax::boolean,
     .flag = &Layout::centre_bar},
    {.name = "quarndel-typeface",
     .label = "Typeface (0 Roman, 1 Sans serif, 2 Courier, 3 Prestige, 4 Script, ...)",
     .syntax = Syntax::integer,
     .number = &Layout::typeface,
     .upper = 99},
    {.name = "quarndel-charset",
     .label = "The printer's character table",
     .syntax = Syntax::keyword,
     .text = &Layout::charset,
     .keywords = layout_charsets},
    {.name = "quarndel-encoding",
     .label = "Encoding of the text (utf-8; or cp1251, koi8-r, iso-8859-2, ...; raw: the bytes as they are)",
     .syntax = Syntax::text,
     .text = &Layout::encoding},
    {.name = "quarndel-highlight",
     .label = "Highlighting: keywords struck twice, comments in italics (none, auto, or a language: c, "
              "python, ...)",
     .syntax = Syntax::text,
     .text = &Layout::highlight},
};

// Each attribute's value is held in the field its syntax names.
constexpr bool layout_fields_fit_syntax() {
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES) {
    const bool fits =
        attribute.syntax == Syntax::integer   ? attribute.number && !attribute.flag && !attribute.text
        : attribute.syntax == Syntax::boolean ? attribute.flag && !attribute.number && !attribute.text
                                              : attribute.text && !attribute.number && !attribute.flag;
    if (!fits) return false;
  }
  return true;
}
static_assert(layout_fields_fit_syntax());

// The attribute of that name, or nullptr for a name that is not a layout attribute.
const LayoutAttribute* find_layout_attribute(std::string_view name);

// Sets one value from its text as IPP or a web form gives it ("12", "true", "on", "pc866"). False
// when the text is no value of the attribute's syntax; ranges, tables and encodings are left to
// check_layout.
bool set_layout_value(Layout& layout, const LayoutAttribute& attribute, std::string_view text);

// The text of one value, as set_layout_value reads it.
std::string layout_value_text(const Layout& layout, const LayoutAttribute& attribute);

// The job's options for the layout on the given form (empty: letter).
JobOptions job_options_for(const Layout& layout, std::optional<Paper> paper);

// Empty when the layout prints; otherwise the message the command line gives for the same
// settings ("Tabs too wide"), or for a table or an encoding that the options refuse,
// the attribute's name and the reason ("quarndel-encoding is utf-8, raw or ...").
std::string check_layout(const Layout& layout);

// What a request that supplies layout values on top of the printer's defaults gets wrong: the
// message, and the attributes to name as unsupported (a value that is wrong on its own, or
// every supplied one when only their combination with the defaults fails). Empty when fine.
struct LayoutProblem {
  std::string message;
  std::vector<std::string> attributes;
};
LayoutProblem check_layout_request(const Layout& defaults,
                                   const std::vector<std::pair<std::string, std::string>>& supplied);

}  // namespace quarndel::printer_app
