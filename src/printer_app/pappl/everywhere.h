// SPDX-License-Identifier: Apache-2.0
// What IPP Everywhere asks of a printer and PAPPL leaves out.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// What IPP Everywhere asks every printer to state and PAPPL 1.3.1 leaves out: a one-sided
// printer without colour management, and no preferred values in Get-Printer-Attributes.
// Still needed while ipptool's ipp-everywhere.test fails without them.
void add_everywhere_attributes(ipp_t* driver_attributes);

}  // namespace quarndel::printer_app
