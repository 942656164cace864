// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_texts.h"
#include "harness.h"
#include "scratch.h"

namespace quarndel {
namespace {

using namespace std::string_literals;
using testing::Bytes;
using testing::bytes;
using testing::Harness;
using testing::read_file;
using testing::Scratch;

using testing::BANNER;
using testing::USAGE;
// Runs the whole program in-process with made-up arguments and environment, then compares the exit
// status, the console text and the bytes meant for the printer. WholeRun does the run in its
// constructor, so a test first writes its input files and sets PATH, then builds a WholeRun and
// reads its results. Printer bytes usually go to a scratch file named with -p; the spooler tests
// let them go to a fake lp instead. The DosText and ReproducibleDate tests call the reader and the
// clock function directly. These 18 bytes open a letter-size printout: 12 of type style and
// spacing, then 6 of page length and perforation skip.
const std::string SETUP_LETTER =
    "\x1B\x41\x06\x1B\x4D\x0F\x1B\x53\x01\x1B\x4E\x08"
    "\x1B\x43\x6E\x1B\x4E\x08";
// Undoes the set-up at the end of the output: perforation skip and line spacing of 10, then
// condensed, elite and subscript printing off.
const std::string RESET = "\x1B\x4E\x0A\x1B\x41\x0A\x12\x1B\x50\x1B\x54";

// Any kind of entry counts, a directory too, and any failure of stat reads as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// One complete run. The harness stays alive with it, so tests can still look at the console and
// the settings afterwards.
struct WholeRun {
  Harness h;
  int status = -1;

  WholeRun(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    // The program name must go in before the pointers are taken below: inserting moves the
    // strings, and a c_str() taken earlier could dangle.
    arguments.insert(arguments.begin(), "quarndel");
    std::vector<const char*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());
    // Both arrays end in a null pointer, as main would receive them. The count passed to run comes
    // from the strings, so it leaves that null out.
    argv.push_back(nullptr);
    std::vector<const char*> envp;
    for (const auto& e : environment) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    status = run(h.s(), static_cast<int>(arguments.size()), argv.data(), envp.data());
    // Without the flush, text still held in the stream would be missing from h.console.
    h.console_stream.flush();
  }
  const std::string& console() const { return h.console; }
};

TEST(RunSequence, NoArgumentsShowsTheUsageAndSucceeds) {
  // QDELOPTS is set but leaves no message: without arguments the usage is all that appears.
  WholeRun r({}, {"QDELOPTS=-v"});
  EXPECT_EQ(BANNER + USAGE + "\n", r.console());
  EXPECT_EQ(0, r.status);
}

TEST(RunSequence, EnvironmentOptionErrorStopsBeforeAnyArgument) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  const std::string file = scratch.write("a.txt", "text\n");
  // The value is read letter by letter after its first dash, so "-v -a" gives v, a space, a dash
  // and a. The two bad characters are each reported and the scan goes on to select A4; only then
  // does the run stop. Nothing of the second entry, -g3, shows on the console.
  WholeRun r({"-p" + out, file}, {"HOME=/", "QDELOPTS=-v -a", "QDELOPTS=-g3"});
  EXPECT_EQ(BANNER +
                "Options set in environment:\n"
                "Vertical centre line off\n"
                "ERROR: ' ' is an invalid option\n"
                "ERROR: '-' is an invalid option\n"
                "A4 paper selected\n"
                "\n\a",
            r.console());
  EXPECT_EQ(255, r.status);
  // The failure comes before the command line is walked, so even -p has not created its file.
  EXPECT_FALSE(exists(out));
}

TEST(RunSequence, EnvironmentValueMustBeAnOptionString) {
  // The name must match exactly, in case and length, so the first two entries are passed over. The
  // third matches, but its value lacks the leading dash.
  WholeRun r({"-g2"}, {"qdelopts=-v", "QDELOPTSX=-v", "QDELOPTS=va"});
  EXPECT_EQ(BANNER + "Options set in environment:\nERROR: Invalid option string\n\n\a", r.console());
  EXPECT_EQ(255, r.status);
  // The gap is still 1, which shows that -g2 on the command line was never applied.
  EXPECT_EQ(1, r.h.s().settings.gap);
}

