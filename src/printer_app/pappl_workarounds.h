// SPDX-License-Identifier: Apache-2.0
// Where PAPPL falls short, and what this program does about it: every work-around in one
// place, each with the PAPPL versions it concerns and the way to see that it is still needed.
// The program is built against PAPPL 1.3.1 and later 1.3 releases (CMake refuses others);
// PAPPL's job starter, which the job gate stands in front of, is the same in all of them.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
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

struct App;

// Writes bytes to a printer that no job is using (nothing when one is, or when the device
// cannot be opened). PAPPL 1.3.1's papplPrinterCloseDevice starts the next pending job and
// then closes the device, which that job's thread may already have taken; here the job waits
// at the job gate until the device is closed. Still needed while papplPrinterCloseDevice
// reads the printer's state before it takes the printer's lock.
bool write_to_idle_printer(pappl_printer_t* printer, const void* bytes, std::size_t count);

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

// For a server: SIGTERM and SIGINT stop it within a few seconds. PAPPL 1.3.1 waits up to 60 s
// for every active job, pending ones too, and saves a job that still prints as processing.
// Here the job that prints ends as aborted with the reason (and the end of a job cut short),
// no other starts, the pending ones stay for the next start, and the program ends. Call before
// any other thread is made: the signals are taken by a thread of their own. Still needed
// while SIGTERM with a job printing takes a minute.
void stop_on_signals(App& app);

// A timer (every few seconds) for what PAPPL 1.3.1 does not show: a printer stopped because
// its device cannot be opened gets the reason 'offline', cleared when it prints again. Still
// needed while a job to an absent socket printer leaves printer-state-reasons at 'none'.
bool status_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
