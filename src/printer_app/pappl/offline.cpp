// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/offline.h"

namespace quarndel::printer_app {

namespace {

void note_processing(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(data) = true;
}

// PAPPL stops the printer while the device cannot be opened and retries until it can.
void mark_offline(pappl_printer_t* printer, void* /*data*/) {
  bool processing = false;
  papplPrinterIterateActiveJobs(printer, note_processing, &processing, 1, 0);
  const bool offline = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && processing;
  const bool marked = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
  if (offline && !marked) papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  if (!offline && marked) papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

}  // namespace

bool status_timer(pappl_system_t* system, void* /*app*/) {
  papplSystemIteratePrinters(system, mark_offline, nullptr);
  return true;
}

}  // namespace quarndel::printer_app
