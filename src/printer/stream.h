// SPDX-License-Identifier: Apache-2.0
// A buffered byte stream over a file descriptor or a memory string.
//
// Every byte is written as it is: no line-end translation, no formatting. A failed write is
// remembered (with its errno) and every later write is discarded, so the run can report the
// failure once instead of failing on every byte.
//
// A stream over a file descriptor may write behind: a full buffer goes to a thread of the
// stream's own, which writes it while the caller fills the other one. The kernel's copy of a
// listing's output costs about as much as composing it, so the two then overlap. Everything the
// caller sees stays in order: flush() writes whatever is buffered, after the buffer in flight,
// and returns once all of it is written; a write that fails behind is reported by the next
// hand-over or flush, and from then on every write is discarded as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quarndel {

// How the buffered bytes reach a file descriptor: in the writer's own thread, or behind it.
enum class Writing { in_line, behind };

class ByteStream {
 public:
  // Large writes keep the system's share of the run small. Writing behind, the buffer is used
  // as two halves, one filled while the other is written; halves of 512 KB make a hand-over, and
  // the wake-up of a thread that waits for it, rare enough to cost nothing (a 100 MB listing
  // takes about 300), where halves of 128 KB cost a fifth of the run to a file.
  static constexpr std::size_t kBufferBytes = 1 << 20;
  // The most that reserve() may ask for.
  static constexpr std::size_t kReserveBytes = kBufferBytes / 2;

  ByteStream();
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Writes go to the file descriptor (not closed by the stream). With Writing::behind, full
  // buffers are written by a thread that blocks every signal, so that signals still reach the
  // caller's thread; where no thread can be started, the stream writes in line.
  void attach_fd(int fd, Writing writing = Writing::in_line);
  // Writes are appended to the string; for tests and in-process runs.
  void attach_memory(std::string* sink);
  void detach();

  void put(std::uint8_t byte) {
    if (used_ == capacity_) make_room();
    buffer_[used_++] = byte;
  }
  void write(const std::uint8_t* bytes, std::size_t count) {
    if (count <= capacity_ - used_ && buffer_ != nullptr) {
      std::memcpy(buffer_ + used_, bytes, count);
      used_ += count;
    } else {
      write_through(bytes, count);
    }
  }
  void write(std::string_view text) {
    write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Room to compose `count` bytes (at most kReserveBytes) in place: at least that many free
  // bytes of the buffer, flushed first when it holds fewer. The bytes become part of the stream
  // with commit, which may take fewer than were reserved.
  std::uint8_t* reserve(std::size_t count) {
    if (capacity_ - used_ < count || buffer_ == nullptr) make_room();
    return buffer_ + used_;
  }
  void commit(std::size_t count) { used_ += count; }

  // Hands the buffered bytes on, all of them written when it returns; false once any write has
  // failed.
  bool flush();
  bool failed() const { return failed_; }
  // The file descriptor written to, or -1 (memory, or detached).
  int fd() const { return fd_; }
  int error_number() const { return error_number_; }
  // Records a failure that happened outside the stream (a close, a spooler job).
  void mark_failed(int error_number);

 private:
  void write_through(const std::uint8_t* bytes, std::size_t count);
  // Flushes a full buffer (hands it over, when writing behind), or allocates it at the first
  // write.
  void make_room();
  // Starts the writing thread; false where none can be started.
  bool start_behind();
  // Waits until the half in flight is written, and takes its failure.
  void finish_behind();
  // Writing behind or in line from now on, the bytes buffered kept.
  void set_writing(bool behind);
  // The buffer filled from now on: all of it, or when writing behind the half not in flight.
  void use_buffer();

  struct Behind;  // the writing thread and the half it writes

  // The buffer is allocated at the first write, so that a stream that is never written costs
  // nothing; until then it counts as full.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint8_t* buffer_ = nullptr;  // the part being filled
  std::size_t capacity_ = 0;        // its size
  std::size_t used_ = 0;
  int fd_ = -1;
  std::string* memory_ = nullptr;
  std::unique_ptr<Behind> behind_;  // once writing behind has begun, until the stream ends
  bool writes_behind_ = false;
  bool second_half_ = false;  // which half is filled, when writing behind
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace quarndel
