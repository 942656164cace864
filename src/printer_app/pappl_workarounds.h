// SPDX-License-Identifier: Apache-2.0
// Where PAPPL falls short, and what this program does about it: every work-around in one
// place, each with the PAPPL versions it concerns and the way to see that it is still needed.
// The program is built against PAPPL 1.3.1 and later 1.3 releases (CMake refuses others);
// PAPPL's job starter, which the job gate stands in front of, is the same in all of them.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace quarndel::printer_app {

// The web pages need a footer: PAPPL 1.3.1 fails on a page without one. Still needed while a
// printer's page ends in an error once papplSystemSetFooterHTML is left out.
inline constexpr const char* FOOTER_HTML = "quarndel-printer-app " QUARNDEL_VERSION;

// The id of the standalone printer. PAPPL 1.3.1 gives a printer made with id 0 (its own
// choice) the printer-id 0 until the next start; still needed while Get-Printer-Attributes on
// a fresh printer made with 0 reports printer-id 0.
inline constexpr int STANDALONE_PRINTER_ID = 1;

// The mark that stands beside a job's document while the job prints.
std::string printing_mark(const std::string& document);

// Empty when PAPPL's job threads pass through this program's job gate; otherwise why not.
// A server that serves without the gate prints jobs twice and crashes, so it must not start.
std::string check_job_gate();

// Sends the refusal now built in the response, after reading what is left of the request, and
// makes sure PAPPL does not act on the request after all. For the authorization callback:
// PAPPL 1.3.1 checks vendor attributes for nothing and has no other call that sees a request
// before it becomes a job. Still needed while a Print-Job with quarndel-margin 150 makes a job.
void send_refusal(pappl_client_t* client, ipp_t* request);

// What IPP Everywhere asks every printer to state and PAPPL 1.3.1 leaves out: a one-sided
// printer without colour management, and no preferred values in Get-Printer-Attributes.
// Still needed while ipptool's ipp-everywhere.test fails without them.
void add_everywhere_attributes(ipp_t* driver_attributes);

// A timer (every few seconds) for what PAPPL 1.3.1 does not show: a printer stopped because
// its device cannot be opened gets the reason 'offline', cleared when it prints again. Still
// needed while a job to an absent socket printer leaves printer-state-reasons at 'none'.
bool status_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
