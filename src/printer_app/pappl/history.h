// SPDX-License-Identifier: Apache-2.0
// The job history's length.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// A job history of a bounded length, for a printer that is made (from the printer-made
// callback). PAPPL 1.3.1 cleans the history of jobs over the printer's maximum only if the
// newest of them ended more than a minute ago: under a steady load it never cleans, and memory
// grows with every job. With preserved jobs its cleaning goes through the whole history, but
// then it also cleans at the end of every job, going through the whole history each time, so
// that printing slows as the history grows (a job a millisecond at 5,000 jobs a minute). So
// jobs are preserved (their documents kept: PAPPL removes a job's document when it ends
// otherwise) only while the timer below cleans. Still needed while 5,000 jobs leave 5,000
// jobs in Get-Jobs a minute later, and jobs accepted a second fall with the history.
void keep_history_bounded(pappl_printer_t* printer);

// A timer (every few seconds) that cleans the history.
bool clean_history_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
