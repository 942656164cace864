// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/journal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "printer_app/app_state.h"
#include "printer_app/symbol_binding.h"

// Appends a line for a job to a file beside the state file, so that jobs accepted between two
// saves outlast the program. libpappl's calls to _papplJobCreate reach the definition at the end,
// which has PAPPL's own make the job, then writes its attributes file and first record. A save
// moves the records aside, has PAPPL write the state, then drops them; a save that fails leaves
// them for the next start to apply. journal_lock keeps appending and setting aside apart.
extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*);

namespace quarndel::printer_app {

namespace {

using JobCreate = pappl_job_t* (*)(pappl_printer_t*, int, const char*, const char*, const char*, ipp_t*);

JobCreate pappl_job_create() {
  // RTLD_NEXT looks past this program's own _papplJobCreate to libpappl's; a call by name would
  // come back here without end.
  static const JobCreate next = reinterpret_cast<JobCreate>(dlsym(RTLD_NEXT, "_papplJobCreate"));
  return next;
}

// ` name="value"`, the value escaped as PAPPL writes it: a backslash before each \ and ".
void add_field(std::string& line, const char* name, const std::string& value) {
  line += ' ';
  line += name;
  line += "=\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') line += '\\';
    // apply_journal splits the journal at newlines, so one within a value would cut the record in
    // two.
    line += c == '\n' ? ' ' : c;
  }
  line += '"';
}

void add_number(std::string& line, const char* name, long long value) {
  // Zero stands for "not set" and is left out: mark_interrupted_jobs, for one, adds a `completed`
  // time only where the field is absent.
  if (value) add_field(line, name, std::to_string(value));
}

std::string job_record(pappl_job_t* job, bool printing) {
  const char* text = nullptr;
  // Job 12 of printer 3 starts as `3 Job id="12"`; apply_journal reads the printer's id off the
  // front and parses the rest as options.
  std::string line = std::to_string(papplPrinterGetID(papplJobGetPrinter(job))) + " Job";
  add_field(line, "id", std::to_string(papplJobGetID(job)));
  add_field(line, "name", (text = papplJobGetName(job)) ? text : "");
  add_field(line, "username", (text = papplJobGetUsername(job)) ? text : "");
  add_field(line, "format", (text = papplJobGetFormat(job)) ? text : "");
  if ((text = papplJobGetFilename(job))) add_field(line, "filename", text);
  // A job being cancelled ends so, as PAPPL saves it.
  const ipp_jstate_t state = printing                  ? IPP_JSTATE_PROCESSING
                             : papplJobIsCanceled(job) ? IPP_JSTATE_CANCELED
                                                       : papplJobGetState(job);
  // The state goes in as its IPP number: a job about to print has state="5", which
  // mark_interrupted_jobs turns into aborted if no later record replaces it.
  add_field(line, "state", std::to_string(static_cast<int>(state)));
  add_number(line, "state_reasons", static_cast<long long>(papplJobGetReasons(job)));
  add_number(line, "created", static_cast<long long>(papplJobGetTimeCreated(job)));
  add_number(line, "processing", static_cast<long long>(papplJobGetTimeProcessed(job)));
  add_number(line, "completed", static_cast<long long>(papplJobGetTimeCompleted(job)));
  add_number(line, "impressions", papplJobGetImpressions(job));
  add_number(line, "imcompleted", papplJobGetImpressionsCompleted(job));
  // job_line leaves this field out of the state file; apply_journal puts it into the messages file
  // instead.
  if ((text = papplJobGetMessage(job)) && *text) add_field(line, "message", text);
  // The newline also marks the record as whole: apply_journal stops at a last line without one.
  return line + "\n";
}

// What PAPPL keeps of the request that makes a job, as its state file's attributes file
// holds it (the job's identity, which PAPPL makes anew when it loads the job, apart).
int keep_for_job(void* /*context*/, ipp_t* /*destination*/, ipp_attribute_t* attribute) {
  const char* name = ippGetName(attribute);
  // client-info is picked by name because it is an operation attribute, outside the job group; a
  // separator has no name, hence the null test.
  return ippGetGroupTag(attribute) == IPP_TAG_JOB || (name && std::string_view(name) == "client-info");
}

void write_attributes_file(pappl_job_t* job, ipp_t* request) {
  char path[1024];
  const int fd = papplJobOpenFile(job, path, sizeof(path), nullptr, "ipp", "w");
  if (fd < 0) return;
  ipp_t* attributes = ippNew();
  // Without a request the file is still written, with no attributes in it.
  if (request) ippCopyAttributes(attributes, request, 0, keep_for_job, nullptr);
  ippWriteFile(fd, attributes);
  close(fd);
  ippDelete(attributes);
}

bool bound_here(const char* symbol, const void* definition) {
  const SymbolBinding binding = find_symbol_binding("libpappl.so", symbol, definition);
  // Whatever the binding shows, a lookup across the whole process must also find this definition
  // first.
  return (binding.calls > 0 || (binding.to_expected > 0 && binding.elsewhere == 0)) &&
         dlsym(RTLD_DEFAULT, symbol) == definition;
}

}  // namespace

