// SPDX-License-Identifier: Apache-2.0
#include "run/output.h"

#include <cstring>
#include <string>

#include "printer/charset.h"
#include "printer/control_codes.h"
#include "printer/output_file.h"
#include "printer/printer.h"
#include "run/console.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

// Decoded text is printed through a character table of the printer's, chosen after the set-up,
// or with --charset=auto before each file's first sheet; raw bytes print through whatever table
// the printer holds.
void select_table(RunState& s) {
  if (s.options.encoding == Encoding::raw || s.options.choose_code_page) return;
  select_code_page(s, s.options.code_page);
}

}  // namespace

void select_code_page(RunState& s, CodePage page) {
  if (s.selected_table == page) return;
  // A table that the text chose on sheets left out of --pages goes first, so that this
  // selection takes its place as it does in the whole printout.
  send_kept(s.text.sheets.reading, *s.channel.stream);
  const bool place_reassigned = s.selected_table.has_value() && *s.selected_table != CodePage::pc437;
  const std::span<const std::uint8_t> selection = table_selection(page, place_reassigned);
  write_bytes(selection.data(), static_cast<int>(selection.size()), *s.channel.stream);
  s.channel.stream->flush();
  s.selected_table = page;
  s.text.resting_table = table_registration(page);
}

namespace {

// What a stopping signal, or a printout that is dropped, leaves of the output file.
std::string file_notice(const std::string& name, bool existed) {
  return printable_name(name) + (existed ? " is left as it was" : " is not made");
}

}  // namespace

bool open_output(RunState& s, const std::vector<std::string>& inputs, const char* first_name) {
  const std::string& name = s.settings.output_name;
  SpoolerOptions spooler = s.options.spooler;
  spooler.title = s.options.title_given ? s.options.title : first_name;
  const std::string cannot_open = "Cannot open " + printable_name(name) + " for output";
  switch (open_printer(s.channel, name, s.settings.paper(), *s.console, spooler, inputs)) {
    case OpenResult::opened: {
      s.text.out = s.channel.stream;
      const FileOutput& file = s.channel.file;
      if (s.channel.kind == OutputKind::file && file.replaces) {
        take_stopping_signals(s.channel.file, s.messages->fd(),
                              s.options.quiet ? "" : file_notice(name, file.existed));
      }
      select_table(s);
      return true;
    }
    case OpenResult::failed: {
      const int error = s.channel.error_number;
      std::string reason;
      if (name.empty()) {
        // "-p out.prn" names an empty output: the name was meant to follow the letter.
        reason = " (the name follows p directly: -pNAME)";
      } else if (s.channel.job.error_number != 0) {
        reason = " (the job's file cannot be made in " + printable_name(s.channel.job.folder) + ": " +
                 std::strerror(error) + ")";
      } else if (error != 0) {
        reason = std::string(" (") + std::strerror(error) + ")";
      }
      report_error(s, cannot_open + reason, true);
      return false;
    }
    case OpenResult::no_default_printer:
      report_error(
          s,
          cannot_open + " (no default printer: name one with --printer=NAME, or print to a file with -pFILE)",
          true);
      return false;
    case OpenResult::no_spooler:
      report_error(s, cannot_open + " (printing needs lp (Debian: cups-client), and no lp is on PATH)", true);
      return false;
    case OpenResult::scheduler_down:
      report_error(
          s,
          cannot_open + " (the print scheduler does not answer: start CUPS, or print to a file with -pFILE)",
          true);
      return false;
    case OpenResult::unknown_printer:
      report_error(s,
                   cannot_open + " (the print scheduler knows no printer " +
                       printable_name(s.options.spooler.destination) + "; lpstat -p lists those it knows)",
                   true);
      return false;
    case OpenResult::is_an_input: report_error(s, cannot_open + " (it is also an input)", true); return false;
    case OpenResult::in_use:
      report_error(s, cannot_open + " (another run of quarndel is writing it)", true);
      return false;
    case OpenResult::dangling_link:
      report_error(s,
                   cannot_open + " (a symbolic link to " + printable_name(s.channel.file.path) +
                       ", which is not there; no file is made through it)",
                   true);
      return false;
    case OpenResult::in_the_way:
      report_error(s,
                   cannot_open + " (" + printable_name(s.channel.file.path + TEMPORARY_ENDING) +
                       ", which is not a temporary file of quarndel's, is in the way)",
                   true);
      return false;
  }
  return false;
}

void open_output_on(RunState& s, ByteStream& stream) {
  open_printer_on(s.channel, stream, s.settings.paper());
  s.text.out = &stream;
  select_table(s);
}

void report_out_of_memory(RunState& s, const char* in_hand) {
  s.memory_reserve.reset();
  s.input_cut = true;
  std::string reason = "Out of memory";
  if (in_hand != nullptr) reason += " while printing " + printable_name(in_hand);
  if (in_hand != nullptr && s.options.highlight) reason += " (highlighting holds the whole text in memory)";
  if (s.channel.kind == OutputKind::printer) reason += "; nothing is sent to the printer";
  report_error(s, reason);
}

void check_output(RunState& s) {
  if (const int error = take_output_failure(s.channel); error != 0) {
    report_error(
        s, "Cannot write to " + printable_name(s.settings.output_name) + " (" + std::strerror(error) + ")");
  }
}

void close_output(RunState& s) {
  OutputChannel& channel = s.channel;
  // A printer job holds whole printouts only, and at least one sheet; a regular file gets every
  // printout that was not cut short, the set-up and the reset of a run without a sheet included.
  const bool whole = !s.input_cut;
  const bool submit = channel.kind == OutputKind::printer ? s.sheets_printed > 0 && whole : whole;
  const int spooler_status = close_printer(channel, submit);
  if (spooler_status != 0 && !channel.stream->failed() && !channel.failure_reported) {
    channel.failure_reported = true;
    const SpoolerJob& job = channel.job;
    report_error(s,
                 "Printer job for " + printable_name(s.settings.output_name) + " failed (" +
                     (job.read_short ? "lp read " + std::to_string(job.read) + " of the job's " +
                                           std::to_string(job.size) + " bytes, though it ended with status 0"
                                     : "lp ended with status " + std::to_string(spooler_status)) +
                     ")");
  }
  if (channel.job.stopped_by != 0) {
    // The run was asked to stop too late to hold the job back: the status is a submitted job's.
    write_line(s, std::string("Stopped (") + ::strsignal(channel.job.stopped_by) +
                      ") while lp ran; lp submitted the job all the same");
  }
  check_output(s);
  if (channel.file.end == FileEnd::left_as_it_was || channel.file.end == FileEnd::not_made) {
    write_error_line(s, file_notice(s.settings.output_name, channel.file.end == FileEnd::left_as_it_was));
  }
}

}  // namespace quarndel
