// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "harness.h"

namespace quarndel {
namespace {

// The defaults are the settings before any option, so a case names just the fields its options
// change. Designated initialisers must keep the order of these declarations.
struct Expected {
  int margin = 0;
  // With gap 1 and no margin, 78 is the widest that fits: 2 x 79 + 1 = 159 columns, where 79 would
  // need 161.
  int column_width = 78;
  int gap = 1;
  // 0 is the state before any -t; a bare -t sets 8, not 0.
  int tab_size = 0;
  // Lines in one of the two columns; -a raises it to 107 and -l goes back to 100.
  int column_lines = 100;
  bool centre_bar = true;
  int default_font = 0;
  // Set by a refused option, not by a width that is merely narrowed. Parsing goes on after it:
  // "-x-v" still switches the centre line off.
  bool error_flag = false;
  const char* output_name = "PRN:";
};

// The strings are parsed in turn into the same settings, and the console text is what all of them
// print together.
struct OptionCase {
  std::vector<const char*> strings;
  Expected expected;
  const char* console;
};

// A case is named by its option strings, so that its test keeps one name from run to run.
void PrintTo(const OptionCase& c, std::ostream* out) {
  // The std::string makes the text itself print, quoted and escaped; a bare char pointer would
  // print its address too.
  for (const char* text : c.strings)
    *out << (text == c.strings.front() ? "" : " ") << ::testing::PrintToString(std::string(text));
}

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Each field is compared, named in the case or not, so an option that disturbs an unrelated
// setting fails as well.
TEST_P(OptionsTest, SettingsAndMessages) {
  const OptionCase& c = GetParam();
  testing::Harness h;
  // Later strings see what earlier ones left: -m10 lowers the width to 73 and a following -m0
  // brings it back to 78.
  for (const auto& text : c.strings) parse_options(h.s(), text);
  const PrintSettings& got = h.s().settings;
  EXPECT_EQ(c.expected.margin, got.margin);
  EXPECT_EQ(c.expected.column_width, got.column_width);
  EXPECT_EQ(c.expected.gap, got.gap);
  EXPECT_EQ(c.expected.tab_size, got.tab_size);
  EXPECT_EQ(c.expected.column_lines, got.column_lines);
  EXPECT_EQ(c.expected.centre_bar, got.centre_bar);
  EXPECT_EQ(c.expected.default_font, got.default_font);
  EXPECT_EQ(c.expected.error_flag, got.error_flag);
  EXPECT_EQ(std::string(c.expected.output_name), got.output_name);
  // One comparison of the whole text holds the wording, number and order of the messages.
  EXPECT_EQ(std::string(c.console), h.console);
}

// Letters are read in either case, and numbers take at most two digits: -m100 sets 10, then meets
// '0' as an option. Tabs and gaps out of range are set to the nearest limit and flagged, while a
// refused width leaves the old one. A margin takes half its size, rounded down, off the width: 78
// becomes 76 for -M5, and 0 becomes -49 for -m99. The rest of the string after p is the output
// name, so in -pv the v is no option.
const OptionCase option_cases[] = {
    {{"-M5"}, {.margin = 5, .column_width = 76}, ""},
    {{"-A"}, {.column_lines = 107}, "A4 paper selected\n"},
    {{"-a", "-l"}, {}, "A4 paper selected\nLetter paper selected\n"},
    {{"-X"}, {.error_flag = true}, "ERROR: 'x' is an invalid option\n"},
    {{"-\xE9"}, {.error_flag = true}, "ERROR: '\xE9' is an invalid option\n"},
    {{"/v"}, {.centre_bar = false}, "Vertical centre line off\n"},
    {{"-"}, {}, ""},
    {{"/"}, {}, ""},
    {{"abc"}, {.error_flag = true}, "ERROR: Invalid option string\n"},
    {{""}, {.error_flag = true}, "ERROR: Invalid option string\n"},
    {{"-t"}, {.tab_size = 8}, "Default tab setting restored\n"},
    {{"-t0"}, {.tab_size = 2, .error_flag = true}, "ERROR: Tabs too narrow\n"},
    {{"-t1"}, {.tab_size = 2, .error_flag = true}, "ERROR: Tabs too narrow\n"},
    {{"-t05"}, {.tab_size = 5}, ""},
    {{"-t16"}, {.tab_size = 16}, ""},
    {{"-t17"}, {.tab_size = 16, .error_flag = true}, "ERROR: Tabs too wide\n"},
    {{"-t99"}, {.tab_size = 16, .error_flag = true}, "ERROR: Tabs too wide\n"},
    {{"-m"}, {.margin = 6, .column_width = 75}, "Default margin restored\n"},
    {{"-m10"}, {.margin = 10, .column_width = 73}, ""},
    {{"-m10", "-w"}, {.margin = 10, .column_width = 73}, "Default width restored\n"},
    {{"-m10", "-m0"}, {}, ""},
    {{"-m100"}, {.margin = 10, .column_width = 73, .error_flag = true}, "ERROR: '0' is an invalid option\n"},
    {{"-m10w60"}, {.margin = 10, .column_width = 60}, ""},
    // A full row is 2 x (width + 1) + margin + gap columns: a width that would print past 160 is
    // narrowed, whichever option makes the row too wide, and the run goes on.
    {{"-w79"}, {.column_width = 78}, "Column width 79 narrowed to 78 to fit 160 columns\n"},
    {{"-w78"}, {}, ""},
    {{"-m2w78"}, {.margin = 2, .column_width = 77}, "Column width 78 narrowed to 77 to fit 160 columns\n"},
    {{"-g3"}, {.column_width = 77, .gap = 3}, "Column width 78 narrowed to 77 to fit 160 columns\n"},
    {{"-g2"}, {.gap = 2}, ""},
    {{"-m1"}, {.margin = 1}, ""},
    {{"-g0w79"}, {.column_width = 79, .gap = 0}, ""},
    {{"-g0w79", "-m1"},
     {.margin = 1, .column_width = 78, .gap = 0},
     "Column width 79 narrowed to 78 to fit 160 columns\n"},
    {{"-w80"}, {.error_flag = true}, "ERROR: Columns too wide to fit\n"},
    {{"-w0"}, {.column_width = 0}, ""},
    {{"-m20", "-w79"},
     {.margin = 20, .column_width = 68, .error_flag = true},
     "ERROR: Columns too wide to fit\n"},
    {{"-g16", "-w"},
     {.column_width = 70, .gap = 16},
     "Column width 78 narrowed to 71 to fit 160 columns\nDefault width restored\n"},
    {{"-w79", "-g16", "-m1"},
     {.margin = 1, .column_width = 70, .gap = 16},
     "Column width 79 narrowed to 78 to fit 160 columns\nColumn width 78 narrowed to 71 to fit 160 columns\n"
     "Column width 71 narrowed to 70 to fit 160 columns\n"},
    {{"-w0", "-m99"}, {.margin = 99, .column_width = -49}, ""},
    {{"-g0"}, {.gap = 0}, ""},
    {{"-g"}, {}, "Default gap setting restored\n"},
    {{"-g16"}, {.column_width = 71, .gap = 16}, "Column width 78 narrowed to 71 to fit 160 columns\n"},
    {{"-g17"}, {.gap = 16, .error_flag = true}, "ERROR: Gap too wide\n"},
    {{"-f"}, {}, "Default font is 0\n"},
    {{"-f12"}, {.default_font = 12}, "Default font is 12\n"},
    {{"-f12", "-f"}, {}, "Default font is 12\nDefault font is 0\n"},
    {{"-va"}, {.column_lines = 107, .centre_bar = false}, "Vertical centre line off\nA4 paper selected\n"},
    {{"-vpCON:"},
     {.centre_bar = false, .output_name = "CON:"},
     "Vertical centre line off\nAlternative printer output \"CON:\" selected\n"},
    {{"-pv"}, {.output_name = "v"}, "Alternative printer output \"v\" selected\n"},
    {{"-vp"},
     {.centre_bar = false, .output_name = ""},
     "Vertical centre line off\nAlternative printer output \"\" selected\n"},
    {{"-pOut.prn", "-pother"},
     {.error_flag = true, .output_name = "Out.prn"},
     "Alternative printer output \"Out.prn\" selected\nERROR: Only one alternative printer output allowed\n"},
    {{"-pa-v"}, {.output_name = "a-v"}, "Alternative printer output \"a-v\" selected\n"},
    {{"-x-v"},
     {.centre_bar = false, .error_flag = true},
     "ERROR: 'x' is an invalid option\nERROR: '-' is an invalid option\nVertical centre line off\n"},
};

// Each entry becomes a test numbered by its place in the table, so a case inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, OptionsTest, ::testing::ValuesIn(option_cases));

// Whatever the options, no printed line of a listing whose every slot is full passes the 160
// columns of the printer's line, the header line included.
TEST(Options, NoPrintedRowPasses160Columns) {
  const std::vector<std::vector<const char*>> combinations = {
      {"-w79"},          {"-m2w78"}, {"-w78", "-g3"}, {"-g16"}, {"-w79", "-g16", "-m1"},
      {"-g0w79", "-m1"}, {"-m99"},   {"-w79", "-m1"}};
  // At width 78 a line of 200 takes slots of 79, 79 and 42 characters. Slots 100 apart then differ
  // by one step in that pattern, so some rows have both columns full.
  std::string text;
  for (int i = 0; i < 250; ++i) text += std::string(200, 'x') + "\n";
  for (const auto& strings : combinations) {
    testing::Harness h;
    for (const char* option : strings) parse_options(h.s(), option);
    // Narrowing is not an error, so these options must pass unflagged. A failure here ends the
    // test, with the remaining combinations untried.
    ASSERT_FALSE(h.s().settings.error_flag);
    const PrintSettings& settings = h.s().settings;
    // A slot can hold one character more than the column width, hence the + 1. For -g16 the width
    // is 71, and the row 2 x 72 + 0 + 16 = 160.
    const std::size_t full_row = 2 * (settings.column_width + 1) + settings.margin + settings.gap;
    h.open();
    print_buffer(h.s(), "wide.txt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string out = h.flushed_output();
    std::size_t longest = 0;
    std::size_t lines = 0;
    // The sheets lie between the set-up and the reset; their lines end in CR LF (rows) or in
    // LF CR LF CR (the header).
    const std::string sheets = out.substr(18);
    // Each CR, LF or FF ends a piece, so a CR LF pair also yields an empty one, which cannot raise
    // the maximum. What follows the last of them, the reset, is left out.
    for (std::size_t at = 0; at < sheets.size();) {
      const std::size_t end = sheets.find_first_of("\r\n\x0c", at);
      if (end == std::string::npos) break;
      longest = std::max(longest, end - at);
      ++lines;
      at = end + 1;
    }
    // Guards against a pass on output with hardly any rows; the empty pieces count here too.
    EXPECT_GT(lines, 200u);
    // Equality shows that a full row was really printed; the limit below would also hold for text
    // too short to test it.
    EXPECT_EQ(full_row, longest) << strings[0];
    EXPECT_LE(longest, 160u) << strings[0];
  }
}

}  // namespace
}  // namespace quarndel