std::string check_journal() {
  if (!pappl_job_create()) return "libpappl has no _papplJobCreate for the job journal";
  if (!bound_here("_papplJobCreate", reinterpret_cast<const void*>(&_papplJobCreate)))
    return "libpappl makes jobs at its own _papplJobCreate, not through the job journal";
  return {};
}

std::string journal_file(const App& app) {
  return app.state_file + ".journal";
}

std::string journal_set_aside(const App& app) {
  return app.state_file + ".journal.saving";
}

void journal_job(pappl_job_t* job, bool printing) {
  const App* app = job ? app_of(papplJobGetPrinter(job)) : nullptr;
  if (!app || app->state_file.empty()) return;
  const std::string record = job_record(job, printing);
  // The record is built before the lock is taken, so other threads wait only for the file.
  const std::lock_guard<std::mutex> journal(const_cast<App*>(app)->journal_lock);
  const int fd = open(journal_file(*app).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The whole record goes out in one write at the end of the file, so records of different jobs do
  // not mix.
  if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's record cannot be written to the journal.");
  close(fd);
}

void set_journal_aside(App& app) {
  const std::lock_guard<std::mutex> journal(app.journal_lock);
  const std::string path = journal_file(app);
  const std::string aside = journal_set_aside(app);
  // After a save that failed, the records it set aside are still there: these follow them.
  if (access(aside.c_str(), F_OK) != 0) {
    // The journal's name is free after this; the next journal_job creates the file anew.
    std::rename(path.c_str(), aside.c_str());
    return;
  }
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) return;
  std::FILE* out = std::fopen(aside.c_str(), "a");
  char block[8192];
  std::size_t got = 0;
  bool written = out != nullptr;
  while (written && (got = std::fread(block, 1, sizeof(block), in)) > 0)
    written = std::fwrite(block, 1, got, out) == got;
  std::fclose(in);
  // The journal goes only once its copy is complete and closed without error. fclose stands before
  // `written` so that the copy is closed after a failed write too.
  if (out && std::fclose(out) == 0 && written) unlink(path.c_str());
}

void drop_journal_set_aside(const App& app) {
  // journal_lock is not needed, as journal_job never opens this file; save_state holds save_lock
  // from setting aside to here.
  unlink(journal_set_aside(app).c_str());
}

}  // namespace quarndel::printer_app

// PAPPL calls it for every job it makes: a new one (job_id 0) from a client's request, or one
// it loads (then the state file is where it comes from).
extern "C" pappl_job_t* _papplJobCreate(pappl_printer_t* printer,  // NOLINT(bugprone-reserved-identifier)
                                        int job_id, const char* username, const char* format,
                                        const char* job_name, ipp_t* attributes) {
  using namespace quarndel::printer_app;
  const JobCreate next = pappl_job_create();
  if (!next) return nullptr;
  pappl_job_t* job = next(printer, job_id, username, format, job_name, attributes);
  if (job && job_id == 0 && app_of(printer)) {
    // The attributes file comes before the record, so a job that the journal brings back already
    // has its attributes on disk.
    write_attributes_file(job, attributes);
    journal_job(job);
  }
  return job;
}
