#include "printer/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarndel {

namespace {

// The two-up set-up and the page length of the paper in force at the first file.
void send_setup(ByteStream& out, Paper paper) {
  write_bytes(setup_sequence, sizeof setup_sequence, out);
  if (paper == Paper::a4) {
    write_bytes(a4_page_sequence, sizeof a4_page_sequence, out);
  } else {
    write_bytes(letter_page_sequence, sizeof letter_page_sequence, out);
  }
}

}  // namespace

bool open_printer(OutputChannel& channel, const std::string& name, Paper paper, ByteStream& console) {
  if (name == "PRN:" || name == "prn:") {
    if (!start_spooler(channel.job)) return false;
    channel.kind = OutputKind::printer;
    channel.own_stream.attach_fd(channel.job.fd);
    channel.stream = &channel.own_stream;
  } else if (name == "CON:" || name == "con:") {
    channel.kind = OutputKind::console;
    channel.stream = &console;
  } else {
    // Every other name, PRN without its colon and device paths such as /dev/usb/lp0 included,
    // is opened through the file system. The descriptor is binary: nothing is translated.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    channel.kind = OutputKind::file;
    channel.fd = fd;
    channel.own_stream.attach_fd(fd);
    channel.stream = &channel.own_stream;
  }
  send_setup(*channel.stream, paper);
  return true;
}

void open_printer_on(OutputChannel& channel, ByteStream& stream, Paper paper) {
  channel.kind = OutputKind::console;
  channel.stream = &stream;
  send_setup(stream, paper);
}

int close_printer(OutputChannel& channel) {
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
      spooler_status = finish_spooler(channel.job);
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
