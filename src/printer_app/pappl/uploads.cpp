// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/uploads.h"

#include <cups/raster.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "printer_app/app_state.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/body_reads.h"
#include "printer_app/pappl/journal.h"
#include "printer_app/symbol_binding.h"

extern "C" {
// libpappl's own, which it exports and declares in no public header.
void _papplJobCopyDocumentData(pappl_client_t* client,
                               pappl_job_t* job);                  // NOLINT(bugprone-reserved-identifier)
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);  // NOLINT(bugprone-reserved-identifier)
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);      // NOLINT(bugprone-reserved-identifier)
}

namespace quarndel::printer_app {

namespace {

using CopyDocument = void (*)(pappl_client_t*, pappl_job_t*);
using SubmitFile = void (*)(pappl_job_t*, const char*);
using OpenRaster = cups_raster_t* (*)(cups_raster_iocb_t, void*, cups_mode_t);

CopyDocument pappl_copy_document() {
  static const CopyDocument next =
      reinterpret_cast<CopyDocument>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
  return next;
}

SubmitFile pappl_submit_file() {
  static const SubmitFile next = reinterpret_cast<SubmitFile>(dlsym(RTLD_NEXT, "_papplJobSubmitFile"));
  return next;
}

OpenRaster cups_open_raster() {
  static const OpenRaster next = reinterpret_cast<OpenRaster>(dlsym(RTLD_NEXT, "cupsRasterOpenIO"));
  return next;
}

// The document that a client's thread receives, for as long as PAPPL reads it.
struct Upload {
  pappl_job_t* job = nullptr;
  http_t* http = nullptr;
  // When the document is read as a raster stream:
  cups_raster_iocb_t read = nullptr;  // the raster reader's own read, from the client
  // What was read from the client and not yet handed to the raster reader.
  std::unique_ptr<std::uint8_t[]> held;
  std::size_t held_at = 0, held_end = 0;
  std::size_t bytes = 0;           // handed to the raster reader
  std::size_t page_end = 0;        // `bytes` when the last page ended
  std::uint8_t file_header[12]{};  // the first bytes: an Apple raster file's header
  long stalled_seconds = 0;        // given up: the client sent nothing for this long
  bool reads_ended = false;        // the job stopped: no more is read
};

// The upload of the calling thread. PAPPL hands its document reading nothing of this
// program's, and reads the document in the client's own thread, raster pages and their
// callbacks included; in every other thread this is nullptr.
thread_local Upload* current_upload = nullptr;

// A raster read waits this long before it asks whether to go on; a raster upload may send
// nothing for this long while another job waits for the printer, and for a minute otherwise
// (as other bodies may, body_reads.cpp).
constexpr double READ_WAIT_SECONDS = 1.0;
constexpr long STALL_SECONDS = 5;
constexpr long BODY_PAUSE_SECONDS = 60;
// CUPS' raster reader fills its buffer with reads of at least this many bytes; its other
// reads ask for what it needs. The upload is read from the client in blocks of this size.
constexpr std::size_t READ_AHEAD_BYTES = 65536;
// The page headers of PWG and Apple raster.
constexpr std::size_t PWG_HEADER_BYTES = 1796;
constexpr std::size_t URF_HEADER_BYTES = 32;

// Whether the request's body ended as HTTP ends one: its Content-Length reached, or a chunked
// body's last chunk read, and no read of it failed or timed out.
bool body_whole(http_t* http) {
  return httpGetState(http) != HTTP_STATE_POST_RECV && httpError(http) == 0 && httpGetRemaining(http) == 0;
}

std::string cut_reason(http_t* http, std::size_t bytes) {
  const int error = httpError(http);
  const bool stopped_sending = error == 0 || error == ETIMEDOUT;
  return std::string("The document did not arrive whole: ") +
         (stopped_sending ? "the client stopped sending it" : "the client's connection ended") + " after " +
         std::to_string(bytes) + " bytes.";
}

// Ends a job that was never submitted (its document cut short) as aborted with the reason.
void abort_unsubmitted(pappl_job_t* job, const std::string& reason) {
  papplJobCancel(job);  // out of the active jobs, into the history
  _papplJobSetState(job, IPP_JSTATE_ABORTED);
  refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, reason);
}

void note_pending(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PENDING) *static_cast<bool*>(data) = true;
}

