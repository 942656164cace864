// SPDX-License-Identifier: Apache-2.0
#include "view/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarndel::view {
namespace {

// Checks how the viewer's command line turns into options or an error message. Tables of named
// cases feed parameterized tests, which go through this helper for whole command lines and call
// the single-value parsers directly for lengths, paper sizes and page ranges. The helper takes its
// vector by value, so putting the program name in front leaves the case's own list unchanged. The
// resulting count includes that name, as argc does in main, and the array carries no closing null
// pointer, so the count is what marks its end.
ParsedOptions parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quarndel-view");
  return parse_view_options(static_cast<int>(arguments.size()), arguments.data());
}

// A command line that must parse, with the input, output and format it must yield. An empty input
// stands for standard input, and an output of "-" for standard output.
struct GoodCase {
  const char* name;
  std::vector<const char*> arguments;
  std::string input;
  std::string output;
  OutputFormat format;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the case type.
void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.name;
}

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, InputOutputAndFormat) {
  const GoodCase& c = GetParam();
  const ParsedOptions p = parse(c.arguments);
  // Stops here on a failed parse and prints the parser's message, so that the comparisons below
  // don't bury the cause under mismatches.
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(c.input, p.options.input);
  EXPECT_EQ(c.output, p.options.output);
  EXPECT_EQ(c.format, p.options.format);
}

// With no -o, the output name comes from the input: "sample.prn" swaps its ending for .pdf. In
// "dir.d/out" the dot belongs to the directory, and in "a/.prn" it starts the file name, so
// neither counts as an ending and .pdf is appended. With -o, the format follows the ending in
// either case of letters, and "-" gives PDF. The lambda supplies the test names, which GoogleTest
// requires to be unique within the suite and free of punctuation such as dashes.
INSTANTIATE_TEST_SUITE_P(
    Options, GoodCommandLine,
    ::testing::Values(
        GoodCase{
            "default_output_beside_input", {"sample.prn"}, "sample.prn", "sample.pdf", OutputFormat::pdf},
        GoodCase{
            "default_output_in_directory", {"dir.d/out"}, "dir.d/out", "dir.d/out.pdf", OutputFormat::pdf},
        GoodCase{"default_output_hidden_file", {"a/.prn"}, "a/.prn", "a/.prn.pdf", OutputFormat::pdf},
        GoodCase{"short_output", {"-o", "x.png", "in"}, "in", "x.png", OutputFormat::png},
        GoodCase{"short_output_joined", {"-ox.svg", "in"}, "in", "x.svg", OutputFormat::svg},
        GoodCase{"long_output", {"--output", "X.PDF", "in"}, "in", "X.PDF", OutputFormat::pdf},
        GoodCase{"long_output_equals", {"in", "--output=x.png"}, "in", "x.png", OutputFormat::png},
        GoodCase{"long_abbreviated", {"--out=x.png", "in"}, "in", "x.png", OutputFormat::png},
        GoodCase{"standard_input_dash", {"-o", "x.pdf", "-"}, "", "x.pdf", OutputFormat::pdf},
        GoodCase{"standard_input_absent", {"-o", "x.pdf"}, "", "x.pdf", OutputFormat::pdf},
        GoodCase{"pdf_to_standard_output", {"-o", "-", "in"}, "in", "-", OutputFormat::pdf},
        GoodCase{
            "input_after_double_dash", {"-o", "x.pdf", "--", "-odd"}, "-odd", "x.pdf", OutputFormat::pdf}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<const char*> arguments;
  // Compared as a whole with the parser's message, so a change of wording there needs the same
  // change here.
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, Message) {
  const BadCase& c = GetParam();
  const ParsedOptions p = parse(c.arguments);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(c.error, p.error);
}

// Some cases pin down order and quoting. "--bogus=1" is reported without its value. "--pa" fits
// both --paper and --pages, so it is ambiguous. A leading --help does not excuse the bad letter in
// "-xh". In "-ho" the h takes no value, so o comes last in its group with no word after it to use.
// The resolutions 9 and 2401 lie just outside the accepted 10 to 2400.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLine,
    ::testing::Values(
        BadCase{"unknown_long", {"--bogus", "in"}, "unrecognized option '--bogus'"},
        BadCase{"unknown_long_with_value", {"--bogus=1", "in"}, "unrecognized option '--bogus'"},
        BadCase{"ambiguous", {"--pa=1", "in"}, "option '--pa' is ambiguous"},
        BadCase{"ambiguous_without_value", {"--p", "in"}, "option '--p' is ambiguous"},
        BadCase{"unknown_letter_in_group", {"--help", "-xh"}, "invalid option -- 'x'"},
        BadCase{"missing_value_in_group", {"in", "-ho"}, "option requires an argument -- 'o'"},
        BadCase{"unknown_short", {"-x", "in"}, "invalid option -- 'x'"},
        BadCase{"missing_value_long", {"in", "--dpi"}, "option '--dpi' requires an argument"},
        BadCase{"missing_value_short", {"in", "-o"}, "option requires an argument -- 'o'"},
        BadCase{"value_not_allowed", {"--help=yes"}, "option '--help' doesn't allow an argument"},
        BadCase{"two_inputs", {"a", "b"}, "extra operand 'b' (only one INPUT is read)"},
        BadCase{"no_output_for_standard_input",
                {},
                "no output file: name one with -o when reading standard input"},
        BadCase{"unknown_ending",
                {"-o", "x.ps", "in"},
                "cannot tell the format of 'x.ps'; name a file ending in .pdf, .png or .svg"},
        BadCase{
            "output_is_input", {"-o", "in.pdf", "in.pdf"}, "the output 'in.pdf' would overwrite the input"},
        BadCase{"dpi_not_a_number",
                {"--dpi=high", "in"},
                "invalid resolution 'high'; use a whole number from 10 to 2400"},
        BadCase{"dpi_too_low",
                {"--dpi", "9", "in"},
                "invalid resolution '9'; use a whole number from 10 to 2400"},
        BadCase{"dpi_too_high",
                {"--dpi", "2401", "in"},
                "invalid resolution '2401'; use a whole number from 10 to 2400"},
        BadCase{"paper_unknown",
                {"--paper=legal", "in"},
                "invalid paper size 'legal'; use letter, a4, or WIDTHxHEIGHT in inches or mm"},
        BadCase{"pages_backwards",
                {"--pages=3-2", "in"},
                "invalid page range '3-2'; use A-B, A, A- or -B with pages from 1"},
        BadCase{"empty_output", {"--output=", "in"}, "the output file name is empty"},
        BadCase{"top_of_form_too_far",
                {"--top-of-form=3", "in"},
                "invalid top of form '3'; use a length in inches or mm up to 2 inches"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// None of these command lines names an input or output, yet they must succeed, whereas an empty
// command line fails for want of an output file.
TEST(Options, HelpAndVersionNeedNoInput) {
  ParsedOptions p = parse({"--help"});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.options.help);
  p = parse({"-V"});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.options.version);
  p = parse({"-hV"});
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.options.help && p.options.version);
  // A find result of 0 means the text starts with this line; what follows it is left open.
  EXPECT_EQ(0u, usage_text().find("Usage: quarndel-view [OPTIONS] [INPUT]\n"));
  // The version macro must expand to a string literal, because it is joined to its neighbours at
  // compile time.
  EXPECT_EQ("quarndel-view " QUARNDEL_VERSION "\n", version_text());
}

