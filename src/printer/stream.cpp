// SPDX-License-Identifier: Apache-2.0
#include "printer/stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarndel {

ByteStream::ByteStream() = default;

void ByteStream::make_room() {
  if (buffer_ == nullptr) {
    buffer_.reset(new std::uint8_t[kBufferBytes]);
    used_ = 0;
  } else {
    flush();
  }
}

void ByteStream::attach_fd(int fd) {
  fd_ = fd;
  memory_ = nullptr;
}

void ByteStream::attach_memory(std::string* sink) {
  memory_ = sink;
  fd_ = -1;
}

void ByteStream::detach() {
  fd_ = -1;
  memory_ = nullptr;
}

void ByteStream::mark_failed(int error_number) {
  if (!failed_) error_number_ = error_number;
  failed_ = true;
}

void ByteStream::write_through(const std::uint8_t* bytes, std::size_t count) {
  if (buffer_ == nullptr) make_room();
  if (count >= kBufferBytes) {
    flush();
    if (failed_) return;
    if (memory_ != nullptr) {
      memory_->append(reinterpret_cast<const char*>(bytes), count);
      return;
    }
    // A large run goes straight out instead of through the buffer.
    while (count > 0 && fd_ >= 0) {
      ssize_t done = ::write(fd_, bytes, count);
      if (done < 0) {
        if (errno == EINTR) continue;
        mark_failed(errno);
        return;
      }
      bytes += done;
      count -= static_cast<std::size_t>(done);
    }
    return;
  }
  if (kBufferBytes - used_ < count) flush();
  std::memcpy(buffer_.get() + used_, bytes, count);
  used_ += count;
}

bool ByteStream::flush() {
  if (buffer_ == nullptr) return !failed_;
  if (failed_) {
    used_ = 0;
    return false;
  }
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(buffer_.get()), used_);
    used_ = 0;
    return true;
  }
  const std::uint8_t* next = buffer_.get();
  std::size_t left = used_;
  used_ = 0;
  while (left > 0 && fd_ >= 0) {
    ssize_t done = ::write(fd_, next, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      mark_failed(errno);
      return false;
    }
    next += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace quarndel
