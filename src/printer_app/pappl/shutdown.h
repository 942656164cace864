// SPDX-License-Identifier: Apache-2.0
// SIGTERM and SIGINT.
#pragma once

namespace quarndel::printer_app {

struct App;

// For a server: SIGTERM and SIGINT stop it within a few seconds. PAPPL 1.3.1 waits up to 60 s
// for every active job, pending ones too, and saves a job that still prints as processing.
// Here the job that prints ends as aborted with the reason (and the end of a job cut short),
// no other starts, the pending ones stay for the next start, and the program ends. Call before
// any other thread is made, from the thread that then runs PAPPL's loop: the signals are taken
// by a thread of their own, which wakes the loop with SIGUSR1. Still needed while SIGTERM with
// a job printing takes a minute.
void stop_on_signals(App& app);

}  // namespace quarndel::printer_app
