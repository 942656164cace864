// SPDX-License-Identifier: Apache-2.0
#include "run/lexer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "run/highlight_script.h"
#include "run/process.h"

extern char** environ;

namespace quarndel {

namespace {

constexpr char PYTHON[] = "python3";
// The script's exit statuses of its own.
constexpr int NO_PYGMENTS = 3;
constexpr int NO_SUCH_LEXER = 4;
// Of what the child writes to standard error, this much is kept for the message.
constexpr std::size_t ERROR_TEXT_BYTES = 1 << 16;
constexpr std::size_t PIPE_STEP = 1 << 16;
// While a run can be stopped, how long a wait for the child's pipes lasts before it asks again.
constexpr int STOP_POLL_MS = 100;

// How a run of the child ended.
struct ChildEnd {
  int start_error = 0;   // errno of a start that failed
  int io_error = 0;      // errno of a failed read or write of its pipes
  int status = 0;        // as waitpid gives it
  bool stopped = false;  // the caller asked it to stop, and it was killed
  std::string out;
  std::string err;
};

void close_end(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what there is into `text`, keeping at most `limit` bytes; closes `fd` at the end of the
// stream. False on a failed read.
bool take_output(int& fd, std::string& text, std::size_t limit) {
  char buffer[PIPE_STEP];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) {
    close_end(fd);
    return true;
  }
  const std::size_t kept = std::min(static_cast<std::size_t>(got), limit - std::min(limit, text.size()));
  text.append(buffer, kept);
  return true;
}

// Feeds `input` to the child's standard input while gathering its standard output and error, all
// three at once, so that neither side waits for the other however much each writes. When `stops`
// says so, the child `pid` is killed and the exchange ends.
void exchange(int in, int out, int err, const std::string& input, pid_t pid, const StopRequest& stops,
              ChildEnd& end) {
  std::size_t written = 0;
  if (input.empty()) close_end(in);
  while (in >= 0 || out >= 0 || err >= 0) {
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    const int ready = ::poll(fds, 3, stops ? STOP_POLL_MS : -1);
    const int poll_error = errno;
    if (stops && stops()) {
      ::kill(pid, SIGKILL);
      end.stopped = true;
      break;
    }
    if (ready == 0) continue;
    if (ready < 0) {
      if (poll_error == EINTR) continue;
      end.io_error = poll_error;
      break;
    }
    if (in >= 0 && fds[0].revents != 0) {
      const ssize_t put = ::write(in, input.data() + written, std::min(PIPE_STEP, input.size() - written));
      if (put > 0) written += static_cast<std::size_t>(put);
      // A child that stops reading (EPIPE) has ended or failed: its status tells.
      if (put < 0 && errno != EINTR && errno != EAGAIN) close_end(in);
      if (written == input.size()) close_end(in);
    }
    if (out >= 0 && fds[1].revents != 0 && !take_output(out, end.out, SIZE_MAX)) end.io_error = errno;
    if (err >= 0 && fds[2].revents != 0 && !take_output(err, end.err, ERROR_TEXT_BYTES)) end.io_error = errno;
    if (end.io_error != 0) break;
  }
  close_end(in);
  close_end(out);
  close_end(err);
}

// Runs `python3 -c SCRIPT arguments...` with `input` as its standard input, and waits for it, or
// kills it once `stops` (when set) says so. SIGPIPE is held back meanwhile, so that a child that
// ends early makes a write fail rather than end this process; one that came for that is taken
// back before it is let through.
ChildEnd run_python(const std::vector<std::string>& arguments, const std::string& input,
                    const StopRequest& stops = {}) {
  ChildEnd end;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    end.start_error = errno;
    for (int* ends : {in, out, err}) {
      close_end(ends[0]);
      close_end(ends[1]);
    }
    return end;
  }

  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t caller_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &caller_mask);
  sigset_t pending;
  sigpending(&pending);
  const bool pipe_signal_pending = sigismember(&pending, SIGPIPE) == 1;

