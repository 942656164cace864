// SPDX-License-Identifier: Apache-2.0
#include "printer_app/app.h"

#include <dirent.h>
#include <fcntl.h>
#include <pappl/pappl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer/stream.h"
#include "printer_app/bit_image.h"
#include "printer_app/formats.h"
#include "printer_app/layout.h"
#include "printer_app/standalone_options.h"
#include "run/job.h"
#include "run/run_state.h"

namespace quarndel::printer_app {

namespace {

constexpr const char* APP_NAME = "quarndel-printer-app";
constexpr const char* PRINTER_NAME = "quarndel";
// The web pages need a footer: PAPPL 1.3.1 fails on a page without one.
constexpr const char* FOOTER_HTML = "quarndel-printer-app " QUARNDEL_VERSION;

constexpr std::size_t COPY_BYTES = 1 << 16;
// Output of a raster page is handed to the device in pieces of about this size.
constexpr std::size_t RASTER_FLUSH_BYTES = 1 << 15;
// A raster page beyond these is refused rather than rendered.
constexpr int MAX_PAGE_INCHES_WIDE = 16;
constexpr int MAX_PAGE_INCHES_LONG = 24;
constexpr int MIN_RESOLUTION = 36;
constexpr int MAX_RESOLUTION = 1440;
// How often the printer's state is looked at, and how long an on-demand server may idle.
constexpr int STATUS_SECONDS = 2;
constexpr int IDLE_CHECK_SECONDS = 10;
constexpr int IDLE_SHUTDOWN_SECONDS = 60;
constexpr int MAX_ACTIVE_JOBS = 100;

struct DriverModel {
  const char* name;
  const char* description;
  const char* device_id;
  BitImageMode mode;
};

constexpr DriverModel MODELS[] = {
    {DRIVER_24_PIN, "Generic 24-pin ESC/P 2 dot-matrix printer", "MFG:Generic;MDL:24-pin ESC/P 2;CMD:ESCPL2;",
     ESCP2_24_PIN},
    {DRIVER_9_PIN, "Generic 9-pin ESC/P dot-matrix printer", "MFG:Generic;MDL:9-pin ESC/P;CMD:ESCP9;",
     ESCP_9_PIN},
};

// Letter first: a fresh printer's default. Fanfold: US 14 7/8 x 11 in, European 12 x 8 1/2 in,
// and the German legal fanfold 13 x 8 1/2 in.
constexpr const char* MEDIA[] = {
    "na_letter_8.5x11in",        "iso_a4_210x297mm",        "na_legal_8.5x14in",
    "na_fanfold-us_11x14.875in", "na_fanfold-eur_8.5x12in", "na_foolscap_8.5x13in",
};
constexpr const char* A4_MEDIA = "iso_a4_210x297mm";
constexpr const char* SOURCES[] = {"tractor", "manual"};

// Everything the process shares between PAPPL's callbacks; one object, made in
// run_printer_app and handed to each callback as its data pointer.
struct App {
  Clock clock;
  bool serving = false;    // the command runs a server (not `drivers`, `status` ...)
  bool advertise = false;  // announce printers with DNS-SD (only beyond loopback)
  std::time_t idle_since = 0;
  std::string state_file;
  std::string pdf_renderer;  // pdftoppm, when the system has it: PDF documents are printed
  std::string scratch_dir;   // a spool folder for a command that serves nothing, removed at its end
  std::vector<pappl_pr_driver_t> drivers;
};

const DriverModel* find_model(const char* name) {
  if (!name) return nullptr;
  for (const DriverModel& model : MODELS) {
    if (std::strcmp(model.name, name) == 0) return &model;
  }
  return nullptr;
}

const DriverModel& model_of(pappl_printer_t* printer) {
  const DriverModel* model = find_model(papplPrinterGetDriverName(printer));
  return model ? *model : MODELS[0];
}

// ---- Layout settings -------------------------------------------------------------------

Layout printer_layout(pappl_printer_t* printer) {
  Layout layout = start_layout();
  ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
  for (int i = 0; i < LAYOUT_ATTRIBUTE_COUNT; ++i) {
    const std::string name = std::string(LAYOUT_ATTRIBUTES[i].name) + "-default";
    if (ipp_attribute_t* attribute = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO)) {
      char text[256];
      ippAttributeString(attribute, text, sizeof(text));
      set_layout_value(layout, i, text);
    }
  }
  ippDelete(attributes);
  return layout;
}

void add_layout_attributes(ipp_t* attributes) {
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES) {
    const std::string supported_name = std::string(attribute.name) + "-supported";
    const std::string default_name = std::string(attribute.name) + "-default";
    if (attribute.is_boolean) {
      ippAddBoolean(attributes, IPP_TAG_PRINTER, supported_name.c_str(), 1);
      ippAddBoolean(attributes, IPP_TAG_PRINTER, default_name.c_str(), attribute.start != 0);
    } else {
      ippAddRange(attributes, IPP_TAG_PRINTER, supported_name.c_str(), attribute.lower, attribute.upper);
      ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, default_name.c_str(), attribute.start);
    }
  }
}

