// SPDX-License-Identifier: Apache-2.0
// The process as a run needs it, set up before anything is opened.
#pragma once

namespace quarndel {

// Every one of the descriptors 0, 1 and 2 that the caller left closed is opened on /dev/null,
// so that no file the run opens takes its place: the output as descriptor 1 would receive the
// messages, the job's spool file as descriptor 0 would be read as standard input. As gnulib's
// stdopen does, each is opened in the direction it is not used in, so that reading a closed
// standard input or printing to a closed standard output fails and is reported.
// The signals of failed writes are ignored: a closed pipe and the file size limit then show as
// a write that fails with EPIPE or EFBIG, which the run reports, instead of ending it silently.
// False when /dev/null cannot be opened; the run must not go on then.
bool prepare_process();

}  // namespace quarndel
