// SPDX-License-Identifier: Apache-2.0
// The job history's length.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// A job history of a bounded length, for a printer that is made (from the printer-made
// callback). PAPPL 1.3.1 cleans the history of jobs over the printer's maximum only if the
// newest of them ended more than a minute ago: under a steady load it never cleans, and memory
// grows with every job. With one preserved job its cleaning goes through the whole history
// (the document it would keep is removed by the job gate). Still needed while 5,000 jobs leave
// 5,000 jobs in Get-Jobs a minute later.
void keep_history_bounded(pappl_printer_t* printer);
// A timer (every few seconds) that cleans the history also when no job ends.
bool clean_history_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
