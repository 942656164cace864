// SPDX-License-Identifier: Apache-2.0
#include "printer/printer.h"

namespace quarndel {

namespace {

// The two-up set-up and the page length of the paper in force at the first file.
void send_setup(ByteStream& out, Paper paper) {
  write_bytes(setup_sequence, sizeof setup_sequence, out);
  const PageLengthSequence page_length = page_length_sequence(paper);
  write_bytes(page_length.bytes.data(), page_length.length, out);
}

}  // namespace

OpenResult open_printer(OutputChannel& channel, const std::string& name, Paper paper, ByteStream& console,
                        const SpoolerOptions& spooler, const std::vector<std::string>& inputs) {
  if (name == "PRN:" || name == "prn:") {
    channel.job.options = spooler;
    switch (start_spooler(channel.job)) {
      case SpoolerStart::ready: break;
      case SpoolerStart::no_file: channel.error_number = channel.job.error_number; return OpenResult::failed;
      case SpoolerStart::no_spooler: return OpenResult::no_spooler;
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
    // is opened through the file system. The descriptor is binary: nothing is translated.
    switch (open_file_output(channel.file, name, inputs)) {
      case FileOpen::opened: break;
      case FileOpen::failed: channel.error_number = channel.file.error_number; return OpenResult::failed;
      case FileOpen::is_an_input: return OpenResult::is_an_input;
      case FileOpen::in_use: return OpenResult::in_use;
      case FileOpen::in_the_way: return OpenResult::in_the_way;
      case FileOpen::dangling_link: return OpenResult::dangling_link;
    }
    channel.kind = OutputKind::file;
    // A regular file is written behind: the kernel's copy into the page cache costs about as much
    // as composing the sheets. A device or a pipe takes the bytes at its reader's pace, and
    // /dev/null at no cost, so a thread would only keep a processor busy there.
    channel.own_stream.attach_fd(channel.file.fd, channel.file.regular ? Writing::behind : Writing::in_line);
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
      out.detach();
      if (out.failed() || !submit) {
        drop_file_output(channel.file);
      } else if (const int error = keep_file_output(channel.file); error != 0) {
        out.mark_failed(error);
      }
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
