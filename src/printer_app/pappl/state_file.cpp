// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/device.h"
#include "printer_app/pappl/job_gate.h"

namespace quarndel::printer_app {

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

}  // namespace quarndel::printer_app
