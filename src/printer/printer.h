// SPDX-License-Identifier: Apache-2.0
// The output channel: the printer, the console or a file, and the printer's set-up and reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printer/output_file.h"
#include "printer/paper.h"
#include "printer/spooler.h"
#include "printer/stream.h"

namespace quarndel {

// ESC A 6, ESC M, SI, ESC S 1, ESC N 8: 160 half-height columns at ten lines per inch.
inline constexpr std::uint8_t setup_sequence[12] = {
    0x1B, 0x41, 0x06,  // ESC A 6: line spacing 6/60 inch
    0x1B, 0x4D,        // ESC M: elite, 12 cpi
    0x0F,              // SI: condensed, 20 cpi with elite
    0x1B, 0x53, 0x01,  // ESC S 1: subscript
    0x1B, 0x4E, 0x08,  // ESC N 8: skip 8 lines over the perforation
};
inline constexpr std::uint8_t reset_sequence[11] = {
    0x1B, 0x4E, 0x0A,  // ESC N 10
    0x1B, 0x41, 0x0A,  // ESC A 10: six lines per inch
    0x12,              // DC2: condensed off
    0x1B, 0x50,        // ESC P: pica
    0x1B, 0x54,        // ESC T: subscript off
};

enum class OutputKind { none, printer, console, file };

struct OutputChannel {
  OutputKind kind = OutputKind::none;
  ByteStream* stream = nullptr;  // the output stream: own_stream, the console, or the caller's
  ByteStream own_stream;         // for the printer job and for files
  SpoolerJob job;
  FileOutput file;       // for files
  int error_number = 0;  // why the output could not be opened (0: no reason known)
  bool failure_reported = false;
};

enum class OpenResult {
  opened,
  failed,              // the output cannot be opened; the channel's error_number says why
  is_an_input,         // the output is the same file as an input of the run: nothing was touched
  in_use,              // another run writes the same file
  in_the_way,          // the file's temporary cannot be made: something else stands at its name
  dangling_link,       // a symbolic link whose target is not there
  no_default_printer,  // "PRN:" with no destination named and no default one on the system
  no_spooler,          // "PRN:" without lp on PATH
  scheduler_down,      // "PRN:" while the print scheduler does not answer
  unknown_printer,     // "PRN:" for a destination that the scheduler does not know
};

// Opens the output `name` and sends the set-up and the page length of `paper`: "PRN:" and
// "prn:" are the printer (a spooler job sent with `spooler`), "CON:" and "con:" the console
// stream, any other name a file: a device or a FIFO written as it is, a regular file replaced
// whole when the output is closed (printer/output_file.h). A regular file that is also one of
// `inputs` (files the run reads, by name; "-" is standard input), through whatever link, is
// not touched. Nothing is sent unless the output opens.
OpenResult open_printer(OutputChannel& channel, const std::string& name, Paper paper, ByteStream& console,
                        const SpoolerOptions& spooler, const std::vector<std::string>& inputs);

// Opens the output on a stream the caller owns (for tests, fuzzing and in-process jobs): the
// same set-up and page length; close_printer sends the reset but leaves the stream open.
void open_printer_on(OutputChannel& channel, ByteStream& stream, Paper paper);

// Sends the reset, then closes a file or hands the job to the spooler. Returns 0, or the status
// of a spooler job that failed. A job is submitted, and a regular file gets the printout, only
// when `submit` is true and the stream was written whole; otherwise the job is dropped and
// nothing reaches the printer, or the file is left as it was (`file.end` says which). A device
// or a FIFO keeps what was written.
int close_printer(OutputChannel& channel, bool submit = true);

// A counted, untranslated write into the stream; a count of 0 or less writes nothing.
inline void write_bytes(const std::uint8_t* bytes, int count, ByteStream& stream) {
  if (count > 0) stream.write(bytes, static_cast<std::size_t>(count));
}

// Hands the buffered bytes on. Returns the errno of the first failed write or close once, when
// it is first seen; 0 otherwise.
int take_output_failure(OutputChannel& channel);

}  // namespace quarndel
