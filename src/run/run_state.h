// SPDX-License-Identifier: Apache-2.0
// Everything a run works on, in one object: a test or a fuzzer starts a whole print on a fresh
// RunState with its own console, output and clock. The records belong to the layers below; the
// run state holds them for the whole run and hands each layer the ones it works on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interp/escape.h"
#include "interp/interp.h"
#include "interp/modes.h"
#include "page/page_buffer.h"
#include "page/settings.h"
#include "printer/printer.h"
#include "printer/stream.h"
#include "run/clock.h"
#include "run/contents.h"
#include "run/lexer.h"

namespace quarndel {

// How the bytes of the text are read: as they are, or as characters (UTF-8, another encoding
// through iconv, or each file in the encoding its first block looks like) printed through the
// printer's character table.
enum class Encoding { raw, utf8, iconv, detected };

// The moment a file's header shows: when it began to print, or when it was last changed.
enum class HeaderDate { printed, modified };

// What the long options of the command line choose for the whole run.
struct RunOptions {
  Encoding encoding = Encoding::raw;  // the locale's choice unless --encoding says
  std::string iconv_encoding;         // for Encoding::iconv: the name iconv knows it by
  // UTF-8 came from the locale rather than --encoding: a file whose first block is no UTF-8 (a
  // listing in the table's own code page) is read as its raw bytes.
  bool encoding_from_locale = false;
  bool encoding_given = false;           // --encoding, rather than the locale
  CodePage code_page = CodePage::pc437;  // --charset
  bool choose_code_page = false;         // --charset=auto: each file's first block chooses
  bool charset_given = false;            // --charset
  bool quiet = false;                    // --quiet: only errors are written
  bool line_numbers = false;             // --line-numbers
  bool title_given = false;              // --title: the name in every header, and the job's title
  std::string title;
  // --date; standard input always shows the moment it began to print.
  HeaderDate header_date = HeaderDate::printed;
  // --pages: the sheets of each file that are sent (all when empty), as the option gave them.
  std::vector<SheetRange> pages;
  std::string pages_text;
  // --count: the sheets are counted, and nothing is opened or sent.
  bool count = false;
  // --toc: after the last file, the contents of the run on a sheet of their own.
  bool toc = false;
  SpoolerOptions spooler;  // --printer, --copies; the title is the first file's name or --title
  // --paper: the run's paper from the command line on, after QDELOPTS; the a and l options on the
  // command line still apply where they stand.
  std::optional<Paper> paper;
  // --highlight: keywords struck twice and comments in italics, by the lexer named
  // `highlight_language`, or when that is empty by the one each file's name and content suggest.
  bool highlight = false;
  std::string highlight_language;
};

inline constexpr std::size_t MEMORY_RESERVE_BYTES = 1 << 18;

// How the lines after a file name the settings that would read or print it better: as the
// command line's options, or as the job attributes of the printer application, whose users set
// no option (their tables in lower case: quarndel-charset=pc866).
struct SettingWords {
  std::string encoding = "--encoding=";
  std::string charset = "--charset=";
  bool tables_in_lower_case = false;
};

struct RunState {
  explicit RunState(ByteStream& console_stream, Clock run_clock = {})
      : console(&console_stream), messages(&console_stream), clock(std::move(run_clock)) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  PrintSettings settings;
  TextState text{settings};  // the page buffer, the print modes and the escape collector

  ByteStream* console;   // standard output: the output "CON:", and the messages of other runs
  ByteStream* messages;  // where messages go: the console, or standard error when it is the output
  ByteStream* error_console = nullptr;  // standard error, when the run has one
  OutputChannel channel;
  Clock clock;
  RunOptions options;
  bool standard_input_read = false;  // "-" may stand once in a run
  // How the characters of the file printed last went through the table: `not_as_themselves()`
  // is its count of lost characters ('?' and nearest forms alike), which the line after the file
  // reports.
  CharacterTally file_characters;
  std::optional<CodePage> selected_table;  // the table last selected on the output
  // A printer job holds whole printouts only, and at least one sheet: one in which no sheet was
  // printed, or an input was cut short (by a read error, or memory that ran out), is not
  // submitted, and a file gets no printout cut short. Sheets that --pages leaves out do not count.
  int sheets_printed = 0;
  bool input_cut = false;
  std::vector<ContentsEntry> contents;  // the files printed, with --toc
  // The reason of every error reported, in order, without the "ERROR: " the console shows: what
  // an in-process job gives its caller.
  std::vector<std::string> errors;
  // The lines that say what became of a file's text (what it looks like where it is read as its
  // bytes, the characters that did not print as themselves), in order: what an in-process job
  // shows its user.
  std::vector<std::string> notices;
  SettingWords setting_words;
  // Set aside at the start and given back when memory runs out, so that the run can still say so
  // and close its output.
  std::unique_ptr<char[]> memory_reserve{new char[MEMORY_RESERVE_BYTES]};
  // An in-process job that can be cancelled: asked after every block of text and while the
  // lexer works; once it says so, the text ends where it is. Never set on the command line.
  StopRequest stop_requested;
  // The lexer of --highlight: one python3 for the whole run, started before the first file (by
  // an in-process job at its first highlighted text).
  Lexer lexer;
};

}  // namespace quarndel