// Sends the refusal now built in the response, after reading what is left of the request.
// PAPPL goes on with the operation once its authorization returns, but finds the response
// sent and sends nothing more; what it sets in the response from then on stays unsent.
void send_refusal(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpGetState(http) == HTTP_STATE_POST_RECV && httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
  ipp_t* response = papplClientGetResponse(client);
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0, ippLength(response));
}

// Refuses a job or a change of defaults whose layout values the command line would refuse,
// with the status for unsupported attribute values, the options' message and the attributes
// named. PAPPL checks vendor attributes for nothing, and its authorization call is the one
// place that sees a request before it becomes a job. False when the request has been refused.
bool accept_layout_values(pappl_client_t* client, ipp_t* request) {
  const ipp_op_t op = ippGetOperation(request);
  const bool job_request = op == IPP_OP_PRINT_JOB || op == IPP_OP_VALIDATE_JOB || op == IPP_OP_CREATE_JOB;
  const bool defaults_request = op == IPP_OP_SET_PRINTER_ATTRIBUTES;
  pappl_printer_t* printer = papplClientGetPrinter(client);
  ipp_t* response = papplClientGetResponse(client);
  if ((!job_request && !defaults_request) || !printer || !response ||
      ippGetStatusCode(response) != IPP_STATUS_OK) {
    return true;
  }

  std::vector<std::pair<std::string, std::string>> supplied;
  std::vector<ipp_attribute_t*> carriers;
  for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute;
       attribute = ippNextAttribute(request)) {
    const char* full_name = ippGetName(attribute);
    if (!full_name) continue;
    std::string_view name(full_name);
    if (defaults_request) {
      constexpr std::string_view suffix = "-default";
      if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || name.size() <= suffix.size() ||
          name.substr(name.size() - suffix.size()) != suffix) {
        continue;
      }
      name.remove_suffix(suffix.size());
    } else if (ippGetGroupTag(attribute) != IPP_TAG_JOB) {
      continue;
    }
    const int index = layout_index(name);
    if (index < 0) continue;
    const ipp_tag_t syntax = LAYOUT_ATTRIBUTES[index].is_boolean ? IPP_TAG_BOOLEAN : IPP_TAG_INTEGER;
    char text[256] = "(not a single value of the attribute's syntax)";
    if (ippGetCount(attribute) == 1 && ippGetValueTag(attribute) == syntax) {
      ippAttributeString(attribute, text, sizeof(text));
    }
    supplied.emplace_back(std::string(name), text);
    carriers.push_back(attribute);
  }
  if (supplied.empty()) return true;

  const LayoutProblem problem = check_layout_request(printer_layout(printer), supplied);
  if (problem.message.empty()) return true;
  std::string_view message(problem.message);
  if (message.rfind("ERROR: ", 0) == 0) message.remove_prefix(7);
  const std::string text(message);
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", text.c_str());
  for (std::size_t i = 0; i < supplied.size(); ++i) {
    for (const std::string& name : problem.attributes) {
      if (supplied[i].first == name) papplClientRespondIPPUnsupported(client, carriers[i]);
    }
  }
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", text.c_str());
  send_refusal(client);
  // Create-Job would still make a job: a compression operation attribute, which it refuses,
  // stops it first. Print-Job without document data, Validate-Job and Set-Printer-Attributes
  // with an error status in the response stop by themselves.
  if (op == IPP_OP_CREATE_JOB)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, "none");
  return false;
}

// The document formats a job may have; PAPPL takes others and aborts them later.
constexpr const char* JOB_FORMATS[] = {"application/octet-stream",
                                       "text/plain",
                                       ESCP_FORMAT,
                                       "image/pwg-raster",
                                       "image/urf",
                                       "image/jpeg",
                                       "image/png"};

// Refuses a document whose format the printer cannot print, and one of unnamed type whose
// first bytes are neither printer commands nor text, with document-format-not-supported.
// False when the request has been refused.
bool accept_document_format(const App& app, pappl_client_t* client, ipp_t* request) {
  const ipp_op_t op = ippGetOperation(request);
  ipp_t* response = papplClientGetResponse(client);
  if ((op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT && op != IPP_OP_VALIDATE_JOB) || !response ||
      ippGetStatusCode(response) != IPP_STATUS_OK) {
    return true;
  }
  ipp_attribute_t* attribute = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  const char* format = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  if (!format) return true;
  bool known = false;
  for (const char* name : JOB_FORMATS) known = known || std::strcmp(name, format) == 0;
  known = known || (!app.pdf_renderer.empty() && std::strcmp(format, "application/pdf") == 0);
  const char* compression =
      ippGetString(ippFindAttribute(request, "compression", IPP_TAG_KEYWORD), 0, nullptr);
  http_t* http = papplClientGetHTTP(client);
  if (known && std::strcmp(format, "application/octet-stream") == 0 && op != IPP_OP_VALIDATE_JOB &&
      (!compression || std::strcmp(compression, "none") == 0) && httpGetState(http) == HTTP_STATE_POST_RECV) {
    unsigned char head[8192];
    const ssize_t got = httpPeek(http, reinterpret_cast<char*>(head), sizeof(head));
    known = got <= 0 || sniff_document(head, static_cast<std::size_t>(got)) != DocumentKind::UNKNOWN;
  }
  if (known) return true;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                        "The printer takes text, ESC/P, PWG or Apple raster, JPEG, PNG%s documents.",
                        app.pdf_renderer.empty() ? "" : " and PDF");
  ipp_attribute_t* copy = ippCopyAttribute(response, attribute, 0);
  ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  send_refusal(client);
  return false;
}