bool another_job_waits(pappl_printer_t* printer) {
  bool waits = false;
  papplPrinterIterateActiveJobs(printer, note_pending, &waits, 1, 0);
  return waits;
}

ssize_t read_raster_upload(void* data, unsigned char* buffer, std::size_t length) {
  Upload& upload = *static_cast<Upload*>(data);
  if (upload.reads_ended) return 0;
  if (upload.held_at == upload.held_end) {
    const ssize_t got = upload.read(upload.http, upload.held.get(), READ_AHEAD_BYTES);
    if (got <= 0) return got;
    upload.held_at = 0;
    upload.held_end = static_cast<std::size_t>(got);
  }
  // One byte where the raster reader would read ahead: it holds nothing unread, so that
  // `bytes` at the end of a page is what the pages took.
  const std::size_t count =
      std::min(length >= READ_AHEAD_BYTES ? std::size_t{1} : length, upload.held_end - upload.held_at);
  std::memcpy(buffer, upload.held.get() + upload.held_at, count);
  for (std::size_t i = 0; i < count && upload.bytes + i < sizeof(upload.file_header); ++i)
    upload.file_header[upload.bytes + i] = buffer[i];
  upload.held_at += count;
  upload.bytes += count;
  return static_cast<ssize_t>(count);
}

int raster_read_timeout(http_t* http, void* data) {
  Upload& upload = *static_cast<Upload*>(data);
  // A read past the body's end returns at once, as body_reads.cpp makes it do.
  if (httpGetState(http) != HTTP_STATE_POST_RECV) {
    shutdown(httpGetFd(http), SHUT_RD);
    return 0;
  }
  pappl_printer_t* printer = papplJobGetPrinter(upload.job);
  const App* app = app_of(printer);
  if (upload.reads_ended || upload.stalled_seconds > 0 || (app && app->stopping)) return 0;
  const long idle = static_cast<long>(std::time(nullptr) - httpGetActivity(http));
  if (idle >= STALL_SECONDS && another_job_waits(printer)) {
    upload.stalled_seconds = idle;
    papplLogJob(upload.job, PAPPL_LOGLEVEL_WARN,
                "The client sent nothing for %ld seconds; the printer is given up.", idle);
    return 0;
  }
  return idle < BODY_PAUSE_SECONDS;
}

Upload* raster_upload() {
  Upload* upload = current_upload;
  return upload && upload->read ? upload : nullptr;
}

// Whether libpappl calls `symbol` through its symbol table, where `ours` takes its place.
bool called_through_table(const char* symbol, const void* ours) {
  const SymbolBinding binding = find_symbol_binding("libpappl.so", symbol, ours);
  return binding.library_found && binding.elsewhere == 0 && (binding.calls > 0 || binding.to_expected > 0) &&
         dlsym(RTLD_DEFAULT, symbol) == ours;
}

}  // namespace

std::string check_uploads() {
  if (!pappl_copy_document() || !pappl_submit_file() || !cups_open_raster())
    return "libpappl or libcups lacks _papplJobCopyDocumentData, _papplJobSubmitFile or cupsRasterOpenIO";
  const struct {
    const char* name;
    const void* ours;
  } symbols[] = {
      {"_papplJobCopyDocumentData", reinterpret_cast<const void*>(&_papplJobCopyDocumentData)},
      {"_papplJobSubmitFile", reinterpret_cast<const void*>(&_papplJobSubmitFile)},
      {"cupsRasterOpenIO", reinterpret_cast<const void*>(&cupsRasterOpenIO)},
  };
  for (const auto& symbol : symbols) {
    if (!called_through_table(symbol.name, symbol.ours)) {
      return std::string("libpappl calls its own ") + symbol.name +
             ", not this program's: documents cut short would be printed as whole";
    }
  }
  return {};
}

void note_raster_page_end() {
  if (Upload* upload = raster_upload()) upload->page_end = upload->bytes;
}

