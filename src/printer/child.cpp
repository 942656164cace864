// SPDX-License-Identifier: Apache-2.0
// Child processes on Linux: fork and execve, so that the child can take its memory limit and
// its descriptors before the program runs; a pidfd tells its end and a signalfd the signals it
// is passed, in the same poll as its pipes.
#include "printer/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quarndel {

namespace {

// Of what the child writes to descriptor 2, this much of the end is kept.
constexpr std::size_t MESSAGE_BYTES = 1 << 16;
constexpr std::size_t PIPE_STEP = 1 << 16;
// Where the kernel gives no pidfd, how often a wait looks whether the child has ended.
constexpr int END_POLL_MS = 10;
// close_range(2)'s flag (Linux 5.11): mark the descriptors close-on-exec rather than close them.
constexpr unsigned CLOSE_RANGE_CLOEXEC_FLAG = 1U << 2;

// What an allocation that failed makes the usual runtimes write: poppler's "Out of memory",
// C++'s std::bad_alloc, Python's MemoryError, glibc's strerror(ENOMEM).
constexpr const char* OUT_OF_MEMORY_MARKS[] = {"out of memory", "bad_alloc", "MemoryError",
                                               "Cannot allocate memory", "memory exhausted"};

std::int64_t now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_ignored(int signal_number) {
  struct sigaction action {};
  return ::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Everything the child does between fork and execve, planned before the fork: after it only
// async-signal-safe calls may run.
struct ChildPlan {
  std::string path;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int sources[3] = {-1, -1, -1};  // what becomes 0, 1 and 2; -1: /dev/null; -2: left as it is
  bool own_process_group = false;
  std::uint64_t memory_bytes = 0;
  sigset_t mask{};
  int report = -1;  // the close-on-exec pipe that takes errno when execve fails
};

[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  static_cast<void>(ignored);
  ::_exit(127);
}

[[noreturn]] void become_child(const ChildPlan& plan) {
  // Handlers of this program are no business of the child's; the signals of failed writes act.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (::sigaction(number, nullptr, &action) != 0) continue;
    const bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    if (handled || number == SIGPIPE || number == SIGXFSZ) {
      struct sigaction default_action {};
      default_action.sa_handler = SIG_DFL;
      ::sigaction(number, &default_action, nullptr);
    }
  }
  if (plan.own_process_group && ::setpgid(0, 0) != 0) fail_in_child(plan.report);
  if (plan.memory_bytes > 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) fail_in_child(plan.report);
    const rlim_t wanted = static_cast<rlim_t>(plan.memory_bytes);
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max) limit.rlim_max = wanted;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) fail_in_child(plan.report);
  }
  // The sources first out of 0 to 2, so that no dup2 below overwrites one still to be taken.
  int sources[3];
  for (int target = 0; target < 3; ++target) {
    sources[target] = plan.sources[target];
    if (sources[target] == -1) {
      sources[target] = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (sources[target] < 0) fail_in_child(plan.report);
    }
    if (sources[target] >= 0 && sources[target] < 3) {
      sources[target] = ::fcntl(sources[target], F_DUPFD, 3);
      if (sources[target] < 0) fail_in_child(plan.report);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0 && ::dup2(sources[target], target) != target) fail_in_child(plan.report);
  }
  // Every other descriptor goes at execve (the report pipe with them, which tells the parent that
  // execve worked). Without close_range(2), each is closed but the report pipe.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC_FLAG) != 0) {
    rlimit files{};
    const int top = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                        ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                        : 1 << 16;
    for (int fd = 3; fd < top; ++fd) {
      if (fd != plan.report) ::close(fd);
    }
  }
  ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  fail_in_child(plan.report);
}

// This process's environment with the setup's entries in place of those of their names.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
      return change.compare(0, change.find('='), name) == 0;
    });
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), changes.begin(), changes.end());
  return entries;
}

