// SPDX-License-Identifier: Apache-2.0
// The PAPPL wing: where PAPPL falls short, and what this program does about it. Every
// work-around of a PAPPL fault lives in this folder, one file per concern, and this index names
// each fault, the PAPPL versions it was seen in, how to see that it is still needed, and the
// test that shows it (a CTest entry: `ctest -R NAME`). The program is built against PAPPL 1.3.1
// and later 1.3 releases (CMake refuses others), and the faults were seen in 1.3.1, Debian's
// PAPPL. Upgrading PAPPL is going down this table: where the way to see a fault no longer shows
// it, its work-around goes, with its row here and in the manual's table
// (doc/quarndel-printer-app.8.in, PAPPL FAULTS).
//
// values.h
//   A page without a footer fails.                          1.3.1
//     See: leave out papplSystemSetFooterHTML; the printer's page ends in an error.
//     Test: printer_app_web.printer_page
//   A printer made with id 0 reports printer-id 0.          1.3.1
//     See: make the standalone printer with 0; Get-Printer-Attributes says printer-id 0.
//     Test: printer_app_conformance.ipp-2.0
// job_gate.cpp
//   Two threads start for one job, or for two jobs of one printer, which share its device;
//   the newest pending job prints first.                    1.3.1
//     See: remove _papplJobProcess; four clients at once print jobs twice and crash, and jobs
//     queued behind a long one print last first.
//     Test: printer_app_print.concurrent_clients, printer_app_service.queue_order
//   A raster job printed in its client's thread shares the device with a job thread. 1.3.1
//     See: remove _papplJobProcessRaster; ipp-everywhere.test crashes one run in two or three.
//     Test: printer_app_print.concurrent_clients, printer_app_conformance.ipp-everywhere
// cancel.cpp
//   A cancel between a job's choice and its start prints the job without a document and keeps
//   it twice in the history.                                1.3.1
//     See: take out papplJobCancel and papplPrinterCancelAllJobs; the window is microseconds
//     wide, and no test meets it reliably.
//     Test: printer_app_conformance.ipp-1.1 (Cancel-Job right after Print-Job), and
//     printer_app_print.text for the check that the cancels pass through the gate
// printer_page.cpp
//   The printer's page carries out its buttons (pause, hold new jobs, ...) for anyone, and
//   lists jobs without an aborted one's reason and with a "Reprint" that cannot work. 1.3.1
//     See: a POST of action=pause-printer to the printer's page pauses it without the password.
//     Test: printer_app_admin.web_jobs
// refusal.cpp
//   Vendor attributes are checked for nothing.              1.3.1
//     See: a Print-Job with quarndel-margin 150 makes a job.
//     Test: printer_app_print.refusals
//   The authorization callback answers with an HTTP status alone, so that an operation cannot
//   be refused with an IPP status.                          1.3.1
//     See: a Cancel-Job of another user's job gets no client-error-not-authorized.
//     Test: printer_app_admin.owners
//   Cancel-My-Jobs cancels every job of the printer (requests.cpp makes it the
//   administrator's).                                       1.3.1
//     See: Cancel-My-Jobs by one user ends another's jobs.
//     Test: printer_app_admin.owners
// password.cpp
//   A password hashed against the stored one never matches it. 1.3.1, 1.3.2 to 1.4.7 (the
//   source; 1.4.8 mends it)
//     See: papplSystemHashPassword(system, stored, password) differs from stored.
//     Test: printer_app_admin.password
// body_reads.cpp
//   A raster page cut short is read on past the end of a chunked body. 1.3.1 (with CUPS 2.4)
//     See: a PWG raster page cut in half, sent chunked, keeps its job processing.
//     Test: printer_app_service.malformed_documents
// everywhere.cpp
//   Attributes IPP Everywhere asks for are left out.        1.3.1
//     See: ipp-everywhere.test fails without them.
//     Test: printer_app_conformance.ipp-everywhere
// device.cpp
//   papplPrinterCloseDevice starts the next job before it closes the device. 1.3.1
//     See: papplPrinterCloseDevice reads the printer's state before it takes its lock.
//     Test: printer_app_service.kill (the reset after a restart, then the pending jobs)
// state_file.cpp
//   The state file is written in place.                     1.3.1
//     See: papplSystemSaveState opens the file itself for writing.
//     Test: printer_app_service.kill
//   No job-state-message is kept in the state.              1.3.1
//     See: after a restart an interrupted job says only "Job aborted.".
//     Test: printer_app_service.sigterm, printer_app_service.slow_lexer
//   A job that was printing comes back processing for ever; pending jobs wait for a new
//   one.                                                    1.3.1
//     See: kill -9 mid-job and a restart leave the job processing.
//     Test: printer_app_service.kill
//   A restored job reports job-id, job-name, job-uri ... twice. 1.3.1
//     See: Get-Job-Attributes of a job pending across a restart.
//     Test: printer_app_service.kill
// journal.cpp, state_file.cpp (the save), history.cpp
//   The state is saved after the answer, and saved whole for every change, in the main loop:
//   a job answered successful-ok is lost to a kill right after, and accepting falls with the
//   history. The history is cleaned at every job's end, through the whole of it. 1.3.1
//     See: kill -9 right after a Print-Job's answer, and a restart: the job is gone; a
//     connection per job: 92 jobs a second falling to 30 (bench/printer_app/throughput.py).
//     Test: printer_app_service.crash (and the benchmark, for the rate)
// shutdown.cpp
//   SIGTERM waits up to 60 s for every active job and saves a printing job as processing.
//   1.3.1
//     See: SIGTERM with a job printing takes a minute.
//     Test: printer_app_service.sigterm
//   A shutdown request waits for the loop's next timer.      1.3.1
//     See: leave out the wake signal; SIGTERM with nothing queued takes up to 2 s more.
//     Test: printer_app_service.slow_printer
// socket_queue.cpp
//   A socket device keeps the kernel's whole send buffer: minutes of a slow printer's
//   printing after a cancel.                                1.3.1
//     See: leave keep_socket_queue_short uncalled; a cancelled job on a 2 KB/s printer sends
//     far more than a few kilobytes.
//     Test: printer_app_service.slow_printer
// uploads.cpp
//   A document whose upload ends early is printed as whole. 1.3.1
//     See: leave check_uploads and the definitions out; a text upload whose connection ends
//     before its Content-Length ends completed.
//     Test: printer_app_service.cut_uploads
//   A raster document cut in a page header, or short of the pages it states, is completed.
//   1.3.1 (with CUPS 2.4)
//     See: a two-page PWG document cut inside the second page's header ends completed.
//     Test: printer_app_service.cut_uploads
//   A stalled raster upload holds the printer for a minute.  1.3.1
//     See: half a PWG upload on an open connection makes the next job wait 60 s.
//     Test: printer_app_service.stalled_upload
// logging.cpp
//   Standard error and syslog are rotated at 1 MiB, which blocks every thread that logs. 1.3.1
//     See: 2,500 jobs at --log-level=info with standard error to a file stop the printer.
//     Test: printer_app_endurance.jobs
// history.cpp
//   The job history is cleaned only a minute after its newest job ended. 1.3.1
//     See: 5,000 jobs leave 5,000 jobs in Get-Jobs a minute later.
//     Test: printer_app_endurance.jobs
// aborted_jobs.cpp
//   A job that PAPPL cannot read is aborted without a job-state-message. 1.3.1
//     See: an empty PWG raster document's job says "Job aborted.".
//     Test: printer_app_service.malformed_documents
// offline.cpp
//   A printer whose device cannot be opened is not shown as offline. 1.3.1
//     See: a job to an absent socket printer leaves printer-state-reasons at 'none'.
//     Test: printer_app_print.absent_printer
// Outside this folder: the PNG filter of picture_job.cpp takes the place of PAPPL's own, whose
// reader repeats its error for ever on a picture cut short (1.3.1; printer_app_service.
// malformed_documents).
#pragma once

#include "printer_app/pappl/aborted_jobs.h"
#include "printer_app/pappl/body_reads.h"
#include "printer_app/pappl/cancel.h"
#include "printer_app/pappl/device.h"
#include "printer_app/pappl/everywhere.h"
#include "printer_app/pappl/history.h"
#include "printer_app/pappl/job_gate.h"
#include "printer_app/pappl/journal.h"
#include "printer_app/pappl/logging.h"
#include "printer_app/pappl/offline.h"
#include "printer_app/pappl/password.h"
#include "printer_app/pappl/printer_page.h"
#include "printer_app/pappl/refusal.h"
#include "printer_app/pappl/shutdown.h"
#include "printer_app/pappl/socket_queue.h"
#include "printer_app/pappl/state_file.h"
#include "printer_app/pappl/uploads.h"
#include "printer_app/pappl/values.h"