// ---- Authorization -----------------------------------------------------------------------

bool printing_operation(ipp_op_t op) {
  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_IDENTIFY_PRINTER: return true;
    default: return false;
  }
}

// HTTP Basic credentials checked against the password set on the web interface's security
// page; without such a password nobody beyond this machine may change settings.
http_status_t check_admin_password(pappl_client_t* client) {
  pappl_system_t* system = papplClientGetSystem(client);
  char stored[256];
  if (!papplSystemGetPassword(system, stored, sizeof(stored)) || !stored[0]) return HTTP_STATUS_FORBIDDEN;
  const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (!authorization || std::strncmp(authorization, "Basic ", 6) != 0) return HTTP_STATUS_UNAUTHORIZED;
  char credentials[512];
  int length = sizeof(credentials);
  if (!httpDecode64_2(credentials, &length, authorization + 6)) return HTTP_STATUS_UNAUTHORIZED;
  char* password = std::strchr(credentials, ':');
  if (!password) return HTTP_STATUS_UNAUTHORIZED;
  *password++ = '\0';
  char hashed[256];
  if (!papplSystemHashPassword(system, stored, password, hashed, sizeof(hashed)) ||
      std::strcmp(hashed, stored) != 0) {
    return HTTP_STATUS_UNAUTHORIZED;
  }
  papplClientSetUsername(client, credentials);
  return HTTP_STATUS_CONTINUE;
}

// Clients on this machine may do everything, as PAPPL allows them by default; others may
// print and ask, and need the password for the rest (settings pages, printer operations).
// PAPPL has already refused an unencrypted connection from beyond this machine here.
http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t /*group_id*/, void* data) {
  const App& app = *static_cast<const App*>(data);
  ipp_t* request = papplClientGetRequest(client);
  if (request && (!accept_layout_values(client, request) || !accept_document_format(app, client, request))) {
    return HTTP_STATUS_CONTINUE;
  }
  if (httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)))) return HTTP_STATUS_CONTINUE;
  if (request && printing_operation(ippGetOperation(request))) return HTTP_STATUS_CONTINUE;
  return check_admin_password(client);
}

// ---- Device output -------------------------------------------------------------------------

bool write_device(pappl_device_t* device, const void* bytes, std::size_t count) {
  return count == 0 || papplDeviceWrite(device, bytes, count) == static_cast<ssize_t>(count);
}

// Copies a file to the device as it is, stopping when the job is cancelled.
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

// A raw ESC/P job: the document goes to the printer unchanged.
bool print_raw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  return copy_to_device(job, papplJobGetFilename(job), device);
}

// A text job: the listing that `quarndel -pFILE NAME` writes, NAME being the job's name, in
// the layout of the job's quarndel-* attributes over the printer's defaults.
bool print_text(pappl_job_t* job, pappl_device_t* device, void* data) {
  const App& app = *static_cast<const App*>(data);
  pappl_printer_t* printer = papplJobGetPrinter(job);
  Layout layout = printer_layout(printer);
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  std::string problem;
  for (int i = 0; i < options->num_vendor; ++i) {
    const int index = layout_index(options->vendor[i].name);
    if (index >= 0 && !set_layout_value(layout, index, options->vendor[i].value)) {
      problem = std::string("ERROR: ") + options->vendor[i].name + " cannot be \"" +
                options->vendor[i].value + "\"";
    }
  }
  const bool a4 = std::strcmp(options->media.size_name, A4_MEDIA) == 0;
  papplJobDeletePrintOptions(options);
  if (problem.empty()) problem = check_layout(layout);
  if (!problem.empty()) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, problem);
    return false;
  }

  const int input = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to read the document: ") + std::strerror(errno));
    return false;
  }
  // The stream is composed into a spool file first and then sent, so that memory stays the
  // same for a listing of any length. Its name ends in .escp: PAPPL keeps a text document
  // under the job's name with .prn.
  char spool_name[1024];
  const int spool = papplJobOpenFile(job, spool_name, sizeof(spool_name), nullptr, "escp", "w");
  if (spool < 0) {
    close(input);
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to spool the listing: ") + std::strerror(errno));
    return false;
  }
  std::string errors;
  {
    ByteStream out;
    out.attach_fd(spool);
    const char* name = papplJobGetName(job);
    errors = print_text_job(job_options_for(layout, a4), app.clock, name ? name : "Untitled", input, out);
  }
  close(input);
  close(spool);
  bool ok = errors.empty();
  if (ok) {
    ok = copy_to_device(job, spool_name, device);
  } else {
    if (!errors.empty() && errors.back() == '\n') errors.pop_back();
    refuse_job(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, errors);
  }
  unlink(spool_name);
  if (ok) {
    papplJobSetImpressions(job, 1);
    papplJobSetImpressionsCompleted(job, 1);
  }
  return ok;
}