void keep_messages(std::string& kept, const char* bytes, std::size_t count) {
  kept.append(bytes, count);
  if (kept.size() > 2 * MESSAGE_BYTES) kept.erase(0, kept.size() - MESSAGE_BYTES);
}

int signal_target(const Child& child) {
  return child.own_process_group ? -child.pid : child.pid;
}

void record_status(Child& child, int status) {
  child.pid = -1;
  close_fd(child.process_fd);
  if (child.end.kind != ChildEndKind::not_started) return;  // killed by this program: kind set
  if (WIFEXITED(status)) {
    child.end.kind = ChildEndKind::exited;
    child.end.status = WEXITSTATUS(status);
  } else {
    child.end.kind = ChildEndKind::signalled;
    child.end.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// Waits for the child to end and takes its status.
void reap(Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      child.pid = -1;
      close_fd(child.process_fd);
      if (child.end.kind == ChildEndKind::not_started) {
        child.end.kind = ChildEndKind::lost;
        child.end.error = errno;
      }
      return;
    }
  }
  record_status(child, status);
}

// Whether the child has ended; it is then reaped.
bool has_ended(Child& child, bool end_readable) {
  if (child.pid < 0) return true;
  if (child.process_fd >= 0) {
    if (!end_readable) return false;
    reap(child);
    return true;
  }
  int status = 0;
  const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
  if (done == 0 || (done < 0 && errno == EINTR)) return false;
  if (done < 0) {
    child.pid = -1;
    child.end.kind = ChildEndKind::lost;
    child.end.error = errno;
    return true;
  }
  record_status(child, status);
  return true;
}

// Kills the child, with its group, for the reason `kind`, and reaps it.
void kill_for(Child& child, ChildEndKind kind, int error = 0) {
  if (child.pid < 0) return;
  ::kill(signal_target(child), SIGKILL);
  child.end.kind = kind;
  child.end.error = error;
  reap(child);
}

// Reads what the pipe `fd` holds now; false at its end or on a failure, when it is closed.
bool read_ready(int& fd, const std::function<void(std::string_view)>& use) {
  char buffer[PIPE_STEP];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      use(std::string_view(buffer, static_cast<std::size_t>(got)));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    close_fd(fd);
    return false;
  }
}

// Takes the passed signal that came, and passes it on; a later one waits, pending.
void pass_signal(Child& child) {
  signalfd_siginfo info{};
  while (::read(child.signal_fd, &info, sizeof info) < 0 && errno == EINTR) {
  }
  if (info.ssi_signo == 0 || child.end.passed_signal != 0) return;
  child.end.passed_signal = static_cast<int>(info.ssi_signo);
  if (child.pid > 0) ::kill(signal_target(child), child.end.passed_signal);
}

// What one wait is for: an exchange (feeding and taking) or the end.
struct Round {
  const ChildFeeder* feed = nullptr;
  const ChildTaker* take = nullptr;
  bool closes_input = false;
  bool finishing = false;
  std::string_view piece;  // what is left of the piece being fed
  bool fed = false;        // the feeder has given its last piece
};

enum class Turn { go_on, enough, over };

// Hands the child's output to the taker; drops it while finishing.
Turn take_output(Child& child, Round& round) {
  Turn turn = Turn::go_on;
  const bool open = read_ready(child.output, [&](std::string_view bytes) {
    if (round.finishing || round.take == nullptr || !*round.take) return;
    switch ((*round.take)(bytes)) {
      case ChildTaken::more: break;
      case ChildTaken::enough: turn = Turn::enough; break;
      case ChildTaken::refuse:
        kill_for(child, ChildEndKind::stopped);
        turn = Turn::over;
        break;
    }
  });
  if (turn == Turn::go_on && !open && !round.finishing) turn = Turn::over;
  return turn;
}

