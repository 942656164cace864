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
  // The spooler reads the file from its standard input, the same open file as `fd`: where that
  // stands when it ends is how much it read. It counts as having taken the job only when it read
  // all `size` bytes; `read_short` is set when it ended well without.
  long long read = 0;
  long long size = 0;
  bool read_short = false;
};

// Why a job cannot be started.
enum class SpoolerStart {
  ready,
  no_spooler,           // lp is not on PATH
  no_file,              // the temporary file cannot be made: `error_number`, in `folder`
  no_default,           // no destination is named, and the system has no default one
  scheduler_down,       // the print scheduler does not answer
  unknown_destination,  // the scheduler knows no destination of the name given
};

// Finds the spooler on PATH, checks that the job has somewhere to go, and makes the job's
// temporary file. A destination named in `options` must be one that the scheduler knows; with
// none named, LPDEST, PRINTER or the system's default destination must name one. Where the
// scheduler's answers cannot be read, the spooler itself has the last word.
SpoolerStart start_spooler(SpoolerJob& job);

// Hands the file to the spooler and waits for it. Returns 0 when the job was accepted, otherwise
// the spooler's exit status (or 128 + the signal that ended it); a spooler that ends well without
// reading the whole file failed too (1, with `read` short of `size`). A SIGINT, SIGTERM or SIGHUP that
// comes while it waits is passed to the spooler's whole process group. When the spooler then
// fails, the job was not submitted, and this process ends by the same signal; when it submits
// the job all the same, the signal is kept in `stopped_by` and 0 returned. A stopping signal
// that was ignored when this was called is left ignored.
int finish_spooler(SpoolerJob& job);

// Drops the job's file without submitting it.
void discard_spooler(SpoolerJob& job);

}  // namespace quarndel
