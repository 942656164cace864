// SPDX-License-Identifier: Apache-2.0
// The system's print spooler, which stands for the printer device "PRN:".
//
// This is the one platform-specific part of the output channel. On POSIX systems the stream is
// written to an unlinked temporary file, and only a complete stream becomes a job: `lp` is
// started when the output is closed, with that file as its standard input. A run that is
// stopped before then leaves no job and no file behind.
#pragma once

#include <string>

namespace quarndel {

// What the job is sent with: empty or 0 for lp's own choice.
struct SpoolerOptions {
  std::string destination;  // lp -d
  int copies = 0;           // lp -n
  std::string title;        // lp -t
};

struct SpoolerJob {
  int fd = -1;    // the temporary file the printer stream is written to
  long pid = -1;  // the spooler process, while it runs
  SpoolerOptions options;
  int stopped_by = 0;    // a signal that came while the spooler ran, which submitted the job anyway
  std::string folder;    // where the temporary file is made: TMPDIR, or /tmp
  int error_number = 0;  // why it could not be made
};

// Makes the job's temporary file, once the spooler has been found on PATH. False when either
// fails (error_number is then 0, or the errno of the file).
bool start_spooler(SpoolerJob& job);

// False when the job would have nowhere to go: no destination in `options`, none in LPDEST or
// PRINTER, and the spooler reports that the system has no default destination. True whenever
// that cannot be told, so that the spooler itself has the last word.
bool spooler_has_destination(const SpoolerOptions& options);

// Hands the file to the spooler and waits for it. Returns 0 when the job was accepted, otherwise
// the spooler's exit status (or 128 + the signal that ended it). A SIGINT, SIGTERM or SIGHUP that
// comes while it waits is passed to the spooler's whole process group. When the spooler then
// fails, the job was not submitted, and this process ends by the same signal; when it submits
// the job all the same, the signal is kept in `stopped_by` and 0 returned. A stopping signal
// that was ignored when this was called is left ignored.
int finish_spooler(SpoolerJob& job);

// Drops the job's file without submitting it.
void discard_spooler(SpoolerJob& job);

}  // namespace quarndel
