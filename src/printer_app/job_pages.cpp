// SPDX-License-Identifier: Apache-2.0
#include "printer_app/job_pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "printer_app/pappl/printer_page.h"
#include "printer_app/web.h"

namespace quarndel::printer_app {

namespace {

// Jobs shown on the printer's page; the jobs page shows them all, so many a page.
constexpr int JOBS_ON_PRINTER_PAGE = 10;
// This is the pager's step as well as the table's length: jobs_page moves job-index by the same
// number, so neighbouring pages neither overlap nor skip a job.
constexpr int JOBS_A_PAGE = 20;
// While the printer prints, its pages come again after this.
constexpr int REFRESH_SECONDS = 10;

// The time of day alone, in the local time zone and the locale's form; a job of an earlier day
// shows no date. localtime_r fills the caller's struct, so threads serving pages at once share no
// buffer.
std::string clock_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof(text), "%X", &local);
  return text;
}

// What became of the job, in words, with the reason PAPPL or the program gave.
std::string job_status(pappl_job_t* job) {
  // The reason closes the sentence either way: ": " and the message where there is one, a plain
  // full stop where it is missing or empty.
  const char* message = papplJobGetMessage(job);
  const std::string reason = message && *message ? std::string(": ") + message : ".";
  switch (papplJobGetState(job)) {
    case IPP_JSTATE_PENDING: return "Queued at " + clock_time(papplJobGetTimeCreated(job)) + ".";
    case IPP_JSTATE_HELD: return "Held, queued at " + clock_time(papplJobGetTimeCreated(job)) + ".";
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
      // Cancelling only marks a job that prints; its state stays at processing until the printing
      // code sees the mark, so the mark is asked before the time is shown.
      if (papplJobIsCanceled(job)) return "Being cancelled.";
      return "Printing since " + clock_time(papplJobGetTimeProcessed(job)) + ".";
    case IPP_JSTATE_CANCELED: return "Cancelled at " + clock_time(papplJobGetTimeCompleted(job)) + ".";
    case IPP_JSTATE_ABORTED:
      return "Aborted at " + clock_time(papplJobGetTimeCompleted(job)) +
             (message && *message ? reason : ": the document could not be printed.");
    case IPP_JSTATE_COMPLETED: return "Completed at " + clock_time(papplJobGetTimeCompleted(job)) + reason;
  }
  // Reached only by a state value that has no case above; the status cell then stays empty.
  return {};
}

// Text of one or more lines (a job's message holds a sentence a line), escaped, each line on a
// line of its own.
void put_lines(pappl_client_t* client, const std::string& text) {
  // `at` is the start of the line not yet written. For "a\n\nb" the loop writes a and a break,
  // then for the empty line only a break, and leaves b to the last statement.
  std::size_t at = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
    // A length of 0 would be the whole rest to PAPPL.
    if (end > at) papplClientHTMLEscape(client, text.c_str() + at, end - at);
    papplClientHTMLPuts(client, "<br>");
    at = end + 1;
  }
  // Here the length 0 is meant: it writes all that remains. A text that ends in a newline leaves
  // nothing, and the test skips the call.
  if (at < text.size()) papplClientHTMLEscape(client, text.c_str() + at, 0);
}

// What job_table hands to job_row through PAPPL's untyped data pointer. It lives on job_table's
// stack, for the length of one iteration.
struct JobList {
  pappl_client_t* client;
  std::string jobs_path;  // where the buttons' forms go
};

// A form of its own for each button, with the fields that form_action reads back.
// papplClientHTMLStartForm also writes the session token that papplClientIsValidForm asks for, so
// a form opened by hand would be refused. The action and label go out unescaped: pass literals
// that need no escaping, as job_row does.
void job_button(pappl_client_t* client, const std::string& path, pappl_job_t* job, const char* action,
                const char* label) {
  papplClientHTMLStartForm(client, path.c_str(), false);
  papplClientHTMLPrintf(client,
                        "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"hidden\" "
                        "name=\"job-id\" value=\"%d\"><input type=\"submit\" value=\"%s\"></form>",
                        action, papplJobGetID(job), label);
}

// A row of the job table. A job that has ended has no button: its document is gone, and
// printing again is printing anew.
void job_row(pappl_job_t* job, void* data) {
  const JobList& list = *static_cast<JobList*>(data);
  pappl_client_t* client = list.client;
  // Read once for the three button tests below, so that they agree with each other even when the
  // job's thread moves the state on meanwhile.
  const ipp_jstate_t state = papplJobGetState(job);
  papplClientHTMLPrintf(client, "<tr><td>%d</td><td>", papplJobGetID(job));
  // The name and the owner come from whoever sent the job, so they are escaped; a missing one
  // becomes an empty cell.
  papplClientHTMLEscape(client, papplJobGetName(job) ? papplJobGetName(job) : "", 0);
  papplClientHTMLPuts(client, "</td><td>");
  papplClientHTMLEscape(client, papplJobGetUsername(job) ? papplJobGetUsername(job) : "", 0);
  papplClientHTMLPrintf(client, "</td><td>%d</td><td class=\"job-status\">",
                        papplJobGetImpressionsCompleted(job));
  put_lines(client, job_status(job));
  papplClientHTMLPuts(client, "</td><td>");
  // IPP numbers its job states in order, with cancelled, aborted and completed last, so "less than
  // cancelled" covers pending, held, processing and stopped. A job already being cancelled gets no
  // second Cancel button.
  const bool active = state < IPP_JSTATE_CANCELED && !papplJobIsCanceled(job);
  if (active) job_button(client, list.jobs_path, job, "cancel-job", "Cancel");
  if (state == IPP_JSTATE_PENDING) job_button(client, list.jobs_path, job, "hold-job", "Hold");
  if (state == IPP_JSTATE_HELD) job_button(client, list.jobs_path, job, "release-job", "Release");
  papplClientHTMLPuts(client, "</td></tr>\n");
}

