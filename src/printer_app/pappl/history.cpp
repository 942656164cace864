// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/history.h"

namespace quarndel::printer_app {

namespace {

// Completed jobs kept in the history, once they ended more than a minute ago.
constexpr int MAX_COMPLETED_JOBS = 200;

void preserve_one_job(pappl_printer_t* printer, void* /*data*/) {
  papplPrinterSetMaxPreservedJobs(printer, 1);
}

void preserve_no_job(pappl_printer_t* printer, void* /*data*/) {
  papplPrinterSetMaxPreservedJobs(printer, 0);
}

}  // namespace

void keep_history_bounded(pappl_printer_t* printer) {
  papplPrinterSetMaxCompletedJobs(printer, MAX_COMPLETED_JOBS);
  preserve_no_job(printer, nullptr);
}

bool clean_history_timer(pappl_system_t* system, void* /*app*/) {
  papplSystemIteratePrinters(system, preserve_one_job, nullptr);
  papplSystemCleanJobs(system);
  papplSystemIteratePrinters(system, preserve_no_job, nullptr);
  return true;
}

}  // namespace quarndel::printer_app
