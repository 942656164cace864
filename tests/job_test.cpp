// SPDX-License-Identifier: Apache-2.0
#include "run/job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"
#include "scratch.h"

namespace quarndel {
namespace {

using testing::read_file;
using testing::Scratch;

// What a text job prints of the file `input`, at the tests' fixed time, under the name `name`
// (empty: the file's) and with the stop request `stops`; a job that fails makes the test fail.
std::string print_job(const JobOptions& options, const std::string& input, const std::string& name = "",
                      const StopRequest& stops = {}) {
  std::string job;
  ByteStream stream;
  stream.attach_memory(&job);
  const int fd = ::open(input.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ("", print_text_job(options, fixed_clock(testing::FIXED_TIME),
                               name.empty() ? input.c_str() : name.c_str(), fd, stream, stops));
  if (fd >= 0) ::close(fd);
  return job;
}

TEST(Job, OptionStringTakesTheLettersInOrder) {
  EXPECT_EQ("-", job_option_string({}));
  JobOptions all;
  all.tab_size = 4;
  all.margin = 6;
  all.column_width = 70;
  all.gap = 2;
  all.default_font = 3;
  all.centre_bar = false;
  all.paper = A4_PAPER;
  EXPECT_EQ("-m6g2w70t4f3va", job_option_string(all));
  all.paper = Paper{140};  // legal: no option letter
  EXPECT_EQ("-m6g2w70t4f3v", job_option_string(all));
}

TEST(Job, OptionsAreRefusedWithTheOptionsOwnMessages) {
  struct Case {
    JobOptions options;
    const char* error;
  };
  auto with = [](auto set) {
    JobOptions o;
    set(o);
    return o;
  };
  const Case cases[] = {
      {with([](JobOptions&) {}), ""},
      {with([](JobOptions& o) { o.tab_size = 16; }), ""},
      {with([](JobOptions& o) { o.tab_size = 17; }), "Tabs too wide"},
      {with([](JobOptions& o) { o.tab_size = 1; }), "Tabs too narrow"},
      {with([](JobOptions& o) { o.gap = 17; }), "Gap too wide"},
      {with([](JobOptions& o) { o.column_width = 79; }), ""},
      {with([](JobOptions& o) { o.column_width = 80; }), "Columns too wide to fit"},
      // The width is checked against the margin and gap of the same job.
      {with([](JobOptions& o) {
         o.margin = 10;
         o.column_width = 75;
       }),
       "Columns too wide to fit"},
      {with([](JobOptions& o) { o.margin = 100; }), "The margin 100 is not between 0 and 99"},
      {with([](JobOptions& o) { o.default_font = -1; }), "The default font -1 is not between 0 and 99"},
      {with([](JobOptions& o) {
         o.encoding = "cp1251";
         o.charset = "auto";
       }),
       ""},
      {with([](JobOptions& o) { o.encoding = "klingon"; }),
       "--encoding is utf-8, raw, auto or an encoding that iconv knows (iconv -l lists them), not "
       "\"klingon\""},
      {with([](JobOptions& o) { o.charset = "pc869"; }),
       "--charset is auto or one of PC437, PC850, PC852, PC866, PC857, PC851, PC855, PC860, PC861, "
       "PC863, PC865, PC858, not \"pc869\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, check_job_options(c.options)) << job_option_string(c.options);
  }
}

// A job's options set what their option string sets on the command line, and are refused for
// the same first reason, across the ranges of the letters and beyond them.
TEST(Job, OptionsSetWhatTheirOptionStringSets) {
  const std::optional<int> margins[] = {std::nullopt, 0, 7, 40, 99};
  const std::optional<int> gaps[] = {std::nullopt, 0, 1, 16, 17};
  const std::optional<int> widths[] = {std::nullopt, 1, 70, 79, 80};
  const std::optional<int> tabs[] = {std::nullopt, 1, 2, 16, 17};
  const std::optional<int> fonts[] = {std::nullopt, 0, 99};
  int refused = 0;
  for (const auto& margin : margins)
    for (const auto& gap : gaps)
      for (const auto& width : widths)
        for (const auto& tab : tabs)
          for (const auto& font : fonts) {
            JobOptions options;
            options.margin = margin;
            options.gap = gap;
            options.column_width = width;
            options.tab_size = tab;
            options.default_font = font;
            options.centre_bar = !tab;
            if (font) options.paper = A4_PAPER;
            testing::Harness h;
            parse_options(h.s(), job_option_string(options));
            PrintSettings settings;
            const std::string reason = apply_job_options(settings, options);
            const std::string text = job_option_string(options);
            EXPECT_EQ(h.s().errors.empty() ? "" : h.s().errors.front(), reason) << text;
            if (!reason.empty()) {
              ++refused;
              continue;
            }
            const PrintSettings& expected = h.s().settings;
            EXPECT_EQ(expected.margin, settings.margin) << text;
            EXPECT_EQ(expected.gap, settings.gap) << text;
            EXPECT_EQ(expected.column_width, settings.column_width) << text;
            EXPECT_EQ(expected.tab_size, settings.tab_size) << text;
            EXPECT_EQ(expected.default_font, settings.default_font) << text;
            EXPECT_EQ(expected.centre_bar, settings.centre_bar) << text;
            EXPECT_EQ(expected.column_lines, settings.column_lines) << text;
          }
  EXPECT_GT(refused, 0);
}

// A job writes what the command line writes to a file for the same text, name, date and options:
// a few sheets, and enough of them that the file is written behind, by the stream's own thread.
TEST(Job, PrintsWhatTheCommandLineWritesToAFile) {
  for (const int lines : {230, 80000}) {
    SCOPED_TRACE(lines);
    Scratch scratch;
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += "\tline " + std::to_string(i) +
              " \x1B\x45"
              "bold\x1B\x46\r\n";
    const std::string input = scratch.write("prog.c", text);
    const std::string out = scratch.path("out.prn");

    testing::Harness h;
    const std::string output_option = "-p" + out;
    const char* arguments[] = {"quarndel", output_option.c_str(), "-m6w70va", input.c_str(), nullptr};
    const char* environment[] = {nullptr};
    ASSERT_EQ(0, run(h.s(), 4, arguments, environment));

    JobOptions options;
    options.margin = 6;
    options.column_width = 70;
    options.centre_bar = false;
    options.paper = A4_PAPER;
    const std::string job = print_job(options, input);
    const std::string printed = read_file(out);
    if (lines > 230) {
      EXPECT_GT(printed.size(), 4 * ByteStream::kBufferBytes);
    }
    EXPECT_TRUE(printed == job) << printed.size() << " bytes printed, " << job.size() << " by the job";
  }
}

// The encoding and the table too: KOI8-R text through the table --charset=auto chooses, and a
// listing in code page 437 that "utf-8" prints as its bytes, as a UTF-8 locale reads it.
TEST(Job, ReadsTheTextAsTheCommandLineDoes) {
  struct Case {
    const char* text;
    const char* encoding;
    const char* charset;
    std::vector<const char*> options;  // of the command line
    bool utf8_locale;
  };
  const Case cases[] = {
      {"\xF0\xD2\xC9\xD7\xC5\xD4\n", "koi8-r", "auto", {"--encoding=koi8-r", "--charset=auto"}, false},
      {"\xDA\xC4\xC4\xBF caf\x82\n", "utf-8", "pc850", {"--charset=PC850"}, true},
      {"caf\xC3\xA9\n", "utf-8", "pc850", {"--charset=PC850"}, true},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string input = scratch.write("notes.txt", c.text);
    const std::string out = scratch.path("out.prn");
    testing::Harness h;
    if (c.utf8_locale) {
      h.s().options.encoding = Encoding::utf8;
      h.s().options.encoding_from_locale = true;
    }
    const std::string output_option = "-p" + out;
    std::vector<const char*> arguments = {"quarndel", output_option.c_str()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(input.c_str());
    arguments.push_back(nullptr);
    const char* environment[] = {nullptr};
    ASSERT_EQ(0, run(h.s(), static_cast<int>(arguments.size()) - 1, arguments.data(), environment));

    JobOptions options;
    options.encoding = c.encoding;
    options.charset = c.charset;
    const std::string job = print_job(options, input);
    EXPECT_EQ(read_file(out), job) << c.text;
  }
}

// A cancelled job ends where the request finds it: it prints as the text read up to then would
// alone; a request that never says so leaves the job as it is.
TEST(Job, AStopRequestEndsTheTextWhereItIs) {
  constexpr std::size_t BLOCK = 1 << 16;  // what the job reads at a time
  Scratch scratch;
  std::string text;
  for (int line = 0; line < 40000; ++line) text += "line " + std::to_string(line) + " of a long listing\n";
  const std::string input = scratch.write("long.txt", text);
  const std::string three_blocks = scratch.write("three.txt", text.substr(0, 3 * BLOCK));

  int asked = 0;
  EXPECT_EQ(print_job({}, input), print_job({}, input, "", [&] { return ++asked > 1000; }));
  EXPECT_EQ(static_cast<int>((text.size() + BLOCK - 1) / BLOCK), asked);

  asked = 0;
  const std::string cut = print_job({}, input, "", [&] { return ++asked > 2; });
  EXPECT_EQ(3, asked);
  // The first three blocks alone, under the same name.
  EXPECT_EQ(print_job({}, three_blocks, input), cut);
}

TEST(Job, RefusedOptionsPrintNothing) {
  JobOptions options;
  options.gap = 40;
  std::string job;
  ByteStream stream;
  stream.attach_memory(&job);
  EXPECT_EQ("Gap too wide", print_text_job(options, Clock{}, "x.txt", -1, stream));
  EXPECT_EQ("", job);
}

}  // namespace
}  // namespace quarndel