std::string raster_upload_cut() {
  Upload* upload = raster_upload();
  if (!upload || upload->reads_ended) return {};
  if (upload->stalled_seconds > 0) {
    return "The client sent nothing for " + std::to_string(upload->stalled_seconds) +
           " seconds while another job waited: the raster document is cut short after " +
           std::to_string(upload->bytes) + " bytes.";
  }
  return body_whole(upload->http) ? std::string() : cut_reason(upload->http, upload->bytes);
}

std::string raster_upload_problem(int pages, int stated_pages) {
  Upload* upload = raster_upload();
  if (!upload || upload->reads_ended) return {};
  const std::string cut = raster_upload_cut();
  if (!cut.empty()) return cut;
  const bool apple =
      upload->bytes >= sizeof(upload->file_header) && std::memcmp(upload->file_header, "UNIRAST", 8) == 0;
  if (apple) {
    const std::uint8_t* count = upload->file_header + 8;
    const std::uint32_t stated = (std::uint32_t{count[0]} << 24) | (std::uint32_t{count[1]} << 16) |
                                 (std::uint32_t{count[2]} << 8) | count[3];
    if (stated > 0 && stated <= INT32_MAX) stated_pages = static_cast<int>(stated);
  }
  const std::size_t after = upload->bytes - upload->page_end;
  if (after > 0 && after < (apple ? URF_HEADER_BYTES : PWG_HEADER_BYTES)) {
    return "The raster document is cut short in the header of page " + std::to_string(pages + 1) + ".";
  }
  if (after > 0) {
    return "The raster document has " + std::to_string(after) + " bytes after page " + std::to_string(pages) +
           " that are no page.";
  }
  if (stated_pages > pages) {
    return "The raster document ended after " + std::to_string(pages) + " of its " +
           std::to_string(stated_pages) + " pages.";
  }
  return {};
}

void end_raster_upload_reads() {
  Upload* upload = raster_upload();
  if (!upload || upload->reads_ended) return;
  upload->reads_ended = true;
  shutdown(httpGetFd(upload->http), SHUT_RD);
}

}  // namespace quarndel::printer_app

// PAPPL calls it from the client's thread once a Print-Job's or Send-Document's attributes are
// read: it reads the document and submits the job, or prints a raster document as it comes.
extern "C" void _papplJobCopyDocumentData(pappl_client_t* client,  // NOLINT(bugprone-reserved-identifier)
                                          pappl_job_t* job) {
  using namespace quarndel::printer_app;
  const CopyDocument next = pappl_copy_document();
  if (!next) return;
  Upload upload;
  upload.job = job;
  upload.http = papplClientGetHTTP(client);
  Upload* outer = current_upload;
  current_upload = &upload;
  next(client, job);
  current_upload = outer;
  // The raster reads' timeout names `upload`, which ends here.
  if (upload.read) end_reads_at_body_end(client);
  // The job as its document has left it, before the client is answered (journal.h).
  journal_job(job);
}

extern "C" void _papplJobSubmitFile(pappl_job_t* job,  // NOLINT(bugprone-reserved-identifier)
                                    const char* filename) {
  using namespace quarndel::printer_app;
  const SubmitFile next = pappl_submit_file();
  if (!next) return;
  Upload* upload = current_upload;
  if (upload && upload->job == job && filename && !papplJobIsCanceled(job) && !body_whole(upload->http)) {
    struct stat info {};
    const std::size_t bytes = stat(filename, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    unlink(filename);
    abort_unsubmitted(job, cut_reason(upload->http, bytes));
    return;
  }
  next(job, filename);
}

extern "C" cups_raster_t* cupsRasterOpenIO(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode) {
  using namespace quarndel::printer_app;
  const OpenRaster next = cups_open_raster();
  if (!next) return nullptr;
  Upload* upload = current_upload;
  if (!upload || upload->read || mode != CUPS_RASTER_READ || ctx != upload->http)
    return next(iocb, ctx, mode);
  upload->read = iocb;
  upload->held = std::make_unique<std::uint8_t[]>(READ_AHEAD_BYTES);
  httpSetTimeout(upload->http, READ_WAIT_SECONDS, raster_read_timeout, upload);
  return next(read_raster_upload, upload, mode);
}
