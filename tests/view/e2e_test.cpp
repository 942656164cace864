// SPDX-License-Identifier: Apache-2.0
// End to end: quarndel prints the example listings to files, quarndel-view renders them, and
// poppler's pdfinfo, pdftotext and pdftoppm and the PNG pixels show what came out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "language_texts.h"
#include "png_image.h"

namespace {

namespace fs = std::filesystem;
using quarndel::view::testing::PngImage;

// 1700000000 is Tue Nov 14 22:13:20 2023 in UTC.
constexpr const char* DATE = "SOURCE_DATE_EPOCH=1700000000";
constexpr const char* HEADER_DATE = "Tue Nov 14 22:13:20 2023";

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The position after `words`, found one after another in `line` from `from`; npos if one is missing.
std::size_t find_words(const std::string& line, const std::vector<std::string>& words, std::size_t from) {
  for (const std::string& word : words) {
    const std::size_t at = line.find(word, from);
    if (at == std::string::npos) return std::string::npos;
    from = at + word.size();
  }
  return from;
}

// quarndel expands tabs of a .c file to stops every 4 columns.
std::string expand_tabs(const std::string& line, int stop) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      do out += ' ';
      while (out.size() % static_cast<std::size_t>(stop) != 0);
    } else {
      out += c;
    }
  }
  return out;
}

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

class ViewEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(QUARNDEL_VIEW_E2E_DIR) / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Runs a shell command in the test's directory.
  CommandResult run(const std::string& command) const {
    const std::string line = "cd " + quote(dir_.string()) + " && { " + command + " ; } >" +
                             quote(file("stdout").string()) + " 2>" + quote(file("stderr").string()) +
                             " </dev/null";
    const int raw = std::system(line.c_str());
    CommandResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(file("stdout"));
    r.err = read_file(file("stderr"));
    return r;
  }

  // A poppler tool; the test fails when it is not installed.
  CommandResult tool(const std::string& name, const std::string& arguments) const {
    const CommandResult r = run(name + " " + arguments);
    if (r.status == 127)
      ADD_FAILURE() << name << " is not installed (Debian package poppler-utils): " << r.err;
    return r;
  }

  // quarndel prints an example listing, named as in its own directory, to `prn`.
  void print_example(const std::string& example, const std::string& prn,
                     const std::string& options = "") const {
    const CommandResult r = run("cd " + quote(EXAMPLES_DIR) + " && " + DATE + " " + quote(QUARNDEL_BIN) +
                                " " + options + " -p" + quote(file(prn).string()) + " " + quote(example));
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_TRUE(fs::exists(file(prn)));
  }

  CommandResult view(const std::string& arguments) const {
    return run(std::string(DATE) + " " + quote(VIEW_BIN) + " " + arguments);
  }

  std::string pdfinfo(const std::string& pdf) const {
    const CommandResult r = tool("pdfinfo", quote(pdf));
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }

  std::string pdftotext(const std::string& pdf, const std::string& options = "") const {
    const CommandResult r = tool("pdftotext", "-layout " + options + " " + quote(pdf) + " -");
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }

  fs::path dir_;
};

TEST_F(ViewEndToEnd, ListingBecomesLetterPagesWithBothColumnsSideBySide) {
  print_example("wordfreq.c", "wordfreq.prn");
  const CommandResult r = view("wordfreq.prn");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  ASSERT_TRUE(fs::exists(file("wordfreq.pdf")));

  const std::string info = pdfinfo("wordfreq.pdf");
  // 205 lines at 200 a sheet (two columns of 100 rows): two sheets.
  EXPECT_NE(std::string::npos, info.find("Pages:           2\n")) << info;
  EXPECT_NE(std::string::npos, info.find("Page size:       612 x 792 pts (letter)")) << info;

  const std::vector<std::string> text = lines_of(pdftotext("wordfreq.pdf", "-f 1 -l 1"));
  ASSERT_FALSE(text.empty());
  // Header: date and time, the name, the page number, in that order on the first line.
  EXPECT_NE(std::string::npos, find_words(text[0], {HEADER_DATE, "wordfreq.c", "p001"}, 0)) << text[0];

  // Row r carries source line r + 1 on the left and line r + 101 on the right, the bar between.
  std::ifstream source(fs::path(EXAMPLES_DIR) / "wordfreq.c");
  std::vector<std::string> source_lines;
  for (std::string line; std::getline(source, line);) source_lines.push_back(expand_tabs(line, 4));
  ASSERT_GE(source_lines.size(), 200u);
  std::size_t cursor = 1;
  int rows_checked = 0;
  for (int row = 0; row < 100; ++row) {
    const std::vector<std::string> left = words_of(source_lines[static_cast<std::size_t>(row)]);
    const std::vector<std::string> right = words_of(source_lines[static_cast<std::size_t>(row) + 100]);
    if (left.empty() || right.empty()) continue;
    bool found = false;
    for (std::size_t k = cursor; k < text.size() && !found; ++k) {
      const std::size_t after_left = find_words(text[k], left, 0);
      if (after_left == std::string::npos) continue;
      const std::size_t bar = text[k].find('|', after_left);
      if (bar == std::string::npos || find_words(text[k], right, bar + 1) == std::string::npos) continue;
      found = true;
      cursor = k + 1;
    }
    EXPECT_TRUE(found) << "row " << row << ": " << source_lines[static_cast<std::size_t>(row)] << " | "
                       << source_lines[static_cast<std::size_t>(row) + 100];
    ++rows_checked;
  }
  EXPECT_GT(rows_checked, 50);

  const std::vector<std::string> second = lines_of(pdftotext("wordfreq.pdf", "-f 2 -l 2"));
  ASSERT_FALSE(second.empty());
  EXPECT_NE(std::string::npos, find_words(second[0], {HEADER_DATE, "wordfreq.c", "p002"}, 0)) << second[0];
}

TEST_F(ViewEndToEnd, A4ListingBecomesA4Pages) {
  print_example("wordfreq.c", "a4.prn", "-a");
  const CommandResult r = view("-o a4.pdf a4.prn");
  ASSERT_EQ(0, r.status) << r.err;
  const std::string info = pdfinfo("a4.pdf");
  // 107 rows a column: the 205 lines fit one sheet.
  EXPECT_NE(std::string::npos, info.find("Pages:           1\n")) << info;
  EXPECT_NE(std::string::npos, info.find("(A4)")) << info;
}

