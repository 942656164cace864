// SPDX-License-Identifier: Apache-2.0
// The state file: saved whole or not at all, and loaded back after a crash, a kill or a
// shutdown that did not wait.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

struct App;

// PAPPL's save callback. PAPPL 1.3.1 writes the state file in place, so that a process killed
// while it saves loses every printer and job (still needed while papplSystemSaveState opens the
// file itself for writing), and calls its save callback after every change, from its main
// loop, which then accepts no client while it saves (see journal.h). Here the change is noted,
// and save_timer saves within a second; once PAPPL's loop has ended, the state is saved at once.
bool note_state_change(pappl_system_t* system, void* app);

// A timer, every second: saves the state when it has changed.
bool save_timer(pappl_system_t* system, void* app);

// Saves the state now, under the App's save lock, into a new file that then takes the old one's
// place; the job journal's records so far are set aside first, and dropped once it is saved.
bool save_state(pappl_system_t* system, App& app);

// Loads the system's state, if there is one, for a restart after a crash, a kill or a
// shutdown that did not wait. PAPPL 1.3.1 brings back a job that was printing when the
// program ended as processing for ever, and starts the pending ones only once a new job
// comes. Here such a job (processing in the state or the job journal, or with the printing
// mark of release 0.65 beside its document) ends as aborted with the reason, its printer gets the end of a
// job cut short, and the queues start once the system runs. The job journal is applied to the state file
// first. Still needed while a kill -9 mid-job and a restart leave the job processing (the printer_app_service
// test).
void restore_state(pappl_system_t* system, App& app);

}  // namespace quarndel::printer_app