TEST(RunSequence, OptionsAloneNeverOpenTheOutput) {
  Scratch scratch;
  const std::string out = scratch.path("never.prn");
  // A lone "/" is an option string without letters and is accepted. With no file among the
  // arguments, the output named by -p is never created.
  WholeRun r({"-v", "-p" + out, "/"});
  EXPECT_EQ(0, r.status);
  EXPECT_FALSE(exists(out));
}

TEST(RunSequence, MissingFirstFileStillSendsTheSetUpAndTheReset) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  const std::string later = scratch.write("later.txt", "later\n");
  // A relative name: an absolute path that names no file is an option string.
  WholeRun r({"-p" + out, "missing-quarndel-input.txt", later});
  // Equality over the whole file also shows that later.txt was not printed: the walk ended at the
  // missing file, yet the printer was still put back to its normal state.
  EXPECT_EQ(SETUP_LETTER + RESET, read_file(out));
  EXPECT_EQ(BANNER + "Alternative printer output \"" + out + "\" selected\n" +
                "ERROR: Cannot open file missing-quarndel-input.txt\n\a",
            r.console());
  EXPECT_EQ(255, r.status);
}

TEST(RunSequence, OptionErrorBetweenFilesStopsTheWalk) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  const std::string first = scratch.write("first.txt", "one\n");
  const std::string second = scratch.write("second.txt", "two\n");
  // The bad option stands between two good files, so the first is already printed when the error
  // is met.
  WholeRun r({"-p" + out, first, "-q", second});
  EXPECT_NE(std::string::npos, r.console().find("Printing \"" + first + "\""));
  EXPECT_EQ(std::string::npos, r.console().find("Printing \"" + second + "\""));
  EXPECT_NE(std::string::npos, r.console().find("ERROR: 'q' is an invalid option\n\a"));
  const std::string printed = read_file(out);
  // The reset is still the last thing sent, so a failed run does not leave the printer in
  // condensed type.
  EXPECT_EQ(RESET, printed.substr(printed.size() - RESET.size()));
  EXPECT_EQ(255, r.status);
}

TEST(RunSequence, AbsolutePathOfAFileIsAFileName) {
  Scratch scratch;
  const std::string file = scratch.write("abs.txt", "absolute\n");
  // Both arguments start with a slash. The first names an existing file and is printed; "/v" is
  // expected to name none, so it is read as the option v.
  WholeRun r({"-p" + scratch.path("out.prn"), file, "/v"});
  EXPECT_NE(std::string::npos, r.console().find("\nPrinting \"" + file + "\"\n"));
  EXPECT_NE(std::string::npos, r.console().find("Vertical centre line off\n"));
  EXPECT_EQ(0, r.status);
}

TEST(RunSequence, AbsolutePathOfADirectoryIsAnOptionString) {
  Scratch scratch;
  // The root directory exists but is not a file to print, so "/" is taken as an option string,
  // here an empty one.
  WholeRun r({"-p" + scratch.path("out.prn"), "/"}, {});
  EXPECT_EQ(0, r.status);
  WholeRun d({"-p" + scratch.path("out2.prn"), "/x"});
  EXPECT_EQ(BANNER + "Alternative printer output \"" + scratch.path("out2.prn") +
                "\" selected\nERROR: 'x' is an invalid option\n\a",
            d.console());
}

TEST(RunSequence, DirectoryGivenAsAFileCannotBeOpened) {
  Scratch scratch;
  // A dot starts with neither a dash nor a slash, so it can only be a file name, and the error
  // comes from trying to read it.
  WholeRun r({"-p" + scratch.path("out.prn"), "."});
  EXPECT_NE(std::string::npos, r.console().find("ERROR: Cannot open file . (Is a directory)\n\a"));
  EXPECT_EQ(255, r.status);
}

