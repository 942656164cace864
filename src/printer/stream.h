// SPDX-License-Identifier: Apache-2.0
// A buffered byte stream over a file descriptor or a memory string.
//
// Every byte is written as it is: no line-end translation, no formatting. A failed write is
// remembered (with its errno) and every later write is discarded, so the run can report the
// failure once instead of failing on every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quarndel {

class ByteStream {
 public:
  // Large writes keep the system's share of the run small.
  static constexpr std::size_t kBufferBytes = 1 << 18;

  ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Writes go to the file descriptor (not closed by the stream).
  void attach_fd(int fd);
  // Writes are appended to the string; for tests and in-process runs.
  void attach_memory(std::string* sink);
  void detach();

  void put(std::uint8_t byte) {
    if (used_ == kBufferBytes) make_room();
    buffer_[used_++] = byte;
  }
  void write(const std::uint8_t* bytes, std::size_t count) {
    if (count <= kBufferBytes - used_ && buffer_ != nullptr) {
      std::memcpy(buffer_.get() + used_, bytes, count);
      used_ += count;
    } else {
      write_through(bytes, count);
    }
  }
  void write(std::string_view text) {
    write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Room to compose `count` bytes (at most kBufferBytes) in place: at least that many free bytes
  // of the buffer, flushed first when it holds fewer. The bytes become part of the stream with
  // commit, which may take fewer than were reserved.
  std::uint8_t* reserve(std::size_t count) {
    if (kBufferBytes - used_ < count || buffer_ == nullptr) make_room();
    return buffer_.get() + used_;
  }
  void commit(std::size_t count) { used_ += count; }

  // Hands the buffered bytes on; false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }
  // The file descriptor written to, or -1 (memory, or detached).
  int fd() const { return fd_; }
  int error_number() const { return error_number_; }
  // Records a failure that happened outside the stream (a close, a spooler job).
  void mark_failed(int error_number);

 private:
  void write_through(const std::uint8_t* bytes, std::size_t count);
  // Flushes a full buffer, or allocates it at the first write.
  void make_room();

  // The buffer is allocated at the first write, so that a stream that is never written costs
  // nothing; until then it counts as full.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = kBufferBytes;
  int fd_ = -1;
  std::string* memory_ = nullptr;
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace quarndel