void feed_input(Child& child, Round& round) {
  while (!round.fed && round.piece.empty()) {
    round.piece = round.feed != nullptr && *round.feed ? (*round.feed)() : std::string_view();
    if (round.piece.empty()) round.fed = true;
  }
  if (round.piece.empty()) return;
  const ssize_t put = ::write(child.input, round.piece.data(), std::min(round.piece.size(), PIPE_STEP));
  if (put > 0) {
    round.piece.remove_prefix(static_cast<std::size_t>(put));
  } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
    // A child that stops reading (EPIPE) has ended or failed: its status tells.
    close_fd(child.input);
    round.piece = {};
    round.fed = true;
  }
}

// The waits of an exchange or of the end, one poll at a time, until the round is over. True when
// the taker had enough.
bool run_rounds(Child& child, Round& round) {
  for (;;) {
    if (child.pid < 0 && child.output < 0 && child.messages < 0) return false;
    if (!round.finishing && child.input >= 0 && round.piece.empty() && !round.fed) feed_input(child, round);
    if ((round.finishing || (round.fed && round.closes_input)) && round.piece.empty()) close_fd(child.input);
    if (!round.finishing && round.fed && round.piece.empty() && child.output < 0) return child.pid > 0;
    if (!round.finishing && child.input < 0 && child.output < 0) return false;

    pollfd fds[5];
    int count = 0;
    const auto watch = [&](int fd, short events) {
      if (fd < 0) return -1;
      fds[count] = pollfd{fd, events, 0};
      return count++;
    };
    const bool feeding = !round.finishing && (!round.piece.empty() || !round.fed);
    const int in_at = feeding ? watch(child.input, POLLOUT) : -1;
    const int out_at = watch(child.output, POLLIN);
    const int messages_at = watch(child.messages, POLLIN);
    const int end_at = child.pid > 0 ? watch(child.process_fd, POLLIN) : -1;
    const int signal_at = child.end.passed_signal == 0 ? watch(child.signal_fd, POLLIN) : -1;

    int timeout = -1;
    const auto within = [&](std::int64_t ms) {
      const int bounded = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1 << 30));
      timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    };
    if (child.pid > 0) {
      if (child.stops) within(STOP_POLL_MS);
      if (child.deadline_ms > 0) within(child.deadline_ms - now_ms());
      if (child.process_fd < 0) within(END_POLL_MS);
    } else {
      // Ended: what its pipes still hold is read, but no descendant that keeps them open is
      // waited for.
      within(0);
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0 && errno != EINTR) {
      kill_for(child, ChildEndKind::lost, errno);
      return false;
    }
    const auto is_ready = [&](int at) { return ready > 0 && at >= 0 && fds[at].revents != 0; };

    if (child.pid > 0 && child.stops && child.stops()) {
      kill_for(child, ChildEndKind::stopped);
      return false;
    }
    if (child.pid > 0 && child.deadline_ms > 0 && now_ms() >= child.deadline_ms) {
      kill_for(child, ChildEndKind::timed_out);
      return false;
    }
    if (is_ready(signal_at)) pass_signal(child);
    if (is_ready(in_at)) feed_input(child, round);
    if (is_ready(messages_at)) {
      read_ready(child.messages, [&](std::string_view bytes) {
        keep_messages(child.end.messages, bytes.data(), bytes.size());
      });
    }
    if (is_ready(out_at)) {
      const Turn turn = take_output(child, round);
      if (turn == Turn::enough) return true;
      if (turn == Turn::over) return false;
    }
    if (child.pid > 0 && !has_ended(child, is_ready(end_at))) continue;
    if (ready == 0 && child.pid < 0) {
      // Nothing more came after its end.
      close_fd(child.output);
      close_fd(child.messages);
      if (round.finishing) return false;
    }
  }
}

// The calling thread's mask back, with the passed signals that came after the first dropped.
void let_signals_through(Child& child) {
  if (child.signal_fd >= 0 && child.end.passed_signal != 0) {
    signalfd_siginfo info{};
    while (::read(child.signal_fd, &info, sizeof info) > 0) {
    }
  }
  close_fd(child.signal_fd);
  if (child.thread_mask_changed) ::pthread_sigmask(SIG_SETMASK, &child.caller_mask, nullptr);
  child.thread_mask_changed = false;
}

