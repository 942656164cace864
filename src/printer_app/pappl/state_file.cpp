// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/device.h"
#include "printer_app/pappl/job_gate.h"
#include "printer_app/pappl/journal.h"

namespace quarndel::printer_app {

namespace {

// The least time from one save's start to the next, and how many times a save's own length the
// time to the next is at least.
constexpr auto MIN_SAVE_INTERVAL = std::chrono::seconds(1);
constexpr int SAVE_SHARE_OF_TIME = 9;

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

bool save_state(pappl_system_t* system, App& app) {
  const std::lock_guard<std::mutex> saving(app.save_lock);
  const auto started = std::chrono::steady_clock::now();
  // A save takes longer as the history grows (CUPS' string pool holds every value PAPPL writes):
  // the main loop, which accepts no client meanwhile, spends a tenth of its time on it at most.
  struct NextSave {
    App& app;
    std::chrono::steady_clock::time_point started;
    ~NextSave() {
      const auto now = std::chrono::steady_clock::now();
      app.next_save = std::max(started + MIN_SAVE_INTERVAL, now + (now - started) * SAVE_SHARE_OF_TIME);
    }
  } next_save{app, started};
  app.state_changed = false;
  set_journal_aside(app);
  MessageList messages{0, {}};
  papplSystemIteratePrinters(system, note_printer_messages, &messages);
  const std::string next = app.state_file + ".new";
  if (!papplSystemSaveState(system, next.c_str())) return false;
  if (std::rename(next.c_str(), app.state_file.c_str()) != 0 ||
      !replace_file(messages_file(app), messages.text))
    return false;
  drop_journal_set_aside(app);
  return true;
}

bool note_state_change(pappl_system_t* system, void* data) {
  App& app = *static_cast<App*>(data);
  if (!papplSystemIsRunning(system)) return save_state(system, app);
  app.state_changed = true;
  return true;
}

bool save_timer(pappl_system_t* system, void* data) {
  App& app = *static_cast<App*>(data);
  if (app.state_changed && std::chrono::steady_clock::now() >= app.next_save) save_state(system, app);
  return true;
}

namespace {

// The records of the job journal, in the order they were written: the set-aside ones of a save
// that did not finish, then the journal.
std::string read_journal(const App& app) {
  std::string text;
  for (const std::string& path : {journal_set_aside(app), journal_file(app)}) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;
    char block[8192];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0) text.append(block, got);
    std::fclose(file);
  }
  return text;
}

// A job's line of the state file, from the options of a journal record (its message apart).
std::string job_line(int count, cups_option_t* options) {
  std::string line = "Job";
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(options[i].name, "message") == 0) continue;
    line += ' ';
    line += options[i].name;
    line += "=\"";
    for (const char* c = options[i].value; *c; ++c) {
      if (*c == '\\' || *c == '"') line += '\\';
      line += *c;
    }
    line += '"';
  }
  return line;
}

// Where a printer's block lies in the state file's lines.
struct PrinterBlock {
  std::size_t next_job_id_line = std::string::npos;
  std::size_t end_line = std::string::npos;  // "</Printer>"
};

// Applies the job journal to the state file, before PAPPL loads it: each record's job takes the
// place of the one of its id, or joins its printer; the next job id passes them; their messages
// join the messages file. False when there is nothing to apply or it cannot be.
bool apply_journal(App& app) {
  const std::string journal = read_journal(app);
  if (journal.empty()) return false;
  std::FILE* file = std::fopen(app.state_file.c_str(), "r");
  if (!file) return false;
  std::vector<std::string> lines;
  char buffer[65536];
  while (std::fgets(buffer, sizeof(buffer), file)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  std::fclose(file);

  std::string messages;
  std::size_t applied = 0;
  std::size_t at = 0;
  while (at < journal.size()) {
    std::size_t end = journal.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short by the end of the program
    const std::string record = journal.substr(at, end - at);
    at = end + 1;
    int printer_id = 0, used = 0;
    if (std::sscanf(record.c_str(), "%d Job %n", &printer_id, &used) < 1 || used == 0) continue;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(record.c_str() + used, 0, &options);
    const char* id = cupsGetOption("id", count, options);
    const int job_id = id ? std::atoi(id) : 0;
    // The printer's block, and the line of the job, if the state has it.
    PrinterBlock block;
    std::size_t job_at = std::string::npos;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size() && job_id > 0; ++i) {
      const std::string& line = lines[i];
      if (line.rfind("<Printer ", 0) == 0) {
        cups_option_t* printer_options = nullptr;
        const int printer_count =
            cupsParseOptions(line.substr(9, line.size() - 10).c_str(), 0, &printer_options);
        const char* value = cupsGetOption("id", printer_count, printer_options);
        inside = value && std::atoi(value) == printer_id;
        cupsFreeOptions(printer_count, printer_options);
      } else if (inside && line == "</Printer>") {
        block.end_line = i;
        break;
      } else if (inside && line.rfind("NextJobId ", 0) == 0) {
        block.next_job_id_line = i;
      } else if (inside && line.rfind("Job ", 0) == 0) {
        cups_option_t* job_options = nullptr;
        const int job_count = cupsParseOptions(line.c_str() + 4, 0, &job_options);
        const char* value = cupsGetOption("id", job_count, job_options);
        if (value && std::atoi(value) == job_id) job_at = i;
        cupsFreeOptions(job_count, job_options);
      }
    }
    if (block.end_line != std::string::npos) {
      const std::string line = job_line(count, options);
      if (job_at != std::string::npos) {
        lines[job_at] = line;
      } else {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(block.end_line), line);
      }
      const int next_id = block.next_job_id_line != std::string::npos
                              ? std::atoi(lines[block.next_job_id_line].c_str() + 10)
                              : 0;
      if (next_id <= job_id && block.next_job_id_line != std::string::npos)
        lines[block.next_job_id_line] = "NextJobId " + std::to_string(job_id + 1);
      if (const char* message = cupsGetOption("message", count, options))
        messages += std::to_string(printer_id) + " " + std::to_string(job_id) + " " + message + "\n";
      ++applied;
    }
    cupsFreeOptions(count, options);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::string kept;
  if (std::FILE* old = std::fopen(messages_file(app).c_str(), "r")) {
    while (std::fgets(buffer, sizeof(buffer), old)) kept += buffer;
    std::fclose(old);
  }
  if (!replace_file(app.state_file, text) || !replace_file(messages_file(app), kept + messages)) return false;
  unlink(journal_set_aside(app).c_str());
  unlink(journal_file(app).c_str());
  return applied > 0;
}

}  // namespace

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
  apply_journal(app);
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
