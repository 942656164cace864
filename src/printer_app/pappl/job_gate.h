// SPDX-License-Identifier: Apache-2.0
// The job gate: one job thread per printer at a time, the oldest pending job first, and raster
// jobs printed in their clients' threads in the same turn. It stands in front of PAPPL's job
// starter, which is the same in every PAPPL 1.3 release from 1.3.1 on.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quarndel::printer_app {

// The mark that stands beside a job's document while the job prints.
std::string printing_mark(const std::string& document);

// Empty when PAPPL's job threads and the raster jobs it prints in its clients' threads pass
// through this program's job gate; otherwise why not. A server that serves without the gate
// prints jobs twice and crashes, so it must not start.
std::string check_job_gate();

// What the gate keeps for a printer, for the life of the process. PAPPL gives a job thread
// nothing but the job, so this cannot live in a state that the thread is handed; a printer that
// is deleted leaves its record behind (a new printer at the same address shares it, which is
// harmless).
struct PrinterGate {
  std::mutex turn;  // held by the thread whose job prints
  // A job is chosen while it is pending, and PAPPL marks it processing only a moment later; a
  // Cancel-Job in that moment finds it pending, ends it and frees its document, and PAPPL then
  // prints it all the same and keeps it twice in its history. So the choice waits while a
  // cancel may be on its way, and a cancel waits while the chosen job is still pending.
  std::mutex choice;
  std::condition_variable chosen_started;
  int starting = 0;  // the job chosen, until PAPPL has it processing
  std::chrono::steady_clock::time_point cancels_until{};
};

PrinterGate& printer_gate(pappl_printer_t* printer);

// The printer's turn: held while a job prints, or while anything else uses its device.
std::mutex& printer_turn(pappl_printer_t* printer);

}  // namespace quarndel::printer_app