// A legal form is 14 inches, set in inches: 130 rows a column fill it to the perforation, and the
// next sheet begins at the next form's top.
TEST_F(ViewEndToEnd, LegalListingFillsEachFourteenInchSheet) {
  std::string text;
  for (int i = 1; i <= 262; ++i) text += "line " + std::to_string(1000 + i) + "\n";
  std::ofstream(file("legal.txt"), std::ios::binary) << text;
  const CommandResult printed =
      run(std::string(DATE) + " " + quote(QUARNDEL_BIN) + " --paper=legal -plegal.prn legal.txt");
  ASSERT_EQ(0, printed.status) << printed.out;
  const CommandResult r = view("legal.prn");
  ASSERT_EQ(0, r.status) << r.err;
  const std::string info = pdfinfo("legal.pdf");
  EXPECT_NE(std::string::npos, info.find("Pages:           2\n")) << info;
  EXPECT_NE(std::string::npos, info.find("Page size:       612 x 1008 pts\n")) << info;

  const std::vector<std::string> first = lines_of(pdftotext("legal.pdf", "-f 1 -l 1"));
  ASSERT_FALSE(first.empty());
  EXPECT_NE(std::string::npos, find_words(first[0], {HEADER_DATE, "legal.txt", "p001"}, 0)) << first[0];
  const std::string sheet_one = pdftotext("legal.pdf", "-f 1 -l 1");
  EXPECT_NE(std::string::npos, find_words(sheet_one, {"line 1001", "line 1131"}, 0));
  EXPECT_NE(std::string::npos, find_words(sheet_one, {"line 1130", "line 1260"}, 0));
  const std::vector<std::string> second = lines_of(pdftotext("legal.pdf", "-f 2 -l 2"));
  ASSERT_GE(second.size(), 2u);
  EXPECT_NE(std::string::npos, find_words(second[0], {HEADER_DATE, "legal.txt", "p002"}, 0)) << second[0];
  const std::string sheet_two = pdftotext("legal.pdf", "-f 2 -l 2");
  EXPECT_NE(std::string::npos, find_words(sheet_two, {"line 1261", "line 1262"}, 0));
  EXPECT_EQ(std::string::npos, sheet_two.find("line 1260"));
}

// --pages sends some sheets only, with the printer in the state the whole printout has at each:
// every sheet sent renders exactly as the same sheet of the whole printout. The sheets left out
// change the character table (ESC t 1, from the italic table the printer starts with, to the
// graphics table; no line end resets it), leave bold on behind a dropped
// ESC @, and switch on italics, a typeface, an international set and double width that run on
// over the sheet boundary.
TEST_F(ViewEndToEnd, PagesRendersEachSheetItSendsAsTheWholePrintout) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) {
    std::string line = std::to_string(10000 + i) + " #$@[\\]^`{|}~ \xB3\xC4\xDA\xE1\xE9 text";
    if (i == 250) line = "\033t\001" + line;
    if (i == 260) line = "\033Ebold\033@" + line;
    if (i == 350) line = "\0334\033k\001\033R\002\033W\001" + line;
    if (i == 650) line += std::string("\0335\033k\000\033R\000\033W\000", 11);
    text += line + "\n";
  }
  std::ofstream(file("listing.txt"), std::ios::binary) << text;
  const std::string quarndel = std::string(DATE) + " " + quote(QUARNDEL_BIN) + " --encoding=raw ";
  for (const std::string arguments : {"-pfull.prn", "--pages=3-4 -ppart.prn", "--pages=5,9- -plast.prn"}) {
    const CommandResult printed = run(quarndel + arguments + " listing.txt");
    ASSERT_EQ(0, printed.status) << printed.out;
  }
  for (const char* name : {"full", "part", "last"}) {
    const CommandResult r = view(std::string("--dpi=100 -o ") + name + ".png " + name + ".prn");
    ASSERT_EQ(0, r.status) << r.err;
  }
  EXPECT_TRUE(fs::exists(file("full-005.png")));
  EXPECT_FALSE(fs::exists(file("part-003.png")));
  EXPECT_FALSE(fs::exists(file("last-002.png")));

  const struct {
    const char* sent;
    const char* whole;
  } pairs[] = {
      {"part-001.png", "full-003.png"}, {"part-002.png", "full-004.png"}, {"last-001.png", "full-005.png"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.sent);
    const PngImage sent(file(pair.sent).string());
    const PngImage whole(file(pair.whole).string());
    ASSERT_TRUE(sent.loaded() && whole.loaded());
    ASSERT_EQ(whole.width(), sent.width());
    ASSERT_EQ(whole.height(), sent.height());
    long different = 0;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) different += sent.grey(x, y) != whole.grey(x, y) ? 1 : 0;
    }
    EXPECT_EQ(0, different);
    EXPECT_GT(whole.ink_count(), 10000);
  }
}

TEST_F(ViewEndToEnd, PngOfAFullSheetHasInkInTheCentreBarColumnOnEveryRow) {
  print_example("wordfreq.c", "bars.prn");
  const CommandResult r = view("--dpi=100 -o bars.png bars.prn");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(file("bars-002.png")));
  EXPECT_FALSE(fs::exists(file("bars-003.png")));
  const PngImage image(file("bars-001.png").string());
  ASSERT_TRUE(image.loaded());
  ASSERT_EQ(850, image.width());
  ASSERT_EQ(1100, image.height());

  // 20 characters and 10 lines per inch; the 8-inch line is centred on the 8.5-inch sheet, and
  // the top of form lies 1/3 inch below its top edge. The bar stands in column 78 (left column 0
  // to 77, a gap of one); rows follow the header line and an empty line, each row's subscript
  // characters in the lower two thirds of the 24/180-inch face (32 to 96 in 1/720 inch).
  const double dots_per_inch = 100;
  const double bar_x = (0.25 + (78 + 0.5) / 20.0) * dots_per_inch;
  auto row_top = [&](int row) { return (1 / 3.0 + ((row + 2) * 72 + 40) / 720.0) * dots_per_inch; };
  auto row_bottom = [&](int row) { return (1 / 3.0 + ((row + 2) * 72 + 90) / 720.0) * dots_per_inch; };
  int rows_with_bar = 0;
  for (int row = 0; row < 100; ++row) {
    const int ink = image.ink_count(static_cast<int>(bar_x) - 2, static_cast<int>(row_top(row)),
                                    static_cast<int>(bar_x) + 3, static_cast<int>(row_bottom(row)));
    EXPECT_GT(ink, 0) << "row " << row;
    rows_with_bar += ink > 0 ? 1 : 0;
  }
  EXPECT_EQ(100, rows_with_bar);
  // Beside the bar, in the gap's neighbour columns that the listing leaves empty, no ink runs
  // down the whole sheet.
  int rows_with_ink_left = 0;
  const double left_x = (0.25 + (76 + 0.5) / 20.0) * dots_per_inch;
  for (int row = 0; row < 100; ++row) {
    rows_with_ink_left += image.ink_count(static_cast<int>(left_x) - 2, static_cast<int>(row_top(row)),
                                          static_cast<int>(left_x) + 3, static_cast<int>(row_bottom(row))) > 0
                              ? 1
                              : 0;
  }
  EXPECT_LT(rows_with_ink_left, 20);
}

