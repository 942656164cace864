// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/logging.h"

#include <cstring>

namespace quarndel::printer_app {

// Sets PAPPL's log size limit to 0, which turns rotation off, when the log name is null, "-" or
// "syslog".
void keep_logging_unblocked(pappl_system_t* system, const char* log_file) {
  if (!log_file || std::strcmp(log_file, "-") == 0 || std::strcmp(log_file, "syslog") == 0)
    papplSystemSetMaxLogSize(system, 0);
}

}  // namespace quarndel::printer_app
