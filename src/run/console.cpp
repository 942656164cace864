// SPDX-License-Identifier: Apache-2.0
#include "run/console.h"

#include "run/run_state.h"

namespace quarndel {

namespace {

// Quiet is not looked at here: callers that must honour it test it first. The console needs the
// early flush only when messages go to a different stream, since a shared stream keeps its bytes
// in the order written.
void write_message(RunState& s, std::string_view text, bool line_end) {
  // Printer bytes already on their way to the console go first.
  if (s.messages != s.console && s.channel.stream == s.console) s.console->flush();
  s.messages->write(text);
  if (line_end) s.messages->put('\n');
  s.messages->flush();
}

}  // namespace

void write_text(RunState& s, std::string_view text) {
  if (!s.options.quiet) write_message(s, text, false);
}

void write_line(RunState& s, std::string_view text) {
  if (!s.options.quiet) write_message(s, text, true);
}

void write_error_text(RunState& s, std::string_view text) {
  write_message(s, text, false);
}

void write_error_line(RunState& s, std::string_view text) {
  write_message(s, text, true);
}

void write_result_line(RunState& s, std::string_view text) {
  write_message(s, text, true);
}

// Calls write_message directly, so quiet cannot hold an error back.
void report_error(RunState& s, std::string_view reason, bool bell_first) {
  std::string line = bell_first ? "\aERROR: " : "ERROR: ";
  line += reason;
  write_message(s, line, true);
  // Only the bare reason is kept, without the BEL, "ERROR: " or line end.
  s.errors.emplace_back(reason);
  s.settings.error_flag = true;
}

}  // namespace quarndel
