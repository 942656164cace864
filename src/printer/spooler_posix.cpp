// "PRN:" on POSIX systems: one raw job of the print spooler, fed through a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "printer/spooler.h"

extern char** environ;

namespace quarndel {

bool start_spooler(SpoolerJob& job) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;

  // A job that ends early must show up as a failed write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);

  // Fixed arguments, no shell: lp chooses the destination from LPDEST, PRINTER or the default.
  char arg0[] = "lp", arg1[] = "-s", arg2[] = "-o", arg3[] = "raw";
  char* const argv[] = {arg0, arg1, arg2, arg3, nullptr};
  // The spooler itself gets the default SIGPIPE back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "lp", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (failed != 0) {
    ::close(pipe_fds[1]);
    return false;
  }
  job.fd = pipe_fds[1];
  job.pid = pid;
  return true;
}

int finish_spooler(SpoolerJob& job) {
  int result = 0;
  if (job.fd >= 0 && ::close(job.fd) != 0) result = 1;
  job.fd = -1;
  if (job.pid > 0) {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(static_cast<pid_t>(job.pid), &status, 0);
    } while (done < 0 && errno == EINTR);
    job.pid = -1;
    if (done < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : result;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace quarndel
