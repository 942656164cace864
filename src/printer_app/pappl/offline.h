// SPDX-License-Identifier: Apache-2.0
// A printer that cannot be reached, shown as offline.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// A timer (every few seconds) for what PAPPL 1.3.1 does not show: a printer stopped because
// its device cannot be opened gets the reason 'offline', cleared when it prints again. Still
// needed while a job to an absent socket printer leaves printer-state-reasons at 'none'.
bool status_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
