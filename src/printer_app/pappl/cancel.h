// SPDX-License-Identifier: Apache-2.0
// Cancels and the job that the job gate is starting.
//
// PAPPL 1.3.1 marks a job processing only when its thread runs, a moment after the job gate has
// chosen it; a cancel in between ends the job, frees its document, and has it printed and kept
// twice in the history all the same (a crash once the history is cleaned). Every cancel in
// libpappl goes through papplJobCancel or papplPrinterCancelAllJobs (Cancel-Job,
// Cancel-Current-Job, Cancel-Jobs, Cancel-My-Jobs, the web pages), which it calls through its
// symbol table, so the definitions in cancel.cpp take their place in this program: each waits
// until the job the gate has chosen is processing, and the gate chooses no job until the
// cancel is done. Still needed while a Cancel-Job right after Print-Job, as CUPS'
// ipp-1.1.test sends it, makes a job that prints without a document.
#pragma once

#include <string>

namespace quarndel::printer_app {

// Empty when libpappl's cancels pass through this program's; otherwise why not.
std::string check_cancels();

}  // namespace quarndel::printer_app