// Through PDF and poppler: double height, box drawing under subscript and a solid bit image, as
// pdftoppm rasterises them. Positions in 1/720 inch on the letter sheet: the print line begins
// 180 from the left edge, the top of form 240 below the top edge.
TEST_F(ViewEndToEnd, PdfThroughPopplerShowsDoubleHeightJoinedBoxesAndSolidImages) {
  std::string stream;
  auto add = [&stream](std::initializer_list<int> codes) {
    for (int c : codes) stream += static_cast<char>(c);
  };
  add({0x1B, '@', '\r', '\n'});  // ESC @; the second line, at 120
  // ESC w 1: two double-height H, then ESC w 0: two normal ones.
  add({0x1B, 'w', 1, 'H', 'H', 0x1B, 'w', 0, 'H', 'H', '\r', '\n'});
  // ESC A 6: lines of 72; ESC S 1: subscript. Four lines of a box-drawing vertical line (0xB3),
  // a space and an ASCII bar, from 240 on.
  add({0x1B, 'A', 6, 0x1B, 'S', 1});
  for (int line = 0; line < 4; ++line) add({0xB3, ' ', '|', '\r', '\n'});
  // ESC T; ESC 3 24: 24/180-inch lines; 12 bands of ESC * 39 with 720 columns (4 inches) of
  // solid dots, from 528 on.
  add({0x1B, 'T', 0x1B, '3', 24});
  for (int band = 0; band < 12; ++band) {
    add({0x1B, '*', 39, 0xD0, 0x02});
    stream += std::string(3 * 720, '\xff');
    add({'\r', '\n'});
  }
  add({'\f'});
  { std::ofstream(file("marks.prn"), std::ios::binary) << stream; }
  ASSERT_EQ(0, view("-o marks.pdf marks.prn").status);

  for (const int dpi : {100, 150}) {
    const std::string png = "marks-" + std::to_string(dpi);
    const CommandResult r =
        tool("pdftoppm", "-r " + std::to_string(dpi) + " -gray -png -singlefile marks.pdf " + png);
    ASSERT_EQ(0, r.status) << r.err;
    const PngImage page(file(png + ".png").string());
    ASSERT_TRUE(page.loaded());
    auto px = [dpi](double units) { return static_cast<int>(units * dpi / 720); };

    // The double-height H reach up into the line above (their line begins at 240 + 120); the
    // normal ones do not.
    EXPECT_GT(page.ink_count(px(180), px(280), px(180 + 144), px(350)), 0) << dpi << " dpi";
    EXPECT_EQ(0, page.ink_count(px(180 + 144), px(280), px(180 + 288), px(350))) << dpi << " dpi";

    // Each box-drawing line is full height (96) on lines 72 apart: ink on every pixel row down
    // the column, from the first line's face to the last one's. The subscript bars leave gaps.
    int rows_without_box_ink = 0;
    int rows_without_bar_ink = 0;
    for (int y = px(480 + 16); y < px(480 + 3 * 72 + 80); ++y) {
      rows_without_box_ink += page.ink_count(px(180), y, px(180 + 72), y + 1) == 0 ? 1 : 0;
      rows_without_bar_ink += page.ink_count(px(180 + 144), y, px(180 + 216), y + 1) == 0 ? 1 : 0;
    }
    EXPECT_EQ(0, rows_without_box_ink) << dpi << " dpi";
    EXPECT_GT(rows_without_bar_ink, 0) << dpi << " dpi";

    // The bit image, 180 to 3060 across and 768 to 1920 down, is solid: its mean grey, 0.1 inch
    // inside its edges, is near black.
    EXPECT_LT(page.mean_grey(px(180 + 72), px(768 + 72), px(3060 - 72), px(1920 - 72)), 20.0)
        << dpi << " dpi";
    EXPECT_EQ(255, page.grey(px(3060 + 72), px(1200))) << dpi << " dpi";
  }
}

TEST_F(ViewEndToEnd, EmbeddedCommandsCodePageAndNationalCharactersReachThePage) {
  print_example("printer-modes.txt", "modes.prn");
  const CommandResult r = view("modes.prn");
  ASSERT_EQ(0, r.status) << r.err;
  const std::string text = pdftotext("modes.pdf");
  for (const char* expected :
       {"bold words", "struck twice", "underlined text", "slanted letters", "WIDE", "sans serif face",
        "this line ends while emphasized,", "and the next line starts emphasized again.", "┌────────┬──────┐",
        "╔════╗", "░▒▓█", "café, naïve, Über, España, garçon", "α ß π Σ µ ± ÷ ° √ ²", "ÄÖÜäöüß§",
        "[\\]{|}~@"}) {
    EXPECT_NE(std::string::npos, text.find(expected)) << expected;
  }
  EXPECT_NE(std::string::npos, pdfinfo("modes.pdf").find("Pages:           1\n"));
}

// UTF-8 text printed through PC858 and through PC437: the preview shows the glyphs that the
// table chosen after the set-up (ESC ( t, ESC t) holds, as the printer would print them.
TEST_F(ViewEndToEnd, Utf8TextThroughTheChosenTableReachesThePage) {
  {
    std::ofstream(file("utf8.txt"), std::ios::binary)
        << "\u250c\u2500\u2500\u2510 caf\u00e9 5 \u20ac \u00d8re\n\u2514\u2500\u2500\u2518 \u201cok\u201d\n";
  }
  struct Case {
    const char* charset;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"pc858", {"\u250c\u2500\u2500\u2510 caf\u00e9 5 \u20ac \u00d8re", "\u2514\u2500\u2500\u2518 \"ok\""}},
      {"pc437", {"\u250c\u2500\u2500\u2510 caf\u00e9 5 EUR Ore", "\u2514\u2500\u2500\u2518 \"ok\""}},
  };
  for (const Case& c : cases) {
    const std::string prn = std::string(c.charset) + ".prn";
    const CommandResult printed = run(std::string(DATE) + " " + quote(QUARNDEL_BIN) +
                                      " --encoding=utf-8 --charset=" + c.charset + " -p" + prn + " utf8.txt");
    ASSERT_EQ(0, printed.status) << printed.out << printed.err;
    ASSERT_EQ(0, view(prn).status);
    const std::string text = pdftotext(std::string(c.charset) + ".pdf");
    for (const std::string& expected : c.expected) {
      EXPECT_NE(std::string::npos, text.find(expected)) << c.charset << ": " << expected << "\n" << text;
    }
  }
}

