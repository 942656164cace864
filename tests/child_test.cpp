// SPDX-License-Identifier: Apache-2.0
// Child processes started, fed, bounded, stopped and reaped, with the system's own sh, cat and
// python3 as the children.
#include "printer/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace quarndel {
namespace {

using testing::Scratch;

ChildTaker append_to(std::string& text) {
  return [&text](std::string_view bytes) {
    text.append(bytes);
    return ChildTaken::more;
  };
}

ChildSetup shell(const std::string& script) {
  ChildSetup setup;
  setup.arguments = {"/bin/sh", "-c", script};
  setup.output = ChildStream::pipe;
  setup.messages = ChildStream::pipe;
  return setup;
}

TEST(Child, TheReasonOfItsEnd) {
  Scratch scratch;
  const std::string not_executable = scratch.write("plain", "#!/bin/sh\n");
  struct Case {
    const char* label;
    ChildSetup setup;
    ChildEndKind kind;
    int status_or_error;
    const char* text;
  };
  ChildSetup memory = shell("exec python3 -c 'x = bytearray(1 << 30)'");
  memory.memory_bytes = 256 << 20;
  ChildSetup quiet_failure = shell("exit 1");
  quiet_failure.memory_bytes = 256 << 20;
  // As poppler's pdftoppm does when an allocation fails: it says so, and ends well all the same.
  ChildSetup carried_on = shell("echo 'Out of memory' >&2; exit 0");
  carried_on.memory_bytes = 256 << 20;
  ChildSetup slow = shell("exec sleep 30");
  slow.seconds = 1;
  ChildSetup stopped = shell("exec sleep 30");
  int asked = 0;
  stopped.stops = [&asked] { return ++asked > 2; };
  ChildSetup missing;
  missing.arguments = {"quarndel-no-such-program"};
  ChildSetup refused;
  refused.arguments = {not_executable};
  const Case cases[] = {
      {"status", shell("exit 3"), ChildEndKind::exited, 3, "ended with status 3"},
      {"signal", shell("kill -TERM $$"), ChildEndKind::signalled, SIGTERM,
       "was ended by signal 15 (Terminated)"},
      {"memory", memory, ChildEndKind::out_of_memory, 1, "ran out of its memory limit of 256 MB"},
      {"a failure within the limit", quiet_failure, ChildEndKind::exited, 1, "ended with status 1"},
      {"memory, and carried on", carried_on, ChildEndKind::out_of_memory, 0,
       "ran out of its memory limit of 256 MB"},
      {"time", slow, ChildEndKind::timed_out, 0, "took longer than 1 s"},
      {"stop request", stopped, ChildEndKind::stopped, 0, "was stopped"},
      {"not on PATH", missing, ChildEndKind::not_started, ENOENT,
       "could not be started (No such file or directory)"},
      {"not executable", refused, ChildEndKind::not_started, EACCES,
       "could not be started (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto began = std::chrono::steady_clock::now();
    std::string output;
    const ChildEnd end = run_child(c.setup, {}, append_to(output));
    EXPECT_EQ(c.kind, end.kind);
    EXPECT_EQ(c.status_or_error, end.kind == ChildEndKind::not_started ? end.error : end.status);
    EXPECT_EQ(c.text, child_end_text(end));
    EXPECT_FALSE(child_succeeded(end));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  }
  EXPECT_EQ(3, asked);
}

TEST(Child, OnlyDescriptorsZeroToTwoGoToTheChild) {
  const int inherited = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(inherited, 3);
  std::string output;
  const ChildEnd end = run_child(shell("cd /proc/self/fd && echo *"), {}, append_to(output));
  ::close(inherited);
  EXPECT_TRUE(child_succeeded(end));
  // The shell's own glob reads the folder through one more descriptor of its own.
  EXPECT_TRUE(output == "0 1 2\n" || output == "0 1 2 3\n") << output;
}

// Both pipes full at once: a child that writes as it reads never waits for this side; and one
// that writes only once it has read all gets every piece.
TEST(Child, FedAndTakenAtOnce) {
  std::string input;
  for (int i = 0; input.size() < (3 << 20); ++i) input += std::to_string(i) + '\n';
  std::size_t given = 0;
  std::size_t piece_bytes = 100'000;
  const ChildFeeder feed = [&]() -> std::string_view {
    const std::size_t piece = std::min<std::size_t>(piece_bytes, input.size() - given);
    const std::string_view bytes(input.data() + given, piece);
    given += piece;
    return bytes;
  };
  ChildSetup setup;
  setup.arguments = {"cat"};
  setup.input = ChildStream::pipe;
  setup.output = ChildStream::pipe;
  std::string output;
  const ChildEnd end = run_child(setup, feed, append_to(output));
  EXPECT_TRUE(child_succeeded(end));
  EXPECT_EQ(input, output);

  given = 0;
  piece_bytes = 1'000;  // each less than the pipe holds
  setup.arguments = {"wc", "-c"};
  std::string count;
  EXPECT_TRUE(child_succeeded(run_child(setup, feed, append_to(count))));
  EXPECT_EQ(std::to_string(input.size()) + "\n", count);
}

// A child that ends without reading its input makes the write fail, and neither ends this process
// by SIGPIPE nor leaves one pending; its messages are kept.
TEST(Child, AChildThatReadsNothing) {
  const std::string input(1 << 20, 'x');
  bool given = false;
  ChildSetup setup = shell("echo 'no input wanted' >&2; exit 2");
  setup.input = ChildStream::pipe;
  const ChildEnd end = run_child(setup, [&]() -> std::string_view {
    if (given) return {};
    given = true;
    return input;
  });
  EXPECT_EQ(ChildEndKind::exited, end.kind);
  EXPECT_EQ(2, end.status);
  EXPECT_EQ("no input wanted\n", end.messages);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
}

// One child serves two requests, each answered before the next is sent; an answer the taker
// refuses stops it.
TEST(Child, RequestsOneAfterAnother) {
  Child child;
  ChildSetup setup = shell("while read line; do echo \"got $line\"; done");
  setup.input = ChildStream::pipe;
  setup.environment = {"LC_ALL=C"};
  ASSERT_TRUE(start_child(child, setup));
  for (const std::string request : {"a", "b"}) {
    const std::string line = request + "\n";
    bool sent = false;
    std::string answer;
    const bool answered = exchange_with_child(
        child,
        [&]() -> std::string_view {
          if (sent) return {};
          sent = true;
          return line;
        },
        [&](std::string_view bytes) {
          answer.append(bytes);
          return answer.ends_with('\n') ? ChildTaken::enough : ChildTaken::more;
        });
    EXPECT_TRUE(answered);
    EXPECT_EQ("got " + line, answer);
  }
  EXPECT_TRUE(child_succeeded(finish_child(child)));

  Child refused;
  ASSERT_TRUE(start_child(refused, shell("yes")));
  EXPECT_FALSE(exchange_with_child(refused, {}, [](std::string_view) { return ChildTaken::refuse; }));
  EXPECT_EQ(ChildEndKind::stopped, finish_child(refused).kind);
}

// A stop reaches every process of a child's own group, what a script started included.
TEST(Child, AStopEndsTheWholeGroup) {
  Child child;
  ChildSetup setup = shell("sleep 30 & echo $!; wait");
  setup.own_process_group = true;
  bool stop = false;
  setup.stops = [&stop] { return stop; };
  ASSERT_TRUE(start_child(child, setup));
  std::string pid;
  exchange_with_child(child, {}, [&](std::string_view bytes) {
    pid.append(bytes);
    return pid.ends_with('\n') ? ChildTaken::enough : ChildTaken::more;
  });
  ASSERT_FALSE(pid.empty());
  stop = true;
  EXPECT_EQ(ChildEndKind::stopped, finish_child(child).kind);
  // The sleep was the shell's child: killed, it is gone or a zombie that init has yet to reap.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
    if (!gone) ::usleep(10'000);
  }
  EXPECT_TRUE(gone);
}

TEST(Child, ProgramsAreFoundInThePathsAbsoluteFoldersOnly) {
  Scratch scratch;
  const std::string program = scratch.write("quarndel-test-program", "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path != nullptr ? old_path : "";
  const std::filesystem::path saved_folder = std::filesystem::current_path();
  std::filesystem::current_path(scratch.dir);
  const std::string relative = std::filesystem::path(scratch.dir).filename().string();
  struct Case {
    std::string path;
    std::string found;
  };
  const Case cases[] = {
      {":/nonexistent", ""},
      {".:/nonexistent", ""},
      {"../" + relative, ""},
      {"/nonexistent:" + scratch.dir, program},
  };
  for (const Case& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(c.found, find_program("quarndel-test-program")) << c.path;
  }
  EXPECT_EQ("./quarndel-test-program", find_program("./quarndel-test-program"));
  std::filesystem::current_path(saved_folder);
  ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace quarndel
