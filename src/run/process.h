// SPDX-License-Identifier: Apache-2.0
// The process as a run needs it, set up before anything is opened.
#pragma once

#include <spawn.h>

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

// Has the child of `actions` start with only the descriptors that its actions set up, 0 to 2:
// in a program with threads a descriptor opened without O_CLOEXEC (PAPPL 1.3.1 opens a file
// device so) would otherwise go to every child started meanwhile, and a device or a client's
// connection would stay open as long as the child runs. posix_spawn closes them from glibc 2.34
// on; elsewhere the child inherits them.
void close_other_descriptors(posix_spawn_file_actions_t& actions);

}  // namespace quarndel
