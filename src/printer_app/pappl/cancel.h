// SPDX-License-Identifier: Apache-2.0
// A cancel and the job that the job gate is starting.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// For a request that may cancel jobs of the printer (from the authorization callback): the job
// gate chooses no job while PAPPL carries out the cancel, and the cancel waits until the job
// the gate has just chosen is processing. PAPPL 1.3.1 marks a job processing only when its
// thread runs, and a cancel in between ends it, frees its document, and has the job printed
// and kept twice in the history all the same (a crash once the history is cleaned). Still
// needed while a Cancel-Job right after Print-Job, as CUPS' ipp-1.1.test sends it, makes a job
// that prints without a document.
void note_cancel_request(pappl_printer_t* printer);

}  // namespace quarndel::printer_app