TEST(RunSequence, ConsoleOutputKeepsItsPlaceAmongTheMessages) {
  Scratch scratch;
  const std::string file = scratch.write("c.txt", "");
  // CON: sends the printer bytes to the console itself, so one string shows the order of both:
  // set-up before the "Printing" line, reset after the last message. The file is empty, so no
  // sheet comes between them.
  WholeRun r({"-pCON:", file});
  EXPECT_EQ(BANNER + "Alternative printer output \"CON:\" selected\n" + SETUP_LETTER + "\nPrinting \"" +
                file + "\"\nDefault 8 character tabs\n" + RESET,
            r.console());
}

// --paper is the paper from the command line on: it beats QDELOPTS, and the a and l options of
// the command line still act where they stand. The page length goes out at the first file.
TEST(RunSequence, PaperFromTheCommandLineAndTheLetterOptions) {
  // Letter's 110 lines are 11 inches, ten lines to the inch. Legal would need 140, more than the
  // one-byte line count of ESC C accepts (127), so its length is sent in inches.
  const std::string legal = "\x1B\x43\x00\x0E\x1B\x4E\x08";  // ESC C NUL 14, ESC N 8
  const std::string fanfold = "\x1B\x43\x78\x1B\x4E\x08";    // ESC C 120, ESC N 8
  const std::string a4 = "\x1B\x43\x75\x1B\x4E\x08";         // ESC C 117, ESC N 8
  const struct {
    // Arguments placed before the first file, and between the first file and the second.
    std::vector<std::string> before, between;
    const char* environment;
    std::string page_length;
    // Rows are ten fewer than the page length in lines: letter 110 gives 100, A4 117 gives 107,
    // fanfold 120 gives 110, legal 140 gives 130. In the third case -a stands before --paper=legal
    // and still wins, as --paper holds from the start of the command line. In the fourth, -a comes
    // after the first file, so 110 turns into 107 only for the second.
    int rows_at_first, rows_at_end;
  } cases[] = {
      {{"--paper=legal"}, {}, "", legal, 130, 130},
      {{"--paper=legal"}, {}, "QDELOPTS=-a", legal, 130, 130},
      {{"-a", "--paper=legal"}, {}, "", a4, 107, 107},
      {{"--paper=fanfold12"}, {"-a"}, "", fanfold, 110, 107},
      {{"--paper=legal", "-l"}, {}, "QDELOPTS=-a", SETUP_LETTER.substr(12), 100, 100},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string out = scratch.path("out.prn");
    std::string first_text;
    // 261 lines are one more than two columns of the tallest sheet's 130 rows, so each case runs
    // on to a second sheet, which the count below needs.
    for (int i = 0; i < 2 * 130 + 1; ++i) first_text += "line\n";
    const std::string first = scratch.write("first.txt", first_text);
    const std::string second = scratch.write("second.txt", "x\n");
    std::vector<std::string> arguments = c.before;
    arguments.push_back("-p" + out);
    arguments.push_back(first);
    arguments.insert(arguments.end(), c.between.begin(), c.between.end());
    arguments.push_back(second);
    WholeRun r(arguments, {c.environment});
    SCOPED_TRACE(r.console());
    EXPECT_EQ(0, r.status);
    const std::string printed = read_file(out);
    // The first 12 bytes of the set-up do not depend on the paper; the page length follows them.
    EXPECT_EQ(c.page_length, printed.substr(12, c.page_length.size()));
    // The first sheet holds its rows and ends at the skip over the perforation, without a form
    // feed; its last row is followed by the next sheet's header.
    const std::size_t rows_end = printed.find("p002");
    std::size_t rows = 0;
    // The search starts at the header's line ends, which count as one, and steps two bytes on each
    // time so that a CR LF already counted is not found again. It stops at the second sheet's page
    // number.
    for (std::size_t at = printed.find("\n\r\n\r"); at < rows_end; at = printed.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(c.rows_at_first + 1, rows);  // the header's line ends, then one CR LF per row
    // Read after the run, so this is the column height left by the last paper option, not the
    // first sheet's.
    EXPECT_EQ(c.rows_at_end, r.h.s().settings.column_lines);
  }
}

TEST(OutputFailures, FailedWriteIsReportedOnce) {
  Scratch scratch;
  std::string text;
  // About 175,000 bytes. /dev/full can be opened like any file, and only writing to it fails, with
  // "No space left on device".
  for (int i = 0; i < 5000; ++i) text += "a line of text that fills the disk\n";
  const std::string file = scratch.write("big.txt", text);
  // The file is given twice, but the expected text holds one "Printing" line and one error: after
  // the failed write the second copy is not started.
  WholeRun r({"-p/dev/full", file, file});
  EXPECT_EQ(
      BANNER + "Alternative printer output \"/dev/full\" selected\n\nPrinting \"" + file +
          "\"\nDefault 8 character tabs\nERROR: Cannot write to /dev/full (No space left on device)\n\a",
      r.console());
  EXPECT_EQ(255, r.status);
}

TEST(OutputFailures, OutputThatCannotBeOpenedEndsTheRunAtOnce) {
  Scratch scratch;
  const std::string file = scratch.write("a.txt", "a\n");
  // The name must be joined to -p. Standing apart, the file is not taken as the output, and the
  // output name stays empty.
  WholeRun r({"-p", file});
  // There is no "Printing" line, and here the bell comes before the error text, not after it.
  EXPECT_EQ(BANNER +
                "Alternative printer output \"\" selected\n"
                "\aERROR: Cannot open  for output (the name follows p directly: -pNAME)\n",
            r.console());
  EXPECT_EQ(255, r.status);
}

// The printer "PRN:" is a job of the spooler found on PATH; these tests put a spooler of their
// own there.
class Spooler : public ::testing::Test {
 protected:
  Scratch scratch;
  std::string saved_path;

  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path = path != nullptr ? path : "";
  }
  // The environment belongs to the whole process, so without this a later test would still look
  // for lp in this test's directory.
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("QUARNDEL_TEST_CAPTURE");
  }
  // lp runs the script; lpstat reports a default destination, so that the job has somewhere to go.
  void install_lp(const std::string& script) {
    const std::string lp = scratch.write("lp", "#!/bin/sh\n" + script);
    ::chmod(lp.c_str(), 0755);
    const std::string lpstat =
        scratch.write("lpstat", "#!/bin/sh\necho 'system default destination: epson'\n");
    ::chmod(lpstat.c_str(), 0755);
    // The scratch directory goes first, so its lp is found before an installed one. The old PATH
    // stays behind it because the scripts themselves call cat.
    setenv("PATH", (scratch.dir + ":" + saved_path).c_str(), 1);
  }
};

