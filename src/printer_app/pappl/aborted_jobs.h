// SPDX-License-Identifier: Apache-2.0
// The reason of a job that PAPPL aborts itself.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// PAPPL's event callback. PAPPL 1.3.1 ends a job that it reads itself and cannot (a raster
// document whose header is cut short or garbled) as aborted without a job-state-message, so a
// client sees only "Job aborted."; such a job gets the reason as soon as PAPPL lets go of it.
// Still needed while an empty PWG raster document's job says "Job aborted.".
void explain_aborted_jobs(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
                          pappl_event_t event, void* app);

}  // namespace quarndel::printer_app
