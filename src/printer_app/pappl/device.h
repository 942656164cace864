// SPDX-License-Identifier: Apache-2.0
// The printer's device outside jobs.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace quarndel::printer_app {

// Writes bytes to a printer that no job is using (nothing when one is, or when the device
// cannot be opened). PAPPL 1.3.1's papplPrinterCloseDevice starts the next pending job and
// then closes the device, which that job's thread may already have taken; here the job waits
// at the job gate until the device is closed. Still needed while papplPrinterCloseDevice
// reads the printer's state before it takes the printer's lock.
bool write_to_idle_printer(pappl_printer_t* printer, const void* bytes, std::size_t count);

}  // namespace quarndel::printer_app
