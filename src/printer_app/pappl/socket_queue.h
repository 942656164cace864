// SPDX-License-Identifier: Apache-2.0
// A network printer's queue in the kernel, kept to about a row. PAPPL 1.3.1 opens socket://
// (and dnssd://, snmp://) devices with the kernel's own send buffer, which on a slow printer
// holds minutes of printing (about 2.5 MB on loopback at 2 KB/s): a job that is cancelled or
// stopped after a row still prints all of it. PAPPL has no call that gives a device's
// descriptor; the data of its socket and file devices begins with it (PAPPL 1.3.1 to 1.4.9),
// which is checked to be a stream socket before it is used. Still needed while the
// printer_app_service test's slow printer gets more than a few kilobytes after a cancel with
// this left out.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// For the device of a printer that PAPPL opened for a job: at most a few rows of unsent bytes
// wait in the kernel; a write waits until the printer has taken the rest.
void keep_socket_queue_short(pappl_device_t* device, const char* device_uri);

}  // namespace quarndel::printer_app
