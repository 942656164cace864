// SPDX-License-Identifier: Apache-2.0
// The listing layout of a text job as printer attributes: the quarndel-* job attributes, their
// printer defaults, and the JobOptions they stand for.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/job.h"

namespace quarndel::printer_app {

// One layout setting and the attribute that carries it. Integers are rangeOfInteger on the
// printer; 0 for the tab size and the column width stands for the command line's default
// (the tab size chosen from the file name, the width fitted to the margin and gap).
struct LayoutAttribute {
  const char* name;
  bool is_boolean;
  int lower;
  int upper;
  int start;  // the value a fresh printer starts with
};

inline constexpr LayoutAttribute LAYOUT_ATTRIBUTES[] = {
    {"quarndel-tab-size", false, 0, 16, 0},     {"quarndel-margin", false, 0, 99, 0},
    {"quarndel-column-width", false, 0, 79, 0}, {"quarndel-gap", false, 0, 16, 1},
    {"quarndel-centre-bar", true, 0, 1, 1},     {"quarndel-typeface", false, 0, 99, 0},
};
inline constexpr int LAYOUT_ATTRIBUTE_COUNT = sizeof(LAYOUT_ATTRIBUTES) / sizeof(LAYOUT_ATTRIBUTES[0]);

// The values of all layout attributes, in the order of LAYOUT_ATTRIBUTES.
struct Layout {
  int values[LAYOUT_ATTRIBUTE_COUNT];
};

Layout start_layout();

// Index into LAYOUT_ATTRIBUTES, or -1 for a name that is not a layout attribute.
int layout_index(std::string_view name);

// Sets one value from its text as IPP or a web form gives it ("12", "true", "on"). False when
// the text is no value of the attribute's syntax; ranges are left to check_layout.
bool set_layout_value(Layout& layout, int index, std::string_view text);

// The text of one value, as set_layout_value reads it.
std::string layout_value_text(const Layout& layout, int index);

JobOptions job_options_for(const Layout& layout, bool a4);

// Empty when the layout prints; otherwise the message the command line gives for the same
// settings ("ERROR: Tabs too wide").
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