// Texts in the languages of the printer's tables, in UTF-8 and in the older encodings, each
// printed through its table and through the one --charset=auto chooses: the preview shows them
// as they were written.
TEST_F(ViewEndToEnd, TextsInTheirLanguagesComeBackAsWritten) {
  struct Case {
    const char* name;
    const char* text;      // UTF-8
    const char* encoding;  // of the file that is printed
    const char* charset;
  };
  const Case cases[] = {
      {"ru", "Съешь же ещё этих мягких французских булок", "utf-8", "PC866"},
      {"ru_cp1251", "Съешь же ещё этих мягких французских булок", "cp1251", "PC866"},
      {"ru_koi8r", "Съешь же ещё этих мягких французских булок", "koi8-r", "PC866"},
      {"pl", "Zażółć gęślą jaźń, Łódź", "utf-8", "PC852"},
      {"cs", "Příliš žluťoučký kůň úpěl ďábelské ódy", "utf-8", "PC852"},
      {"tr", "Pijamalı hasta yağız şoföre çabucak güvendi, İstanbul", "utf-8", "PC857"},
      {"el", "Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία", "utf-8", "PC851"},
      {"is", "Kæmi ný öxi hér ykist þjófum nú bæði víl og ádrepa", "latin1", "PC861"},
      {"pt", "Vovó põe açúcar no chá, À noite vovô vê o ímã", "latin1", "PC860"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    { std::ofstream(file(name + ".utf8"), std::ios::binary) << c.text << "\n"; }
    ASSERT_EQ(
        0,
        run("iconv -f UTF-8 -t " + std::string(c.encoding) + " " + name + ".utf8 >" + name + ".txt").status)
        << c.encoding;
    for (const std::string& charset : {std::string(c.charset), std::string("auto")}) {
      const std::string prn = name + "-" + charset + ".prn";
      const CommandResult printed =
          run(std::string(DATE) + " " + quote(QUARNDEL_BIN) + " --encoding=" + c.encoding +
              " --charset=" + charset + " -p" + prn + " " + name + ".txt");
      ASSERT_EQ(0, printed.status) << printed.out << printed.err;
      EXPECT_EQ(std::string::npos, printed.out.find("print as '?'")) << name << " " << charset << printed.out;
      ASSERT_EQ(0, view(prn).status) << prn;
      const std::string text = pdftotext(name + "-" + charset + ".pdf");
      EXPECT_NE(std::string::npos, text.find(c.text)) << name << " " << charset << ":\n" << text;
    }
  }
}

// The characters of `expected` (spaces and line ends aside) that `printed` does not hold as often:
// the characters of a text that came out wrong.
long wrong_characters(const std::string& expected, const std::string& printed) {
  const auto characters = [](const std::string& text) {
    std::map<std::string, long> counts;
    for (std::size_t at = 0; at < text.size();) {
      const auto lead = static_cast<unsigned char>(text[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string character = text.substr(at, length);
      if (character != " " && character != "\n") ++counts[character];
      at += length;
    }
    return counts;
  };
  const std::map<std::string, long> wanted = characters(expected);
  std::map<std::string, long> found = characters(printed);
  long wrong = 0;
  for (const auto& [character, count] : wanted) wrong += std::max(0L, count - found[character]);
  return wrong;
}

// The number at the start of a line of the console ("1 551 characters of ..."), its thousands
// apart; -1 without one.
long leading_count(const std::string& line) {
  long count = -1;
  for (char c : line) {
    if (c >= '0' && c <= '9') {
      count = std::max(0L, count) * 10 + (c - '0');
    } else if (c != ' ' || count < 0) {
      break;
    }
  }
  return count;
}

std::string line_with(const std::string& text, const std::string& part) {
  for (const std::string& line : lines_of(text)) {
    if (line.find(part) != std::string::npos) return line;
  }
  return "";
}

// Invoices in the languages of the printer's tables, in the 8-bit encodings their files have.
// Read as their bytes, as a UTF-8 locale reads a file that is no UTF-8, they print wrong, and a
// line says what each looks like; with --encoding=auto they come back as written.
TEST_F(ViewEndToEnd, TextsInTheirOwnEncodingsAreNamedAndReadWithAuto) {
  for (const auto& language : quarndel::testing::LANGUAGE_TEXTS) {
    const std::string name = std::string(language.name) + ".txt";
    { std::ofstream(file(name + ".utf8"), std::ios::binary) << language.text; }
    ASSERT_EQ(
        0, run("iconv -f UTF-8 -t " + std::string(language.encoding) + " " + name + ".utf8 >" + name).status);
    for (const bool automatic : {false, true}) {
      const std::string prn = std::string(language.name) + (automatic ? "-auto" : "") + ".prn";
      const CommandResult printed = run(std::string(DATE) + " LC_ALL=C.UTF-8 " + quote(QUARNDEL_BIN) +
                                        (automatic ? " --encoding=auto" : "") +
                                        " --charset=" + language.table + " -p" + prn + " " + name);
      ASSERT_EQ(0, printed.status) << printed.out;
      ASSERT_EQ(0, view(prn).status) << prn;
      const long wrong = wrong_characters(language.text, pdftotext(prn.substr(0, prn.size() - 4) + ".pdf"));
      if (automatic) {
        EXPECT_NE("", line_with(printed.out, "Reading " + name + " as ")) << printed.out;
        EXPECT_EQ(0, wrong) << name;
      } else {
        EXPECT_NE("", line_with(printed.out, name + " looks like ")) << printed.out;
        EXPECT_GT(wrong, 10) << name;
      }
    }
  }
}

// The same invoices in UTF-8 through PC437: the line after each says how many of its characters
// did not print as themselves, as many as come back wrong from the page, and that the language's
// table, or one before it, holds them all; through that table nothing is lost and nothing said.
// On a file of several languages the table that prints most of it is named, with how many it
// would still print wrong.
TEST_F(ViewEndToEnd, TheLineAfterAFileCountsTheCharactersThatPrintedWrong) {
  std::string mixed = "┌──────┐\n";
  for (const auto& language : quarndel::testing::LANGUAGE_TEXTS) {
    const std::string name = std::string(language.name) + ".utf8";
    { std::ofstream(file(name), std::ios::binary) << language.text; }
    if (std::string(language.name) == "ru" || std::string(language.name) == "pl") mixed += language.text;
    for (const std::string& table : {std::string("PC437"), std::string(language.table)}) {
      const std::string prn = std::string(language.name) + "-" + table + ".prn";
      const CommandResult printed = run(std::string(DATE) + " " + quote(QUARNDEL_BIN) +
                                        " --encoding=utf-8 --charset=" + table + " -p" + prn + " " + name);
      ASSERT_EQ(0, printed.status) << printed.out;
      ASSERT_EQ(0, view(prn).status) << prn;
      const long wrong = wrong_characters(language.text, pdftotext(prn.substr(0, prn.size() - 4) + ".pdf"));
      const std::string line = line_with(printed.out, " of " + name + " ");
      if (table == language.table) {
        EXPECT_EQ("", line) << name;
        EXPECT_EQ(0, wrong) << name;
        continue;
      }
      EXPECT_EQ(wrong, leading_count(line)) << line;
      EXPECT_NE(std::string::npos, line.find(" holds them all")) << line;
    }
  }
  { std::ofstream(file("mixed.txt"), std::ios::binary) << mixed; }
  const CommandResult printed =
      run(std::string(DATE) + " " + quote(QUARNDEL_BIN) + " --encoding=utf-8 -pmixed.prn mixed.txt");
  const std::string line = line_with(printed.out, " of mixed.txt ");
  const std::size_t hint = line.find("; --charset=PC866 holds all but ");
  ASSERT_NE(std::string::npos, hint) << line;
  const CommandResult again = run(std::string(DATE) + " " + quote(QUARNDEL_BIN) +
                                  " --encoding=utf-8 --charset=PC866 -pmixed866.prn mixed.txt");
  ASSERT_EQ(0, view("mixed866.prn").status);
  const long still = wrong_characters(mixed, pdftotext("mixed866.pdf"));
  EXPECT_EQ(std::to_string(still), line.substr(hint + std::strlen("; --charset=PC866 holds all but ")));
  EXPECT_EQ(still, leading_count(line_with(again.out, " of mixed.txt ")));
}

TEST_F(ViewEndToEnd, PdfIsTheSameOnEveryRunWithAFixedDate) {
  print_example("wordfreq.c", "same.prn");
  ASSERT_EQ(0, view("-o first.pdf same.prn").status);
  ASSERT_EQ(0, view("-o second.pdf same.prn").status);
  EXPECT_EQ(read_file(file("first.pdf")), read_file(file("second.pdf")));
  EXPECT_NE(std::string::npos, pdfinfo("first.pdf").find("CreationDate:    Tue Nov 14 22:13:20 2023 UTC"));
}

TEST_F(ViewEndToEnd, OutputFormatsAndPageSelection) {
  print_example("wordfreq.c", "w.prn");

  CommandResult r = view("-o pages.svg w.prn");
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* name : {"pages-001.svg", "pages-002.svg"}) {
    const std::string svg = read_file(file(name));
    EXPECT_EQ(0u, svg.find("<?xml")) << name;
    EXPECT_NE(std::string::npos, svg.find("width=\"612pt\" height=\"792pt\"")) << name;
  }
  EXPECT_FALSE(fs::exists(file("pages-003.svg")));

  r = view("--pages 2 -o second.pdf w.prn");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, pdfinfo("second.pdf").find("Pages:           1\n"));
  EXPECT_NE(std::string::npos, lines_of(pdftotext("second.pdf")).at(0).find("p002"));

  r = view("--pages=2- -o two.png w.prn");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(fs::exists(file("two-001.png")));
  EXPECT_TRUE(fs::exists(file("two-002.png")));

  r = view("--pages 5-9 -o none.pdf w.prn");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("quarndel-view: w.prn has 2 pages; none is in the range 5-9; nothing written\n", r.err);
  EXPECT_FALSE(fs::exists(file("none.pdf")));

  r = view("--paper a4 -o onA4.pdf w.prn");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, pdfinfo("onA4.pdf").find("(A4)"));

  r = view("-o small.png --dpi 50 --pages 1 w.prn");
  ASSERT_EQ(0, r.status) << r.err;
  const PngImage small(file("small-001.png").string());
  EXPECT_EQ(425, small.width());
  EXPECT_EQ(550, small.height());
}

