// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl_workarounds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/job_output.h"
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

// How long after its request PAPPL is taken to have carried out a cancel.
constexpr auto CANCEL_WINDOW = std::chrono::milliseconds(200);
// How long a cancel waits for the chosen job to leave the pending state.
constexpr auto START_WAIT = std::chrono::seconds(1);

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

// ---- Reads past a request's body ------------------------------------------------------------

namespace {

// How long a read waits before its connection is asked about, and how long a body may pause.
constexpr double READ_WAIT_SECONDS = 1.0;
constexpr int BODY_PAUSE_SECONDS = 60;

int body_read_timeout(http_t* http, void* /*data*/) {
  if (httpGetState(http) == HTTP_STATE_POST_RECV)
    return std::time(nullptr) - httpGetActivity(http) < BODY_PAUSE_SECONDS;
  shutdown(httpGetFd(http), SHUT_RD);
  return 0;
}

}  // namespace

void end_reads_at_body_end(pappl_client_t* client) {
  httpSetTimeout(papplClientGetHTTP(client), READ_WAIT_SECONDS, body_read_timeout, nullptr);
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

// ---- The device outside jobs -------------------------------------------------------------

bool write_to_idle_printer(pappl_printer_t* printer, const void* bytes, std::size_t count) {
  const std::lock_guard<std::mutex> turn(printer_turn(printer));
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) return false;
  const bool ok = papplDeviceWrite(device, bytes, count) == static_cast<ssize_t>(count);
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
  return ok;
}

// ---- The state file ---------------------------------------------------------------------

namespace {

// PAPPL 1.3.1 keeps no job-state-message in its state, so that after a restart every job
// that ended in an error says only "Job aborted.". The messages of the jobs that have ended
// are kept beside the state file, a line each: printer id, job id, message.
std::string messages_file(const App& app) {
  return app.state_file + ".messages";
}

struct MessageList {
  int printer_id;
  std::string text;
};

void note_message(pappl_job_t* job, void* data) {
  const char* message = papplJobGetMessage(job);
  if (!message || !*message || papplJobGetState(job) < IPP_JSTATE_CANCELED) return;
  MessageList& list = *static_cast<MessageList*>(data);
  std::string line =
      std::to_string(list.printer_id) + " " + std::to_string(papplJobGetID(job)) + " " + message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  list.text += line + "\n";
}

void note_printer_messages(pappl_printer_t* printer, void* data) {
  MessageList& list = *static_cast<MessageList*>(data);
  list.printer_id = papplPrinterGetID(printer);
  papplPrinterIterateAllJobs(printer, note_message, data, 1, 0);
}

// Writes a file whole under a new name, then gives it the file's name.
bool replace_file(const std::string& path, const std::string& text) {
  const std::string next = path + ".new";
  std::FILE* out = std::fopen(next.c_str(), "w");
  if (!out) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written || std::rename(next.c_str(), path.c_str()) != 0) {
    unlink(next.c_str());
    return false;
  }
  return true;
}

void restore_messages(pappl_system_t* system, const App& app) {
  std::FILE* file = std::fopen(messages_file(app).c_str(), "r");
  if (!file) return;
  char line[2048];
  while (std::fgets(line, sizeof(line), file)) {
    int printer_id = 0, job_id = 0, used = 0;
    if (std::sscanf(line, "%d %d %n", &printer_id, &job_id, &used) < 2 || used == 0) continue;
    std::string message(line + used);
    if (!message.empty() && message.back() == '\n') message.pop_back();
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, job_id) : nullptr;
    if (job && !message.empty()) papplJobSetMessage(job, "%s", message.c_str());
  }
  std::fclose(file);
}

}  // namespace

bool save_state(pappl_system_t* system, void* data) {
  App& app = *static_cast<App*>(data);
  const std::lock_guard<std::mutex> saving(app.save_lock);
  MessageList messages{0, {}};
  papplSystemIteratePrinters(system, note_printer_messages, &messages);
  const std::string next = app.state_file + ".new";
  if (!papplSystemSaveState(system, next.c_str())) return false;
  return std::rename(next.c_str(), app.state_file.c_str()) == 0 &&
         replace_file(messages_file(app), messages.text);
}

