// SPDX-License-Identifier: Apache-2.0
// Child processes. Every program that quarndel and quarndel-printer-app start (lp and lpstat,
// the lexer's python3, poppler's tools, the PDF converter) is started, fed, bounded, stopped and
// reaped here, and the reason it ended comes back as a value.
//
// A child starts with the descriptors 0 to 2 that its setup names and no other: in a program
// with threads a descriptor opened without O_CLOEXEC (PAPPL 1.3.1 opens a file device so) would
// otherwise go to every child started meanwhile, and a device or a client's connection would
// stay open as long as the child runs. The signals of failed writes, which these programs
// ignore, act again in the child; a signal ignored here stays ignored there, as exec leaves it.
//
// Use, for a child run once:
//
//   ChildSetup setup;
//   setup.arguments = {"pdfinfo", path};
//   setup.output = ChildStream::pipe;
//   setup.seconds = 30;
//   setup.memory_bytes = 1 << 30;
//   setup.stops = [&] { return cancelled(); };
//   std::string info;
//   const ChildEnd end = run_child(setup, {}, [&](std::string_view bytes) {
//     info.append(bytes);
//     return ChildTaken::more;
//   });
//   if (!child_succeeded(end)) report("pdfinfo " + child_end_text(end));
//
// and for one that serves several requests: start_child, then exchange_with_child for each
// request (its taker answers ChildTaken::enough at the end of an answer), then finish_child. The
// time limit runs from the start to the end, and the stop request is asked throughout.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarndel {

// Whether a run that takes its time is to stop where it is; an empty one never says so.
using StopRequest = std::function<bool()>;

// How often a child's waits ask their stop request, at the least.
inline constexpr int STOP_POLL_MS = 100;

// What one of the child's descriptors 0, 1 and 2 is.
enum class ChildStream {
  null,        // /dev/null
  inherit,     // this process's own descriptor of that number
  pipe,        // a pipe to this process: fed by the feeder (0), read by the taker (1), or the
               // child's messages (2), of which the end is kept in ChildEnd::messages
  descriptor,  // ChildSetup::input_descriptor (descriptor 0 only), shared with this process: its
               // file offset after the child ends tells how far the child read
};

struct ChildSetup {
  // The program first: a path with a '/', or a name looked up in the absolute folders of PATH.
  std::vector<std::string> arguments;
  ChildStream input = ChildStream::null;
  ChildStream output = ChildStream::null;
  ChildStream messages = ChildStream::null;
  int input_descriptor = -1;
  // "NAME=value" entries that replace or join this process's environment for the child.
  std::vector<std::string> environment;
  // A process group of its own: a stop, a time limit and a passed signal then reach every
  // process of it (an lp that is a script, and what the script started).
  bool own_process_group = false;
  // Blocked in the child, besides the signals the calling thread blocks; and let through in the
  // child whatever the calling thread blocks.
  std::vector<int> blocked_signals;
  std::vector<int> unblocked_signals;
  // Signals that, while the child runs, are taken here rather than acting on this process, and
  // passed on to the child; ChildEnd::passed_signal says which came first. One that this
  // process ignores stays ignored, here and in the child.
  std::vector<int> passed_signals;
  int seconds = 0;                 // the time limit from its start; 0: none
  std::uint64_t memory_bytes = 0;  // its address space (RLIMIT_AS); 0: no limit of ours
  StopRequest stops;               // asked at least every STOP_POLL_MS; once true, it is killed
};

enum class ChildEndKind {
  exited,         // it ended by itself: `status`
  signalled,      // a signal ended it: `status` is the signal
  timed_out,      // killed at the end of its time limit
  out_of_memory,  // it had a memory limit, and its messages say it ran out of memory (its status
                  // does not count then: some programs carry on with what they could allocate)
  stopped,        // killed on the stop request, or because the taker wanted no more
  not_started,    // `error` is why it could not start
  lost,           // waiting for it or its pipes failed (`error`); it was killed
};

struct ChildEnd {
  ChildEndKind kind = ChildEndKind::not_started;
  int status = 0;
  int error = 0;
  int passed_signal = 0;  // the first of ChildSetup::passed_signals that came while it ran
  std::string messages;   // the end of what it wrote to descriptor 2, when that was a pipe
  int seconds = 0;        // its time limit, and its memory limit, for the text of its end
  std::uint64_t memory_bytes = 0;
};

// What the taker of the child's output wants after the bytes it was given.
enum class ChildTaken {
  more,
  enough,  // the exchange is over; the child goes on (until finish_child)
  refuse,  // the output is wrong or too much: the child is killed, and its end is `stopped`
};

// Gives the next bytes of the child's input; empty: there are no more for this exchange. The
// bytes stay valid until the next call.
using ChildFeeder = std::function<std::string_view()>;
// Takes bytes the child wrote to its output.
using ChildTaker = std::function<ChildTaken(std::string_view)>;

// A child while it runs: the program's ends of its pipes and what its waits need.
struct Child {
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // a child still running is killed and reaped

  pid_t pid = -1;
  int process_fd = -1;  // a pidfd, readable once it has ended; -1 where the kernel has none
  int input = -1;
  int output = -1;
  int messages = -1;
  int signal_fd = -1;  // the passed signals, while it runs
  bool own_process_group = false;
  std::int64_t deadline_ms = 0;  // on the monotonic clock; 0: none
  StopRequest stops;
  std::vector<int> passed_signals;
  bool thread_mask_changed = false;
  sigset_t caller_mask{};  // the calling thread's, restored at the end
  ChildEnd end;
};

// The path of `program`: itself when it holds a '/', else its first executable regular file in
// an absolute folder of PATH (/usr/bin:/bin without PATH). Empty, or the folders' entries
// relative to the current folder (an empty one, "."), never find it: no file of the current
// folder stands in for a program. Empty when none is found.
std::string find_program(const std::string& program);

// Starts the child. False when it could not be started; child.end says why.
bool start_child(Child& child, const ChildSetup& setup);

// Feeds the child's input from `feed` until it gives no more (then closes it when
// `closes_input`), and hands what it writes to `take`, until `take` answers enough (true), or
// the output ends, the child ends, or it is stopped, killed at its limit or refused (false;
// finish_child then tells how it ended). Without an output pipe the exchange is over once all
// is fed. The bytes are written as the child reads them, never more than one piece of `feed`
// at a time, and a child that ends without reading them all raises no SIGPIPE here.
bool exchange_with_child(Child& child, const ChildFeeder& feed, const ChildTaker& take,
                         bool closes_input = false);

// Closes the child's input and waits for its end, within its limits, reading and dropping what
// it still writes; reaps it and gives the reason of its end. The signals it took are let through
// again; a second passed signal that came meanwhile goes with the first.
ChildEnd finish_child(Child& child);

// start_child, one exchange, and finish_child: for a child that reads its input and writes its
// output once. `take` may be empty where the output is not a pipe.
ChildEnd run_child(const ChildSetup& setup, const ChildFeeder& feed = {}, const ChildTaker& take = {});

// Whether it ran to its end by itself with status 0.
bool child_succeeded(const ChildEnd& end);

// The end of a child that did not succeed, as the end of a sentence that names it:
// "ended with status 4", "was ended by signal 9 (Killed)", "took longer than 60 s",
// "ran out of its memory limit of 1024 MB", "was stopped", "could not be started (No such file or
// directory)", "was lost (Bad file descriptor)". Empty for one that succeeded.
std::string child_end_text(const ChildEnd& end);

}  // namespace quarndel
