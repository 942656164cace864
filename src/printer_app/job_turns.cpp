// SPDX-License-Identifier: Apache-2.0
// One job at a time per printer, whatever PAPPL's job starter does.
//
// PAPPL starts a job by creating a thread for the first pending job of a printer and
// returning; the thread marks the job as processing only when it runs. A second look for work
// in that gap (a client's Print-Job arriving just as the last job ends, or two clients at
// once) finds the same job still pending, or finds no job processing and takes the next one,
// and starts a second thread. Two threads then print the same job, or two jobs, into the one
// device of the printer, which the first to finish closes and frees under the other: the
// application prints jobs twice, mixes their bytes and ends on a segmentation fault (four
// clients printing at once bring it down within seconds).
//
// Every job thread enters through _papplJobProcess, which PAPPL names through its symbol
// table, so the definition below takes its place in this program. It lets one thread per
// printer through at a time, and a thread whose job is no longer pending when its turn comes
// (it was printed by an earlier thread, or cancelled while it waited) ends without touching
// the job. Then calls PAPPL's own _papplJobProcess.

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

using JobProcess = void* (*)(pappl_job_t*);

// A lock per printer, for the life of the process. PAPPL gives a job thread nothing but the
// job, so the locks cannot live in a state that the thread is handed; a printer that is
// deleted leaves its lock behind (a new printer at the same address shares it, which is
// harmless).
std::mutex& printer_turn(pappl_printer_t* printer) {
  static std::mutex registry_lock;
  static std::map<pappl_printer_t*, std::unique_ptr<std::mutex>> turns;
  const std::lock_guard<std::mutex> guard(registry_lock);
  std::unique_ptr<std::mutex>& turn = turns[printer];
  if (!turn) turn = std::make_unique<std::mutex>();
  return *turn;
}

}  // namespace

extern "C" void* _papplJobProcess(pappl_job_t* job) {  // NOLINT(bugprone-reserved-identifier)
  static const JobProcess pappl_job_process = reinterpret_cast<JobProcess>(dlsym(RTLD_NEXT, "_papplJobProcess"));
  if (!pappl_job_process) return nullptr;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const int id = papplJobGetID(job);
  const std::lock_guard<std::mutex> turn(printer_turn(printer));
  // Looked up again by its number: a job that ended while this thread waited may be gone.
  pappl_job_t* pending = papplPrinterFindJob(printer, id);
  if (!pending || papplJobGetState(pending) != IPP_JSTATE_PENDING) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Job %d is no longer pending; a second start of it ends here.",
                    id);
    return nullptr;
  }
  return pappl_job_process(pending);
}
