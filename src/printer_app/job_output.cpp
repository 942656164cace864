// SPDX-License-Identifier: Apache-2.0
#include "printer_app/job_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "printer/printer.h"
#include "printer_app/app_state.h"

namespace quarndel::printer_app {

namespace {

constexpr std::size_t COPY_BYTES = 1 << 16;

}  // namespace

bool write_device(pappl_device_t* device, const void* bytes, std::size_t count) {
  return count == 0 || papplDeviceWrite(device, bytes, count) == static_cast<ssize_t>(count);
}

bool job_stops(pappl_job_t* job, const App* app) {
  return papplJobIsCanceled(job) || (app && app->stopping);
}

std::string cut_short_bytes() {
  std::string bytes(reinterpret_cast<const char*>(reset_sequence), sizeof(reset_sequence));
  bytes += '\x0C';      // FF: to the top of the next sheet
  bytes += "\x1B\x40";  // ESC @: the printer's defaults; the top of form is here
  return bytes;
}

bool copy_to_device(pappl_job_t* job, const char* path, pappl_device_t* device, bool listing) {
  const App* app = app_of(papplJobGetPrinter(job));
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open \"%s\": %s", path ? path : "(no document)",
                std::strerror(errno));
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[COPY_BYTES]);
  bool ok = true;
  bool stopped = false;
  bool finishing_row = false;
  bool after_cr = false;  // the last byte sent was a CR
  std::size_t sent = 0;
  ssize_t got = 0;
  while ((got = read(fd, buffer.get(), COPY_BYTES)) > 0) {
    std::size_t count = static_cast<std::size_t>(got);
    if (!finishing_row && job_stops(job, app)) {
      // A listing goes on to the end of the row it is in, where no command is left open; a
      // raw stream has no such place that this program knows of.
      if (!listing || sent == 0) {
        stopped = sent > 0;
        break;
      }
      finishing_row = true;
    }
    if (finishing_row) {
      for (std::size_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n' && (i > 0 ? buffer[i - 1] == '\r' : after_cr)) {
          count = i + 1;
          stopped = true;
          break;
        }
      }
    }
    if (!write_device(device, buffer.get(), count)) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write to the printer.");
      ok = false;
      break;
    }
    sent += count;
    after_cr = buffer[count - 1] == '\r';
    if (stopped) break;
  }
  if (got < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read \"%s\": %s", path, std::strerror(errno));
    ok = false;
  }
  close(fd);
  if (ok && stopped) {
    const std::string end = cut_short_bytes();
    ok = write_device(device, end.data(), end.size());
  }
  papplDeviceFlush(device);
  if (app && app->stopping && !papplJobIsCanceled(job) && (stopped || sent == 0)) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    return false;
  }
  return ok;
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