TEST_F(Spooler, JobReceivesExactlyTheStreamAFileGets) {
  const std::string capture = scratch.path("job.bin");
  const std::string args = scratch.path("args.txt");
  // The fake lp writes its arguments one to a line, then copies its standard input to the capture
  // file.
  install_lp("printf '%s\\n' \"$@\" > '" + args + "'\ncat > '" + capture + "'\n");
  std::string text;
  // The text mixes tabs and underline commands with a NUL, which is added as a char because inside
  // the literal it would end the string early.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\t\x1B-\x01under\x1B-" + '\0' + "\n";
  const std::string file = scratch.write("job.c", text);
  WholeRun printer({file});
  // The same file printed to a plain file gives the reference that the job must match byte for
  // byte.
  WholeRun to_file({"-p" + scratch.path("file.prn"), file});
  EXPECT_EQ(0, printer.status);
  EXPECT_EQ(read_file(scratch.path("file.prn")), read_file(capture));
  // The job is submitted raw, so that the spooler leaves the printer commands alone, and the
  // file's name is its title.
  EXPECT_EQ("-s\n-o\nraw\n-t\n" + file + "\n", read_file(args));
}

TEST_F(Spooler, RejectedJobIsAnError) {
  // The script reads all its input before it exits, so the failure reported is its status 3 and
  // not a broken pipe.
  install_lp("cat > /dev/null\nexit 3\n");
  const std::string file = scratch.write("a.txt", "a\n");
  WholeRun r({file});
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos,
            r.console().find("ERROR: Printer job for PRN: failed (lp ended with status 3)\n\a"));
}

