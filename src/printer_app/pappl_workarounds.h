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

// For a request that may cancel jobs of the printer (from the authorization callback): the job
// gate chooses no job while PAPPL carries out the cancel, and the cancel waits until the job
// the gate has just chosen is processing. PAPPL 1.3.1 marks a job processing only when its
// thread runs, and a cancel in between ends it, frees its document, and has the job printed
// and kept twice in the history all the same (a crash once the history is cleaned). Still
// needed while a Cancel-Job right after Print-Job, as CUPS' ipp-1.1.test sends it, makes a job
// that prints without a document.
void note_cancel_request(pappl_printer_t* printer);

// Empty when PAPPL's job threads and the raster jobs it prints in its clients' threads pass
// through this program's job gate; otherwise why not. A server that serves without the gate
// prints jobs twice and crashes, so it must not start.
std::string check_job_gate();

// Sends the refusal now built in the response, after reading what is left of the request, and
// makes sure PAPPL does not act on the request after all. For the authorization callback:
// PAPPL 1.3.1 checks vendor attributes for nothing and has no other call that sees a request
// before it becomes a job. Still needed while a Print-Job with quarndel-margin 150 makes a job.
void send_refusal(pappl_client_t* client, ipp_t* request);

// For a request that carries a document (from the authorization callback): a read past the end
// of its body returns at once. PAPPL 1.3.1 reads the rest of a raster page that stops short
// from the client, and CUPS 2.4's httpRead, past the end of a chunked body, waits for the next
// request: the job stays processing, the printer busy, until the client gives up. Here such a
// read waits a second, then the connection's reading side is shut (the response still goes
// out). A body that is still coming may pause for a minute, as CUPS allows. Still needed while
// a PWG raster page cut in half, sent chunked, keeps its job processing.
void end_reads_at_body_end(pappl_client_t* client);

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

// Logging that never blocks. PAPPL 1.3.1 rotates a log at 1 MiB even when it is standard error
// or syslog, which it cannot rename: it then logs from inside its own log lock, and every
// thread that logs (every job and client) blocks for good once standard error, sent to a file,
// passes 1 MiB. Rotation is left on for a named log file, which PAPPL can rename. Still needed
// while 2,500 jobs at --log-level=info with standard error to a file stop the printer.
void keep_logging_unblocked(pappl_system_t* system, const char* log_file);

// A job history of a bounded length, for a printer that is made (from the printer-made
// callback). PAPPL 1.3.1 cleans the history of jobs over the printer's maximum only if the
// newest of them ended more than a minute ago: under a steady load it never cleans, and memory
// grows with every job. With one preserved job its cleaning goes through the whole history
// (the document it would keep is removed by the job gate). Still needed while 5,000 jobs leave
// 5,000 jobs in Get-Jobs a minute later.
void keep_history_bounded(pappl_printer_t* printer);
// A timer (every few seconds) that cleans the history also when no job ends.
bool clean_history_timer(pappl_system_t* system, void* app);

// PAPPL's event callback. PAPPL 1.3.1 ends a job that it reads itself and cannot (a raster
// document whose header is cut short or garbled) as aborted without a job-state-message, so a
// client sees only "Job aborted."; such a job gets the reason as soon as PAPPL lets go of it.
// Still needed while an empty PWG raster document's job says "Job aborted.".
void explain_aborted_jobs(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
                          pappl_event_t event, void* app);

// A timer (every few seconds) for what PAPPL 1.3.1 does not show: a printer stopped because
// its device cannot be opened gets the reason 'offline', cleared when it prints again. Still
// needed while a job to an absent socket printer leaves printer-state-reasons at 'none'.
bool status_timer(pappl_system_t* system, void* app);

}  // namespace quarndel::printer_app
