// SPDX-License-Identifier: Apache-2.0
// The state file: saved whole or not at all, and loaded back after a crash, a kill or a
// shutdown that did not wait.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

struct App;

// Saves the system's state under the App's save lock, into a new file that then takes the old
// one's place: PAPPL 1.3.1 writes the state file in place, so that a process killed while it
// saves loses every printer and job. Still needed while papplSystemSaveState opens the file
// itself for writing.
bool save_state(pappl_system_t* system, void* app);

// Loads the system's state, if there is one, for a restart after a crash, a kill or a
// shutdown that did not wait. PAPPL 1.3.1 brings back a job that was printing when the
// program ended as processing for ever, and starts the pending ones only once a new job
// comes. Here such a job (processing in the state, or with the printing mark beside its
// document) ends as aborted with the reason, its printer gets the end of a job cut short, and
// the queues start once the system runs. Still needed while a kill -9 mid-job and a restart
// leave the job processing (the printer_app_service test).
void restore_state(pappl_system_t* system, App& app);

}  // namespace quarndel::printer_app