TEST_F(Spooler, MissingSpoolerMeansTheOutputCannotBeOpened) {
  // The old PATH is dropped here, or an installed lp could be found and given the job.
  setenv("PATH", scratch.dir.c_str(), 1);  // holds no lp
  const std::string file = scratch.write("a.txt", "a\n");
  WholeRun r({file});
  EXPECT_EQ(BANNER +
                "\aERROR: Cannot open PRN: for output (printing needs lp (Debian: cups-client), and no lp is "
                "on PATH)\n",
            r.console());
  EXPECT_EQ(255, r.status);
}

TEST(DosText, CarriageReturnsDroppedAndCtrlZEndsTheInput) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  // The literal is split after \x1A because a following d would be read as another hex digit.
  // Carriage returns go and Ctrl-Z ends the text, so the lines are "a" and "bc", and the d is
  // never read.
  const std::string input =
      "a\r\nb\rc\x1A"
      "d\n";
  // Nine bytes fit in the pipe's buffer, so writing them before anyone reads does not block.
  ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(fds[1], input.data(), input.size()));
  ::close(fds[1]);
  Harness h;
  h.begin();
  EXPECT_EQ(0, read_dos_text(h.s(), fds[0]).error);
  ::close(fds[0]);
  EXPECT_EQ(bytes("a"), h.slot(0));
  EXPECT_EQ(bytes("bc"), h.slot(1));
}

TEST(DosText, ReadErrorIsReturned) {
  Scratch scratch;
  // A directory opens for reading but fails at the first read, which gives a dependable read error
  // with no bytes before it.
  const int fd = ::open(scratch.dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  Harness h;
  h.begin();
  const ReadEnd end = read_dos_text(h.s(), fd);
  EXPECT_EQ(EISDIR, end.error);
  EXPECT_EQ(0, end.bytes);
  ::close(fd);
}

TEST(ReproducibleDate, SourceDateEpochFixesTheClockWhenValid) {
  struct Case {
    const char* entry;
    bool fixed;
    std::time_t value;
  };
  // Zero is a valid time. Empty, trailing letters, a minus sign and a number too long for 64 bits
  // each leave the clock running freely.
  const Case cases[] = {{"SOURCE_DATE_EPOCH=1700000000", true, 1700000000},
                        {"SOURCE_DATE_EPOCH=0", true, 0},
                        {"SOURCE_DATE_EPOCH=", false, 0},
                        {"SOURCE_DATE_EPOCH=12ab", false, 0},
                        {"SOURCE_DATE_EPOCH=-5", false, 0},
                        {"SOURCE_DATE_EPOCH=999999999999999999999", false, 0},
                        {"OTHER=1", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Another variable comes first, so the search has to go past it.
    const char* environment[] = {"HOME=/", c.entry, nullptr};
    const Clock clock = clock_from_environment(environment);
    EXPECT_EQ(c.fixed, clock.fixed);
    if (c.fixed) {
      EXPECT_EQ(c.value, clock.fixed_time);
    }
  }
}

}  // namespace
}  // namespace quarndel

