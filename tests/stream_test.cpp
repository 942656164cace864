// SPDX-License-Identifier: Apache-2.0
#include "printer/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "scratch.h"

namespace quarndel {
namespace {

using testing::read_file;
using testing::Scratch;

// Writes twelve buffers' worth through every way into the stream: single bytes, short and long
// writes (some longer than the whole buffer), and pieces composed in place, of sizes drawn from a
// fixed sequence. Returns the bytes written, in order.
std::string write_pieces(ByteStream& out) {
  std::string expected;
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  char fill = 'a';
  const std::size_t total = 12 * ByteStream::kBufferBytes;
  while (expected.size() < total) {
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    switch (next(4)) {
      case 0: {
        out.put(static_cast<std::uint8_t>(fill));
        expected += fill;
        break;
      }
      case 1: {
        const bool long_one = expected.size() > total / 3 && next(50) == 0;
        const std::string piece(next(long_one ? 3 * ByteStream::kBufferBytes / 2 : 3'000), fill);
        out.write(piece);
        expected += piece;
        break;
      }
      default: {
        const std::size_t reserved = 1 + next(ByteStream::kReserveBytes);
        std::uint8_t* at = out.reserve(reserved);
        const std::size_t used = next(static_cast<std::uint32_t>(reserved) + 1);
        for (std::size_t i = 0; i < used; ++i) at[i] = static_cast<std::uint8_t>(fill + (i % 7 == 0));
        out.commit(used);
        for (std::size_t i = 0; i < used; ++i) expected += static_cast<char>(fill + (i % 7 == 0));
      }
    }
  }
  return expected;
}

TEST(ByteStream, WritesEveryByteInOrderInLineAndBehind) {
  for (const Writing writing : {Writing::in_line, Writing::behind}) {
    SCOPED_TRACE(writing == Writing::behind ? "behind" : "in line");
    Scratch scratch;
    const std::string path = scratch.path("out");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
      ByteStream out;
      out.attach_fd(fd, writing);
      expected = write_pieces(out);
      EXPECT_TRUE(out.flush());
      // flush() returns once every byte is in the file, the ones in flight included.
      EXPECT_EQ(expected.size(), read_file(path).size());
      out.write(std::string("tail"));
      expected += "tail";
      EXPECT_TRUE(out.flush());
      out.detach();
    }
    ::close(fd);
    const std::string written = read_file(path);
    ASSERT_EQ(expected.size(), written.size());
    EXPECT_TRUE(expected == written)
        << "first difference at "
        << std::mismatch(expected.begin(), expected.end(), written.begin()).first - expected.begin();
  }
}

// A write that fails in the writing thread is the stream's failure from the next hand-over or
// flush on, with its errno, and later bytes are dropped. The thread blocks every signal, so a
// reader that has gone makes its write fail with EPIPE rather than raise SIGPIPE, which this
// test process does not ignore.
TEST(ByteStream, AFailedWriteBehindIsTheStreamsFailure) {
  struct Case {
    const char* name;
    int expected_error;
  };
  for (const Case& c : {Case{"/dev/full", ENOSPC}, Case{"a pipe without a reader", EPIPE}}) {
    SCOPED_TRACE(c.name);
    int fd = -1;
    int ends[2] = {-1, -1};
    if (c.expected_error == EPIPE) {
      ASSERT_EQ(0, ::pipe(ends));
      ::close(ends[0]);
      fd = ends[1];
    } else {
      fd = ::open(c.name, O_WRONLY);
      ASSERT_GE(fd, 0);
    }
    ByteStream out;
    out.attach_fd(fd, Writing::behind);
    const std::string piece(1000, 'x');
    // Enough for the failure of the first half to show at a later hand-over.
    for (std::size_t i = 0; i < 4 * ByteStream::kBufferBytes / piece.size() && !out.failed(); ++i)
      out.write(piece);
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(c.expected_error, out.error_number());
    out.write(piece);  // dropped, as every write after a failure
    EXPECT_FALSE(out.flush());
    out.detach();
    ::close(fd);
  }
}

}  // namespace
}  // namespace quarndel