namespace {

struct InterruptedJob {
  int printer_id;
  int job_id;
  std::string document;
};

constexpr const char* INTERRUPTED_BY_RESTART = "Interrupted by a restart.";

// The value of one of PAPPL's state options (name="value"), or nullptr.
const char* state_option(const std::string& text, const char* name, cups_option_t*& options, int& count) {
  cupsFreeOptions(count, options);
  options = nullptr;
  count = cupsParseOptions(text.c_str(), 0, &options);
  return cupsGetOption(name, count, options);
}

// PAPPL 1.3.1 gives a job it restores the attributes it makes for every new job and then
// adds those it saved, so that a restored job reports job-id, job-name, job-uri ... twice (and
// the saved job-uri with the last run's port); strict clients refuse such a response. The
// saved copies go before the state is loaded.
void drop_saved_job_identity(const std::string& document) {
  constexpr const char* MADE_ON_LOAD[] = {
      "job-name", "job-originating-user-name", "job-id", "job-uri", "job-uuid", "job-printer-uri"};
  const std::size_t dot = document.rfind('.');
  const std::size_t slash = document.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  const std::string path = document.substr(0, dot) + ".ipp";
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  ipp_t* attributes = ippNew();
  const bool read = ippReadFile(in, attributes) == IPP_STATE_DATA;
  close(in);
  bool changed = false;
  for (const char* name : MADE_ON_LOAD) {
    while (ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_ZERO)) {
      ippDeleteAttribute(attributes, attribute);
      changed = true;
    }
  }
  const std::string next = path + ".new";
  const int out = read && changed ? open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (out >= 0) {
    const bool written = ippWriteFile(out, attributes) == IPP_STATE_DATA;
    if (close(out) != 0 || !written || std::rename(next.c_str(), path.c_str()) != 0) unlink(next.c_str());
  }
  ippDelete(attributes);
}

// Rewrites, in the state file, every job that was printing when the program ended as aborted,
// and returns them; cleans the saved attributes of the jobs still to print. PAPPL writes a job as `Job
// name="value" ...`, every value quoted and every quote within a value escaped, so ` state="5"` stands for
// the job's state alone.
std::vector<InterruptedJob> mark_interrupted_jobs(const std::string& state_file) {
  std::vector<InterruptedJob> interrupted;
  std::FILE* file = std::fopen(state_file.c_str(), "r");
  if (!file) return interrupted;
  std::string text;
  char block[8192];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) text.append(block, got);
  std::fclose(file);

  std::string rewritten;
  int printer_id = 0;
  cups_option_t* options = nullptr;
  int count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("<Printer ", 0) == 0) {
      const char* id = state_option(line.substr(9, line.size() - 10), "id", options, count);
      printer_id = id ? std::atoi(id) : 0;
    } else if (line.rfind("Job ", 0) == 0) {
      const std::string fields = line.substr(4);
      const char* state = state_option(fields, "state", options, count);
      const char* job_id = cupsGetOption("id", count, options);
      const char* document = cupsGetOption("filename", count, options);
      const int job_state = state ? std::atoi(state) : 0;
      struct stat info {};
      const bool marked = document && stat(printing_mark(document).c_str(), &info) == 0;
      const std::size_t state_at = line.find(" state=\"");
      const bool waiting = job_state == IPP_JSTATE_PENDING || job_state == IPP_JSTATE_HELD;
      if (document && waiting && !marked) drop_saved_job_identity(document);
      if (job_id && state_at != std::string::npos &&
          (job_state == IPP_JSTATE_PROCESSING || (marked && waiting))) {
        interrupted.push_back({printer_id, std::atoi(job_id), document ? document : ""});
        const std::size_t value_end = line.find('"', state_at + 8);
        line.replace(state_at, value_end + 1 - state_at,
                     " state=\"" + std::to_string(IPP_JSTATE_ABORTED) + "\"");
        // The history is cleaned of jobs by the time they ended.
        if (!cupsGetOption("completed", count, options))
          line += " completed=\"" + std::to_string(static_cast<long>(std::time(nullptr))) + "\"";
      }
    }
    rewritten += line;
    if (end < text.size()) rewritten += '\n';
  }
  cupsFreeOptions(count, options);
  if (interrupted.empty() || !replace_file(state_file, rewritten)) return {};
  return interrupted;
}

// Once the system runs: the end of a job cut short to each printer whose job the last run cut
// short, and every queue with pending jobs started.
void start_queue(pappl_printer_t* printer, void* data) {
  App& app = *static_cast<App*>(data);
  const int id = papplPrinterGetID(printer);
  if (std::find(app.printers_to_reset.begin(), app.printers_to_reset.end(), id) !=
      app.printers_to_reset.end()) {
    const std::string end = cut_short_bytes();
    if (!write_to_idle_printer(printer, end.data(), end.size())) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "The printer could not be reset after the restart.");
    }
  }
  if (papplPrinterGetState(printer) == IPP_PSTATE_IDLE && papplPrinterGetNumberOfActiveJobs(printer) > 0)
    papplPrinterResume(printer);
}

