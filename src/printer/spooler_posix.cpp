// SPDX-License-Identifier: Apache-2.0
// "PRN:" on POSIX systems: the stream goes to an unlinked temporary file, which becomes one raw
// job of the print spooler when the output is closed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer/child.h"
#include "printer/spooler.h"

namespace quarndel {

namespace {

constexpr char SPOOLER[] = "lp";
// `lpstat -d` names the default destination, LPDEST, PRINTER and the user's lpoptions included.
constexpr char SPOOLER_STATUS[] = "lpstat";
constexpr char NO_DEFAULT_DESTINATION[] = "no system default destination";
constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The folder of the job's file: $TMPDIR, or /tmp.
std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// A file with no name in `folder`: it disappears with its descriptor, however the run ends.
int anonymous_file(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = folder + "/quarndel-job-XXXXXX";
  const int named = ::mkstemp(pattern.data());
  if (named < 0) return -1;
  ::unlink(pattern.c_str());
  ::fcntl(named, F_SETFD, FD_CLOEXEC);
  return named;
}

std::vector<std::string> spooler_arguments(const SpoolerOptions& options) {
  // Fixed arguments, no shell: lp chooses the destination from LPDEST, PRINTER or the default
  // unless one is given.
  std::vector<std::string> arguments = {SPOOLER, "-s", "-o", "raw"};
  if (!options.destination.empty()) arguments.insert(arguments.end(), {"-d", options.destination});
  if (options.copies > 0) arguments.insert(arguments.end(), {"-n", std::to_string(options.copies)});
  if (!options.title.empty()) arguments.insert(arguments.end(), {"-t", options.title});
  return arguments;
}

// The status that the run reports for the spooler: its own, or 128 + the signal that ended it.
int exit_status_of(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEndKind::exited: return end.status;
    case ChildEndKind::signalled: return 128 + end.status;
    case ChildEndKind::not_started: return 127;
    default: return 1;
  }
}

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What `lpstat -d` writes on standard output, in the C locale so that its words can be read;
// empty when it cannot be run or does not end well.
std::string default_destination_report() {
  ChildSetup setup;
  setup.arguments = {SPOOLER_STATUS, "-d"};
  setup.output = ChildStream::pipe;
  setup.environment = {"LC_ALL=C"};
  std::string report;
  const ChildEnd end = run_child(setup, {}, [&](std::string_view bytes) {
    if (report.size() < 4096) report.append(bytes);
    return ChildTaken::more;
  });
  return child_succeeded(end) ? report : "";
}

}  // namespace

bool spooler_has_destination(const SpoolerOptions& options) {
  if (!options.destination.empty() || set_in_environment("LPDEST") || set_in_environment("PRINTER")) {
    return true;
  }
  return default_destination_report().rfind(NO_DEFAULT_DESTINATION, 0) != 0;
}

bool start_spooler(SpoolerJob& job) {
  if (find_program(SPOOLER).empty()) return false;
  job.folder = temporary_folder();
  job.fd = anonymous_file(job.folder);
  if (job.fd < 0) job.error_number = errno;
  return job.fd >= 0;
}

void discard_spooler(SpoolerJob& job) {
  if (job.fd >= 0) ::close(job.fd);
  job.fd = -1;
}

int finish_spooler(SpoolerJob& job) {
  if (job.fd < 0) return 1;
  if (::lseek(job.fd, 0, SEEK_SET) != 0) {
    discard_spooler(job);
    return 1;
  }

  ChildSetup setup;
  setup.arguments = spooler_arguments(job.options);
  setup.input = ChildStream::descriptor;
  setup.input_descriptor = job.fd;
  setup.output = ChildStream::inherit;
  setup.messages = ChildStream::inherit;
  // The spooler runs in a process group of its own, so that a signal that stops the run reaches
  // every process of it (an lp that is a script, and what the script started), and only through
  // this process. The group is not the terminal's foreground group: with SIGTTOU and SIGTTIN
  // blocked, lp may still write its messages there (also under `stty tostop`), and a read from
  // the terminal fails instead of stopping it for good. (A shell script clears the mask.)
  setup.own_process_group = true;
  setup.blocked_signals = {SIGTTOU, SIGTTIN};
  // A stopping signal that the caller ignores (a hangup under nohup, an interrupt in a script's
  // background job) stays ignored, here as in the spooler, which inherits it: it ends neither.
  setup.passed_signals.assign(std::begin(STOPPING_SIGNALS), std::end(STOPPING_SIGNALS));
  const ChildEnd end = run_child(setup);
  discard_spooler(job);
  const int spooler_status = exit_status_of(end);
  const int stopped_by = end.passed_signal;

  if (stopped_by != 0 && spooler_status != 0) {
    // The run was stopped and the job not submitted: end it as the signal would have.
    ::signal(stopped_by, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, stopped_by);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(stopped_by);
    std::_Exit(128 + stopped_by);
  }
  // The spooler submitted the job all the same: the run ends as a submitted job's does.
  job.stopped_by = stopped_by;
  return spooler_status;
}

}  // namespace quarndel
