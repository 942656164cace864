// SPDX-License-Identifier: Apache-2.0
#include "printer_app/text_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printer/stream.h"
#include "printer_app/app_state.h"
#include "printer_app/driver.h"
#include "printer_app/job_output.h"
#include "printer_app/layout.h"
#include "run/job.h"

namespace quarndel::printer_app {

namespace {

// Pygments takes about a second and 4 MB of memory for every megabyte of C text it lexes, and the
// job 2 MB: a text of 16 MB takes 15 s and some 100 MB. A longer one prints without highlighting,
// rather than hold the printer and the memory of the machine for minutes and gigabytes.
constexpr off_t MAX_HIGHLIGHTED_BYTES = 16 << 20;
constexpr char NOT_HIGHLIGHTED[] = "Printed without highlighting: the text is longer than 16 MB.";
// A listing's rows take the printer's whole line, 160 columns at 20 an inch: 8 inches, in
// PAPPL's hundredths of a millimetre. A narrower form cannot hold them.
constexpr int LISTING_WIDTH = 20320;

std::string inches(int hundredths_of_mm) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", hundredths_of_mm / 2540.0);
  return text;
}

}  // namespace

bool print_text(pappl_job_t* job, pappl_device_t* device, void* data) {
  const App& app = *static_cast<const App*>(data);
  pappl_printer_t* printer = papplJobGetPrinter(job);
  Layout layout = printer_layout(printer);
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  std::string problem;
  for (int i = 0; i < options->num_vendor; ++i) {
    const LayoutAttribute* attribute = find_layout_attribute(options->vendor[i].name);
    if (attribute && !set_layout_value(layout, *attribute, options->vendor[i].value)) {
      problem = std::string(options->vendor[i].name) + " cannot be \"" + options->vendor[i].value + "\"";
    }
  }
  // The job's media (or the printer's default) is the form, by the command line's rule for
  // --paper; PAPPL gives its length in hundredths of a millimetre.
  Paper paper;
  std::string why;
  if (problem.empty() &&
      !paper_for_length(static_cast<long long>(options->media.size_length) * (LENGTH_PER_MM / 100), paper,
                        why)) {
    problem = "A form " + inches(options->media.size_length) + " inches long: " + why;
  }
  if (problem.empty() && options->media.size_width < LISTING_WIDTH) {
    problem = "A form " + inches(options->media.size_width) +
              " inches wide: a listing takes the printer's whole line, 8 inches";
  }
  papplJobDeletePrintOptions(options);
  if (problem.empty()) problem = check_layout(layout);
  if (!problem.empty()) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, problem);
    return false;
  }

  const char* document = papplJobGetFilename(job);
  const int input = document ? open(document, O_RDONLY | O_CLOEXEC) : -1;
  if (input < 0) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to read the document: ") + std::strerror(errno));
    return false;
  }
  // The stream is composed into a spool file first and then sent, so that memory stays the
  // same for a listing of any length. Its name ends in .escp: PAPPL keeps a text document
  // under the job's name with .prn.
  char spool_name[1024];
  const int spool = papplJobOpenFile(job, spool_name, sizeof(spool_name), nullptr, "escp", "w");
  if (spool < 0) {
    close(input);
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to spool the listing: ") + std::strerror(errno));
    return false;
  }
  JobOptions job_options = job_options_for(layout, paper);
  struct stat document_info {};
  const bool too_long_to_highlight = !job_options.highlight.empty() && fstat(input, &document_info) == 0 &&
                                     document_info.st_size > MAX_HIGHLIGHTED_BYTES;
  if (too_long_to_highlight) {
    job_options.highlight.clear();
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", NOT_HIGHLIGHTED);
  }
  std::string errors;
  std::vector<std::string> notices;
  {
    ByteStream out;
    out.attach_fd(spool);
    const char* name = papplJobGetName(job);
    errors = print_text_job(
        job_options, app.clock, name ? name : "Untitled", input, out,
        [job, &app] { return job_stops(job, &app); }, &notices);
  }
  close(input);
  close(spool);
  if (job_stops(job, &app)) {
    // Cancelled, or the program stops, before anything was sent: the composing ends where it is
    // (a long text, or one that the lexer takes its time over), and nothing of it is sent.
    unlink(spool_name);
    if (app.stopping && !papplJobIsCanceled(job)) {
      refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    }
    return false;
  }
  bool ok = errors.empty();
  if (ok) {
    ok = copy_to_device(job, spool_name, device, true);
  } else {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, errors);
  }
  unlink(spool_name);
  if (ok && !papplJobIsCanceled(job)) {
    papplJobSetImpressions(job, 1);
    papplJobSetImpressionsCompleted(job, 1);
    // What the command line says after the file (what a text read as its bytes looks like, the
    // characters that did not print as themselves) is the job's message, a sentence a line.
    std::string message = too_long_to_highlight ? NOT_HIGHLIGHTED : "";
    for (const std::string& notice : notices) {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", notice.c_str());
      if (!message.empty()) message += "\n";
      message += notice;
    }
    if (!message.empty()) papplJobSetMessage(job, "%s", message.c_str());
  }
  return ok;
}

}  // namespace quarndel::printer_app