TEST(Options, DpiPaperPagesAndTopOfFormReachTheOptions) {
  const ParsedOptions p = parse({"--dpi=300", "--paper", "a4", "--pages", "2-5", "--top-of-form=0.5", "in"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(300, p.options.dpi);
  // A4 is 210 mm wide: 210 / 25.4 * 720 is about 5952.76 units of 1/720 inch.
  EXPECT_NEAR(5952.76, p.options.paper.width, 0.01);
  EXPECT_EQ(2, p.options.first_page);
  EXPECT_EQ(5, p.options.last_page);
  EXPECT_EQ(360, p.options.top_of_form);
  EXPECT_EQ(150, parse({"in"}).options.dpi);
  // A width of 0 is what remains when no --paper is given.
  EXPECT_EQ(0, parse({"in"}).options.paper.width);
  EXPECT_EQ(240, parse({"in"}).options.top_of_form);  // 1/3 inch
}

struct LengthCase {
  const char* text;
  bool ok;
  Pos length;  // 1/720 inch
};

// Named by its text, so that the test keeps one name from run to run.
void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.text));
}

class TopOfForm : public ::testing::TestWithParam<LengthCase> {};

TEST_P(TopOfForm, Parsed) {
  const LengthCase& c = GetParam();
  // No accepted length is negative, so -7 surviving a rejected text shows that the parser left the
  // caller's variable alone.
  Pos length = -7;
  ASSERT_EQ(c.ok, parse_top_of_form(c.text, length));
  EXPECT_EQ(c.ok ? c.length : -7, length);
}

