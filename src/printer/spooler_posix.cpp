// SPDX-License-Identifier: Apache-2.0
// "PRN:" on POSIX systems: the stream goes to an unlinked temporary file, which becomes one raw
// job of the print spooler when the output is closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer/child.h"
#include "printer/control_codes.h"
#include "printer/spooler.h"

namespace quarndel {

namespace {

constexpr char SPOOLER[] = "lp";
constexpr char SPOOLER_STATUS[] = "lpstat";
// lpstat's words in the C locale.
constexpr char NO_DEFAULT_DESTINATION[] = "no system default destination";
constexpr char SCHEDULER_NOT_RUNNING[] = "scheduler is not running";
constexpr char UNKNOWN_DESTINATION[] = "Invalid destination name in list";
// The longest wait for one of lpstat's answers.
constexpr int STATUS_SECONDS = 10;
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
  // The title may come from a file name or --title: a control byte in it would reach the
  // spooler's banner page and its messages as a command.
  if (!options.title.empty()) arguments.insert(arguments.end(), {"-t", printable_name(options.title)});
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

// What lpstat writes, on standard output and standard error, in the C locale so that its words
// can be read, and how it ended; a scheduler that does not answer within STATUS_SECONDS counts as
// down.
struct StatusReport {
  ChildEnd end;
  std::string output;
};

StatusReport spooler_status(std::vector<std::string> arguments) {
  ChildSetup setup;
  arguments.insert(arguments.begin(), SPOOLER_STATUS);
  setup.arguments = std::move(arguments);
  setup.output = ChildStream::pipe;
  setup.messages = ChildStream::pipe;
  setup.environment = {"LC_ALL=C"};
  setup.seconds = STATUS_SECONDS;
  StatusReport report;
  report.end = run_child(setup, {}, [&](std::string_view bytes) {
    if (report.output.size() < 65536) report.output.append(bytes);
    return ChildTaken::more;
  });
  return report;
}

// Whether the scheduler says that it is not running, or does not answer.
bool scheduler_is_down() {
  const StatusReport report = spooler_status({"-r"});
  return report.end.kind == ChildEndKind::timed_out ||
         (child_succeeded(report.end) && report.output.find(SCHEDULER_NOT_RUNNING) != std::string::npos);
}

// Whether `destination`, with or without its instance, is one of the destinations lpstat -e
// lists.
bool listed_destination(const std::string& destination) {
  const StatusReport report = spooler_status({"-e"});
  if (!child_succeeded(report.end)) return false;
  const std::string name = destination.substr(0, destination.find('/'));
  std::string_view rest(report.output);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line == destination || line == name) return true;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return false;
}

SpoolerStart destination_named(const std::string& destination) {
  // The scheduler knows destinations, and the client their instances ("epson/draft").
  const StatusReport report = spooler_status({"-p", destination.substr(0, destination.find('/'))});
  if (report.end.kind == ChildEndKind::timed_out) return SpoolerStart::scheduler_down;
  if (child_succeeded(report.end)) return SpoolerStart::ready;
  // lpstat knows no destination while the scheduler is not running, either.
  if (scheduler_is_down()) return SpoolerStart::scheduler_down;
  if (report.end.messages.find(UNKNOWN_DESTINATION) == std::string::npos) return SpoolerStart::ready;
  // lpstat -p knows the scheduler's queues only; a printer that the client finds on the network
  // (an IPP Everywhere printer that CUPS makes a queue for on its first job) is among the
  // destinations that lpstat -e lists, one name a line.
  return listed_destination(destination) ? SpoolerStart::ready : SpoolerStart::unknown_destination;
}

SpoolerStart default_destination() {
  // `lpstat -d` names the default destination, LPDEST, PRINTER and the user's lpoptions
  // included; it reports none as well when the scheduler is not running.
  const StatusReport report = spooler_status({"-d"});
  if (report.end.kind == ChildEndKind::timed_out) return SpoolerStart::scheduler_down;
  if (!child_succeeded(report.end) || report.output.rfind(NO_DEFAULT_DESTINATION, 0) != 0)
    return SpoolerStart::ready;
  return scheduler_is_down() ? SpoolerStart::scheduler_down : SpoolerStart::no_default;
}

}  // namespace

SpoolerStart start_spooler(SpoolerJob& job) {
  if (find_program(SPOOLER).empty()) return SpoolerStart::no_spooler;
  const SpoolerOptions& options = job.options;
  SpoolerStart verdict = SpoolerStart::ready;
  if (!options.destination.empty()) {
    verdict = destination_named(options.destination);
  } else if (!set_in_environment("LPDEST") && !set_in_environment("PRINTER")) {
    verdict = default_destination();
  }
  if (verdict != SpoolerStart::ready) return verdict;
  job.folder = temporary_folder();
  job.fd = anonymous_file(job.folder);
  if (job.fd < 0) job.error_number = errno;
  return job.fd >= 0 ? SpoolerStart::ready : SpoolerStart::no_file;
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
  struct stat info {};
  job.read = ::lseek(job.fd, 0, SEEK_CUR);
  job.size = ::fstat(job.fd, &info) == 0 ? info.st_size : -1;
  discard_spooler(job);
  int spooler_status = exit_status_of(end);
  job.read_short = spooler_status == 0 && job.read != job.size;
  if (job.read_short) spooler_status = 1;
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
