// SPDX-License-Identifier: Apache-2.0
// What every kind of job uses: writing to the device, raw ESC/P streams, the end of a job
// that failed or stopped short.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <new>
#include <string>

namespace quarndel::printer_app {

// A page beyond these is refused (raster) or cut to them (PDF) rather than rendered.
inline constexpr int MAX_PAGE_INCHES_WIDE = 16;
inline constexpr int MAX_PAGE_INCHES_LONG = 24;

// The message of a job that SIGTERM ended while it printed.
inline constexpr const char* INTERRUPTED_BY_SHUTDOWN = "Interrupted by a shutdown.";

// Whether the job is to stop where it is: cancelled, or the program is stopping (`app` may be
// nullptr).
struct App;
bool job_stops(pappl_job_t* job, const App* app);

// What ends a job that stops short (cancelled, aborted, interrupted): the listing's reset
// (the bytes the command line ends with), a form feed to the top of the next sheet, and ESC @,
// so that the next job starts at the top of a sheet with the printer in its defaults.
std::string cut_short_bytes();

// A job's bytes on their way to its device. PAPPL holds up to 8 KB of writes before it writes
// them, and its flush does not say when that write fails: here every piece goes out at once,
// so that a job that stops does so after the row it is in, and a device that fails is seen at
// the write that failed, with its cause.
struct DeviceOutput {
  pappl_device_t* device = nullptr;
  std::size_t sent = 0;  // bytes the device took
  int error = 0;         // errno of the write that failed (0: none said)
  bool failed = false;
};

// The output of a job to the device PAPPL opened for it; a network printer's queue in the
// kernel is kept to a few rows.
DeviceOutput start_device_output(pappl_job_t* job, pappl_device_t* device);
// False once a write has failed.
bool send_to_device(DeviceOutput& out, const void* bytes, std::size_t count);
// The job's message when its device failed.
std::string device_failure(const DeviceOutput& out);

// Copies a file to the device as it is: a listing a row at a time, a raw stream in short
// pieces. A job that stops short ends at the end of its row (a listing) or where the stream is
// between commands (raw), with cut_short_bytes(); one stopped by SIGTERM is refused as
// interrupted, and one whose device fails is refused with the cause.
bool copy_to_device(pappl_job_t* job, const char* path, pappl_device_t* device, bool listing);
// Logs why the job cannot print, and shows it in job-state-message with the reason.
void refuse_job(pappl_job_t* job, pappl_jreason_t reason, const std::string& message);
// At the end of a job that has sent all it had: refuses it where its device failed, or where
// SIGTERM interrupted it (not where it was cancelled), and says whether it did.
bool refused_at_end(pappl_job_t* job, const App& app, const DeviceOutput& out);
// A raw ESC/P job: the document goes to the printer unchanged.
bool print_raw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Ends a job whose memory ran out: aborted, with the reason in job-state-message.
void refuse_for_memory(pappl_job_t* job);

// A job's callback for PAPPL, through which memory that runs out ends the job (aborted, with the
// reason) and not the program: no exception may pass through PAPPL's C code between the job's
// thread and the callback. Registered as Guarded<print_raw>::call and the like.
template <auto callback>
struct Guarded;
template <typename... Arguments, bool (*callback)(pappl_job_t*, Arguments...)>
struct Guarded<callback> {
  static bool call(pappl_job_t* job, Arguments... arguments) {
    try {
      return callback(job, arguments...);
    } catch (const std::bad_alloc&) {
      refuse_for_memory(job);
      return false;
    }
  }
};

}  // namespace quarndel::printer_app