TEST_F(ViewEndToEnd, StandardInputAndStandardOutput) {
  print_example("wordfreq.c", "in.prn");
  CommandResult r = view("-o piped.pdf < in.prn");
  // run() closes standard input; this command redirects it again inside the braces.
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, pdfinfo("piped.pdf").find("Pages:           2\n"));

  r = run(std::string("cat in.prn | ") + DATE + " " + quote(VIEW_BIN) + " -o - - > out.pdf");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(read_file(file("piped.pdf")).substr(0, 5), read_file(file("out.pdf")).substr(0, 5));
  EXPECT_NE(std::string::npos, pdfinfo("out.pdf").find("Pages:           2\n"));
}

// ---- every command of the text on the 160-column grid -------------------------------------------

// A word of pdftotext -bbox, in points on its page.
struct BoxWord {
  double x_min = 0;
  double y_min = 0;
  double x_max = 0;
  double y_max = 0;
  std::string text;
};

double attribute(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + "=\"");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + name.size() + 2));
}

// The words of each page of pdftotext -bbox's XHTML.
std::vector<std::vector<BoxWord>> pages_of_words(const std::string& xhtml) {
  std::vector<std::vector<BoxWord>> pages;
  for (const std::string& line : lines_of(xhtml)) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    const std::size_t open = line.find("<word ");
    if (open == std::string::npos || pages.empty()) continue;
    const std::size_t text = line.find('>', open) + 1;
    BoxWord w{attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
              attribute(line, "yMax"), line.substr(text, line.find("</word>", text) - text)};
    pages.back().push_back(w);
  }
  return pages;
}

// A command, and the command that switches it off again; `off` empty when there is none.
struct GridCase {
  const char* name;
  std::string on;
  std::string off;
};

std::string esc(std::initializer_list<int> codes) {
  std::string out(1, '\x1b');
  for (int c : codes) out += static_cast<char>(c);
  return out;
}