void close_pipes(Child& child) {
  close_fd(child.input);
  close_fd(child.output);
  close_fd(child.messages);
}

bool looks_out_of_memory(const std::string& messages) {
  std::string lower = messages;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::any_of(std::begin(OUT_OF_MEMORY_MARKS), std::end(OUT_OF_MEMORY_MARKS), [&](const char* mark) {
    std::string lower_mark = mark;
    std::transform(lower_mark.begin(), lower_mark.end(), lower_mark.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower.find(lower_mark) != std::string::npos;
  });
}

}  // namespace

Child::~Child() {
  if (pid > 0) kill_for(*this, ChildEndKind::stopped);
  close_pipes(*this);
  close_fd(process_fd);
  let_signals_through(*this);
}

std::string find_program(const std::string& program) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest(path != nullptr ? path : "/usr/bin:/bin");
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate(folder);
    candidate += '/';
    candidate += program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

bool start_child(Child& child, const ChildSetup& setup) {
  child.end = ChildEnd{};
  child.end.seconds = setup.seconds;
  child.end.memory_bytes = setup.memory_bytes;
  child.own_process_group = setup.own_process_group;
  child.stops = setup.stops;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  const auto fail = [&](int error) {
    for (int* ends : {in, out, err, report}) {
      close_fd(ends[0]);
      close_fd(ends[1]);
    }
    let_signals_through(child);
    child.end.kind = ChildEndKind::not_started;
    child.end.error = error;
    return false;
  };
  if (setup.arguments.empty() || (setup.input == ChildStream::descriptor) != (setup.input_descriptor >= 0) ||
      setup.output == ChildStream::descriptor || setup.messages == ChildStream::descriptor) {
    return fail(EINVAL);
  }

  ChildPlan plan;
  plan.path = find_program(setup.arguments[0]);
  if (plan.path.empty()) return fail(ENOENT);
  for (const std::string& argument : setup.arguments)
    plan.argv.push_back(const_cast<char*>(argument.c_str()));
  plan.argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(setup.environment);
  for (std::string& entry : environment) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  plan.own_process_group = setup.own_process_group;
  plan.memory_bytes = setup.memory_bytes;

  const ChildStream streams[3] = {setup.input, setup.output, setup.messages};
  int* pipes[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    switch (streams[target]) {
      case ChildStream::null: plan.sources[target] = -1; break;
      case ChildStream::inherit: plan.sources[target] = -2; break;
      case ChildStream::descriptor: plan.sources[target] = setup.input_descriptor; break;
      case ChildStream::pipe:
        if (::pipe2(pipes[target], O_CLOEXEC) != 0) return fail(errno);
        plan.sources[target] = pipes[target][target == 0 ? 0 : 1];
        break;
    }
  }
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  plan.report = report[1];

  // The child's mask is the caller's with the setup's own blocked signals. The passed signals
  // are blocked here until the end, and read from a signalfd.
  ::pthread_sigmask(SIG_SETMASK, nullptr, &child.caller_mask);
  plan.mask = child.caller_mask;
  for (const int number : setup.blocked_signals) sigaddset(&plan.mask, number);
  for (const int number : setup.unblocked_signals) sigdelset(&plan.mask, number);
  sigset_t passed;
  sigemptyset(&passed);
  child.passed_signals.clear();
  for (const int number : setup.passed_signals) {
    if (is_ignored(number)) continue;
    sigaddset(&passed, number);
    child.passed_signals.push_back(number);
  }
  if (!child.passed_signals.empty()) {
    ::pthread_sigmask(SIG_BLOCK, &passed, nullptr);
    child.thread_mask_changed = true;
    child.signal_fd = ::signalfd(-1, &passed, SFD_CLOEXEC | SFD_NONBLOCK);
    if (child.signal_fd < 0) return fail(errno);
  }

  // No signal is taken between fork and execve: a handler of this program would run in the child.
  sigset_t all;
  sigfillset(&all);
  sigset_t during;
  ::pthread_sigmask(SIG_SETMASK, &all, &during);
  const pid_t pid = ::fork();
  if (pid == 0) become_child(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &during, nullptr);
  if (pid < 0) return fail(fork_error);

  close_fd(report[1]);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  int exec_error = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close_fd(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(exec_error != 0 ? exec_error : ECHILD);
  }

  child.pid = pid;
#ifdef SYS_pidfd_open
  child.process_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child.process_fd >= 0) ::fcntl(child.process_fd, F_SETFD, FD_CLOEXEC);
