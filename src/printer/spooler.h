// The system's print spooler, which stands for the printer device "PRN:".
//
// This is the one platform-specific part of the output channel: on POSIX systems the stream
// becomes one raw job of `lp`; another platform maps "PRN:" to its own printer device here.
#pragma once

namespace quarndel {

struct SpoolerJob {
  int fd = -1;    // where the printer stream is written
  long pid = -1;  // the spooler process
};

// Starts the job. False when the spooler cannot be started.
bool start_spooler(SpoolerJob& job);

// Ends the job: closes its input and waits for it. Returns 0 when the job was accepted,
// otherwise the spooler's exit status (or 128 + the signal that ended it).
int finish_spooler(SpoolerJob& job);

}  // namespace quarndel
