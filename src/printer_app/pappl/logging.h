// SPDX-License-Identifier: Apache-2.0
// The log's rotation.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// Logging that never blocks. PAPPL 1.3.1 rotates a log at 1 MiB even when it is standard error
// or syslog, which it cannot rename: it then logs from inside its own log lock, and every
// thread that logs (every job and client) blocks for good once standard error, sent to a file,
// passes 1 MiB. Rotation is left on for a named log file, which PAPPL can rename. Still needed
// while 2,500 jobs at --log-level=info with standard error to a file stop the printer.
void keep_logging_unblocked(pappl_system_t* system, const char* log_file);

}  // namespace quarndel::printer_app
