// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl_workarounds.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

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
// segmentation fault (four clients printing at once bring it down within seconds).
//
// Every job thread enters through _papplJobProcess, which libpappl calls through its symbol
// table, so the definition below takes its place in this program. It lets one thread per
// printer through at a time, and a thread whose job is no longer pending when its turn comes
// (an earlier thread printed it, or it was cancelled while the thread waited) ends without
// touching it. To see that it is still needed: remove the definition and run the
// printer_app_print test, whose four clients print at once.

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

}  // namespace

}  // namespace quarndel::printer_app

extern "C" void* _papplJobProcess(pappl_job_t* job) {  // NOLINT(bugprone-reserved-identifier)
  using namespace quarndel::printer_app;
  const JobProcess next = pappl_job_process();
  if (!next) return nullptr;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const int id = papplJobGetID(job);
  const std::lock_guard<std::mutex> turn(printer_turn(printer));
  // Looked up again by its number: a job that ended while this thread waited may be gone.
  pappl_job_t* pending = papplPrinterFindJob(printer, id);
  if (!pending || papplJobGetState(pending) != IPP_JSTATE_PENDING) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG,
                    "Job %d is no longer pending; a second start of it ends here.", id);
    return nullptr;
  }
  return next(pending);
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
