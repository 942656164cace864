// SPDX-License-Identifier: Apache-2.0
#include "run/job.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "printer/printer.h"
#include "run/lexer.h"
#include "run/options.h"
#include "run/output.h"
#include "run/print_file.h"
#include "run/run_state.h"
#include "run/text_options.h"

namespace quarndel {

namespace {

// Checks a job's options and prints one text in-process, on a run state of its own whose console
// writes to memory and whose output goes to the caller's stream. Checking and printing take the
// options in the same order: the number range, then encoding and charset, then the layout. The
// first refusal ends either one with its message, and an empty string means success throughout.
// Only the check starts a lexer to try the highlight language.
void add_number(std::string& text, char letter, const std::optional<int>& value) {
  if (!value) return;
  text += letter;
  text += std::to_string(*value);
}

// The reasons of the errors a run reported, a line each.
std::string joined(const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& reason : errors) {
    // The newline goes between reasons, never after the last; no errors give the empty string that
    // print_text_job returns as success.
    if (!text.empty()) text += '\n';
    text += reason;
  }
  return text;
}

}  // namespace

// With gap 2, tab size 4 and no centre bar the result is "-g2t4v"; an empty paper compares unequal
// to A4 and adds nothing.
std::string job_option_string(const JobOptions& options) {
  std::string text = "-";
  add_number(text, 'm', options.margin);
  add_number(text, 'g', options.gap);
  add_number(text, 'w', options.column_width);
  add_number(text, 't', options.tab_size);
  add_number(text, 'f', options.default_font);
  if (!options.centre_bar) text += 'v';
  if (options.paper == A4_PAPER) text += 'a';
  return text;
}

namespace {

// A number the option letters cannot carry: their message, or an empty string.
std::string out_of_range(const JobOptions& options) {
  const struct {
    const char* name;
    const std::optional<int>& value;
  } numbers[] = {{"margin", options.margin},
                 {"gap", options.gap},
                 {"column width", options.column_width},
                 {"tab size", options.tab_size},
                 {"default font", options.default_font}};
  for (const auto& number : numbers) {
    // 0 and 99 pass, -1 and 100 are refused, and an empty setting is skipped.
    if (number.value && (*number.value < 0 || *number.value > MAX_OPTION_NUMBER)) {
      return std::string("The ") + number.name + " " + std::to_string(*number.value) +
             " is not between 0 and 99";
    }
  }
  return "";
}

// Sets how the text is read and the table that prints it, as --encoding and --charset do: the
// command line's message for a refused one, or an empty string.
std::string apply_text_options(RunOptions& run, const JobOptions& options) {
  std::string reason;
  if (!options.encoding.empty()) {
    if (!set_encoding(run, options.encoding, reason)) return "--encoding " + reason;
    // Assigned only when an encoding is named; otherwise the run keeps its starting value.
    run.encoding_from_locale = run.encoding == Encoding::utf8;
  }
  if (!options.charset.empty() && !set_charset(run, options.charset, reason)) return "--charset " + reason;
  run.highlight = !options.highlight.empty();
  // "auto" and no highlighting both leave the language empty, so run.highlight alone tells them
  // apart.
  run.highlight_language = options.highlight == "auto" ? "" : options.highlight;
  return "";
}

}  // namespace

// Works on the caller's settings directly: when a number is refused, those accepted before it stay
// set.
std::string apply_job_options(PrintSettings& settings, const JobOptions& options) {
  const struct {
    char letter;
    const std::optional<int>& value;
  } numbers[] = {{'m', options.margin},
                 {'g', options.gap},
                 {'w', options.column_width},
                 {'t', options.tab_size},
                 {'f', options.default_font}};
  // Collected because set_option_number takes them, then dropped on return.
  std::vector<std::string> notices;
  std::string reason;
  for (const auto& number : numbers) {
    if (number.value && !set_option_number(settings, number.letter, number.value, notices, &reason))
      return reason;
  }
  if (!options.centre_bar) settings.centre_bar = false;
  if (options.paper) select_paper(settings, *options.paper);
  return "";
}

std::string check_job_options(const JobOptions& options) {
  std::string refused = out_of_range(options);
  if (!refused.empty()) return refused;
  RunOptions text_options;
  refused = apply_text_options(text_options, options);
  if (!refused.empty()) return refused;
  if (text_options.highlight) {
    refused = check_lexer("--highlight", text_options.highlight_language);
    if (!refused.empty()) return refused;
  }
  // Scratch settings, so a check changes nothing of the caller's.
  PrintSettings settings;
  return apply_job_options(settings, options);
}

std::string print_text_job(const JobOptions& options, const Clock& clock, const char* name, int input_fd,
                           ByteStream& out, StopRequest stops, std::vector<std::string>* notices) {
  std::string refused = out_of_range(options);
  if (!refused.empty()) return refused;

  // Declared before the console and the run that write to it, so it outlives both.
  std::string messages;
  ByteStream console;
  console.attach_memory(&messages);
  RunState s(console, clock);
  s.stop_requested = std::move(stops);
  refused = apply_text_options(s.options, options);
  if (!refused.empty()) return refused;
  refused = apply_job_options(s.settings, options);
  if (!refused.empty()) return refused;
  s.setting_words = {"quarndel-encoding=", "quarndel-charset=", true};
  if (const std::string notice = charset_notice(s.options); !notice.empty()) s.notices.push_back(notice);
  // Opened only once every option is accepted, so a refused job returns before the output is set
  // up.
  open_output_on(s, out);
  try {
    print_stream(s, name, input_fd);
  } catch (const std::bad_alloc&) {
    // The job fails; the program that prints it goes on.
    report_out_of_memory(s, name);
  }
  // Reached after running out of memory too; the flush comes next so that out.failed() also covers
  // the last bytes.
  close_printer(s.channel);
  out.flush();
  if (notices != nullptr) *notices = s.notices;
  // A write error gets its own message only when the run recorded no error; otherwise the recorded
  // reasons are returned.
  if (s.errors.empty() && out.failed()) {
    return std::string("Cannot write the job (") + std::strerror(out.error_number()) + ")";
  }
  return joined(s.errors);
}

}  // namespace quarndel
