// SPDX-License-Identifier: Apache-2.0
#include "printer_app/layout.h"

#include <gtest/gtest.h>

namespace quarndel::printer_app {
namespace {

// Starts from a default Layout and sets each pair through the same text parser the tests exercise.
// A name must be one the lookup knows, since it returns null for others and the result is
// dereferenced here. A refused value only records a failure, so the layout is still returned.
Layout with(std::initializer_list<std::pair<const char*, const char*>> values) {
  Layout layout = Layout{};
  for (const auto& [name, text] : values)
    EXPECT_TRUE(set_layout_value(layout, *find_layout_attribute(name), text)) << name;
  return layout;
}

TEST(Layout, ValuesAreReadInTheirSyntax) {
  Layout layout = Layout{};
  EXPECT_TRUE(set_layout_value(layout, *find_layout_attribute("quarndel-margin"), "12"));
  EXPECT_EQ("12", layout_value_text(layout, *find_layout_attribute("quarndel-margin")));
  // The whole text has to be an integer: trailing letters are refused as well as a fraction.
  for (const char* bad : {"", "12x", "x", "1.5"}) {
    EXPECT_FALSE(set_layout_value(layout, *find_layout_attribute("quarndel-margin"), bad)) << bad;
  }
  const LayoutAttribute& bar = *find_layout_attribute("quarndel-centre-bar");
  // Set to false first, so that the "on" below has to change the value to be seen. It reads back
  // as "true", because the text comes from the stored value and not from what was typed.
  EXPECT_TRUE(set_layout_value(layout, bar, "false"));
  EXPECT_EQ("false", layout_value_text(layout, bar));
  EXPECT_TRUE(set_layout_value(layout, bar, "on"));  // a web form's checkbox
  EXPECT_EQ("true", layout_value_text(layout, bar));
  EXPECT_FALSE(set_layout_value(layout, bar, "12"));
  // An unknown name gives null, which callers have to check before they dereference the result.
  EXPECT_EQ(nullptr, find_layout_attribute("quarndel-colour"));
  const LayoutAttribute& charset = *find_layout_attribute("quarndel-charset");
  EXPECT_EQ("pc437", layout_value_text(layout, charset));
  EXPECT_TRUE(set_layout_value(layout, charset, "pc866"));
  EXPECT_EQ("pc866", layout_value_text(layout, charset));
  EXPECT_EQ("utf-8", layout_value_text(layout, *find_layout_attribute("quarndel-encoding")));
}

TEST(Layout, TheTablesAreKeywords) {
  // The comparison covers order as well as content: "auto" leads and pc858 comes last, after
  // pc865. A new table has to be added here at its place in the list.
  const std::vector<std::string> expected = {"auto",  "pc437", "pc850", "pc852", "pc866", "pc857", "pc851",
                                             "pc855", "pc860", "pc861", "pc863", "pc865", "pc858"};
  EXPECT_EQ(expected, layout_charsets());
  // What the printer lists as a keyword attribute's -supported values and its web page offers.
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES) {
    // The keywords pointer is set exactly when the syntax is keyword, so code that has tested the
    // syntax may call it, as the charset check below does.
    EXPECT_EQ(attribute.syntax == Syntax::keyword, attribute.keywords != nullptr) << attribute.name;
  }
  EXPECT_EQ(expected, find_layout_attribute("quarndel-charset")->keywords());
  const JobOptions options =
      job_options_for(with({{"quarndel-charset", "auto"}, {"quarndel-encoding", "koi8-r"}}), std::nullopt);
  EXPECT_EQ("auto", options.charset);
  EXPECT_EQ("koi8-r", options.encoding);
}

TEST(Layout, HighlightIsNoneAutoOrALanguage) {
  EXPECT_EQ("none", layout_value_text(Layout{}, *find_layout_attribute("quarndel-highlight")));
  EXPECT_EQ("", job_options_for(Layout{}, std::nullopt).highlight);
  // Both "auto" and a language name reach the job options just as they were set.
  EXPECT_EQ("auto", job_options_for(with({{"quarndel-highlight", "auto"}}), std::nullopt).highlight);
  EXPECT_EQ("python", job_options_for(with({{"quarndel-highlight", "python"}}), std::nullopt).highlight);
}

// The layout prints as the same option string on the command line would.
TEST(Layout, StandsForTheOptionString) {
  // With nothing set, only margin, gap and typeface are written, at 0, 1 and 0; width and tab size
  // get no letter.
  EXPECT_EQ("-m0g1f0", job_option_string(job_options_for(Layout{}, std::nullopt)));
  // Each number follows its own letter, so margin 10 gives m10 and width 70 gives w70. The bar
  // switched off and the A4 paper add the two letters without a number, v and a.
  EXPECT_EQ("-m10g2w70t4f3va", job_option_string(job_options_for(with({{"quarndel-margin", "10"},
                                                                       {"quarndel-gap", "2"},
                                                                       {"quarndel-column-width", "70"},
                                                                       {"quarndel-tab-size", "4"},
                                                                       {"quarndel-typeface", "3"},
                                                                       {"quarndel-centre-bar", "false"}}),
                                                                 A4_PAPER)));
}

TEST(Layout, RequestsAreRefusedWithTheOptionsMessages) {
  struct Case {
    // The printer's own layout, which the supplied values are laid over before the check.
    Layout defaults;
    std::vector<std::pair<std::string, std::string>> supplied;
    std::string message;
    // The supplied attributes at fault, in order. With margin 10 as a default, a width of 75 names
    // only the width; with both supplied, both are named.
    std::vector<std::string> named;
  };
  // The first two cases pass: 99 is the top of the margin's range, job-name is no layout attribute
  // and is passed over, and a 0 for tab size or width is accepted although a tab size of 1 is too
  // narrow. The width limit depends on the margin: at gap 1 it falls from 79 to 74 when the margin
  // goes from 0 to 10. A width of 100 gets the range message instead of the fit message.
  const Case cases[] = {
      {Layout{}, {{"quarndel-margin", "99"}, {"job-name", "x"}}, "", {}},
      {Layout{}, {{"quarndel-tab-size", "0"}, {"quarndel-column-width", "0"}}, "", {}},
      {Layout{}, {{"quarndel-margin", "150"}}, "The margin 150 is not between 0 and 99", {"quarndel-margin"}},
      {Layout{}, {{"quarndel-tab-size", "1"}}, "Tabs too narrow", {"quarndel-tab-size"}},
      {Layout{}, {{"quarndel-tab-size", "17"}}, "Tabs too wide", {"quarndel-tab-size"}},
      {Layout{}, {{"quarndel-gap", "17"}}, "Gap too wide", {"quarndel-gap"}},
      {Layout{},
       {{"quarndel-typeface", "-1"}},
       "The default font -1 is not between 0 and 99",
       {"quarndel-typeface"}},
      {Layout{},
       {{"quarndel-column-width", "80"}},
       "Columns too wide to fit: with the margin 0 and the gap 1 the columns are at most 79 wide, not 80",
       {"quarndel-column-width"}},
      // A width the option letters cannot carry says so, as the command line would.
      {Layout{},
       {{"quarndel-column-width", "100"}},
       "The column width 100 is not between 0 and 99",
       {"quarndel-column-width"}},
      {Layout{},
       {{"quarndel-centre-bar", "maybe"}},
       "quarndel-centre-bar cannot be \"maybe\"",
       {"quarndel-centre-bar"}},
      // Each value fits on its own; with the printer's margin the width does not.
      {with({{"quarndel-margin", "10"}}),
       {{"quarndel-column-width", "75"}},
       "Columns too wide to fit: with the margin 10 and the gap 1 the columns are at most 74 wide, not 75",
       {"quarndel-column-width"}},
      {Layout{},
       {{"quarndel-margin", "10"}, {"quarndel-column-width", "75"}},
       "Columns too wide to fit: with the margin 10 and the gap 1 the columns are at most 74 wide, not 75",
       {"quarndel-margin", "quarndel-column-width"}},
      {Layout{}, {{"quarndel-charset", "pc866"}, {"quarndel-encoding", "cp1251"}}, "", {}},
      {Layout{},
       {{"quarndel-charset", "koi8"}},
       "quarndel-charset is auto or one of PC437, PC850, PC852, PC866, PC857, PC851, PC855, PC860, "
       "PC861, PC863, PC865, PC858, not \"koi8\"",
       {"quarndel-charset"}},
      {Layout{},
       {{"quarndel-encoding", "klingon"}},
       "quarndel-encoding is utf-8, raw, auto or an encoding that iconv knows (iconv -l lists them), not "
       "\"klingon\"",
       {"quarndel-encoding"}},
      {Layout{},
       {{"quarndel-encoding", "UTF-16"}},
       "quarndel-encoding takes no \"UTF-16\": its line ends and ESC/P commands are not bytes of "
       "their own",
       {"quarndel-encoding"}},
  };
  for (const Case& c : cases) {
    const LayoutProblem problem = check_layout_request(c.defaults, c.supplied);
    // The failure text reads the first supplied pair, so every case needs at least one.
    EXPECT_EQ(c.message, problem.message) << c.supplied.front().first << "=" << c.supplied.front().second;
    EXPECT_EQ(c.named, problem.attributes) << c.supplied.front().first;
  }
}

}  // namespace
}  // namespace quarndel::printer_app
