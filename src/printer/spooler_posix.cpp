// SPDX-License-Identifier: Apache-2.0
// "PRN:" on POSIX systems: the stream goes to an unlinked temporary file, which becomes one raw
// job of the print spooler when the output is closed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer/spooler.h"

extern char** environ;

namespace quarndel {

namespace {

constexpr char SPOOLER[] = "lp";
// `lpstat -d` names the default destination, LPDEST, PRINTER and the user's lpoptions included.
constexpr char SPOOLER_STATUS[] = "lpstat";
constexpr char NO_DEFAULT_DESTINATION[] = "no system default destination";
constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Whether `program` is an executable file in one of PATH's folders (an empty entry is the
// current folder), as posix_spawnp will look for it.
bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = folders.find(':', at);
    const std::size_t length = (end == std::string::npos ? folders.size() : end) - at;
    std::string candidate = length == 0 ? std::string(".") : folders.substr(at, length);
    candidate += '/';
    candidate += program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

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

bool is_ignored(int signal_number) {
  struct sigaction action {};
  return ::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What `lpstat -d` writes on standard output, in the C locale so that its words can be read;
// empty when it cannot be run or does not end well.
std::string default_destination_report() {
  if (!on_path(SPOOLER_STATUS)) return "";
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "";
  std::vector<std::string> environment_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) environment_text.emplace_back(*entry);
  }
  environment_text.emplace_back("LC_ALL=C");
  std::vector<char*> environment;
  for (std::string& entry : environment_text) environment.push_back(entry.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(SPOOLER_STATUS), const_cast<char*>("-d"), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, SPOOLER_STATUS, &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string report;
  if (failed == 0) {
    char buffer[512];
    for (;;) {
      const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
      if (got > 0 && report.size() < 4096) report.append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
  }
  ::close(ends[0]);
  if (failed != 0) return "";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "";
}

}  // namespace

bool spooler_has_destination(const SpoolerOptions& options) {
  if (!options.destination.empty() || set_in_environment("LPDEST") || set_in_environment("PRINTER")) {
    return true;
  }
  return default_destination_report().rfind(NO_DEFAULT_DESTINATION, 0) != 0;
}

bool start_spooler(SpoolerJob& job) {
  if (!on_path(SPOOLER)) return false;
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

  // The stopping signals are taken in turn below rather than by a handler; SIGCHLD tells that
  // the spooler has ended. A stopping signal that the caller ignores (a hangup under nohup, an
  // interrupt in a script's background job) stays ignored, here as in the spooler, which
  // inherits it: it ends neither.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int signal_number : STOPPING_SIGNALS) {
    if (!is_ignored(signal_number)) sigaddset(&waited, signal_number);
  }
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &waited, &before);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, job.fd, STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The spooler runs in a process group of its own, so that a signal that stops the run reaches
  // every process of it (an lp that is a script, and what the script started), and only through
  // this process. The group is not the terminal's foreground group: with SIGTTOU and SIGTTIN
  // blocked, lp may still write its messages there (also under `stty tostop`), and a read from
  // the terminal fails instead of stopping it for good. (A shell script clears the mask.)
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t spooler_mask = before;
  sigaddset(&spooler_mask, SIGTTOU);
  sigaddset(&spooler_mask, SIGTTIN);
  posix_spawnattr_setsigmask(&attributes, &spooler_mask);
  // The signals of failed writes, which this program ignores, act again in the spooler.
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  const std::vector<std::string> arguments = spooler_arguments(job.options);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, SPOOLER, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  discard_spooler(job);
  if (failed != 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return 127;
  }
  job.pid = pid;

  int stopped_by = 0;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, stopped_by == 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (stopped_by != 0) continue;
    const int signal_number = ::sigwaitinfo(&waited, nullptr);
    if (signal_number > 0 && signal_number != SIGCHLD) {
      stopped_by = signal_number;
      ::kill(-pid, signal_number);
    }
  }
  job.pid = -1;
  const int spooler_status = status < 0 ? 1 : exit_status_of(status);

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
  if (stopped_by != 0) {
    // The spooler submitted the job all the same: the run ends as a submitted job's does, and a
    // second stopping signal that came meanwhile is taken as part of the first.
    job.stopped_by = stopped_by;
    const timespec no_wait{};
    while (::sigtimedwait(&waited, nullptr, &no_wait) > 0) {
    }
  }
  // A SIGCHLD taken by waitpid may still be pending; it is dropped with the mask's return.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return spooler_status;
}

}  // namespace quarndel
