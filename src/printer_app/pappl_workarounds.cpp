// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl_workarounds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "printer_app/app_state.h"
#include "printer_app/symbol_binding.h"

namespace quarndel::printer_app {

// ---- The job gate -----------------------------------------------------------------------
//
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

namespace {

using JobProcess = void* (*)(pappl_job_t*);

JobProcess pappl_job_process() {
  static const JobProcess next = reinterpret_cast<JobProcess>(dlsym(RTLD_NEXT, "_papplJobProcess"));
  return next;
}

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
  OldestPending oldest;
  papplPrinterIterateActiveJobs(printer, note_pending, &oldest, 1, 0);
  if (!oldest.job) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "No job is pending for the thread of job %d.",
                    papplJobGetID(job));
    return nullptr;
  }
  const std::string document = papplJobGetFilename(oldest.job);
  const std::string mark = printing_mark(document);
  const int mark_fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark_fd >= 0) close(mark_fd);
  next(oldest.job);
  unlink(mark.c_str());
  return nullptr;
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
  return {};
}

// ---- Refusals from the authorization callback ----------------------------------------------

void send_refusal(pappl_client_t* client, ipp_t* request) {
  // PAPPL goes on with the operation once its authorization returns, but finds the response
  // sent and sends nothing more; what it sets in the response from then on stays unsent.
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpGetState(http) == HTTP_STATE_POST_RECV && httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
  ipp_t* response = papplClientGetResponse(client);
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0, ippLength(response));
  // Create-Job would still make a job: a compression operation attribute, which it refuses,
  // stops it first. Print-Job without document data, Validate-Job, Send-Document and
  // Set-Printer-Attributes with an error status in the response stop by themselves.
  if (ippGetOperation(request) == IPP_OP_CREATE_JOB)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, "none");
}

// ---- IPP Everywhere attributes ------------------------------------------------------------

void add_everywhere_attributes(ipp_t* attributes) {
  ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

// ---- An absent printer shown as offline -----------------------------------------------------

namespace {

void note_processing(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(data) = true;
}

// PAPPL stops the printer while the device cannot be opened and retries until it can.
void mark_offline(pappl_printer_t* printer, void* /*data*/) {
  bool processing = false;
  papplPrinterIterateActiveJobs(printer, note_processing, &processing, 1, 0);
  const bool offline = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && processing;
  const bool marked = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
  if (offline && !marked) papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  if (!offline && marked) papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

}  // namespace

bool status_timer(pappl_system_t* system, void* /*app*/) {
  papplSystemIteratePrinters(system, mark_offline, nullptr);
  return true;
}

}  // namespace quarndel::printer_app