// ---- Raster jobs ---------------------------------------------------------------------------

struct RasterJob {
  BitImageMode mode;
  std::string out;
  std::unique_ptr<BitImagePage> page;
  bool failed = false;
};

RasterJob* raster_job(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

bool flush_raster(RasterJob& raster, pappl_device_t* device) {
  if (!raster.failed && !write_device(device, raster.out.data(), raster.out.size())) raster.failed = true;
  raster.out.clear();
  return !raster.failed;
}

bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  auto raster = std::make_unique<RasterJob>();
  raster->mode = model_of(papplJobGetPrinter(job)).mode;
  raster->out = job_start_bytes();
  if (!flush_raster(*raster, device)) return false;
  papplJobSetData(job, raster.release());
  return true;
}

bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
                       unsigned /*page*/) {
  RasterJob* raster = raster_job(job);
  if (!raster) return false;
  const cups_page_header2_t& header = options->header;
  const int x_resolution = static_cast<int>(header.HWResolution[0]);
  const int y_resolution = static_cast<int>(header.HWResolution[1]);
  if (header.cupsBitsPerPixel != 8 || header.cupsNumColors > 1) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "Only 8-bit grey raster pages can be printed.");
    return false;
  }
  if (x_resolution < MIN_RESOLUTION || x_resolution > MAX_RESOLUTION || y_resolution < MIN_RESOLUTION ||
      y_resolution > MAX_RESOLUTION || header.cupsWidth == 0 || header.cupsHeight == 0 ||
      header.cupsWidth > static_cast<unsigned>(MAX_PAGE_INCHES_WIDE * x_resolution) ||
      header.cupsHeight > static_cast<unsigned>(MAX_PAGE_INCHES_LONG * y_resolution) ||
      header.cupsBytesPerLine < header.cupsWidth) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
               "The raster page's size or resolution is out of range.");
    return false;
  }
  const RasterGeometry geometry{static_cast<int>(header.cupsWidth), static_cast<int>(header.cupsHeight),
                                x_resolution, y_resolution, header.cupsColorSpace == CUPS_CSPACE_K};
  raster->page = std::make_unique<BitImagePage>(raster->mode, geometry, raster->out);
  return true;
}

bool write_raster_line(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device,
                       unsigned /*y*/, const unsigned char* line) {
  RasterJob* raster = raster_job(job);
  if (!raster || !raster->page) return false;
  raster->page->add_line(line);
  if (raster->out.size() >= RASTER_FLUSH_BYTES) return flush_raster(*raster, device);
  return !raster->failed;
}

bool end_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned /*page*/) {
  RasterJob* raster = raster_job(job);
  if (!raster || !raster->page) return false;
  raster->page->finish();
  const int lines = raster->page->lines();
  const int height = static_cast<int>(options->header.cupsHeight);
  raster->page.reset();
  if (!flush_raster(*raster, device)) return false;
  // PAPPL ends a page whose data stops early as if it were whole; the job is not.
  if (lines < height) {
    refuse_job(
        job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
        "The raster page ended after " + std::to_string(lines) + " of " + std::to_string(height) + " lines.");
    return false;
  }
  return true;
}

bool end_raster_job(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  std::unique_ptr<RasterJob> raster(raster_job(job));
  papplJobSetData(job, nullptr);
  if (!raster) return false;
  raster->page.reset();
  raster->out += job_end_bytes();
  const bool ok = flush_raster(*raster, device);
  papplDeviceFlush(device);
  return ok;
}

// ---- PDF ---------------------------------------------------------------------------------------

// The width and height of a binary 8-bit PGM file (P5), its header read; false for others.
bool read_pgm_header(std::FILE* file, int& width, int& height) {
  char magic[3] = {};
  int maxval = 0;
  if (std::fscanf(file, "%2s", magic) != 1 || std::strcmp(magic, "P5") != 0) return false;
  int* fields[] = {&width, &height, &maxval};
  for (int* field : fields) {
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = std::fgetc(file);
      }
      c = std::fgetc(file);
    }
    std::ungetc(c, file);
    if (std::fscanf(file, "%d", field) != 1) return false;
  }
  std::fgetc(file);  // the one white-space byte before the pixels
  return width > 0 && height > 0 && maxval == 255;
}

