// SPDX-License-Identifier: Apache-2.0
#include "printer_app/raster_job.h"

#include <memory>
#include <string>

#include "printer_app/app_state.h"
#include "printer/bit_image.h"
#include "printer_app/driver.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/uploads.h"

namespace quarndel::printer_app {

namespace {

constexpr int MIN_RESOLUTION = 36;
constexpr int MAX_RESOLUTION = 1440;

struct RasterJob {
  BitImageMode mode;
  const App* app = nullptr;
  DeviceOutput device;
  std::string out;  // bytes not yet sent: each band goes to the device as it is made
  std::unique_ptr<BitImagePage> page;
  std::size_t page_start = 0;  // where the page's bytes begin in `out`
  int pages = 0;               // pages printed whole
  int stated_pages = 0;        // as the first page's header states them (0: not stated)
  bool refused = false;        // the job has its reason
  bool interrupted = false;    // refused as stopped by SIGTERM
};

void refuse(pappl_job_t* job, RasterJob& raster, pappl_jreason_t reason, const std::string& message) {
  if (!raster.refused) refuse_job(job, reason, message);
  raster.refused = true;
}

// Whether the program is stopping; the job is refused as interrupted the first time.
bool interrupted(pappl_job_t* job, RasterJob& raster) {
  if (!raster.app || !raster.app->stopping || papplJobIsCanceled(job)) return false;
  refuse(job, raster, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
  raster.interrupted = true;
  return true;
}

RasterJob* raster_job(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

// False, with the job refused, once the device has failed.
bool flush_raster(pappl_job_t* job, RasterJob& raster) {
  const bool failed = raster.device.failed;
  send_to_device(raster.device, raster.out.data(), raster.out.size());
  raster.out.clear();
  raster.page_start = 0;
  if (raster.device.failed && !failed)
    refuse(job, raster, PAPPL_JREASON_ABORTED_BY_SYSTEM, device_failure(raster.device));
  return !raster.device.failed;
}

}  // namespace

bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  auto raster = std::make_unique<RasterJob>();
  raster->mode = model_of(papplJobGetPrinter(job)).mode;
  raster->app = app_of(papplJobGetPrinter(job));
  raster->device = start_device_output(job, device);
  raster->out = job_start_bytes();
  if (!flush_raster(job, *raster)) return false;
  papplJobSetData(job, raster.release());
  return true;
}

bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                       unsigned page) {
  RasterJob* raster = raster_job(job);
  if (!raster) return false;
  const cups_page_header2_t& header = options->header;
  if (page == 1) raster->stated_pages = static_cast<int>(header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount]);
  const int x_resolution = static_cast<int>(header.HWResolution[0]);
  const int y_resolution = static_cast<int>(header.HWResolution[1]);
  if (header.cupsBitsPerPixel != 8 || header.cupsNumColors > 1) {
    refuse(job, *raster, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
           "Only 8-bit grey raster pages can be printed.");
    return false;
  }
  if (x_resolution < MIN_RESOLUTION || x_resolution > MAX_RESOLUTION || y_resolution < MIN_RESOLUTION ||
      y_resolution > MAX_RESOLUTION || header.cupsWidth == 0 || header.cupsHeight == 0 ||
      header.cupsWidth > static_cast<unsigned>(MAX_PAGE_INCHES_WIDE * x_resolution) ||
      header.cupsHeight > static_cast<unsigned>(MAX_PAGE_INCHES_LONG * y_resolution) ||
      header.cupsBytesPerLine < header.cupsWidth) {
    refuse(job, *raster, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
           "The raster page's size or resolution is out of range.");
    return false;
  }
  const RasterGeometry geometry{static_cast<int>(header.cupsWidth), static_cast<int>(header.cupsHeight),
                                x_resolution, y_resolution, header.cupsColorSpace == CUPS_CSPACE_K};
  raster->page_start = raster->out.size();
  raster->page = std::make_unique<BitImagePage>(raster->mode, geometry, raster->out);
  return true;
}

bool write_raster_line(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
                       unsigned /*y*/, const unsigned char* line) {
  RasterJob* raster = raster_job(job);
  if (!raster || !raster->page || raster->device.failed) return false;
  if (interrupted(job, *raster)) return false;
  raster->page->add_line(line);
  // A band that is done goes out now, so that a job that stops ends after it.
  if (!raster->out.empty()) return flush_raster(job, *raster);
  return true;
}

bool end_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                     unsigned /*page*/) {
  RasterJob* raster = raster_job(job);
  if (!raster || !raster->page) return false;
  const int lines = raster->page->lines();
  const int height = static_cast<int>(options->header.cupsHeight);
  // A page of which no line came is not begun on paper: its page length goes unsent, and no
  // sheet is fed for it.
  if (lines > 0) {
    raster->page->finish();
  } else {
    raster->out.resize(raster->page_start);
  }
  raster->page.reset();
  if (!flush_raster(job, *raster)) return false;
  if (interrupted(job, *raster)) return false;
  // PAPPL ends a page whose data stops early as if it were whole; the job is not.
  if (lines < height && !papplJobIsCanceled(job)) {
    const std::string cut = raster_upload_cut();
    refuse(job, *raster, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
           !cut.empty() ? cut
                        : "The raster page ended after " + std::to_string(lines) + " of " +
                              std::to_string(height) + " lines.");
    return false;
  }
  ++raster->pages;
  note_raster_page_end();
  return true;
}

bool end_raster_job(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
  std::unique_ptr<RasterJob> raster(raster_job(job));
  papplJobSetData(job, nullptr);
  if (!raster) return false;
  raster->page.reset();
  raster->out += job_end_bytes();
  bool ok = flush_raster(job, *raster);
  if (papplJobIsCanceled(job) || (raster->app && raster->app->stopping)) {
    // What the client still sends is not read: the printer is let go now.
    end_raster_upload_reads();
  } else if (!raster->refused) {
    // PAPPL ends the document at the first page header it cannot read, as if it were whole.
    const std::string problem = raster_upload_problem(raster->pages, raster->stated_pages);
    if (!problem.empty()) {
      refuse(job, *raster, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, problem);
      ok = false;
    }
  }
  return ok && !raster->refused;
}

}  // namespace quarndel::printer_app
