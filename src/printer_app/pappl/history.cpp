// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/history.h"

namespace quarndel::printer_app {

namespace {

// Completed jobs kept in the history, once they ended more than a minute ago.
constexpr int MAX_COMPLETED_JOBS = 200;

}  // namespace

void keep_history_bounded(pappl_printer_t* printer) {
  papplPrinterSetMaxCompletedJobs(printer, MAX_COMPLETED_JOBS);
  papplPrinterSetMaxPreservedJobs(printer, 1);
}

bool clean_history_timer(pappl_system_t* system, void* /*app*/) {
  papplSystemCleanJobs(system);
  return true;
}

}  // namespace quarndel::printer_app