// Runs the renderer and waits for it, ending it when the job is cancelled. True when it
// finished with status 0.
bool run_renderer(pappl_job_t* job, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (papplJobIsCanceled(job)) kill(pid, SIGTERM);
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A PDF document: its pages rendered to 8-bit grey at the printer's resolution by pdftoppm,
// then printed as raster pages are.
bool print_pdf(pappl_job_t* job, pappl_device_t* device, void* data) {
  const App& app = *static_cast<const App*>(data);
  const BitImageMode mode = model_of(papplJobGetPrinter(job)).mode;
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  const unsigned first_page = options->first_page;
  const unsigned last_page = options->last_page;
  papplJobDeletePrintOptions(options);

  std::string folder = papplJobGetFilename(job);
  folder = folder.substr(0, folder.rfind('/')) + "/pdf-XXXXXX";
  if (!mkdtemp(folder.data())) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to make a folder for the pages: ") + std::strerror(errno));
    return false;
  }
  std::vector<std::string> arguments = {app.pdf_renderer,
                                        "-gray",
                                        "-rx",
                                        std::to_string(mode.x_dpi),
                                        "-ry",
                                        std::to_string(mode.y_dpi),
                                        "-f",
                                        std::to_string(first_page)};
  if (last_page != static_cast<unsigned>(INT_MAX)) {
    arguments.insert(arguments.end(), {"-l", std::to_string(last_page)});
  }
  arguments.insert(arguments.end(), {papplJobGetFilename(job), folder + "/page"});
  bool ok = run_renderer(job, arguments);
  if (!ok && !papplJobIsCanceled(job)) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF document cannot be read.");
  }

  // pdftoppm numbers the pages with as many digits as the last one needs: sorted by name,
  // they are in order.
  std::vector<std::string> pages;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') pages.push_back(folder + "/" + entry->d_name);
    }
    closedir(listing);
  }
  std::sort(pages.begin(), pages.end());

  std::string out = job_start_bytes();
  int printed = 0;
  for (const std::string& path : pages) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    int width = 0, height = 0;
    if (ok && !papplJobIsCanceled(job) && file && read_pgm_header(file, width, height)) {
      BitImagePage page(mode, {width, height, mode.x_dpi, mode.y_dpi, false}, out);
      std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
      for (int y = 0; y < height && std::fread(line.data(), 1, line.size(), file) == line.size(); ++y) {
        page.add_line(line.data());
        if (out.size() >= RASTER_FLUSH_BYTES) {
          ok = ok && write_device(device, out.data(), out.size());
          out.clear();
        }
      }
      page.finish();
      ++printed;
      papplJobSetImpressionsCompleted(job, 1);
    }
    if (file) std::fclose(file);
    unlink(path.c_str());
  }
  rmdir(folder.c_str());
  out += job_end_bytes();
  ok = write_device(device, out.data(), out.size()) && ok;
  papplDeviceFlush(device);
  papplJobSetImpressions(job, printed);
  return ok;
}

// The path of a program on PATH, or empty.
std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view rest(path ? path : "/usr/bin:/bin");
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Identify-Printer: the printer's bell.
void identify(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/, const char* /*message*/) {
  if (pappl_device_t* device = papplPrinterOpenDevice(printer)) {
    constexpr char BEL = 0x07;
    papplDeviceWrite(device, &BEL, 1);
    papplDeviceFlush(device);
    papplPrinterCloseDevice(printer);
  }
}

// ---- Drivers ---------------------------------------------------------------------------------

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* /*device_uri*/,
                     const char* /*device_id*/, pappl_pr_driver_data_t* data, ipp_t** attributes,
                     void* /*data*/) {
  const DriverModel* model = find_model(driver_name);
  if (!model) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", driver_name ? driver_name : "(none)");
    return false;
  }
  data->printfile_cb = print_raw;
  data->rstartjob_cb = start_raster_job;
  data->rstartpage_cb = start_raster_page;
  data->rwriteline_cb = write_raster_line;
  data->rendpage_cb = end_raster_page;
  data->rendjob_cb = end_raster_job;
  data->identify_cb = identify;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->format = ESCP_FORMAT;
  std::snprintf(data->make_and_model, sizeof(data->make_and_model), "%s", model->description);
  data->ppm = 2;
  data->kind = PAPPL_KIND_DOCUMENT;
  // Dithering is done here, from 8-bit grey: PAPPL is never asked for 1-bit lines.
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_BLACK_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->x_default = model->mode.x_dpi;
  data->y_resolution[0] = data->y_default = model->mode.y_dpi;
  // The print line is 8 inches, centred: a quarter inch off each side of letter paper.
  data->left_right = 635;
  data->bottom_top = 423;

  data->num_media = static_cast<int>(std::size(MEDIA));
  for (int i = 0; i < data->num_media; ++i) data->media[i] = MEDIA[i];
  data->num_source = static_cast<int>(std::size(SOURCES));
  for (int i = 0; i < data->num_source; ++i) {
    data->source[i] = SOURCES[i];
    pappl_media_col_t& ready = data->media_ready[i];
    const pwg_media_t* size = pwgMediaForPWG(MEDIA[0]);
    std::snprintf(ready.size_name, sizeof(ready.size_name), "%s", MEDIA[0]);
    std::snprintf(ready.source, sizeof(ready.source), "%s", SOURCES[i]);
    std::snprintf(ready.type, sizeof(ready.type), "%s", "stationery");
    ready.size_width = size->width;
    ready.size_length = size->length;
    ready.left_margin = ready.right_margin = data->left_right;
    ready.top_margin = ready.bottom_margin = data->bottom_top;
  }
  data->media_default = data->media_ready[0];
  data->num_type = 1;
  data->type[0] = "stationery";

  data->num_vendor = LAYOUT_ATTRIBUTE_COUNT;
  for (int i = 0; i < LAYOUT_ATTRIBUTE_COUNT; ++i) data->vendor[i] = LAYOUT_ATTRIBUTES[i].name;
  *attributes = ippNew();
  add_layout_attributes(*attributes);
  // What IPP Everywhere asks every printer to state and PAPPL leaves out: a one-sided printer
  // without colour management, and no preferred values in Get-Printer-Attributes.
  ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
  data->has_supplies = true;
  return true;
}

