// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/job_gate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "printer_app/app_state.h"
#include "printer_app/pappl/cancel.h"
#include "printer_app/pappl/journal.h"
#include "printer_app/symbol_binding.h"

namespace quarndel::printer_app {

// PAPPL 1.3.1 (and every later release to date) starts a job by creating a thread for the
// first pending job of a printer and returning; the thread marks the job as processing only
// when it runs. A second look for work in that gap (a client's Print-Job arriving just as the
// last job ends, or two clients at once) finds the same job still pending, or finds no job
// processing and takes the next one, and starts a second thread. Two threads then print the
// same job, or two jobs, into the one device of the printer, which the first to finish closes
// and frees under the other: jobs print twice, their bytes mix, and the program ends on a
// segmentation fault (four clients printing at once bring it down within seconds). And the
// first pending job is the newest one: PAPPL keeps the active jobs sorted by falling job id,
// so jobs queued behind a long one print last first.
//
// Every job thread enters through _papplJobProcess, which libpappl calls through its symbol
// table, so the definition below takes its place in this program. It lets one thread per
// printer through at a time, and gives that turn to the oldest pending job of the printer (by
// job-priority, then job id), whichever job the thread was started for; a thread that finds
// no pending job left (earlier threads printed them) ends without touching any. While a job
// prints, the job journal says so, for a restart after a crash. To see that the
// gate is still needed: remove the definition and run the printer_app_print test, whose four
// clients print at once, and the printer_app_service test, whose queued jobs must print in
// order.
//
// A PWG or Apple raster job is not queued: PAPPL prints it in the thread of the client that
// sends it, as the client sends it, through _papplJobProcessRaster, and looks first only
// whether a job is processing. A job thread that the gate lets through at that moment, or
// one that prints while the raster job starts, opens and closes the printer's device under
// the other: the first to end closes it, and the other writes to a device that is freed (a
// segmentation fault in ipptool's ipp-everywhere.test, which sends raster and PDF jobs back
// to back, one run in two or three). So a raster job takes the printer's turn too, after the
// job that prints, and one cancelled while it waited reads its document to the end unprinted.

namespace {

using JobProcess = void* (*)(pappl_job_t*);
using RasterProcess = void (*)(pappl_job_t*, pappl_client_t*);

JobProcess pappl_job_process() {
  static const JobProcess next = reinterpret_cast<JobProcess>(dlsym(RTLD_NEXT, "_papplJobProcess"));
  return next;
}

RasterProcess pappl_raster_process() {
  static const RasterProcess next =
      reinterpret_cast<RasterProcess>(dlsym(RTLD_NEXT, "_papplJobProcessRaster"));
  return next;
}

// The chosen job is processing, or has ended.
void chosen_started(PrinterGate& gate, int job_id) {
  {
    const std::lock_guard<std::mutex> starting(gate.start);
    if (gate.starting != job_id) return;
    gate.starting = 0;
  }
  gate.started.notify_all();
}

void choose(PrinterGate& gate, int job_id) {
  const std::lock_guard<std::mutex> starting(gate.start);
  gate.starting = job_id;
}

}  // namespace

PrinterGate& printer_gate(pappl_printer_t* printer) {
  static std::mutex registry_lock;
  static std::map<pappl_printer_t*, std::unique_ptr<PrinterGate>> gates;
  const std::lock_guard<std::mutex> guard(registry_lock);
  std::unique_ptr<PrinterGate>& gate = gates[printer];
  if (!gate) gate = std::make_unique<PrinterGate>();
  return *gate;
}

std::mutex& printer_turn(pappl_printer_t* printer) {
  return printer_gate(printer).turn;
}

void note_job_event(pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event) {
  // PAPPL holds the job's lock here: nothing of the job is read but its id.
  if (event != PAPPL_EVENT_JOB_STATE_CHANGED || !printer || !job) return;
  PrinterGate& gate = printer_gate(printer);
  if (gate.starting != papplJobGetID(job)) return;
  chosen_started(gate, papplJobGetID(job));
}

namespace {

constexpr int DEFAULT_JOB_PRIORITY = 50;

struct OldestPending {
  pappl_job_t* job = nullptr;
  int priority = 0;
  int id = 0;
};

void note_pending(pappl_job_t* job, void* data) {
  // Only a job with a document is for a job thread: a raster job streamed from its client is
  // pending for a moment before the client's own thread prints it.
  if (papplJobGetState(job) != IPP_JSTATE_PENDING || !papplJobGetFilename(job)) return;
  ipp_attribute_t* attribute = papplJobGetAttribute(job, "job-priority");
  const int priority = attribute ? ippGetInteger(attribute, 0) : DEFAULT_JOB_PRIORITY;
  const int id = papplJobGetID(job);
  OldestPending& oldest = *static_cast<OldestPending*>(data);
  if (!oldest.job || priority > oldest.priority || (priority == oldest.priority && id < oldest.id)) {
    oldest = {job, priority, id};
  }
}

}  // namespace

std::string printing_mark(const std::string& document) {
  return document + ".printing";
}

}  // namespace quarndel::printer_app

