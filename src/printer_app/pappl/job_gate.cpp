// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/job_gate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <thread>

#include "printer_app/app_state.h"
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
// prints, a mark beside its document says so, for a restart after a crash. To see that the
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
    while (std::chrono::steady_clock::now() < gate.cancels_until) {
      choosing.unlock();
      std::this_thread::sleep_until(gate.cancels_until);
      choosing.lock();
    }
    papplPrinterIterateActiveJobs(printer, note_pending, &oldest, 1, 0);
    if (!oldest.job) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "No job is pending for the thread of job %d.",
                      papplJobGetID(job));
      return nullptr;
    }
    gate.starting = oldest.id;
    document = papplJobGetFilename(oldest.job);
  }
  const std::string mark = printing_mark(document);
  const int mark_fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark_fd >= 0) close(mark_fd);
  next(oldest.job);
  {
    const std::lock_guard<std::mutex> choosing(gate.choice);
    gate.starting = 0;
  }
  gate.chosen_started.notify_all();
  unlink(mark.c_str());
  // PAPPL keeps the documents of preserved jobs (keep_history_bounded); a job that has ended
  // needs its document no more.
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
  const std::lock_guard<std::mutex> turn(printer_turn(papplJobGetPrinter(job)));
  if (papplJobGetState(job) == IPP_JSTATE_PENDING) {
    next(job, client);
    return;
  }
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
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
  return {};
}

}  // namespace quarndel::printer_app