// Printers made or loaded while the server listens on loopback alone are not announced: no
// other machine could reach them.
void printer_created(pappl_printer_t* printer, void* data) {
  if (!static_cast<const App*>(data)->advertise) papplPrinterSetDNSSDName(printer, nullptr);
  // A queue, not one job at a time (PAPPL's choice for a single printer): jobs sent while one
  // prints wait their turn instead of being refused as busy.
  papplPrinterSetMaxActiveJobs(printer, MAX_ACTIVE_JOBS);
  // The ribbon, whose level the printer does not report.
  pappl_supply_t ribbon{};
  ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
  std::snprintf(ribbon.description, sizeof(ribbon.description), "%s", "Ribbon");
  ribbon.is_consumed = true;
  ribbon.level = -1;
  ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
  papplPrinterSetSupplies(printer, 1, &ribbon);
}

const char* autoadd_callback(const char* /*device_info*/, const char* /*device_uri*/, const char* device_id,
                             void* /*data*/) {
  return device_id ? driver_for_device_id(device_id) : nullptr;
}

const char* sniff_callback(const unsigned char* header, std::size_t size, void* /*data*/) {
  switch (sniff_document(header, size)) {
    case DocumentKind::ESCP: return ESCP_FORMAT;
    case DocumentKind::TEXT: return "text/plain";
    case DocumentKind::UNKNOWN: break;
  }
  return nullptr;
}

// ---- Printer state -----------------------------------------------------------------------------

void note_processing(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(data) = true;
}

// PAPPL stops the printer while the device cannot be opened and retries until it can; the
// stop is shown with the reason 'offline' and cleared once the printer prints again.
void mark_offline(pappl_printer_t* printer, void* /*data*/) {
  bool processing = false;
  papplPrinterIterateActiveJobs(printer, note_processing, &processing, 1, 0);
  const bool offline = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && processing;
  const bool marked = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
  if (offline && !marked) papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  if (!offline && marked) papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

bool status_timer(pappl_system_t* system, void* /*data*/) {
  papplSystemIteratePrinters(system, mark_offline, nullptr);
  return true;
}

void count_active(pappl_printer_t* printer, void* data) {
  *static_cast<int*>(data) += papplPrinterGetNumberOfActiveJobs(printer);
}

// A server that another command started on demand ends after a minute without jobs.
bool idle_timer(pappl_system_t* system, void* data) {
  App& app = *static_cast<App*>(data);
  int active = 0;
  papplSystemIteratePrinters(system, count_active, &active);
  const std::time_t now = std::time(nullptr);
  if (active > 0) {
    app.idle_since = 0;
  } else if (app.idle_since == 0) {
    app.idle_since = now;
  } else if (now - app.idle_since >= IDLE_SHUTDOWN_SECONDS) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Idle for %d seconds, shutting down.", IDLE_SHUTDOWN_SECONDS);
    papplSystemShutdown(system);
    return false;
  }
  return true;
}

// ---- Systems ---------------------------------------------------------------------------------

pappl_loglevel_t log_level(const char* name) {
  if (!name) return PAPPL_LOGLEVEL_WARN;
  const std::string_view level(name);
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (level == "info") return PAPPL_LOGLEVEL_INFO;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_WARN;
}

