// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/aborted_jobs.h"

#include <cstring>
#include <thread>

namespace quarndel::printer_app {

void explain_aborted_jobs(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
                          pappl_event_t event, void* /*app*/) {
  if (event != PAPPL_EVENT_JOB_COMPLETED || !job || !printer || papplJobGetState(job) != IPP_JSTATE_ABORTED ||
      papplJobGetMessage(job)) {
    return;
  }
  const char* format = papplJobGetFormat(job);
  const bool raster =
      format && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
  const int printer_id = papplPrinterGetID(printer);
  const int job_id = papplJobGetID(job);
  // PAPPL holds the job's lock while it tells of the job's end: the message is set by a thread
  // that waits for it.
  std::thread([system, printer_id, job_id, raster] {
    pappl_printer_t* owner = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
    pappl_job_t* ended = owner ? papplPrinterFindJob(owner, job_id) : nullptr;
    if (!ended || papplJobGetMessage(ended)) return;
    papplJobSetMessage(ended, "%s",
                       raster ? "The raster document cannot be read." : "The document cannot be printed.");
    papplJobSetReasons(ended, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  }).detach();
}

}  // namespace quarndel::printer_app