#endif
  child.input = in[1];
  child.output = out[0];
  child.messages = err[0];
  for (const int fd : {child.input, child.output, child.messages}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  child.deadline_ms = setup.seconds > 0 ? now_ms() + static_cast<std::int64_t>(setup.seconds) * 1000 : 0;
  return true;
}

bool exchange_with_child(Child& child, const ChildFeeder& feed, const ChildTaker& take, bool closes_input) {
  // A write to a child that has ended raises SIGPIPE for this thread: it is held back, and taken
  // back when the exchange raised it, so that the failed write tells instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &mask);
  sigset_t pending;
  sigpending(&pending);
  const bool pipe_signal_pending = sigismember(&pending, SIGPIPE) == 1;

  Round round;
  round.feed = &feed;
  round.take = &take;
  round.closes_input = closes_input;
  round.fed = child.input < 0;
  const bool enough = run_rounds(child, round);

  sigpending(&pending);
  if (!pipe_signal_pending && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{};
    ::sigtimedwait(&pipe_signal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  return enough;
}

ChildEnd finish_child(Child& child) {
  Round round;
  round.finishing = true;
  round.fed = true;
  close_fd(child.input);
  while (child.pid > 0 || child.output >= 0 || child.messages >= 0) {
    if (!run_rounds(child, round) && child.pid < 0) break;
  }
  close_pipes(child);
  let_signals_through(child);
  // A program that ran out of memory may fail, or (as poppler 22's pdftoppm does) say so and carry
  // on, ending well with a result that lacks what it could not allocate: its result is not taken.
  ChildEnd& end = child.end;
  const bool ran = end.kind == ChildEndKind::exited || end.kind == ChildEndKind::signalled;
  if (ran && end.memory_bytes > 0 && looks_out_of_memory(end.messages))
    end.kind = ChildEndKind::out_of_memory;
  return end;
}

ChildEnd run_child(const ChildSetup& setup, const ChildFeeder& feed, const ChildTaker& take) {
  Child child;
  if (!start_child(child, setup)) return child.end;
  exchange_with_child(child, feed, take, true);
  return finish_child(child);
}

bool child_succeeded(const ChildEnd& end) {
  return end.kind == ChildEndKind::exited && end.status == 0;
}

std::string child_end_text(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEndKind::exited:
      return end.status == 0 ? "" : "ended with status " + std::to_string(end.status);
    case ChildEndKind::signalled:
      return "was ended by signal " + std::to_string(end.status) + " (" + ::strsignal(end.status) + ")";
    case ChildEndKind::timed_out: return "took longer than " + std::to_string(end.seconds) + " s";
    case ChildEndKind::out_of_memory:
      return "ran out of its memory limit of " + std::to_string(end.memory_bytes >> 20) + " MB";
    case ChildEndKind::stopped: return "was stopped";
    case ChildEndKind::not_started:
      return std::string("could not be started (") + std::strerror(end.error) + ")";
    case ChildEndKind::lost: return std::string("was lost (") + std::strerror(end.error) + ")";
  }
  return "";
}

}  // namespace quarndel
