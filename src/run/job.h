// SPDX-License-Identifier: Apache-2.0
// One text printed as a job of its own, in-process: the bytes `quarndel -pFILE OPTIONS NAME`
// writes to FILE for the same text, name, date and options. The printer application prints its
// text jobs through this.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page/settings.h"
#include "printer/paper.h"
#include "printer/stream.h"
#include "run/clock.h"
#include "run/lexer.h"

namespace quarndel {

// The option letters carry at most two digits.
inline constexpr int MAX_OPTION_NUMBER = 99;

// The layout of a job. A setting left empty keeps the value a run starts with (or, for the
// column width, the one that the margin and gap leave, as the options do).
struct JobOptions {
  std::optional<int> tab_size;      // 2 to 16; empty: chosen from the name (.c 4, .s 12, else 8)
  std::optional<int> margin;        // 0 to 99
  std::optional<int> column_width;  // two columns, margin and gap within 159
  std::optional<int> gap;           // 0 to 16
  std::optional<int> default_font;  // 0 to 99
  bool centre_bar = true;
  // The form, as --paper sets it; empty: letter, as a run starts.
  std::optional<Paper> paper;
  // How the text is read, as --encoding takes it ("raw", "latin1", ...); "utf-8" reads it as a
  // UTF-8 locale does: a text whose first block is no UTF-8 is printed as its bytes. Empty: raw.
  std::string encoding;
  std::string charset;  // the printer's table, as --charset takes it; empty: PC437
  // --highlight: empty for none, "auto" for the lexer the name and the content suggest, or the
  // name of a lexer, as --highlight=LANG takes it.
  std::string highlight;
};

// The option string with the same effect, its letters in the order m, g, w, t, f, v, a:
// "-m6w70a". "-" when every setting is left at its start value. A paper other than A4 has no
// letter: apply_job_options puts it in as --paper does.
std::string job_option_string(const JobOptions& options);

// Sets the settings of the job's option string, as parse_options would, without its messages:
// the numbers given to their letters in its order, the centre bar and the paper. Returns the
// reason of the first number refused, or an empty string.
std::string apply_job_options(PrintSettings& settings, const JobOptions& options);

// Empty when the options are accepted; otherwise why not, as the command line would say it
// after its "ERROR: ": the first refusal of the option string ("Tabs too wide"), a number the
// option letters cannot carry, or the refusal of --encoding, --charset or --highlight.
std::string check_job_options(const JobOptions& options);

// Prints the text read from `input_fd` as the file `name` to `out`: set-up and page length, the
// sheets, the reset. Returns an empty string on success, otherwise the reasons of the run's
// errors (refused options, a failed read or write), a line each. `stops`, when set, is asked
// after every block of the text and while the lexer works; once it says so, the text ends where
// it is (and `out` holds a printout cut short, which the caller drops). `notices`, when set, gets
// the lines that say what became of the text, as the command line writes them after the file
// (what a text read as its bytes looks like, the characters that did not print as themselves).
std::string print_text_job(const JobOptions& options, const Clock& clock, const char* name, int input_fd,
                           ByteStream& out, StopRequest stops = {},
                           std::vector<std::string>* notices = nullptr);

}  // namespace quarndel