// Every command that quarndel.1 lists, with a few parameter values each: modes, the ESC/P 2
// commands of ESC (, widths, the paper's movements, bit images, the tables and the commands that
// are no commands.
std::vector<GridCase> grid_cases() {
  const std::string bar_code_data = std::string("\x05\x02\x00\x40\x00\x00", 6) + "12345\n\x1bW\x01";
  return {
      {"ESC E", esc({'E'}), esc({'F'})},
      {"ESC W 1", esc({'W', 1}), esc({'W', 0})},
      {"ESC W LF", esc({'W', 0x0A}), esc({'W', 0})},
      {"ESC > and ESC =", esc({'>'}) + esc({'='}), esc({'#'})},
      {"ESC G", esc({'G'}), esc({'H'})},
      {"ESC - 1", esc({'-', 1}), esc({'-', 0})},
      {"ESC - 2", esc({'-', 2}), esc({'-', 0})},
      {"ESC 4", esc({'4'}), esc({'5'})},
      {"ESC % 1", esc({'%', 1}), esc({'%', 0})},
      {"ESC k 1", esc({'k', 1}), esc({'k', 0})},
      {"ESC k 0xFF", esc({'k', 0xFF}), esc({'k', 0})},
      {"ESC ! 0", esc({'!', 0}), ""},
      {"ESC ! 1", esc({'!', 1}), esc({'!', 0})},
      {"ESC ! 2", esc({'!', 2}), esc({'!', 0})},
      {"ESC ! 4", esc({'!', 4}), esc({'!', 0})},
      {"ESC ! 8", esc({'!', 8}), esc({'!', 0})},
      {"ESC ! 0x20", esc({'!', 0x20}), esc({'!', 0})},
      {"ESC ! 0x3F", esc({'!', 0x3F}), esc({'!', 0})},
      {"ESC ! 0xFF", esc({'!', 0xFF}), esc({'!', 0})},
      {"ESC ! 8 and DEL", "x" + esc({'!', 8}) + "\x7f", esc({'!', 0})},
      {"ESC W 1 and DEL", "x" + esc({'W', 1}) + "\x7f", esc({'W', 0})},
      {"ESC R 2", esc({'R', 2}), esc({'R', 0})},
      {"SO", "\x0e", "\x14"},
      {"ESC SO", esc({0x0E}), "\x14"},
      {"ESC w 1", esc({'w', 1}), esc({'w', 0})},
      {"ESC t 3", esc({'t', 3}), esc({'t', 1})},
      {"ESC t 0", esc({'t', 0}), esc({'t', 1})},
      {"ESC t 2", esc({'t', 2}), esc({'t', 1})},
      {"ESC 7", esc({'7'}), esc({'6'})},
      // In code page 437 0x9B is ¢ and 0x8C î; read as control codes they would be ESC and FF.
      {"ESC 7 and \u00a2@ \u00ee", esc({'7'}) + "\x9b@ \x8c", esc({'6'})},
      {"ESC t 0 and \u00a2@ \u00ee", esc({'t', 0}) + "\x9b@ \x8c", esc({'t', 1})},
      {"ESC ( t italic at 1 and \u00a2@", esc({'(', 't', 3, 0, 1, 0, 0, 0x1B, 't', 1}) + "\x9b@",
       esc({'t', 1})},
      {"ESC 6", esc({'6'}), ""},
      {"ESC ( t PC866 at 1", esc({'(', 't', 3, 0, 1, 14, 0, 0x1B, 't', 1}), esc({'(', 't', 3, 0, 1, 1, 0})},
      {"ESC ( t PC852 at 3", esc({'(', 't', 3, 0, 3, 10, 0, 0x1B, 't', 3}), esc({'t', 1})},
      {"ESC ( t italic at 1", esc({'(', 't', 3, 0, 1, 0, 0, 0x1B, 't', 1}), esc({'(', 't', 3, 0, 1, 1, 0})},
      {"ESC ( t 10 0 0 1 10 0", esc({'(', 't', 3, 0, 1, 10, 0, 0}), ""},
      {"ESC ( - underline", esc({'(', '-', 3, 0, 1, 1, 1}), esc({'(', '-', 3, 0, 1, 1, 0})},
      {"ESC ( - double strike-through", esc({'(', '-', 3, 0, 1, 2, 2}), esc({'(', '-', 3, 0, 1, 2, 0})},
      {"ESC ( - broken overscore", esc({'(', '-', 3, 0, 1, 3, 6}), esc({'(', '-', 3, 0, 1, 3, 0})},
      {"ESC ( ^", esc({'(', '^', 4, 0, 'A', 0x0A, 0x0C, 0x1B}), ""},
      {"ESC ( ^ of 90 bytes", esc({'(', '^', 90, 0}) + std::string(90, 'x'), ""},
      {"ESC ( U", esc({'(', 'U', 1, 0, 5}), esc({'(', 'U', 1, 0, 10})},
      {"ESC ( V", esc({'(', 'V', 2, 0, 0x40, 0x01}), ""},
      {"ESC ( v", esc({'(', 'v', 2, 0, 0x80, 0x00}), esc({'(', 'v', 2, 0, 0x80, 0xFF})},
      {"ESC ( C", esc({'(', 'C', 2, 0, 0x10, 0x0E}), ""},
      {"ESC ( c", esc({'(', 'c', 4, 0, 0x20, 0, 0x10, 0x0E}), ""},
      {"ESC ( G", esc({'(', 'G', 1, 0, 1}), esc({'@'})},
      {"ESC ( i", esc({'(', 'i', 1, 0, 1}), esc({'(', 'i', 1, 0, 0})},
      {"ESC ( B", esc({'(', 'B', static_cast<int>(bar_code_data.size()), 0}) + bar_code_data, ""},
      {"ESC ( R", esc({'(', 'R', 8, 0, 0, 'R', 'E', 'M', 'O', 'T', 'E', '1'}), ""},
      {"ESC ( $", esc({'(', '$', 4, 0, 0x40, 0x01, 0, 0}), ""},
      {"ESC ( \\", esc({'(', '\\', 4, 0, 0xA0, 0x05, 0x20, 0x00}), ""},
      {"ESC ( D", esc({'(', 'D', 4, 0, 0x40, 0x38, 40, 20}), ""},
      {"ESC ( e", esc({'(', 'e', 2, 0, 0, 3}), ""},
      {"ESC ( K", esc({'(', 'K', 2, 0, 0, 1}), ""},
      {"ESC ( z of no data", esc({'(', 'z', 0, 0}), ""},
      {"ESC SP 1", esc({' ', 1}), esc({' ', 0})},
      {"ESC SP 9", esc({' ', 9}), esc({' ', 0})},
      {"ESC SP 0xFF", esc({' ', 0xFF}), esc({' ', 0})},
      {"ESC X 1", esc({'X', 1, 0, 0}), esc({'X', 18, 0, 0})},
      {"ESC X 5 and 21 points", esc({'X', 5, 21, 0}), esc({'X', 18, 21, 0})},
      {"ESC X 0xFF", esc({'X', 0xFF, 0xFF, 0xFF}), ""},
      {"ESC c 18", esc({'c', 18, 0}), ""},
      {"ESC c 90", esc({'c', 90, 0}), esc({'c', 18, 0})},
      {"ESC p 1", esc({'p', 1}), esc({'p', 0})},
      {"ESC a 1", esc({'a', 1}), esc({'a', 0})},
      {"ESC a 3", esc({'a', 3}), esc({'a', 0})},
      {"ESC x 0", esc({'x', 0}), esc({'x', 1})},
      {"ESC q 3", esc({'q', 3}), esc({'q', 0})},
      {"ESC $ 300", esc({'$', 0x2C, 0x01}), ""},
      {"ESC $ 0x7FFF", esc({'$', 0xFF, 0x7F}), ""},
      {"ESC \\ -3", esc({'\\', 0xFD, 0xFF}), ""},
      {"ESC \\ 600", esc({'\\', 0x58, 0x02}), ""},
      {"ESC @", esc({'E'}) + esc({'@'}), ""},
      {"ESC e", esc({'e', 0, 4}), esc({'e', 0, 8})},
      {"ESC J", esc({'J', 0x18}), ""},
      {"ESC f lines", esc({'f', 1, 3}), ""},
      {"ESC f spaces", esc({'f', 0, 5}), ""},
      {"ESC <", esc({'<'}), ""},
      {"ESC 0", esc({'0'}), esc({'2'})},
      {"ESC 3", esc({'3', 60}), ""},
      {"ESC A", esc({'A', 12}), ""},
      {"ESC C", esc({'C', 20}), ""},
      {"ESC C NUL", esc({'C', 0, 5}), ""},
      {"ESC M", esc({'M'}), ""},
      {"ESC P", esc({'P'}), esc({'M'})},
      {"ESC g", esc({'g'}), ""},
      {"ESC N", esc({'N', 2}), esc({'O'})},
      {"ESC Q", esc({'Q', 40}), ""},
      {"ESC l", esc({'l', 20}), ""},
      {"ESC S 0", esc({'S', 0}), esc({'T'})},
      {"ESC EM R", esc({0x19, 'R'}), ""},
      {"ESC K", esc({'K', 5, 0, 0x0A, 0x0C, 0x1B, 'W', 1}), ""},
      {"ESC L", esc({'L', 3, 0, 1, 2, 3}), ""},
      {"ESC Y", esc({'Y', 2, 0, 0xFF, 0xFF}), ""},
      {"ESC Z", esc({'Z', 2, 0, 0x0A, 0x0A}), ""},
      {"ESC * 39", esc({'*', 39, 3, 0}) + std::string(9, '\n'), ""},
      {"ESC * 0 long", esc({'*', 0, 0xFF, 0x0F}) + std::string(4095, '\x0c'), ""},
      {"ESC ? K 39", esc({'?', 'K', 39}) + esc({'K', 1, 0, 0x0A, 0x0A, 0x0A}), ""},
      {"ESC &", esc({'&', 0, 'A', 'A', 0, 2, 0, 1, 2, 3, 4, 5, 6}) + esc({'%', 1}), esc({'%', 0})},
      {"ESC :", esc({':', 0, 0, 0}), ""},
      {"ESC B", esc({'B', 5, 10, 0}), ""},
      {"ESC D", esc({'D', 8, 16, 0}), ""},
      {"ESC b", esc({'b', 1, 5, 10, 0}), ""},
      {"ESC /", esc({'/', 1}), esc({'/', 0})},
      {"ESC U", esc({'U', 1}), esc({'U', 0})},
      {"ESC s", esc({'s', 1}), esc({'s', 0})},
      {"ESC y", esc({'y', 1}), ""},
      {"ESC 0xA1", esc({0xA1, 0x00}), ""},
      {"ESC 0xC0", esc({0xC0}), ""},
      {"ESC 0xD7", esc({0xD7, 1}), ""},
      {"ESC 1", esc({'1'}), ""},
      {"ESC +", esc({'+', 30}), ""},
      {"ESC + '0'", esc({'+', '0'}), esc({'+', 36})},
      {"ESC j", esc({'j', 60}), ""},
      {"ESC h 1", esc({'h', 1}), esc({'h', 0})},
      {"ESC h '2'", esc({'h', '2'}), esc({'h', '0'})},
      {"ESC I 1", esc({'I', 1}), esc({'I', 0})},
      {"ESC m 0 and \u00a2@ \u00ee", esc({'m', 0}) + "\x9b@ \x8c", esc({'m', 4})},
      {"ESC i 1", esc({'i', 1}), esc({'i', 0})},
      {"ESC 8", esc({'8'}), esc({'9'})},
      {"ESC r 1", esc({'r', 1}), esc({'r', 0})},
      {"ESC r '6'", esc({'r', '6'}), ""},
      {"ESC ^", esc({'^', 0, 2, 0, 1, 2, 3, 4}), ""},
      {"ESC .", esc({'.', 0, 10, 10, 1, 8, 0, 0xFF}), ""},
      {"ESC . run-length", esc({'.', 1, 10, 10, 1, 24, 0, 0xFE, 0x0A}), ""},
      {"ESC ESC", esc({0x1B, 'E'}), esc({'F'})},
      {"ESC LF", "\x1b\n", ""},
  };
}

