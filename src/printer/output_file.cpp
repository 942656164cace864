// SPDX-License-Identifier: Apache-2.0
#include "printer/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace quarndel {

namespace {

constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// What a stopping signal carries when the output sends it to its own thread to end the watch.
constexpr int END_OF_WATCH = 0x51444C;
// Tries at a name that another run renames or removes between two looks.
constexpr int ATTEMPTS = 8;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` (itself, not a link's target) is still the file open as `fd`.
bool still_named(int fd, const std::string& name) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(open_file, named);
}

// Takes the exclusive lock of `fd` without waiting. False only when another holds it: on a file
// system without locks there is nothing to take.
bool take_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

enum class Made { made, in_use, in_the_way, failed };

// Creates the temporary `name`, new and locked, with the permissions `mode`. A temporary that
// stands there already belongs to a run that holds it (in_use), or to one that was killed: that
// one is removed and made anew. Anything else there is in the way.
Made make_temporary(const std::string& name, mode_t mode, int& fd, int& error) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Another run that took it for a killed run's between the two calls removes it.
      if (take_lock(fd) && still_named(fd, name)) return Made::made;
      close_fd(fd);
      continue;
    }
    if (errno != EEXIST) {
      error = errno;
      return Made::failed;
    }
    int other = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
      if (errno == ENOENT) continue;
      return Made::in_the_way;
    }
    if (!take_lock(other)) {
      ::close(other);
      return Made::in_use;
    }
    struct stat info {};
    const bool left = ::fstat(other, &info) == 0 && S_ISREG(info.st_mode) && still_named(other, name);
    // Removed while it is held, so that no run's new temporary goes in its place.
    const bool removed = left && ::unlink(name.c_str()) == 0;
    close_fd(other);
    if (!removed) return Made::in_the_way;
  }
  error = EAGAIN;
  return Made::failed;
}

// A temporary that cannot be made there, where the file itself can still be written in place.
bool only_in_place(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

}  // namespace

// The old file, held open under its lock while the temporary replaces it, and the thread that
// takes the stopping signals meanwhile.
struct FileOutput::Held {
  int old_fd = -1;

  std::mutex lock;
  bool ending = false;  // under the lock: the temporary is kept or dropped from now on
  bool watching = false;
  // A stopping signal the thread has taken, set before it waits for the lock.
  std::atomic<int> caught{0};
  sigset_t taken{};     // the stopping signals the thread takes
  sigset_t before{};    // the caller's signal mask before
  int wake_signal = 0;  // one of `taken`, sent to end the watch
  std::string temporary;
  int notice_fd = -1;
  // The lines written before the process ends, one for each signal of STOPPING_SIGNALS, made
  // before any signal comes.
  std::array<std::string, std::size(STOPPING_SIGNALS)> notices;
  std::thread thread;

  void watch() {
    for (;;) {
      siginfo_t info{};
      const int number = ::sigwaitinfo(&taken, &info);
      if (number < 0) continue;
      const bool wake =
          info.si_code == SI_QUEUE && info.si_pid == ::getpid() && info.si_value.sival_int == END_OF_WATCH;
      if (!wake) caught.store(number);
      {
        std::lock_guard<std::mutex> held(lock);
        if (wake && ending) return;
      }
      stop(number);
    }
  }

  // The run is stopped by signal `number`: the temporary is removed (unless it was kept or dropped
  // already), the notice written, and the process ended by the signal, as it would be without the
  // thread. From either thread; the first one to take the lock does it.
  [[noreturn]] void stop(int number) {
    lock.lock();
    if (!ending) {
      ending = true;
      ::unlink(temporary.c_str());
      for (std::size_t i = 0; i < notices.size(); ++i) {
        if (STOPPING_SIGNALS[i] != number || notices[i].empty() || notice_fd < 0) continue;
        const std::string& line = notices[i];
        for (std::size_t done = 0; done < line.size();) {
          const ssize_t wrote = ::write(notice_fd, line.data() + done, line.size() - done);
          if (wrote <= 0 && errno != EINTR) break;
          if (wrote > 0) done += static_cast<std::size_t>(wrote);
        }
      }
    }
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    std::_Exit(128 + number);
  }

  // From now on a stopping signal leaves the files alone; the watch goes on until end_watch. A
  // stopping signal that came before, which the thread has taken or not taken yet, stops the run
  // here instead: the printout it interrupted is not kept, however near its end.
  void begin_end() {
    if (!watching) return;
    int number = 0;
    {
      std::lock_guard<std::mutex> held(lock);
      number = caught.load();
      if (number == 0) {
        const timespec now{};
        const int pending = ::sigtimedwait(&taken, nullptr, &now);
        if (pending > 0) number = pending;
      }
      if (number == 0) ending = true;
    }
    if (number != 0) stop(number);
  }

  // Ends the thread, and gives the caller's thread its signal mask back: a stopping signal that
  // came meanwhile then acts.
  void end_watch() {
    if (!watching) return;
    {
      std::lock_guard<std::mutex> held(lock);
      ending = true;
    }
    sigval value{};
    value.sival_int = END_OF_WATCH;
    ::pthread_sigqueue(thread.native_handle(), wake_signal, value);
    thread.join();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    watching = false;
  }
};

FileOutput::FileOutput() = default;

FileOutput::~FileOutput() {
  if (end == FileEnd::open && (fd >= 0 || held != nullptr)) drop_file_output(*this);
}

bool is_one_of(int fd, const std::vector<std::string>& inputs) {
  struct stat output {};
  if (fd < 0 || ::fstat(fd, &output) != 0 || !S_ISREG(output.st_mode)) return false;
  for (const std::string& input : inputs) {
    struct stat info {};
    const int found = input == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(input.c_str(), &info);
    if (found == 0 && same_file(info, output)) return true;
  }
  return false;
}

namespace {

bool shared(const struct stat& a, const struct stat& b) {
  return same_file(a, b) && (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode) || S_ISSOCK(a.st_mode));
}

FileOpen failed(FileOutput& file, int error) {
  file.error_number = error;
  return FileOpen::failed;
}

// The existing regular file `fd`, open and locked: replaced through a temporary beside the file
// its name leads to, else written in place.
FileOpen open_existing(FileOutput& file, const std::string& name, int fd, const struct stat& info) {
  file.regular = true;
  file.existed = true;
  char* resolved = ::realpath(name.c_str(), nullptr);
  struct stat there {};
  const bool named = resolved != nullptr && ::stat(resolved, &there) == 0 && same_file(there, info);
  if (resolved != nullptr) file.path = resolved;
  std::free(resolved);

  int temporary = -1;
  int error = 0;
  // A file that no name leads to (/dev/fd/N of one removed meanwhile) has no folder to use.
  const Made made =
      named ? make_temporary(file.path + TEMPORARY_ENDING, 0600, temporary, error) : Made::failed;
  if (made == Made::in_use || made == Made::in_the_way) {
    ::close(fd);
    return made == Made::in_use ? FileOpen::in_use : FileOpen::in_the_way;
  }
  if (made == Made::failed && named && !only_in_place(error)) {
    ::close(fd);
    return failed(file, error);
  }
  if (made == Made::made) {
    // The file's owner, group and permissions, or no replacement: the owner or group of a file in
    // a folder of others, which this user may write but not give away, stays only in place.
    struct stat made_info {};
    bool same_owner = ::fstat(temporary, &made_info) == 0;
    if (same_owner && (made_info.st_uid != info.st_uid || made_info.st_gid != info.st_gid)) {
      same_owner = ::fchown(temporary, info.st_uid, info.st_gid) == 0;
    }
    if (same_owner && ::fchmod(temporary, info.st_mode & 07777) == 0) {
      file.held = std::make_unique<FileOutput::Held>();
      file.held->old_fd = fd;
      file.temporary = file.path + TEMPORARY_ENDING;
      file.replaces = true;
      file.fd = temporary;
      return FileOpen::opened;
    }
    ::unlink((file.path + TEMPORARY_ENDING).c_str());
    ::close(temporary);
  }
  // In place. An empty file is not truncated: ext4 takes a truncation to zero for a file about
  // to be replaced and starts writing all of it to the disk at close (auto_da_alloc).
  if (info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    const int truncate_error = errno;
    ::close(fd);
    return failed(file, truncate_error);
  }
  file.fd = fd;
  return FileOpen::opened;
}

// The file `name` names, by the real path of its folder; empty when the folder has none.
std::string path_in_real_folder(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path = resolved;
  std::free(resolved);
  if (path.back() != '/') path += '/';
  return path + (slash == std::string::npos ? name : name.substr(slash + 1));
}

// A name at which no file stands yet: the temporary goes into its folder. A name that an input
// gives too (one not there yet either) is refused, as an output that is an input.
FileOpen open_new(FileOutput& file, const std::string& name, const std::vector<std::string>& inputs) {
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return failed(file, EISDIR);
  file.path = path_in_real_folder(name);
  if (file.path.empty()) return failed(file, errno);
  for (const std::string& input : inputs) {
    struct stat info {};
    if (input != "-" && ::lstat(input.c_str(), &info) != 0 && path_in_real_folder(input) == file.path) {
      return FileOpen::is_an_input;
    }
  }

  int temporary = -1;
  int error = 0;
  switch (make_temporary(file.path + TEMPORARY_ENDING, 0666, temporary, error)) {
    case Made::made: break;
    case Made::in_use: return FileOpen::in_use;
    case Made::in_the_way: return FileOpen::in_the_way;
    case Made::failed: return failed(file, error);
  }
  file.held = std::make_unique<FileOutput::Held>();
  file.regular = true;
  file.replaces = true;
  file.temporary = file.path + TEMPORARY_ENDING;
  file.fd = temporary;
  return FileOpen::opened;
}

}  // namespace

FileOpen open_file_output(FileOutput& file, const std::string& name, const std::vector<std::string>& inputs) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    // The file itself first, so that only a file this user may write is replaced; a FIFO waits
    // here for its reader.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) return failed(file, errno);
      // A symbolic link that leads nowhere is not followed to make its target.
      struct stat link {};
      if (name.empty()) return failed(file, ENOENT);
      if (::lstat(name.c_str(), &link) != 0) return open_new(file, name, inputs);
      if (!S_ISLNK(link.st_mode)) return failed(file, ENOENT);
      std::string target(PATH_MAX, '\0');  // for the message
      const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
      file.path = length > 0 ? target.substr(0, static_cast<std::size_t>(length)) : "";
      return FileOpen::dangling_link;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      return failed(file, error);
    }
    if (!S_ISREG(info.st_mode)) {
      file.fd = fd;
      return FileOpen::opened;
    }
    if (is_one_of(fd, inputs)) {
      ::close(fd);
      return FileOpen::is_an_input;
    }
    if (!take_lock(fd)) {
      ::close(fd);
      return FileOpen::in_use;
    }
    // Replaced by a run that ended meanwhile: its file is the one to take.
    struct stat now {};
    if (::stat(name.c_str(), &now) != 0 || !same_file(now, info)) {
      ::close(fd);
      continue;
    }
    return open_existing(file, name, fd, info);
  }
  return failed(file, EAGAIN);
}

void take_stopping_signals(FileOutput& file, int notice_fd, const std::string& notice) {
  if (!file.replaces || file.held == nullptr || file.held->watching) return;
  FileOutput::Held& held = *file.held;
  sigset_t current;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &current);
  sigemptyset(&held.taken);
  for (std::size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
    const int number = STOPPING_SIGNALS[i];
    struct sigaction action {};
    // One that is ignored stays ignored (a hangup under nohup), and one the caller holds back
    // stays its own.
    if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
        sigismember(&current, number) == 1) {
      continue;
    }
    sigaddset(&held.taken, number);
    if (held.wake_signal == 0) held.wake_signal = number;
    if (!notice.empty())
      held.notices[i] = std::string("Stopped (") + ::strsignal(number) + "): " + notice + "\n";
  }
  if (held.wake_signal == 0) return;
  held.temporary = file.temporary;
  held.notice_fd = notice_fd;
  ::pthread_sigmask(SIG_BLOCK, &held.taken, &held.before);
  try {
    held.thread = std::thread([state = &held] { state->watch(); });
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_SETMASK, &held.before, nullptr);
    return;
  } catch (const std::bad_alloc&) {
    ::pthread_sigmask(SIG_SETMASK, &held.before, nullptr);
    return;
  }
  held.watching = true;
}

int keep_file_output(FileOutput& file) {
  int error = 0;
  if (!file.replaces) {
    if (file.fd >= 0 && ::close(file.fd) != 0) error = errno;
    file.fd = -1;
    file.end = FileEnd::written;
    return error;
  }
  FileOutput::Held& held = *file.held;
  held.begin_end();
  // Renamed while the temporary is open and locked, so that no other run takes it for a killed
  // run's meanwhile.
  if (::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
    error = errno;
    ::unlink(file.temporary.c_str());
  }
  if (::close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  close_fd(held.old_fd);
  held.end_watch();
  file.end = error == 0 ? FileEnd::written : file.existed ? FileEnd::left_as_it_was : FileEnd::not_made;
  return error;
}

void drop_file_output(FileOutput& file) {
  if (!file.replaces) {
    close_fd(file.fd);
    file.end = FileEnd::written;
    return;
  }
  FileOutput::Held& held = *file.held;
  held.begin_end();
  ::unlink(file.temporary.c_str());
  close_fd(file.fd);
  close_fd(held.old_fd);
  held.end_watch();
  file.end = file.existed ? FileEnd::left_as_it_was : FileEnd::not_made;
}

bool same_channel(int fd, int other_fd) {
  struct stat a {};
  struct stat b {};
  return fd >= 0 && other_fd >= 0 && ::fstat(fd, &a) == 0 && ::fstat(other_fd, &b) == 0 && shared(a, b);
}

bool same_channel(const std::string& name, int fd) {
  struct stat a {};
  struct stat b {};
  return fd >= 0 && ::stat(name.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && shared(a, b);
}

}  // namespace quarndel
