// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/cancel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "printer_app/pappl/job_gate.h"

namespace quarndel::printer_app {

namespace {

// How long after its request PAPPL is taken to have carried out a cancel.
constexpr auto CANCEL_WINDOW = std::chrono::milliseconds(200);
// How long a cancel waits for the chosen job to leave the pending state.
constexpr auto START_WAIT = std::chrono::seconds(1);

}  // namespace

void note_cancel_request(pappl_printer_t* printer) {
  PrinterGate& gate = printer_gate(printer);
  std::unique_lock<std::mutex> choosing(gate.choice);
  const auto deadline = std::chrono::steady_clock::now() + START_WAIT;
  while (gate.starting != 0 && std::chrono::steady_clock::now() < deadline) {
    pappl_job_t* starting = papplPrinterFindJob(printer, gate.starting);
    if (!starting || papplJobGetState(starting) != IPP_JSTATE_PENDING) break;
    gate.chosen_started.wait_for(choosing, std::chrono::milliseconds(1));
  }
  gate.cancels_until = std::chrono::steady_clock::now() + CANCEL_WINDOW;
}

}  // namespace quarndel::printer_app