// What keeps a sheet of the listing off the grid, or nothing. In points: the 8-inch print line is
// centred on the 8.5-inch sheet, 20 columns to the inch and ten rows. A full first sheet; on the
// second the rest, from row 50 on where a command fed lines or the first line wrapped, and a last
// row that the last line feed begins. On the first sheet the command's own row is not looked at.
std::string grid_problem(const std::vector<BoxWord>& words, bool first_sheet) {
  constexpr double ORIGIN = 18;
  constexpr double COLUMN = 72.0 / 20;
  constexpr double ROW = 72.0 / 10;
  std::vector<BoxWord> bars;
  for (const BoxWord& w : words) {
    if (w.x_min < ORIGIN - 0.5 || w.x_max > ORIGIN + 160 * COLUMN + 0.5)
      return "\"" + w.text + "\" passes the line";
    if (w.text.find('|') != std::string::npos) bars.push_back(w);
  }
  std::sort(bars.begin(), bars.end(), [](const BoxWord& a, const BoxWord& b) { return a.y_max < b.y_max; });
  if (first_sheet ? bars.size() != 100 : bars.size() < 51 || bars.size() > 55) {
    return std::to_string(bars.size()) + " rows";
  }
  for (std::size_t row = first_sheet ? 1 : 0; row < bars.size(); ++row) {
    const BoxWord& bar = bars[row];
    const double x = bar.x_min + static_cast<double>(bar.text.find('|')) * COLUMN;
    if (std::abs(x - (ORIGIN + 78 * COLUMN)) > 0.5)
      return "the bar of row " + std::to_string(row) + " is at " + std::to_string(x);
    if (std::abs(bar.y_max - (bars[0].y_max + static_cast<double>(row) * ROW)) > 1.5) {
      return "row " + std::to_string(row) + " is at " + std::to_string(bar.y_max);
    }
  }
  return "";
}

// The first line of a 250-line listing carries the command, alone or switched off again; each is
// printed as a job of its own, and the jobs go to one printer one after another. On every row
// after the first the centre bar stands in column 78 of the 160 columns, nothing passes column
// 160, the rows stand a tenth of an inch apart, and the listing takes its two sheets.
TEST_F(ViewEndToEnd, NoCommandOnTheFirstLineMovesALaterRowOffTheGrid) {
  std::string listing;
  for (int line = 2; line <= 250; ++line) {
    const std::string number = std::to_string(line);
    listing.append("L").append(number).append(" int x = y + ").append(number).append(";\n");
  }
  const std::vector<GridCase> cases = grid_cases();
  std::string jobs;
  std::vector<std::string> names;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (const bool switched_off : {false, true}) {
      if (switched_off && cases[c].off.empty()) continue;
      std::string name = "c";
      name += std::to_string(c);
      name += switched_off ? "off.txt" : ".txt";
      std::string first = cases[c].on + "L1 first";
      if (switched_off) first += cases[c].off + " line";
      { std::ofstream(file(name), std::ios::binary) << first << "\n" << listing; }
      const CommandResult r = run(std::string(DATE) + " " + quote(QUARNDEL_BIN) + " -pjob.prn " + name);
      ASSERT_EQ(0, r.status) << cases[c].name << ": " << r.out << r.err;
      jobs += read_file(file("job.prn"));
      names.push_back(name);
    }
  }
  { std::ofstream(file("jobs.prn"), std::ios::binary) << jobs; }
  ASSERT_EQ(0, view("-o jobs.pdf jobs.prn").status);
  const CommandResult text = tool("pdftotext", "-bbox jobs.pdf -");
  ASSERT_EQ(0, text.status) << text.err;
  const std::vector<std::vector<BoxWord>> pages = pages_of_words(text.out);

  // Each sheet is the job's whose file name its header shows; a page without a header belongs to
  // the job before it.
  std::vector<std::vector<std::size_t>> sheets(names.size());
  std::size_t job = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const BoxWord& w : pages[p]) {
      const auto named = std::find(names.begin(), names.end(), w.text);
      if (named != names.end()) job = static_cast<std::size_t>(named - names.begin());
    }
    sheets[job].push_back(p);
  }
  for (std::size_t j = 0; j < names.size(); ++j) {
    const std::string& name = names[j];
    SCOPED_TRACE(std::string(cases[std::stoul(name.substr(1))].name) +
                 (name.find("off") != std::string::npos ? ", switched off" : ", alone"));
    EXPECT_EQ(2u, sheets[j].size());
    if (sheets[j].size() != 2) continue;
    for (int sheet = 0; sheet < 2; ++sheet) {
      const std::string problem = grid_problem(pages[sheets[j][static_cast<std::size_t>(sheet)]], sheet == 0);
      EXPECT_EQ("", problem) << "sheet " << sheet + 1;
    }
  }
}

// Double width left on from the first line, and lines that wrap in it in both columns: a row of
// two such slots and the bar stays within the 160 columns, where the printer would wrap it and
// push every later row, and the sheets, down: the second sheet begins with its header, not with
// rows of the first.
TEST_F(ViewEndToEnd, WrappedDoubleWidthRowsStayOnTheirSheet) {
  std::string text = esc({'W', 1});
  for (int line = 0; line < 80; ++line) text += std::string(100, static_cast<char>('a' + line % 26)) + "\n";
  { std::ofstream(file("wide.txt"), std::ios::binary) << text; }
  const CommandResult count = run(quote(QUARNDEL_BIN) + " --count --quiet wide.txt");
  ASSERT_EQ(0, count.status) << count.err;
  EXPECT_EQ("wide.txt: 2 sheets\nTotal: 2 sheets\n", count.out);
  ASSERT_EQ(0, run(std::string(DATE) + " " + quote(QUARNDEL_BIN) + " -pwide.prn wide.txt").status);
  ASSERT_EQ(0, view("-o wide.pdf wide.prn").status);
  EXPECT_NE(std::string::npos, pdfinfo("wide.pdf").find("Pages:           2\n"));
  EXPECT_EQ(0u, pdftotext("wide.pdf", "-f 2 -l 2").find(HEADER_DATE));
}

TEST_F(ViewEndToEnd, StreamCutInsideACommandRendersWhatCameBefore) {
  print_example("wordfreq.c", "cut.prn");
  {
    std::ofstream out(file("cut.prn"), std::ios::binary | std::ios::app);
    out << "tail\x1bK\x10" << '\0' << "abc";  // ESC K with 16 image columns, three of them sent
  }
  const CommandResult r = view("cut.prn");
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("quarndel-view: warning: cut.prn ends inside a command (at byte "))
      << r.err;
  EXPECT_NE(std::string::npos, pdfinfo("cut.pdf").find("Pages:           3\n"));
  EXPECT_NE(std::string::npos, pdftotext("cut.pdf", "-f 3 -l 3").find("tail"));
}