// What every system of this program has: drivers, filters, typing, authorization. (The web
// page shows the layout settings by their attribute names: strings of its own for "en" would
// make PAPPL list the language twice in printer-strings-languages-supported.)
void configure_system(pappl_system_t* system, App& app) {
  pappl_version_t version{};
  std::snprintf(version.name, sizeof(version.name), "%s", APP_NAME);
  std::snprintf(version.sversion, sizeof(version.sversion), "%s", QUARNDEL_VERSION);
  std::sscanf(QUARNDEL_VERSION, "%hu.%hu.%hu", version.version, version.version + 1, version.version + 2);
  papplSystemSetVersions(system, 1, &version);
  papplSystemSetPrinterDrivers(system, static_cast<int>(app.drivers.size()), app.drivers.data(),
                               autoadd_callback, printer_created, driver_callback, &app);
  // Before any printer exists, or document-format-supported leaves text/plain out.
  papplSystemAddMIMEFilter(system, "text/plain", ESCP_FORMAT, print_text, &app);
  if (!app.pdf_renderer.empty())
    papplSystemAddMIMEFilter(system, "application/pdf", ESCP_FORMAT, print_pdf, &app);
  papplSystemSetMIMECallback(system, sniff_callback, &app);
  papplSystemSetAuthCallback(system, "Basic", authorize, &app);
  papplSystemAddTimerCallback(system, 0, STATUS_SECONDS, status_timer, &app);
}

// TLS keys, when there are any, live in the state folder, not in the user's or the system's
// CUPS folders.
void keep_tls_keys_in(pappl_system_t* system, const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  char host[256];
  papplSystemGetHostName(system, host, sizeof(host));
  cupsSetServerCredentials(folder.c_str(), host, 1);
}

bool ensure_folder(const std::string& path) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool save_state(pappl_system_t* system, void* data) {
  return papplSystemSaveState(system, static_cast<const App*>(data)->state_file.c_str());
}

// The system of the `server` command (and of `drivers`, which only lists). Only a server
// listens and loads its state (from -o state-directory=DIR, or the standalone command's
// default folder). Without listen-hostname it listens on loopback alone.
pappl_system_t* system_callback(int num_options, cups_option_t* options, void* data) {
  App& app = *static_cast<App*>(data);
  auto option = [&](const char* name) { return cupsGetOption(name, num_options, options); };
  const char* listen = option("listen-hostname");
  const bool loopback = !listen || is_loopback_address(listen);
  pappl_soptions_t soptions =
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_SECURITY;
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  int port = 0;
  if (const char* value = option("server-port")) port = std::atoi(value);
  const bool on_demand = option("private-server") != nullptr;
  // A server spools in the state folder and logs to standard error (one started on demand to
  // syslog); a command that only lists gets a spool folder that is removed when it ends.
  const std::string state_dir =
      option("state-directory")
          ? option("state-directory")
          : default_state_dir(getuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  std::string spool_dir = option("spool-directory") ? option("spool-directory") : "";
  if (spool_dir.empty() && app.serving && ensure_folder(state_dir) && ensure_folder(state_dir + "/spool")) {
    spool_dir = state_dir + "/spool";
  } else if (spool_dir.empty() && !app.serving) {
    std::string pattern = std::string(papplGetTempDir()) + "/quarndel-printer-app-XXXXXX";
    if (mkdtemp(pattern.data())) spool_dir = app.scratch_dir = pattern;
  }
  const char* log_file = option("log-file") ? option("log-file") : on_demand ? "syslog" : "-";
  pappl_system_t* system = papplSystemCreate(soptions, APP_NAME, port, "_print,_universal",
                                             spool_dir.empty() ? nullptr : spool_dir.c_str(), log_file,
                                             log_level(option("log-level")), nullptr, false);
  if (!system) return nullptr;
  configure_system(system, app);
  if (!app.serving) return system;

  if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
  if (!loopback && ensure_folder(state_dir)) keep_tls_keys_in(system, state_dir + "/tls");
  if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
  app.advertise = !loopback;
  if (loopback) papplSystemSetDNSSDName(system, nullptr);
  // The state lives in the state folder, as the standalone command keeps it; PAPPL leaves a
  // system alone that has a save callback.
  struct stat info {};
  app.state_file = state_dir + "/" + APP_NAME + ".state";
  if (stat(app.state_file.c_str(), &info) == 0) papplSystemLoadState(system, app.state_file.c_str());
  papplSystemSetSaveCallback(system, save_state, &app);
  if (on_demand) {
    papplSystemAddTimerCallback(system, 0, IDLE_CHECK_SECONDS, idle_timer, &app);
  } else if (!papplSystemAddListeners(system, listen ? listen : "127.0.0.1")) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", APP_NAME, listen ? listen : "127.0.0.1");
    papplSystemDelete(system);
    return nullptr;
  }
  return system;
}