// `first` counts from 1, as PAPPL's iteration does, and `limit` is the most rows written. The jobs
// path is copied into the list, as each row's forms need it.
void job_table(pappl_client_t* client, pappl_printer_t* printer, int first, int limit) {
  JobList list{client, {}};
  char path[256];
  list.jobs_path = papplPrinterGetPath(printer, "jobs", path, sizeof(path));
  papplClientHTMLPuts(client,
                      "<table class=\"list\" summary=\"Jobs\"><thead><tr><th>Job</th><th>Name</th>"
                      "<th>Owner</th><th>Pages</th><th>Status</th><th></th></tr></thead><tbody>\n");
  papplPrinterIterateAllJobs(printer, job_row, &list, first, limit);
  papplClientHTMLPuts(client, "</tbody></table>\n");
}

// Writes nothing for an empty status, which is what a page that was merely fetched has.
void banner(pappl_client_t* client, const std::string& status) {
  if (status.empty()) return;
  papplClientHTMLPuts(client, "<div class=\"banner\">");
  papplClientHTMLEscape(client, status.c_str(), 0);
  papplClientHTMLPuts(client, "</div>\n");
}

// The name that holds and releases are carried out under. A client without a user name, or with an
// empty one, acts as "web-admin".
std::string acting_user(pappl_client_t* client) {
  const char* user = papplClientGetUsername(client);
  return user && *user ? user : "web-admin";
}

// A button of the printer's page; empty when the form holds none.
std::string printer_action(pappl_client_t* client, pappl_printer_t* printer, const char* action) {
  // A form without an action gets a message too: every path through here returns a text for the
  // banner.
  if (!action) return "Missing action.";
  const std::string name(action);
  if (name == "hold-new-jobs") {
    papplPrinterHoldNewJobs(printer);
    return "Holding new jobs.";
  }
  if (name == "release-held-new-jobs") {
    papplPrinterReleaseHeldNewJobs(printer, acting_user(client).c_str());
    return "Released held new jobs.";
  }
  if (name == "pause-printer") {
    papplPrinterPause(printer);
    return "Printer paused.";
  }
  if (name == "resume-printer") {
    papplPrinterResume(printer);
    return "Printer resuming.";
  }
  if (name == "identify-printer") {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    // A driver need not have an identify callback. Where it has one, it is given all the actions
    // the driver supports, not just its default ones.
    if (!driver.identify_cb) return "Unable to identify printer.";
    driver.identify_cb(printer, driver.identify_supported, "Hello.");
    return "Printer identified.";
  }
  if (name == "set-as-default") {
    // The default printer is a setting of the whole system, not of this printer, so it is set by
    // ID on the system that owns it.
    papplSystemSetDefaultPrinterID(papplPrinterGetSystem(printer), papplPrinterGetID(printer));
    return "Default printer set.";
  }
  return "Unknown action.";
}

// The form's action, once the client may act (the administrator's, as every setting).
std::string form_action(pappl_client_t* client, pappl_printer_t* printer, bool jobs) {
  // `action` and `id` below point into the form's options, so they are freed only at the end,
  // after the status has been made; an early return would leak them.
  cups_option_t* form = nullptr;
  const int count = papplClientGetForm(client, &form);
  std::string status;
  // Nothing is carried out before this test: a form that could not be read, or that lacks this
  // session's token, changes nothing.
  if (count == 0 || !papplClientIsValidForm(client, count, form)) {
    status = "Invalid form submission.";
  } else if (!jobs) {
    status = printer_action(client, printer, cupsGetOption("action", count, form));
  } else {
    const char* action = cupsGetOption("action", count, form);
    const char* id = cupsGetOption("job-id", count, form);
    // atoi gives 0 for text that is no number, and job IDs start at 1, so such an ID ends as "No
    // such job."
    pappl_job_t* job = id ? papplPrinterFindJob(printer, std::atoi(id)) : nullptr;
    const std::string name = action ? action : "";
    if (!job) {
      status = "No such job.";
    } else if (name == "cancel-job") {
      papplJobCancel(job);
      status = "Job " + std::to_string(papplJobGetID(job)) + " cancelled.";
    } else if (name == "hold-job") {
      // "indefinite" with a time of 0 holds the job until someone releases it.
      status = papplJobHold(job, acting_user(client).c_str(), "indefinite", 0) ? "Job held."
                                                                               : "The job cannot be held.";
    } else if (name == "release-job") {
      status =
          papplJobRelease(job, acting_user(client).c_str()) ? "Job released." : "The job cannot be released.";
    } else {
      status = "Unknown action.";
    }
  }
  cupsFreeOptions(count, form);
  return status;
}