namespace quarndel {
namespace {

// The console line after a file of which characters did not print as themselves: how many, as
// what, the commonest of each kind, and the table that prints more of the file as itself.
TEST(LostCharacters, OneLineAfterTheFileSaysHowManyAndWhichTableHoldsThem) {
  struct Case {
    // The check for --quiet below looks at the last option only, so it must stand last in its
    // list.
    std::vector<std::string> options;
    std::string text;
    std::string line;  // empty: none
  };
  std::string many;
  // Each ř takes two bytes in UTF-8, so the expected "1 234" counts characters, not bytes, and
  // shows the gap between thousands.
  for (int i = 0; i < 1234; ++i) many += "ř";
  // Characters the table holds are not counted: the Polish phrase has nine accented letters, but ó
  // is in PC437, so the line says 8. Among equally common characters the one with the lowest code
  // is shown, so ą (U+0105) comes before ć (U+0107). In the Greek case α occurs twice and wins by
  // number.
  const Case cases[] = {
      {{"--encoding=utf-8"},
       "Привет ┌─┐\n",
       "6 characters of a.txt are not in PC437 and print as '?' (П); --charset=PC866 holds them all\n"},
      {{"--encoding=utf-8"},
       "ok \xE2\x9C\x93\n",
       "1 character of a.txt is not in PC437 and prints as '?' (✓)\n"},
      {{"--encoding=utf-8"},
       "Привет \xE2\x9C\x93\n",
       "7 characters of a.txt are not in PC437 and print as '?' (П); --charset=PC866 holds all but 1\n"},
      {{"--encoding=utf-8", "--charset=PC866"},
       "Καλημέρα ┌─┐\n",
       "8 characters of a.txt do not print as themselves in PC866: 1 as a nearest form (μ as u), 7 as '?' "
       "(α); "
       "--charset=PC851 holds them all\n"},
      {{"--encoding=koi8-r"},
       "\xF0\xD2\xC9\xD7\xC5\xD4\n",
       "6 characters of a.txt are not in PC437 and print as '?' (П); --charset=PC866 holds them all\n"},
      // Accents stripped are counted too.
      {{"--encoding=utf-8"},
       "Zażółć gęślą jaźń\n",
       "8 characters of a.txt print as a nearest form in PC437 (ą as a); --charset=PC852 holds them all\n"},
      {{"--encoding=utf-8"},
       many + "\n",
       "1 234 characters of a.txt print as a nearest form in PC437 (ř as r); --charset=PC852 holds them "
       "all\n"},
      // Polish and Russian: PC866 holds the Russian letters and prints the Polish ones as their
      // base letters.
      {{"--encoding=utf-8"},
       "żółć Привет Привет\n",
       "15 characters of a.txt do not print as themselves in PC437: 3 as a nearest form (ć as c), 12 as '?' "
       "(П); "
       "--charset=PC866 holds all but 4\n"},
      // No table holds more of the file.
      {{"--encoding=utf-8", "--charset=PC866"},
       "Привет żółć\n",
       "4 characters of a.txt print as a nearest form in PC866 (ó as o)\n"},
      {{"--encoding=utf-8", "--charset=auto"}, "Привет\n", ""},
      {{"--encoding=raw"}, "Привет\n", ""},  // raw text is not decoded
      {{"--encoding=utf-8", "--quiet"}, "Привет\n", ""},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    scratch.write("a.txt", c.text);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("-p" + scratch.path("out.prn"));
    arguments.push_back("a.txt");
    const std::string cwd = std::filesystem::current_path();
    // The run starts inside the scratch directory so that the messages can name plain "a.txt". The
    // working directory is shared by the whole process, so it is put back straight after the run.
    std::filesystem::current_path(scratch.dir);
    WholeRun r(arguments);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(0, r.status) << c.text;
    // With --quiet even the banner is gone, so the usual expected text does not apply.
    if (c.options.back() == "--quiet") {
      EXPECT_EQ("", r.console());
      continue;
    }
    EXPECT_EQ(BANNER + "Alternative printer output \"" + scratch.path("out.prn") + "\" selected\n" +
                  "\nPrinting \"a.txt\"\nDefault 8 character tabs\n" + c.line,
              r.console())
        << c.text;
  }
}

// With --charset=auto each file's table goes out before its first sheet, and only when it is not
// the one selected already.
TEST(AutoTable, EachFilesTableIsSelectedBeforeItsFirstSheet) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  const std::string ru = scratch.write("ru.txt", "Привет\n");
  const std::string ru2 = scratch.write("ru2.txt", "мир\n");
  const std::string pl = scratch.write("pl.txt", "żółć\n");
  const std::string empty = scratch.write("empty.txt", "");
  // The empty file stands between the Russian and the Polish one and must not bring a selection of
  // its own.
  WholeRun r({"--encoding=utf-8", "--charset=auto", "-p" + out, ru, ru2, empty, pl});
  ASSERT_EQ(0, r.status);
  const std::string printed = read_file(out);
  // Assigns a table to place 1 (14 for PC866, 10 for PC852), then selects that place with ESC t 1.
  // The s suffix keeps the NUL bytes, at which a plain literal would end.
  const std::string select_866 = "\x1B(t\x03\x00\x01\x0E\x00\x1Bt\x01"s;
  const std::string select_852 = "\x1B(t\x03\x00\x01\x0A\x00\x1Bt\x01"s;
  const std::size_t first = printed.find(select_866);
  // The selection follows the set-up directly, ahead of the first sheet's header.
  ASSERT_EQ(SETUP_LETTER.size(), first);
  const std::size_t second = printed.find(select_852);
  ASSERT_NE(std::string::npos, second);
  EXPECT_EQ(std::string::npos, printed.find(select_866, first + 1));  // ru2.txt keeps PC866
  EXPECT_EQ(std::string::npos, printed.find(select_852, second + 1));
  // The sheets: Привет and мир before the PC852 selection, żółć after it.
  EXPECT_NE(std::string::npos, printed.find("\x8F\xE0\xA8\xA2\xA5\xE2"));
  // мир in PC866 bytes; the line after looks for żółć in PC852 bytes.
  EXPECT_LT(printed.find("\xAC\xA8\xE0"), second);
  EXPECT_GT(printed.find("\xBE\xA2\x88\x86"), second);
}

// PC437 after another table: place 1 holds that other table, so PC437 is assigned back to it; ESC t
// 1 alone would print the later file through the earlier one's table.
TEST(AutoTable, PC437AfterAnotherTableIsAssignedBackToPlaceOne) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  const std::string ru = scratch.write("ru.txt", "Привет\n");
  // é and the box line are both in PC437, so the automatic choice goes back to that table after
  // the Russian file.
  const std::string box = scratch.write("box.txt", "caf\u00e9 \u2500\n");
  WholeRun r({"--encoding=utf-8", "--charset=auto", "-p" + out, ru, box});
  ASSERT_EQ(0, r.status);
  const std::string printed = read_file(out);
  const std::string select_866 = "\x1B(t\x03\x00\x01\x0E\x00\x1Bt\x01"s;
  const std::string select_437 = "\x1B(t\x03\x00\x01\x01\x00\x1Bt\x01"s;
  ASSERT_EQ(SETUP_LETTER.size(), printed.find(select_866));
  const std::size_t back = printed.find(select_437);
  ASSERT_NE(std::string::npos, back);
  // The text must come after the reassignment, as bytes 82 and C4 would print as Cyrillic letters
  // or other signs through PC866.
  EXPECT_GT(printed.find("caf\x82 \xC4"), back);
}