// `standalone`: one printer on one device, until SIGTERM.
int run_standalone(App& app, const StandaloneOptions& options, const std::string& driver) {
  const std::string state_dir =
      options.state_dir.empty()
          ? default_state_dir(getuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))
          : options.state_dir;
  const std::string spool_dir = state_dir + "/spool";
  if (!ensure_folder(state_dir) || !ensure_folder(spool_dir)) {
    std::fprintf(stderr, "%s: cannot make the state folder %s: %s\n", APP_NAME, state_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  app.state_file = state_dir + "/" + APP_NAME + ".state";
  const bool loopback = is_loopback_address(options.listen);
  pappl_soptions_t soptions = PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_SECURITY;
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system =
      papplSystemCreate(soptions, APP_NAME, options.port, "_print,_universal", spool_dir.c_str(), "-",
                        log_level(options.log_level.c_str()), nullptr, false);
  if (!system) {
    std::fprintf(stderr, "%s: cannot create the printer system\n", APP_NAME);
    return 1;
  }
  app.advertise = !loopback;
  configure_system(system, app);
  papplSystemSetFooterHTML(system, FOOTER_HTML);
  if (loopback) papplSystemSetDNSSDName(system, nullptr);
  if (!loopback) keep_tls_keys_in(system, state_dir + "/tls");
  if (!papplSystemAddListeners(system, options.listen.c_str())) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d\n", APP_NAME, options.listen.c_str(), options.port);
    papplSystemDelete(system);
    return 1;
  }

  struct stat info {};
  if (stat(app.state_file.c_str(), &info) == 0) papplSystemLoadState(system, app.state_file.c_str());
  pappl_printer_t* printer =
      papplSystemFindPrinter(system, nullptr, papplSystemGetDefaultPrinterID(system), nullptr);
  if (printer && (options.device_uri != papplPrinterGetDeviceURI(printer) ||
                  driver != papplPrinterGetDriverName(printer))) {
    papplPrinterDelete(printer);
    printer = nullptr;
  }
  if (!printer) {
    // An explicit id: a printer made without one reports printer-id 0 until a restart.
    const DriverModel* model = find_model(driver.c_str());
    printer = papplPrinterCreate(system, 1, PRINTER_NAME, model->name, model->device_id,
                                 options.device_uri.c_str());
    if (!printer) {
      std::fprintf(stderr, "%s: cannot create the printer on %s: %s\n", APP_NAME, options.device_uri.c_str(),
                   std::strerror(errno));
      papplSystemDelete(system);
      return 1;
    }
    papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
  }
  papplSystemSetSaveCallback(system, save_state, &app);
  papplSystemRun(system);
  papplSystemDelete(system);
  return 0;
}

void usage(void* /*data*/) {
  std::puts(
      "Usage: quarndel-printer-app SUB-COMMAND [OPTIONS] [FILENAME]\n"
      "       quarndel-printer-app standalone --port=N --device=URI [--listen=ADDR] [--state-dir=DIR]\n"
      "                                       [--driver=NAME] [--log-level=LEVEL]\n"
      "\n"
      "Sub-commands:\n"
      "  standalone       Serve one printer on one device until SIGTERM.\n"
      "  server           Run a server (-o listen-hostname=ADDR, -o server-port=N, ...).\n"
      "  add PRINTER      Add a printer (-m DRIVER -v DEVICE-URI).\n"
      "  autoadd          Add the supported USB printers.\n"
      "  cancel, default, delete, devices, drivers, jobs, modify, options, pause,\n"
      "  printers, resume, shutdown, status, submit\n"
      "                   As for every PAPPL printer application.\n"
      "\n"
      "Drivers: escp2-24pin (24-pin ESC/P 2, the default), escp-9pin (9-pin ESC/P).");
}

// Whether the command runs a server, as `server` does; every other command connects to one.
bool serves(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // Options that take the next argument as their value.
    if (argument == "-d" || argument == "-h" || argument == "-j" || argument == "-m" || argument == "-n" ||
        argument == "-o" || argument == "-t" || argument == "-u" || argument == "-v") {
      ++i;
    } else if (argument == "server") {
      return true;
    }
  }
  return false;
}

}  // namespace

int run_printer_app(int argc, char** argv, char** environment) {
  // A printer that goes away mid-job must end the job, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  App app;
  app.clock = clock_from_environment(environment);
  app.pdf_renderer = find_program("pdftoppm");
  for (const DriverModel& model : MODELS) {
    app.drivers.push_back({model.name, model.description, model.device_id, nullptr});
  }

  if (argc >= 2 && std::string_view(argv[1]) == "standalone") {
    std::vector<std::string> arguments;
    std::string driver = DRIVER_24_PIN;
    for (int i = 2; i < argc; ++i) {
      const std::string_view argument(argv[i]);
      if (argument.rfind("--driver=", 0) == 0) {
        driver = std::string(argument.substr(9));
      } else {
        arguments.emplace_back(argument);
      }
    }
    const StandaloneOptions options = parse_standalone(arguments);
    std::string error = options.error;
    if (error.empty() && !find_model(driver.c_str())) error = "unknown driver \"" + driver + "\"";
    if (!error.empty()) {
      std::fprintf(stderr, "%s standalone: %s\n", APP_NAME, error.c_str());
      usage(nullptr);
      return 2;
    }
    return run_standalone(app, options, driver);
  }

  app.serving = serves(argc, argv);
  const int status = papplMainloop(argc, argv, QUARNDEL_VERSION, FOOTER_HTML,
                                   static_cast<int>(app.drivers.size()), app.drivers.data(), autoadd_callback,
                                   driver_callback, nullptr, nullptr, system_callback, usage, &app);
  if (!app.scratch_dir.empty()) rmdir(app.scratch_dir.c_str());
  return status;
}

}  // namespace quarndel::printer_app