extern "C" void* _papplJobProcess(pappl_job_t* job) {  // NOLINT(bugprone-reserved-identifier)
  using namespace quarndel::printer_app;
  const JobProcess next = pappl_job_process();
  if (!next) return nullptr;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const std::lock_guard<std::mutex> turn(printer_turn(printer));
  const App* app = app_of(printer);
  if (app && app->stopping) return nullptr;
  PrinterGate& gate = printer_gate(printer);
  OldestPending oldest;
  std::string document;
  {
    std::unique_lock<std::mutex> choosing(gate.choice);
    gate.cancels_done.wait(choosing, [&gate] { return gate.cancelling == 0; });
    papplPrinterIterateActiveJobs(printer, note_pending, &oldest, 1, 0);
    if (!oldest.job) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "No job is pending for the thread of job %d.",
                      papplJobGetID(job));
      return nullptr;
    }
    choose(gate, oldest.id);
    document = papplJobGetFilename(oldest.job);
  }
  // The journal says that the job prints, for a restart after a crash.
  journal_job(oldest.job, true);
  next(oldest.job);
  journal_job(oldest.job);
  chosen_started(gate, oldest.id);
  // PAPPL keeps the documents of preserved jobs (while the history is cleaned: see history.h);
  // a job that has ended needs its document no more.
  if (papplJobGetState(oldest.job) >= IPP_JSTATE_CANCELED) unlink(document.c_str());
  return nullptr;
}

// PAPPL calls it from the client's thread once the raster job's attributes are read; the
// document follows on the connection.
extern "C" void _papplJobProcessRaster(pappl_job_t* job,  // NOLINT(bugprone-reserved-identifier)
                                       pappl_client_t* client) {
  using namespace quarndel::printer_app;
  const RasterProcess next = pappl_raster_process();
  if (!next) return;
  PrinterGate& gate = printer_gate(papplJobGetPrinter(job));
  const std::lock_guard<std::mutex> turn(gate.turn);
  bool pending = false;
  {
    std::unique_lock<std::mutex> choosing(gate.choice);
    gate.cancels_done.wait(choosing, [&gate] { return gate.cancelling == 0; });
    pending = papplJobGetState(job) == IPP_JSTATE_PENDING;
    if (pending) choose(gate, papplJobGetID(job));
  }
  if (pending) {
    journal_job(job, true);
    next(job, client);
    journal_job(job);
    chosen_started(gate, papplJobGetID(job));
    return;
  }
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
  journal_job(job);
}

namespace quarndel::printer_app {

std::string check_job_gate() {
  if (!pappl_job_process()) return "libpappl has no _papplJobProcess for the job gate to call";
  const SymbolBinding binding = find_symbol_binding("libpappl.so", "_papplJobProcess",
                                                    reinterpret_cast<const void*>(&_papplJobProcess));
  if (!binding.library_found) return "libpappl is not loaded as a shared library";
  if (binding.to_expected == 0 || binding.elsewhere > 0) {
    return "libpappl starts its job threads at its own _papplJobProcess (a library linked with "
           "-Bsymbolic-functions, or of a layout this program does not know), not through the job gate";
  }
  if (!pappl_raster_process()) return "libpappl has no _papplJobProcessRaster for the job gate to call";
  const SymbolBinding raster = find_symbol_binding("libpappl.so", "_papplJobProcessRaster",
                                                   reinterpret_cast<const void*>(&_papplJobProcessRaster));
  // libpappl calls it through a PLT slot, or through a GOT entry when it binds at load.
  const bool called_through_table = raster.calls > 0 || (raster.to_expected > 0 && raster.elsewhere == 0);
  if (!called_through_table ||
      dlsym(RTLD_DEFAULT, "_papplJobProcessRaster") != reinterpret_cast<void*>(&_papplJobProcessRaster)) {
    return "libpappl prints raster jobs at its own _papplJobProcessRaster, not through the job gate";
  }
  if (std::string problem = check_cancels(); !problem.empty()) return problem;
  return check_journal();
}

}  // namespace quarndel::printer_app