bool start_queues(pappl_system_t* system, void* data) {
  papplSystemIteratePrinters(system, start_queue, data);
  static_cast<App*>(data)->printers_to_reset.clear();
  return false;
}

}  // namespace

void restore_state(pappl_system_t* system, App& app) {
  struct stat info {};
  if (stat(app.state_file.c_str(), &info) != 0) return;
  const std::vector<InterruptedJob> interrupted = mark_interrupted_jobs(app.state_file);
  papplSystemLoadState(system, app.state_file.c_str());
  restore_messages(system, app);
  for (const InterruptedJob& cut : interrupted) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, cut.printer_id, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, cut.job_id) : nullptr;
    if (!job) continue;
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", INTERRUPTED_BY_RESTART);
    papplJobSetMessage(job, "%s", INTERRUPTED_BY_RESTART);
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    if (!cut.document.empty()) {
      unlink(printing_mark(cut.document).c_str());
      unlink(cut.document.c_str());
    }
    app.printers_to_reset.push_back(cut.printer_id);
  }
  papplSystemAddTimerCallback(system, 0, 0, start_queues, &app);
}

// ---- SIGTERM ----------------------------------------------------------------------------

namespace {

// How long a job that prints gets to end after SIGTERM.
constexpr int STOP_SECONDS = 5;

void count_jobs(pappl_job_t* job, void* data) {
  int* counts = static_cast<int*>(data);
  ++counts[0];
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) ++counts[1];
}

void count_printer_jobs(pappl_printer_t* printer, void* data) {
  papplPrinterIterateActiveJobs(printer, count_jobs, data, 1, 0);
}

// Active jobs, and those of them that print.
std::pair<int, int> active_jobs(pappl_system_t* system) {
  int counts[2] = {0, 0};
  papplSystemIteratePrinters(system, count_printer_jobs, counts);
  return {counts[0], counts[1]};
}

void stop_service(App& app) {
  app.stopping = true;
  pappl_system_t* system = app.system;
  if (!system) _exit(0);
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the job that prints ends here.");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_SECONDS);
  while (active_jobs(system).second > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (active_jobs(system).first == 0) {
    // Nothing waits: PAPPL's own shutdown ends its loop within a second.
    papplSystemShutdown(system);
    return;
  }
  // Pending jobs stay for the next start, which PAPPL's shutdown would wait for.
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Shutting down with jobs pending.");
  if (!app.state_file.empty()) save_state(system, &app);
  _exit(0);
}

}  // namespace

void stop_on_signals(App& app) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&app, signals] {
    int signal = 0;
    if (sigwait(&signals, &signal) == 0) stop_service(app);
  }).detach();
}

// ---- The log and the job history -----------------------------------------------------------

void keep_logging_unblocked(pappl_system_t* system, const char* log_file) {
  if (!log_file || std::strcmp(log_file, "-") == 0 || std::strcmp(log_file, "syslog") == 0)
    papplSystemSetMaxLogSize(system, 0);
}

namespace {

// Completed jobs kept in the history, once they ended more than a minute ago.
constexpr int MAX_COMPLETED_JOBS = 200;

}  // namespace

void keep_history_bounded(pappl_printer_t* printer) {
  papplPrinterSetMaxCompletedJobs(printer, MAX_COMPLETED_JOBS);
  papplPrinterSetMaxPreservedJobs(printer, 1);
}

bool clean_history_timer(pappl_system_t* system, void* /*app*/) {
  papplSystemCleanJobs(system);
  return true;
}

// ---- Aborted jobs with their reason ------------------------------------------------------

void explain_aborted_jobs(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
                          pappl_event_t event, void* /*app*/) {
  if (event != PAPPL_EVENT_JOB_COMPLETED || !job || !printer || papplJobGetState(job) != IPP_JSTATE_ABORTED ||
      papplJobGetMessage(job)) {
    return;
  }
  const char* format = papplJobGetFormat(job);
  const bool raster =
      format && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
  const int printer_id = papplPrinterGetID(printer);
  const int job_id = papplJobGetID(job);
  // PAPPL holds the job's lock while it tells of the job's end: the message is set by a thread
  // that waits for it.
  std::thread([system, printer_id, job_id, raster] {
    pappl_printer_t* owner = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
    pappl_job_t* ended = owner ? papplPrinterFindJob(owner, job_id) : nullptr;
    if (!ended || papplJobGetMessage(ended)) return;
    papplJobSetMessage(ended, "%s",
                       raster ? "The raster document cannot be read." : "The document cannot be printed.");
    papplJobSetReasons(ended, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  }).detach();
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
