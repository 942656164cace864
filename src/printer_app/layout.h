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

// One layout setting and the attribute that carries it. Integers are rangeOfInteger on the
// printer; 0 for the tab size and the column width stands for the command line's default
// (the tab size chosen from the file name, the width fitted to the margin and gap). The table
// is a keyword of LAYOUT_CHARSETS, the encoding any name that --encoding takes, as text.
struct LayoutAttribute {
  const char* name;
  Syntax syntax;
  int lower;
  int upper;
  int start;               // the value a fresh printer starts with
  const char* start_text;  // the same, for a keyword or a text
};

inline constexpr LayoutAttribute LAYOUT_ATTRIBUTES[] = {
    {"quarndel-tab-size", Syntax::integer, 0, 16, 0, ""},
    {"quarndel-margin", Syntax::integer, 0, 99, 0, ""},
    {"quarndel-column-width", Syntax::integer, 0, 79, 0, ""},
    {"quarndel-gap", Syntax::integer, 0, 16, 1, ""},
    {"quarndel-centre-bar", Syntax::boolean, 0, 1, 1, ""},
    {"quarndel-typeface", Syntax::integer, 0, 99, 0, ""},
    {"quarndel-charset", Syntax::keyword, 0, 0, 0, "pc437"},
    // utf-8 reads a text as a UTF-8 locale does: one whose first block is no UTF-8 prints as its
    // bytes.
    {"quarndel-encoding", Syntax::text, 0, 0, 0, "utf-8"},
};
inline constexpr int LAYOUT_ATTRIBUTE_COUNT = sizeof(LAYOUT_ATTRIBUTES) / sizeof(LAYOUT_ATTRIBUTES[0]);

// The keywords of quarndel-charset: "auto" and the tables' names in lower case ("pc866").
std::vector<std::string> layout_charsets();

// The values of all layout attributes, in the order of LAYOUT_ATTRIBUTES: numbers in `values`
// (a boolean as 0 or 1), keywords and texts in `texts`.
struct Layout {
  int values[LAYOUT_ATTRIBUTE_COUNT];
  std::string texts[LAYOUT_ATTRIBUTE_COUNT];
};

Layout start_layout();

// Index into LAYOUT_ATTRIBUTES, or -1 for a name that is not a layout attribute.
int layout_index(std::string_view name);

// Sets one value from its text as IPP or a web form gives it ("12", "true", "on", "pc866"). False
// when the text is no value of the attribute's syntax; ranges, tables and encodings are left to
// check_layout.
bool set_layout_value(Layout& layout, int index, std::string_view text);

// The text of one value, as set_layout_value reads it.
std::string layout_value_text(const Layout& layout, int index);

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
