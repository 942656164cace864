// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "printer_app/jobs.h"

namespace quarndel::printer_app {

namespace {

constexpr std::size_t COPY_BYTES = 1 << 16;

}  // namespace

bool write_device(pappl_device_t* device, const void* bytes, std::size_t count) {
  return count == 0 || papplDeviceWrite(device, bytes, count) == static_cast<ssize_t>(count);
}

bool copy_to_device(pappl_job_t* job, const char* path, pappl_device_t* device) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open \"%s\": %s", path, std::strerror(errno));
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[COPY_BYTES]);
  bool ok = true;
  ssize_t got = 0;
  while (!papplJobIsCanceled(job) && (got = read(fd, buffer.get(), COPY_BYTES)) > 0) {
    if (!write_device(device, buffer.get(), static_cast<std::size_t>(got))) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write to the printer.");
      ok = false;
      break;
    }
  }
  if (got < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read \"%s\": %s", path, std::strerror(errno));
    ok = false;
  }
  close(fd);
  papplDeviceFlush(device);
  return ok;
}

void refuse_job(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

bool print_raw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  return copy_to_device(job, papplJobGetFilename(job), device);
}

}  // namespace quarndel::printer_app
