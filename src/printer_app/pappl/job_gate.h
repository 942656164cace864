// SPDX-License-Identifier: Apache-2.0
// The job gate: one job thread per printer at a time, the oldest pending job first, and raster
// jobs printed in their clients' threads in the same turn. It stands in front of PAPPL's job
// starter, which is the same in every PAPPL 1.3 release from 1.3.1 on.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quarndel::printer_app {

// The mark that stood beside a job's document while the job printed, in release 0.65 and
// before (the job journal says so now); a restart after a crash of those still reads it.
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
  // A job is chosen while it is pending, and PAPPL marks it processing only a moment later, when
  // its thread runs; a cancel in that moment finds it pending, ends it and frees its document,
  // and PAPPL then prints it all the same and keeps it twice in its history. So the gate and a
  // cancel exclude each other: the gate chooses no job while a cancel is carried out
  // (`cancelling`, under `choice`), and a cancel waits until the job the gate has chosen is
  // processing (`starting`, cleared by PAPPL's event for the job's start).
  std::mutex choice;
  std::condition_variable cancels_done;
  int cancelling = 0;
  // Taken alone, never while PAPPL's locks are wanted: PAPPL tells of a job's start while it
  // holds the printer's and the job's locks.
  std::mutex start;
  std::condition_variable started;
  std::atomic<int> starting = 0;  // the job chosen, until PAPPL has it processing
};

PrinterGate& printer_gate(pappl_printer_t* printer);

// The printer's turn: held while a job prints, or while anything else uses its device.
std::mutex& printer_turn(pappl_printer_t* printer);

// From PAPPL's event callback: the start of the job that the gate has chosen.
void note_job_event(pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event);

}  // namespace quarndel::printer_app
