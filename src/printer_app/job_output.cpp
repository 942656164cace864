// SPDX-License-Identifier: Apache-2.0
#include "printer_app/job_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "printer/printer.h"
#include "printer_app/app_state.h"
#include "printer_app/driver.h"
#include "printer_app/pappl/socket_queue.h"
#include "printer_app/raw_stream.h"

namespace quarndel::printer_app {

namespace {

// The document is read in blocks of this size, and sent a row or a piece at a time.
constexpr std::size_t READ_BYTES = 1 << 16;
// A raw stream goes to the device in pieces of this size; a listing's row is sent whole,
// unless it grows past this without its CR LF.
constexpr std::size_t PIECE_BYTES = 512;

// The bytes of the listing from `bytes` up to and including the next CR LF (the end of its
// row), or the first PIECE_BYTES of them; `after_cr` says that the byte sent last was a CR.
// Sets `row_open` to whether the piece leaves a row unfinished.
std::size_t row_piece(const std::uint8_t* bytes, std::size_t count, bool after_cr, bool& row_open) {
  const std::size_t limit = std::min(count, PIECE_BYTES);
  for (std::size_t i = 0; i < limit; ++i) {
    if (bytes[i] == '\n' && (i > 0 ? bytes[i - 1] == '\r' : after_cr)) {
      row_open = false;
      return i + 1;
    }
  }
  row_open = true;
  return limit;
}

}  // namespace

bool job_stops(pappl_job_t* job, const App* app) {
  return papplJobIsCanceled(job) || (app && app->stopping);
}

std::string cut_short_bytes() {
  std::string bytes(reinterpret_cast<const char*>(reset_sequence), sizeof(reset_sequence));
  bytes += '\x0C';      // FF: to the top of the next sheet
  bytes += "\x1B\x40";  // ESC @: the printer's defaults; the top of form is here
  return bytes;
}

DeviceOutput start_device_output(pappl_job_t* job, pappl_device_t* device) {
  keep_socket_queue_short(device, papplPrinterGetDeviceURI(papplJobGetPrinter(job)));
  DeviceOutput out;
  out.device = device;
  out.failed = device == nullptr;
  return out;
}

bool send_to_device(DeviceOutput& out, const void* bytes, std::size_t count) {
  if (out.failed) return false;
  if (count == 0) return true;
  // PAPPL counts the bytes each write hands to the device; its buffer is empty before this, as
  // every write here is flushed.
  pappl_devmetrics_t before{}, after{};
  papplDeviceGetMetrics(out.device, &before);
  errno = 0;
  const bool written = papplDeviceWrite(out.device, bytes, count) == static_cast<ssize_t>(count);
  const int write_error = errno;
  papplDeviceFlush(out.device);
  const int flush_error = errno;
  papplDeviceGetMetrics(out.device, &after);
  const std::size_t took = after.write_bytes - before.write_bytes;
  out.sent += took;
  if (written && took >= count) return true;
  out.failed = true;
  out.error = write_error != 0 ? write_error : flush_error;
  return false;
}

std::string device_failure(const DeviceOutput& out) {
  std::string message = "The printer's device failed after " + std::to_string(out.sent) + " bytes of the job";
  return message + (out.error != 0 ? std::string(": ") + std::strerror(out.error) + "." : ".");
}

bool copy_to_device(pappl_job_t* job, const char* path, pappl_device_t* device, bool listing) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const App* app = app_of(printer);
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to read the document: ") + std::strerror(errno));
    return false;
  }
  DeviceOutput out = start_device_output(job, device);
  RawStreamReader reader;
  reader.command.pins = model_of(printer).mode.pins < 24 ? 9 : 24;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_BYTES]);
  bool stopped = false;
  bool row_open = false;  // a listing: the bytes sent so far end inside a row
  bool after_cr = false;
  ssize_t got = 0;
  while (!stopped && !out.failed && (got = read(fd, buffer.get(), READ_BYTES)) > 0) {
    const std::size_t count = static_cast<std::size_t>(got);
    std::size_t at = 0;
    while (at < count && !out.failed) {
      const std::uint8_t* bytes = buffer.get() + at;
      const std::size_t left = std::min(count - at, PIECE_BYTES);
      std::size_t piece = left;
      if (listing) {
        if (job_stops(job, app) && !row_open) {
          stopped = true;
          break;
        }
        piece = row_piece(bytes, count - at, after_cr, row_open);
        after_cr = bytes[piece - 1] == '\r';
      } else if (job_stops(job, app)) {
        piece = read_raw_stream(reader, bytes, left, true);
        if (piece == 0) {
          stopped = true;
          break;
        }
      } else {
        read_raw_stream(reader, bytes, piece, false);
      }
      send_to_device(out, bytes, piece);
      at += piece;
    }
  }
  const int read_error = errno;
  close(fd);
  if (got < 0) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to read the document: ") + std::strerror(read_error));
    return false;
  }
  if (stopped && out.sent > 0) {
    const std::string end = cut_short_bytes();
    send_to_device(out, end.data(), end.size());
  }
  if (out.failed) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, device_failure(out));
    return false;
  }
  if (app && app->stopping && !papplJobIsCanceled(job) && (stopped || out.sent == 0)) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    return false;
  }
  return true;
}

bool refused_at_end(pappl_job_t* job, const App& app, const DeviceOutput& out) {
  if (out.failed) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, device_failure(out));
    return true;
  }
  if (app.stopping && !papplJobIsCanceled(job)) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    return true;
  }
  return false;
}

void refuse_job(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

void refuse_for_memory(pappl_job_t* job) {
  // No string is made: there may be no memory for one.
  constexpr const char* MESSAGE = "Out of memory: the job is aborted.";
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", MESSAGE);
  papplJobSetMessage(job, "%s", MESSAGE);
  papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
}

bool print_raw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  return copy_to_device(job, papplJobGetFilename(job), device, false);
}

}  // namespace quarndel::printer_app
