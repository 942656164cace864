// SPDX-License-Identifier: Apache-2.0
#include "printer/stream.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace quarndel {

namespace {

// Writes all `count` bytes to `fd`; returns 0, or the errno of the write that failed.
int write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace

// The thread writes one half at a time, handed over with its descriptor and count; the stream
// waits for it to finish before it hands over the other half or writes anything itself. Each side
// sleeps on the condition until the other has changed `busy` or `ending` under the lock, and the
// other wakes it only when it has said that it sleeps: a stream that composes more slowly than the
// kernel takes the bytes never waits, and wakes the writer once a half.
struct ByteStream::Behind {
  std::mutex lock;
  std::condition_variable changed;
  const std::uint8_t* bytes = nullptr;  // the half in flight
  std::size_t count = 0;
  int fd = -1;
  bool busy = false;    // a half is handed over and not yet written
  bool ending = false;  // the stream ends: the thread returns once idle
  bool writer_sleeps = false;
  bool stream_sleeps = false;
  int error_number = 0;  // of the last half written, until the stream takes it
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (!busy && !ending) {
        writer_sleeps = true;
        changed.wait(held, [this] { return busy || ending; });
        writer_sleeps = false;
      }
      if (!busy) return;
      const std::uint8_t* const half = bytes;
      const std::size_t half_count = count;
      const int to = fd;
      held.unlock();
      const int error = write_all(to, half, half_count);
      held.lock();
      error_number = error;
      busy = false;
      if (stream_sleeps) changed.notify_all();
    }
  }

  // Waits until the half in flight is written; returns its failure (0: none).
  int finish() {
    std::unique_lock<std::mutex> held(lock);
    if (busy) {
      stream_sleeps = true;
      changed.wait(held, [this] { return !busy; });
      stream_sleeps = false;
    }
    const int error = error_number;
    error_number = 0;
    return error;
  }

  void hand_over(const std::uint8_t* half, std::size_t bytes_used, int to) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> held(lock);
      bytes = half;
      count = bytes_used;
      fd = to;
      busy = true;
      wake = writer_sleeps;
    }
    if (wake) changed.notify_all();
  }

  void end() {
    bool wake = false;
    {
      std::lock_guard<std::mutex> held(lock);
      ending = true;
      wake = writer_sleeps;
    }
    if (wake) changed.notify_all();
    thread.join();
  }
};

ByteStream::ByteStream() = default;

ByteStream::~ByteStream() {
  if (behind_ != nullptr) behind_->end();
}

bool ByteStream::start_behind() {
  // The thread starts with every signal blocked, so that a stopping signal reaches the run's own
  // thread (and the spooler's wait) as it would without it.
  auto behind = std::make_unique<Behind>();
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  bool started = true;
  try {
    behind->thread = std::thread([state = behind.get()] { state->run(); });
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) behind_ = std::move(behind);
  return started;
}

void ByteStream::finish_behind() {
  if (behind_ == nullptr) return;
  if (const int error = behind_->finish(); error != 0) mark_failed(error);
}

void ByteStream::use_buffer() {
  if (storage_ == nullptr) storage_.reset(new std::uint8_t[kBufferBytes]);
  if (writes_behind_) {
    capacity_ = kBufferBytes / 2;
    buffer_ = storage_.get() + (second_half_ ? capacity_ : 0);
  } else {
    capacity_ = kBufferBytes;
    buffer_ = storage_.get();
  }
  used_ = 0;
}

void ByteStream::make_room() {
  if (buffer_ == nullptr) {
    use_buffer();
    return;
  }
  if (!writes_behind_ || fd_ < 0) {
    flush();
    return;
  }
  if (behind_ == nullptr && !start_behind()) {
    writes_behind_ = false;
    flush();
    use_buffer();
    return;
  }
  finish_behind();
  if (failed_) {
    used_ = 0;
    return;
  }
  behind_->hand_over(buffer_, used_, fd_);
  second_half_ = !second_half_;
  use_buffer();
}

void ByteStream::set_writing(bool behind) {
  if (behind == writes_behind_) return;
  if (buffer_ == nullptr) {
    writes_behind_ = behind;
    return;
  }
  // Bytes still buffered stay, at the start of the new layout; more than a half are written
  // first.
  if (behind && used_ > kBufferBytes / 2) flush();
  const std::size_t kept = used_;
  std::memmove(storage_.get(), buffer_, kept);
  writes_behind_ = behind;
  second_half_ = false;
  use_buffer();
  used_ = kept;
}

// A change of output keeps the bytes buffered for the new one, as it always has; only more than
// a half of the buffer, when the new output is written behind, goes to it at once.
void ByteStream::attach_fd(int fd, Writing writing) {
  finish_behind();
  fd_ = fd;
  memory_ = nullptr;
  set_writing(writing == Writing::behind);
}

void ByteStream::attach_memory(std::string* sink) {
  finish_behind();
  memory_ = sink;
  fd_ = -1;
  set_writing(false);
}

void ByteStream::detach() {
  finish_behind();
  fd_ = -1;
  memory_ = nullptr;
  set_writing(false);
}

void ByteStream::mark_failed(int error_number) {
  if (!failed_) error_number_ = error_number;
  failed_ = true;
}

void ByteStream::write_through(const std::uint8_t* bytes, std::size_t count) {
  if (buffer_ == nullptr) make_room();
  if (count >= capacity_) {
    flush();
    if (failed_) return;
    if (memory_ != nullptr) {
      memory_->append(reinterpret_cast<const char*>(bytes), count);
      return;
    }
    // A large run goes straight out instead of through the buffer.
    if (fd_ >= 0) {
      if (const int error = write_all(fd_, bytes, count); error != 0) mark_failed(error);
    }
    return;
  }
  if (capacity_ - used_ < count) make_room();
  std::memcpy(buffer_ + used_, bytes, count);
  used_ += count;
}

bool ByteStream::flush() {
  finish_behind();
  if (buffer_ == nullptr) return !failed_;
  if (failed_) {
    used_ = 0;
    return false;
  }
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(buffer_), used_);
    used_ = 0;
    return true;
  }
  const std::size_t count = used_;
  used_ = 0;
  if (fd_ >= 0) {
    if (const int error = write_all(fd_, buffer_, count); error != 0) {
      mark_failed(error);
      return false;
    }
  }
  return true;
}

}  // namespace quarndel