INSTANTIATE_TEST_SUITE_P(Options, TopOfForm,
                         ::testing::Values(LengthCase{"0", true, 0}, LengthCase{"0.25", true, 180},
                                           LengthCase{"0.25in", true, 180}, LengthCase{"8.5mm", true, 241},
                                           LengthCase{"25.4MM", true, 720}, LengthCase{"2", true, 1440},
                                           LengthCase{"50.8mm", true, 1440}, LengthCase{"2.01", false, 0},
                                           LengthCase{"-1", false, 0}, LengthCase{"mm", false, 0},
                                           LengthCase{"1cm", false, 0}, LengthCase{"", false, 0}));

struct PaperCase {
  const char* text;
  bool ok;
  // Fractional, unlike the length above, since metric sizes seldom fall on whole units; the test
  // allows a difference of 0.01.
  double width;  // 1/720 inch
  double height;
};

// Named by its text, so that the test keeps one name from run to run.
void PrintTo(const PaperCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.text));
}

class PaperSize : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperSize, Parsed) {
  const PaperCase& c = GetParam();
  Paper paper;
  ASSERT_EQ(c.ok, parse_paper(c.text, paper));
  // The sizes in a rejected case are mere fillers, so they are not compared.
  if (!c.ok) return;
  EXPECT_NEAR(c.width, paper.width, 0.01);
  EXPECT_NEAR(c.height, paper.height, 0.01);
}

// A unit at the end applies to both numbers: "254X127MM" is 10 by 5 inches, hence 7200 by 3600.
// "0.5x11" and "8x23" are well formed but refused for their size.
INSTANTIATE_TEST_SUITE_P(
    Options, PaperSize,
    ::testing::Values(PaperCase{"letter", true, 6120, 7920}, PaperCase{"Letter", true, 6120, 7920},
                      PaperCase{"a4", true, 5952.76, 8418.90}, PaperCase{"A4", true, 5952.76, 8418.90},
                      PaperCase{"8.5x11", true, 6120, 7920}, PaperCase{"8.5x11in", true, 6120, 7920},
                      PaperCase{"14.875x11", true, 10710, 7920},
                      PaperCase{"210x297mm", true, 5952.76, 8418.90},
                      PaperCase{"254X127MM", true, 7200, 3600}, PaperCase{"8.5", false, 0, 0},
                      PaperCase{"8.5x", false, 0, 0}, PaperCase{"x11", false, 0, 0},
                      PaperCase{"8..5x11", false, 0, 0}, PaperCase{"-8x11", false, 0, 0},
                      PaperCase{"0.5x11", false, 0, 0}, PaperCase{"8x23", false, 0, 0},
                      PaperCase{"8x11cm", false, 0, 0}, PaperCase{"", false, 0, 0}));

struct RangeCase {
  const char* text;
  bool ok;
  int first;
  int last;
};

// Named by its text, so that the test keeps one name from run to run.
void PrintTo(const RangeCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.text));
}

class PageRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PageRange, Parsed) {
  const RangeCase& c = GetParam();
  // Page numbers start at 1, so -7 cannot be mistaken for a parsed page.
  int first = -7;
  int last = -7;
  ASSERT_EQ(c.ok, parse_page_range(c.text, first, last));
  if (!c.ok) {
    EXPECT_EQ(-7, first);
    return;
  }
  EXPECT_EQ(c.first, first);
  EXPECT_EQ(c.last, last);
}

// An open end is filled in: "4-" runs to LAST_PAGE and "-6" starts at page 1, but "-" alone is
// refused. A single number gives a range of one page, so "3" yields 3 and 3. Page 0, backward
// ranges and a plus sign are refused.
INSTANTIATE_TEST_SUITE_P(Options, PageRange,
                         ::testing::Values(RangeCase{"2-5", true, 2, 5}, RangeCase{"3", true, 3, 3},
                                           RangeCase{"4-", true, 4, LAST_PAGE}, RangeCase{"-6", true, 1, 6},
                                           RangeCase{"1-1", true, 1, 1}, RangeCase{"0", false, 0, 0},
                                           RangeCase{"0-3", false, 0, 0}, RangeCase{"5-4", false, 0, 0},
                                           RangeCase{"-", false, 0, 0}, RangeCase{"", false, 0, 0},
                                           RangeCase{"a-b", false, 0, 0}, RangeCase{"1-2-3", false, 0, 0},
                                           RangeCase{"+2", false, 0, 0}));

// The page number goes before the last ending, so "a.b.png" keeps its first dot. It is padded to
// three digits, 42 becoming 042, and 1000 simply takes four.
TEST(Options, PageFileNames) {
  EXPECT_EQ("out-001.png", page_file_name("out.png", 1));
  EXPECT_EQ("dir/out-042.svg", page_file_name("dir/out.svg", 42));
  EXPECT_EQ("a.b-1000.png", page_file_name("a.b.png", 1000));
}

}  // namespace
}  // namespace quarndel::view