TEST_F(ViewEndToEnd, MaxPagesBoundsTheOutput) {
  // A character and a form feed a page: 1500 pages from 3000 bytes.
  {
    std::ofstream out(file("many.prn"), std::ios::binary);
    for (int i = 0; i < 1500; ++i) out << "x\f";
  }
  CommandResult r = view("--dpi 10 -o many.png many.prn");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "quarndel-view: warning: many.prn has more than 1000 pages to render; rendered the first 1000 "
      "(--max-pages=N renders more)\n",
      r.err);
  EXPECT_TRUE(fs::exists(file("many-1000.png")));
  EXPECT_FALSE(fs::exists(file("many-1001.png")));

  r = view("--max-pages 1500 -o all.pdf many.prn");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, pdfinfo("all.pdf").find("Pages:           1500\n"));
  // The bound counts the pages drawn, from the first page of the range.
  r = view("--max-pages 3 --pages 10- -o some.pdf many.prn");
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, pdfinfo("some.pdf").find("Pages:           3\n"));
}

// Double-struck characters are a font of their own, each glyph defined once: the PDF of a listing
// struck twice is about as large as the plain one, and its text reads once.
TEST_F(ViewEndToEnd, DoubleStrikeTakesTheRoomOfPlainText) {
  std::string plain;
  std::string struck;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "static int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";";
    plain += line + "\r\n";
    struck += "\x1bG" + line + "\x1bH\r\n";
  }
  std::ofstream(file("plain.prn"), std::ios::binary) << plain;
  std::ofstream(file("struck.prn"), std::ios::binary) << struck;
  ASSERT_EQ(0, view("plain.prn").status);
  ASSERT_EQ(0, view("struck.prn").status);
  const auto plain_bytes = fs::file_size(file("plain.pdf"));
  const auto struck_bytes = fs::file_size(file("struck.pdf"));
  EXPECT_LT(struck_bytes, plain_bytes * 3 / 2) << struck_bytes << " against " << plain_bytes;
  EXPECT_EQ(words_of(pdftotext("plain.pdf")), words_of(pdftotext("struck.pdf")));
}

struct ErrorCase {
  const char* name;
  const char* arguments;
  int status;
  const char* message;         // the start of standard error
  const char* setup = "";      // shell commands run first, in the same shell
  const char* absent = "";     // a file that the run must not leave
  const char* kept = "";       // a file that must still hold the stream of ok.prn
  bool under_a_limit = false;  // under ulimit -v, which AddressSanitizer cannot run under
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewErrors : public ViewEndToEnd, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ViewErrors, StatusAndMessage) {
  const ErrorCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.under_a_limit) GTEST_SKIP() << "AddressSanitizer cannot run under a limit of its address space";
#endif
  { std::ofstream(file("ok.prn"), std::ios::binary) << "text\f"; }
  const CommandResult r = run(std::string(c.setup) + " " + DATE + " " + quote(VIEW_BIN) + " " + c.arguments);
  EXPECT_EQ(c.status, r.status);
  EXPECT_EQ(0u, r.err.find(c.message)) << r.err;
  if (*c.absent != '\0') {
    EXPECT_FALSE(fs::exists(file(c.absent))) << c.absent;
  }
  if (*c.kept != '\0') {
    EXPECT_EQ("text\f", read_file(file(c.kept))) << c.kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ViewEndToEnd, ViewErrors,
    ::testing::Values(
        ErrorCase{"unknown_option", "--frobnicate ok.prn", 2,
                  "quarndel-view: unrecognized option '--frobnicate'\nTry 'quarndel-view --help' for more "
                  "information.\n"},
        ErrorCase{"bad_dpi", "--dpi 0 ok.prn", 2, "quarndel-view: invalid resolution '0'"},
        ErrorCase{"unreadable_input", "-o x.pdf missing.prn", 1,
                  "quarndel-view: cannot read 'missing.prn': No such file or directory\n"},
        ErrorCase{"input_is_a_directory", "-o x.pdf .", 1,
                  "quarndel-view: cannot read '.': Is a directory\n"},
        ErrorCase{"unwritable_pdf", "-o no/such/dir/x.pdf ok.prn", 1,
                  "quarndel-view: cannot write 'no/such/dir/x.pdf': No such file or directory\n"},
        ErrorCase{"unwritable_png", "-o no/such/dir/x.png ok.prn", 1,
                  "quarndel-view: cannot write 'no/such/dir/x-001.png': No such file or directory; nothing "
                  "written\n"},
        // The output is the input by device and inode, whatever its name.
        ErrorCase{"output_is_the_input_by_another_spelling", "-o ./in.pdf in.pdf", 2,
                  "quarndel-view: the output './in.pdf' would overwrite the input\n", "cp ok.prn in.pdf;", "",
                  "in.pdf"},
        ErrorCase{"output_is_the_input_through_a_symbolic_link", "-o link.pdf in.pdf", 2,
                  "quarndel-view: the output 'link.pdf' would overwrite the input\n",
                  "cp ok.prn in.pdf; ln -s in.pdf link.pdf;", "", "in.pdf"},
        ErrorCase{"output_is_the_input_through_a_hard_link", "-o hard.pdf in.pdf", 2,
                  "quarndel-view: the output 'hard.pdf' would overwrite the input\n",
                  "cp ok.prn in.pdf; ln in.pdf hard.pdf;", "", "in.pdf"},
        ErrorCase{"standard_output_is_the_input", "-o - in.pdf >> in.pdf", 2,
                  "quarndel-view: the output '-' would overwrite the input\n", "cp ok.prn in.pdf;", "",
                  "in.pdf"},
        ErrorCase{"a_png_page_is_the_input", "-o x.png x-001.png", 1,
                  "quarndel-view: the output 'x-001.png' would overwrite the input; nothing written\n",
                  "cp ok.prn x-001.png;", "", "x-001.png"},
        // A PNG page has at most 32767 pixels a side: a 22-inch form at 2400 dpi would take 52800.
        ErrorCase{
            "resolution_too_high_for_the_form", "--dpi 2400 -o long.png long.prn", 1,
            "quarndel-view: page 1 (8.5 x 22 inches) at 2400 dpi would be 20400 x 52800 pixels, more than "
            "the 32767 a side of a PNG page; --dpi=1489 or less draws it; nothing written\n",
            "printf '\\033C\\000\\026x\\f' > long.prn;", "long-001.png"},
        ErrorCase{
            "resolution_too_high_for_the_paper", "--paper 8.5x22 --dpi 2400 -o long.png ok.prn", 2,
            "quarndel-view: a PNG page of 8.5 x 22 inches takes at most 1489 dpi (32767 pixels a side), "
            "not 2400\n",
            "", "long-001.png"},
        ErrorCase{"bad_max_pages", "--max-pages 0 ok.prn", 2, "quarndel-view: invalid number of pages '0'"},
        ErrorCase{"out_of_memory", "-o z.pdf /dev/zero", 1,
                  "quarndel-view: out of memory reading '/dev/zero' after ", "ulimit -v 400000;", "z.pdf", "",
                  true},
        ErrorCase{"nothing_on_paper", "-o x.pdf /dev/null", 1,
                  "quarndel-view: /dev/null puts nothing on paper; nothing written\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(ViewEndToEnd, HelpAndVersion) {
  CommandResult r = view("--help");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("Usage: quarndel-view [OPTIONS] [INPUT]\n"));
  EXPECT_NE(std::string::npos, r.out.find("--paper=SIZE"));
  r = view("--version");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("quarndel-view "));
}

}  // namespace