// A table that the text chose on a sheet left out of --pages ends with its line: what the sheets
// left out leave behind is the run's own place 1, sent before the next file's own selection, not
// after it, so that the next file prints through its own table, as in the whole printout.
TEST(AutoTable, ATableLeftBehindBySheetsLeftOutGoesBeforeTheNextSelection) {
  Scratch scratch;
  const std::string out = scratch.path("out.prn");
  // The Russian file fills only sheet 1, which --pages=2 leaves out, so its ESC t 3 is never sent.
  // The literal is split because "abc" would otherwise be read as more hex digits of \x03.
  const std::string ru = scratch.write("ru.txt",
                                       "Привет\n\x1Bt\x03"
                                       "abc\n"s);
  std::string polish;
  // 250 lines are more than two columns of 100 rows hold, so the Polish file has a sheet 2 to
  // send.
  for (int i = 0; i < 250; ++i) polish += "żółć\n";
  const std::string pl = scratch.write("pl.txt", polish);
  WholeRun r({"--encoding=utf-8", "--charset=auto", "--pages=2", "-p" + out, ru, pl});
  ASSERT_EQ(0, r.status);
  const std::string printed = read_file(out);
  const std::string left_behind = "\x1Bt\x01"s;
  const std::string select_852 = "\x1B(t\x03\x00\x01\x0A\x00\x1Bt\x01"s;
  // Searching for the two joined together proves the order: back to place 1 first, then the file's
  // own table with nothing in between.
  const std::size_t selection = printed.find(left_behind + select_852);
  ASSERT_NE(std::string::npos, selection);
  EXPECT_EQ(std::string::npos, printed.find("\x1Bt\x03"s));
  // The PC852 selection itself ends in ESC t 1, so the search for a second one starts behind both
  // sequences.
  EXPECT_EQ(std::string::npos, printed.find(left_behind, selection + left_behind.size() + select_852.size()));
}

}  // namespace
}  // namespace quarndel