  std::vector<char*> argv = {const_cast<char*>(PYTHON), const_cast<char*>("-c"),
                             const_cast<char*>(HIGHLIGHT_SCRIPT)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  close_other_descriptors(actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The stopping signals act in the lexer as in any program, also while the run holds them back
  // for a thread of its own (the one that removes the output's temporary file).
  sigset_t child_mask = caller_mask;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&child_mask, number);
  posix_spawnattr_setsigmask(&attributes, &child_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  end.start_error = posix_spawnp(&pid, PYTHON, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_end(in[0]);
  close_end(out[1]);
  close_end(err[1]);

  if (end.start_error != 0) {
    close_end(in[1]);
    close_end(out[0]);
    close_end(err[0]);
  } else {
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    exchange(in[1], out[0], err[0], input, pid, stops, end);
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
  }

  sigpending(&pending);
  if (!pipe_signal_pending && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  return end;
}

// The last line the child wrote to standard error: the exception of a Python traceback.
std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const std::size_t newline = text.rfind('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(begin, end + 1 - begin);
}

// Why the child did not do its work, or an empty string when it did.
std::string failure_of(const ChildEnd& end, const std::string& language) {
  if (end.start_error == ENOENT) {
    return "needs python3 with Pygments (Debian: python3-pygments), and no python3 is on PATH";
  }
  if (end.start_error != 0)
    return std::string("cannot start python3 (") + std::strerror(end.start_error) + ")";
  if (end.stopped) return "stopped while python3 lexed it";
  if (end.io_error != 0) return std::string("lost python3's answer (") + std::strerror(end.io_error) + ")";
  if (WIFSIGNALED(end.status)) return "python3 was ended by signal " + std::to_string(WTERMSIG(end.status));
  const int status = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
  if (status == 0) return "";
  if (status == NO_PYGMENTS) return "needs Pygments (Debian: python3-pygments), which python3 cannot import";
  if (status == NO_SUCH_LEXER) {
    return "=" + language + ": Pygments has no lexer of that name (python3 -m pygments -L lexers lists them)";
  }
  const std::string line = last_line(end.err);
  return "python3 failed with status " + std::to_string(status) + (line.empty() ? "" : ": " + line);
}

// Reads "S FIRST END" and "I FIRST END" lines; false when one is malformed or out of order.
bool read_stretches(const std::string& text, std::size_t from, std::size_t characters,
                    std::vector<LexerStretch>& stretches) {
  std::size_t last_end = 0;
  while (from < text.size()) {
    const std::size_t line_end = text.find('\n', from);
    if (line_end == std::string::npos) return false;
    const std::string line = text.substr(from, line_end - from);
    from = line_end + 1;
    LexerStretch stretch;
    if (line.size() < 5 || (line[0] != 'S' && line[0] != 'I') || line[1] != ' ') return false;
    stretch.mark = line[0] == 'S' ? MARK_STRIKE : MARK_ITALIC;
    char* after = nullptr;
    stretch.first = std::strtoull(line.c_str() + 2, &after, 10);
    if (*after != ' ') return false;
    stretch.end = std::strtoull(after + 1, &after, 10);
    if (*after != '\0' || stretch.first < last_end || stretch.end <= stretch.first ||
        stretch.end > characters) {
      return false;
    }
    last_end = stretch.end;
    stretches.push_back(stretch);
  }
  return true;
}

}  // namespace

std::string check_lexer(const std::string& option, const std::string& language) {
  const std::string failure = failure_of(run_python({"check", language}, ""), language);
  if (failure.empty()) return "";
  if (failure[0] == '=') return option + failure;
  return option + (failure.starts_with("needs ") ? " " : ": ") + failure;
}

std::string run_lexer(const std::string& language, const std::string& name, const std::u32string& text,
                      LexerAnswer& answer, const StopRequest& stops) {
  answer = LexerAnswer{};
  // The script reads UTF-32 in little-endian order: four bytes a character.
  std::string input;
  input.reserve(4 * text.size());
  for (const char32_t c : text) {
    for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>((c >> shift) & 0xFF);
  }
  const std::size_t characters = text.size();
  const ChildEnd end = run_python({"lex", language, name}, input, stops);
  const std::string failure = failure_of(end, language);
  if (!failure.empty()) return failure;
  const std::size_t first_line_end = end.out.find('\n');
  if (first_line_end == std::string::npos ||
      !read_stretches(end.out, first_line_end + 1, characters, answer.stretches)) {
    answer = LexerAnswer{};
    return "python3 gave an answer that is no list of stretches";
  }
  const std::string lexer_name = end.out.substr(0, first_line_end);
  if (lexer_name != "-") answer.lexer_name = lexer_name;
  return "";
}

}  // namespace quarndel
