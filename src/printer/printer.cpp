// SPDX-License-Identifier: Apache-2.0
#include "printer/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarndel {

namespace {

// The two-up set-up and the page length of the paper in force at the first file.
void send_setup(ByteStream& out, Paper paper) {
  write_bytes(setup_sequence, sizeof setup_sequence, out);
  const PageLengthSequence page_length = page_length_sequence(paper);
  write_bytes(page_length.bytes.data(), page_length.length, out);
}

// Whether the open descriptor `fd` is a regular file that one of `inputs` names. Devices, pipes
// and the like are never the same file as an input.
bool is_one_of(int fd, const std::vector<std::string>& inputs) {
  struct stat output {};
  if (fd < 0 || ::fstat(fd, &output) != 0 || !S_ISREG(output.st_mode)) return false;
  for (const std::string& input : inputs) {
    struct stat info {};
    const int found = input == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(input.c_str(), &info);
    if (found == 0 && info.st_dev == output.st_dev && info.st_ino == output.st_ino) return true;
  }
  return false;
}

}  // namespace

OpenResult open_printer(OutputChannel& channel, const std::string& name, Paper paper, ByteStream& console,
                        const SpoolerOptions& spooler, const std::vector<std::string>& inputs) {
  if (name == "PRN:" || name == "prn:") {
    channel.job.options = spooler;
    switch (start_spooler(channel.job)) {
      case SpoolerStart::ready: break;
      case SpoolerStart::no_spooler: return OpenResult::no_spooler;
      case SpoolerStart::no_file: return OpenResult::no_spool_file;
      case SpoolerStart::no_default: return OpenResult::no_default_printer;
      case SpoolerStart::scheduler_down: return OpenResult::scheduler_down;
      case SpoolerStart::unknown_destination: return OpenResult::unknown_printer;
    }
    channel.kind = OutputKind::printer;
    channel.own_stream.attach_fd(channel.job.fd, Writing::behind);
    channel.stream = &channel.own_stream;
  } else if (name == "CON:" || name == "con:") {
    if (is_one_of(console.fd(), inputs)) return OpenResult::is_an_input;
    channel.kind = OutputKind::console;
    channel.stream = &console;
  } else {
    // Every other name, PRN without its colon and device paths such as /dev/usb/lp0 included,
    // is opened through the file system. The descriptor is binary: nothing is translated. A
    // regular file is emptied only once it is known to be no input.
    bool created = false;
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) return OpenResult::failed;
    if (is_one_of(fd, inputs)) {
      ::close(fd);
      if (created) ::unlink(name.c_str());
      return OpenResult::is_an_input;
    }
    // An empty file is not truncated: ext4 takes a truncation to zero for a file about to be
    // replaced and starts writing all of it to the disk at close (auto_da_alloc), which for a
    // listing of 100 MB costs a third of the run.
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return OpenResult::failed;
    }
    channel.kind = OutputKind::file;
    channel.fd = fd;
    // A regular file is written behind: the kernel's copy into the page cache costs about as much
    // as composing the sheets. A device or a pipe takes the bytes at its reader's pace, and
    // /dev/null at no cost, so a thread would only keep a processor busy there.
    channel.own_stream.attach_fd(fd, regular ? Writing::behind : Writing::in_line);
    channel.stream = &channel.own_stream;
  }
  send_setup(*channel.stream, paper);
  // Out at once, so that an output that cannot be written shows before the first file is read.
  channel.stream->flush();
  return OpenResult::opened;
}

void open_printer_on(OutputChannel& channel, ByteStream& stream, Paper paper) {
  channel.kind = OutputKind::console;
  channel.stream = &stream;
  send_setup(stream, paper);
}

int close_printer(OutputChannel& channel, bool submit) {
  ByteStream& out = *channel.stream;
  write_bytes(reset_sequence, sizeof reset_sequence, out);
  out.flush();
  int spooler_status = 0;
  switch (channel.kind) {
    case OutputKind::file:
      if (::close(channel.fd) != 0) out.mark_failed(errno);
      channel.fd = -1;
      out.detach();
      break;
    case OutputKind::printer:
      if (out.failed() || !submit) {
        discard_spooler(channel.job);
      } else {
        spooler_status = finish_spooler(channel.job);
      }
      out.detach();
      break;
    case OutputKind::console:
    case OutputKind::none: break;
  }
  return spooler_status;
}

int take_output_failure(OutputChannel& channel) {
  if (channel.stream == nullptr || channel.failure_reported) return 0;
  ByteStream& out = *channel.stream;
  if (out.flush() && !out.failed()) return 0;
  channel.failure_reported = true;
  return out.error_number() != 0 ? out.error_number() : EIO;
}

}  // namespace quarndel