bool printer_page(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  std::string status;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    // Only a form needs the administrator; fetching the page does not. When authorization fails
    // PAPPL has already sent its answer, so nothing more may be written, and true tells it that
    // the request was dealt with.
    if (!papplClientHTMLAuthorize(client)) return true;
    status = form_action(client, printer, false);
  }
  // Asked after the form's action, so that the page shows the printer as the action left it. An
  // interval of 0 means no refresh.
  const bool printing = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
  papplClientHTMLPrinterHeader(client, printer, nullptr, printing ? REFRESH_SECONDS : 0, nullptr, nullptr);
  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-6\">\n");
  put_printer_status(printer, client);
  banner(client, status);
  // One buffer serves every link on the page: each path is printed before the next call overwrites
  // it.
  char path[256];
  papplClientHTMLPrintf(client,
                        "<h1 class=\"title\">Configuration <a class=\"btn\" href=\"%s\">Change</a></h1>\n",
                        papplPrinterGetPath(printer, "config", path, sizeof(path)));
  put_printer_info(printer, client);
  put_system_settings(client);
  papplClientHTMLPrintf(client, "</div><div class=\"col-6\"><h1 class=\"title\"><a href=\"%s\">Jobs</a>",
                        papplPrinterGetPath(printer, "jobs", path, sizeof(path)));
  if (papplPrinterGetNumberOfActiveJobs(printer) > 0) {
    papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s\">Cancel All Jobs</a>",
                          papplPrinterGetPath(printer, "cancelall", path, sizeof(path)));
  }
  papplClientHTMLPuts(client, "</h1>\n");
  if (papplPrinterGetNumberOfJobs(printer) > 0) {
    job_table(client, printer, 1, JOBS_ON_PRINTER_PAGE);
  } else {
    papplClientHTMLPuts(client, "<p>No jobs in history.</p>\n");
  }
  papplClientHTMLPuts(client, "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

bool jobs_page(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  // Unlike the printer's page, this one asks for authorization before it is even shown, not only
  // for its forms.
  if (!papplClientHTMLAuthorize(client)) return true;
  std::string status;
  int first = 1;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    // `first` stays at 1 after a button, so the answer shows the newest jobs, whichever page the
    // button was on.
    status = form_action(client, printer, true);
  } else {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    // On a fetch the form's values come from the query of the URL. A negative index, 0 or text
    // that is no number becomes 1.
    if (const char* index = cupsGetOption("job-index", count, form)) first = std::max(1, std::atoi(index));
    cupsFreeOptions(count, form);
  }
  const bool printing = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
  char path[256];
  if (papplPrinterGetNumberOfActiveJobs(printer) > 0) {
    papplClientHTMLPrinterHeader(client, printer, "Jobs", printing ? REFRESH_SECONDS : 0, "Cancel All Jobs",
                                 papplPrinterGetPath(printer, "cancelall", path, sizeof(path)));
  } else {
    papplClientHTMLPrinterHeader(client, printer, "Jobs", printing ? REFRESH_SECONDS : 0, nullptr, nullptr);
  }
  banner(client, status);
  const int jobs = papplPrinterGetNumberOfJobs(printer);
  if (jobs == 0) {
    papplClientHTMLPuts(client, "<p>No jobs in history.</p>\n");
  } else {
    job_table(client, printer, first, JOBS_A_PAGE);
    papplClientHTMLPuts(client, "<div class=\"pager\">");
    papplPrinterGetPath(printer, "jobs", path, sizeof(path));
    // Index 1 is the newest job. With 45 jobs the pages start at 1, 21 and 41: from 21, Newer
    // leads to 1 and Older to 41, while at 41 there is no Older, as 61 is past 45. A start typed
    // as 10 gives Newer the index 1, not -10.
    if (first > 1)
      papplClientHTMLPrintf(client, "<a class=\"btn\" href=\"%s?job-index=%d\">Newer</a> ", path,
                            std::max(1, first - JOBS_A_PAGE));
    if (first + JOBS_A_PAGE <= jobs)
      papplClientHTMLPrintf(client, "<a class=\"btn\" href=\"%s?job-index=%d\">Older</a>", path,
                            first + JOBS_A_PAGE);
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

// The empty path is the printer's own page. Both callbacks cast their data to a printer, so they
// have to be registered with this printer as the data.
void add_job_pages(pappl_printer_t* printer) {
  replace_page(printer, "", printer_page);
  replace_page(printer, "jobs", jobs_page);
}

}  // namespace quarndel::printer_app
