#include "printer/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run/run_state.h"

namespace quarndel {

namespace {

// The two-up set-up and the page length of the paper in force at the first file.
void send_setup(RunState& s) {
  ByteStream& out = *s.output_stream;
  write_bytes(setup_sequence, sizeof setup_sequence, out);
  if ((s.settings.option_flags & FLAG_A4) != 0) {
    write_bytes(a4_page_sequence, sizeof a4_page_sequence, out);
  } else {
    write_bytes(letter_page_sequence, sizeof letter_page_sequence, out);
  }
  clear_page(s);
}

}  // namespace

bool open_printer(RunState& s) {
  OutputChannel& channel = s.channel;
  const std::string& name = s.settings.output_name;
  if (name == "PRN:" || name == "prn:") {
    if (!start_spooler(channel.job)) {
      write_text(s, "\aERROR: Cannot open " + name + " for output\n");
      return false;
    }
    channel.kind = OutputKind::printer;
    channel.own_stream.attach_fd(channel.job.fd);
    s.output_stream = &channel.own_stream;
  } else if (name == "CON:" || name == "con:") {
    channel.kind = OutputKind::console;
    s.output_stream = s.console;
  } else {
    // Every other name, PRN without its colon and device paths such as /dev/usb/lp0 included,
    // is opened through the file system. The descriptor is binary: nothing is translated.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      write_text(s, "\aERROR: Cannot open " + name + " for output\n");
      return false;
    }
    channel.kind = OutputKind::file;
    channel.fd = fd;
    channel.own_stream.attach_fd(fd);
    s.output_stream = &channel.own_stream;
  }

  send_setup(s);
  return true;
}

void open_printer_on(RunState& s, ByteStream& stream) {
  s.channel.kind = OutputKind::console;
  s.output_stream = &stream;
  send_setup(s);
}

void close_printer(RunState& s) {
  OutputChannel& channel = s.channel;
  ByteStream& out = *s.output_stream;
  write_bytes(reset_sequence, sizeof reset_sequence, out);
  out.flush();
  switch (channel.kind) {
    case OutputKind::file:
      if (::close(channel.fd) != 0) out.mark_failed(errno);
      channel.fd = -1;
      out.detach();
      break;
    case OutputKind::printer: {
      const int status = finish_spooler(channel.job);
      if (status != 0 && !out.failed()) {
        channel.failure_reported = true;
        write_text(s, "ERROR: Printer job for " + s.settings.output_name + " failed (lp ended with status " +
                          std::to_string(status) + ")\n");
        s.settings.error_flag = -1;
      }
      out.detach();
      break;
    }
    case OutputKind::console:
    case OutputKind::none: break;
  }
  check_output(s);
}

void check_output(RunState& s) {
  OutputChannel& channel = s.channel;
  if (s.output_stream == nullptr || channel.failure_reported) return;
  ByteStream& out = *s.output_stream;
  if (!out.flush() || out.failed()) {
    channel.failure_reported = true;
    write_text(s, "ERROR: Cannot write to " + s.settings.output_name + " (" +
                      std::strerror(out.error_number()) + ")\n");
    s.settings.error_flag = -1;
  }
}

}  // namespace quarndel
