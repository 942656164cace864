// SPDX-License-Identifier: Apache-2.0
#include "printer_app/requests.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/driver.h"
#include "printer_app/formats.h"
#include "printer_app/layout.h"
#include "printer_app/pappl/workarounds.h"

namespace quarndel::printer_app {

namespace {

// Whether a value of the tag can stand for a layout value: the table as a keyword, or as the name
// that lp -o gives an option it does not know; the encoding as any string.
bool fits_syntax(Syntax syntax, ipp_tag_t tag) {
  switch (syntax) {
    case Syntax::boolean: return tag == IPP_TAG_BOOLEAN;
    case Syntax::integer: return tag == IPP_TAG_INTEGER;
    case Syntax::keyword: return tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME;
    case Syntax::text:
      return tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME || tag == IPP_TAG_KEYWORD ||
             tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG;
  }
  return false;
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
    const LayoutAttribute* layout_attribute = find_layout_attribute(name);
    if (!layout_attribute) continue;
    char text[256] = "(not a single value of the attribute's syntax)";
    if (ippGetCount(attribute) == 1 && fits_syntax(layout_attribute->syntax, ippGetValueTag(attribute))) {
      ippAttributeString(attribute, text, sizeof(text));
    }
    supplied.emplace_back(std::string(name), text);
    carriers.push_back(attribute);
  }
  if (supplied.empty()) return true;

  const LayoutProblem problem = check_layout_request(printer_layout(printer), supplied);
  if (problem.message.empty()) return true;
  const std::string& text = problem.message;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", text.c_str());
  for (std::size_t i = 0; i < supplied.size(); ++i) {
    for (const std::string& name : problem.attributes) {
      if (supplied[i].first == name) papplClientRespondIPPUnsupported(client, carriers[i]);
    }
  }
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", text.c_str());
  send_refusal(client, request);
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
  known = known ||
          (!app.pdf_renderer.empty() && !app.pdf_info.empty() && std::strcmp(format, "application/pdf") == 0);
  const char* compression =
      ippGetString(ippFindAttribute(request, "compression", IPP_TAG_KEYWORD), 0, nullptr);
  http_t* http = papplClientGetHTTP(client);
  if (known && std::strcmp(format, "application/octet-stream") == 0 && op != IPP_OP_VALIDATE_JOB &&
      (!compression || std::strcmp(compression, "none") == 0) && httpGetState(http) == HTTP_STATE_POST_RECV) {
    unsigned char head[8192];
    const ssize_t got = httpPeek(http, reinterpret_cast<char*>(head), sizeof(head));
    known = got <= 0 || sniff_document(head, static_cast<std::size_t>(got)) != DocumentKind::unknown;
  }
  if (known) return true;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                        "The printer takes text, ESC/P, PWG or Apple raster, JPEG, PNG%s documents.",
                        app.pdf_renderer.empty() || app.pdf_info.empty() ? "" : " and PDF");
  ipp_attribute_t* copy = ippCopyAttribute(response, attribute, 0);
  ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  send_refusal(client, request);
  return false;
}

// A form's size in hundredths of a millimetre, and the name it goes by.
struct Form {
  int width = 0;
  int length = 0;
  std::string name;
};

std::string inches(int hundredths_of_mm) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", std::round(hundredths_of_mm / 25.4) / 100);
  return text;
}

// The forms the printer feeds: its media by name, and any size from its custom_min_ to its
// custom_max_ media.
struct FeedRange {
  Form smallest, largest;
};

FeedRange feed_range(const pappl_pr_driver_data_t& driver) {
  FeedRange range;
  for (int i = 0; i < driver.num_media; ++i) {
    const std::string_view name(driver.media[i]);
    const pwg_media_t* size = pwgMediaForPWG(driver.media[i]);
    if (!size) continue;
    if (name.substr(0, 11) == "custom_min_") range.smallest = {size->width, size->length, driver.media[i]};
    if (name.substr(0, 11) == "custom_max_") range.largest = {size->width, size->length, driver.media[i]};
  }
  return range;
}

bool listed(const pappl_pr_driver_data_t& driver, const std::string& name) {
  for (int i = 0; i < driver.num_media; ++i) {
    if (name == driver.media[i]) return true;
  }
  return false;
}

bool in_range(const FeedRange& range, const Form& form) {
  return form.width >= range.smallest.width && form.width <= range.largest.width &&
         form.length >= range.smallest.length && form.length <= range.largest.length;
}

// The form that a job's media (a name) or media-col (a media-size-name or a media-size) asks
// for; false for a name that is no PWG media name, and a form of no size for a media-col of
// no size (a source or a type alone).
bool requested_form(ipp_attribute_t* attribute, Form& form, ipp_attribute_t*& name_member) {
  name_member = nullptr;
  const char* name = nullptr;
  if (ippGetValueTag(attribute) != IPP_TAG_BEGIN_COLLECTION) {
    name = ippGetString(attribute, 0, nullptr);
  } else {
    ipp_t* collection = ippGetCollection(attribute, 0);
    name_member = ippFindAttribute(collection, "media-size-name", IPP_TAG_ZERO);
    if (name_member) {
      name = ippGetString(name_member, 0, nullptr);
    } else {
      ipp_attribute_t* x = ippFindAttribute(collection, "media-size/x-dimension", IPP_TAG_INTEGER);
      ipp_attribute_t* y = ippFindAttribute(collection, "media-size/y-dimension", IPP_TAG_INTEGER);
      if (x && y) form = {ippGetInteger(x, 0), ippGetInteger(y, 0), ""};
      return true;
    }
  }
  form.name = name ? name : "";
  const pwg_media_t* size = name ? pwgMediaForPWG(name) : nullptr;
  if (!size) return false;
  form.width = size->width;
  form.length = size->length;
  return true;
}

// Gives PAPPL a form within the printer's range by its size: PAPPL takes a size that is not one
// of its names only as a media-col's x and y dimensions, and drops the name.
void ask_by_size(ipp_t* request, ipp_attribute_t* attribute, ipp_attribute_t* name_member, const Form& form) {
  ipp_t* size = ippNew();
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", form.width);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", form.length);
  if (name_member) {
    ipp_t* media_col = ippGetCollection(attribute, 0);
    ippDeleteAttribute(media_col, name_member);
    ippAddCollection(media_col, IPP_TAG_ZERO, "media-size", size);
  } else {
    // A media keyword: into the job's media-col (one of a source or a type alone), or a new one.
    ippDeleteAttribute(request, attribute);
    ipp_attribute_t* existing = ippFindAttribute(request, "media-col", IPP_TAG_BEGIN_COLLECTION);
    if (existing) {
      ippAddCollection(ippGetCollection(existing, 0), IPP_TAG_ZERO, "media-size", size);
    } else {
      ipp_t* media_col = ippNew();
      ippAddCollection(media_col, IPP_TAG_ZERO, "media-size", size);
      ippAddCollection(request, IPP_TAG_JOB, "media-col", media_col);
      ippDelete(media_col);
    }
  }
  ippDelete(size);
}

// Refuses a job whose media the printer cannot feed, with the status for unsupported values:
// PAPPL drops a media that is not one of its names and a media-col of a size out of range, and
// prints the job on the default form without a word. A form within the printer's range that
// PAPPL would drop is asked for by its size. False when the request has been refused.
bool accept_media(pappl_client_t* client, ipp_t* request) {
  const ipp_op_t op = ippGetOperation(request);
  pappl_printer_t* printer = papplClientGetPrinter(client);
  ipp_t* response = papplClientGetResponse(client);
  pappl_pr_driver_data_t driver;
  if ((op != IPP_OP_PRINT_JOB && op != IPP_OP_VALIDATE_JOB && op != IPP_OP_CREATE_JOB) || !printer ||
      !response || ippGetStatusCode(response) != IPP_STATUS_OK ||
      !papplPrinterGetDriverData(printer, &driver)) {
    return true;
  }
  const FeedRange range = feed_range(driver);
  // PAPPL reads media-col before media.
  for (const char* name : {"media-col", "media"}) {
    ipp_attribute_t* attribute = ippFindAttribute(request, name, IPP_TAG_ZERO);
    if (!attribute || ippGetGroupTag(attribute) != IPP_TAG_JOB || ippGetCount(attribute) != 1) continue;
    Form form;
    ipp_attribute_t* name_member = nullptr;
    const bool known = requested_form(attribute, form, name_member);
    if (known && form.width == 0 && form.length == 0) continue;
    if (known && (listed(driver, form.name) || in_range(range, form))) {
      if (!form.name.empty() && !listed(driver, form.name))
        ask_by_size(request, attribute, name_member, form);
      return true;
    }
    const std::string what = form.name.empty() ? "a form" : form.name;
    const std::string message =
        (known ? "The printer cannot feed " + what + " (" + inches(form.width) + " by " +
                     inches(form.length) + " inches)"
               : "The printer knows no media \"" + form.name + "\"") +
        ": its forms are " + inches(range.smallest.width) + " to " + inches(range.largest.width) +
        " inches wide and " + inches(range.smallest.length) + " to " + inches(range.largest.length) +
        " inches long" +
        (known ? "." : ", named as PWG names them (na_letter_8.5x11in, custom_form_8.5x12.5in).");
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", message.c_str());
    papplClientRespondIPPUnsupported(client, attribute);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", message.c_str());
    send_refusal(client, request);
    return false;
  }
  return true;
}

// Who may ask for an operation: everyone (printing, and asking), the job's owner and the
// administrator (what changes a job), or the administrator alone (what changes the printer).
enum class Access { everyone, owner, administrator };

Access access_for(ipp_op_t op) {
  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_PRINTERS:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_IDENTIFY_PRINTER:
    case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
    case IPP_OP_GET_NOTIFICATIONS: return Access::everyone;
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_CURRENT_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_SET_JOB_ATTRIBUTES: return Access::owner;
    // Cancel-My-Jobs too: PAPPL 1.3.1 cancels every job of the printer for it.
    default: return Access::administrator;
  }
}

// What an operation does to a job, for the refusal's message.
const char* job_verb(ipp_op_t op) {
  switch (op) {
    case IPP_OP_HOLD_JOB: return "hold";
    case IPP_OP_RELEASE_JOB: return "release";
    case IPP_OP_SEND_DOCUMENT: return "add documents to";
    case IPP_OP_CLOSE_JOB: return "close";
    case IPP_OP_SET_JOB_ATTRIBUTES: return "change";
    default: return "cancel";
  }
}

// HTTP Basic credentials, when the request has them.
struct Credentials {
  bool given = false;
  bool administrator = false;  // the password is the administrator's
  std::string user;
};

Credentials read_credentials(pappl_client_t* client) {
  Credentials credentials;
  const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (!authorization || std::strncmp(authorization, "Basic ", 6) != 0) return credentials;
  credentials.given = true;
  char decoded[512];
  int length = sizeof(decoded) - 1;
  if (!httpDecode64_2(decoded, &length, authorization + 6)) return credentials;
  decoded[length] = '\0';
  char* password = std::strchr(decoded, ':');
  if (!password) return credentials;
  *password++ = '\0';
  credentials.user = decoded;
  credentials.administrator = password_matches(papplClientGetSystem(client), password);
  return credentials;
}

void note_processing_job(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<pappl_job_t**>(data) = job;
}

// The job that an operation on one job concerns, or nullptr (PAPPL then answers itself).
pappl_job_t* job_of_request(pappl_client_t* client, ipp_op_t op) {
  if (op != IPP_OP_CANCEL_CURRENT_JOB) return papplClientGetJob(client);
  pappl_job_t* processing = nullptr;
  if (pappl_printer_t* printer = papplClientGetPrinter(client))
    papplPrinterIterateActiveJobs(printer, note_processing_job, &processing, 1, 0);
  return processing;
}

// The user a request stands for: the authenticated one, or the one it names, as PAPPL takes it
// for the owner of a job that it makes.
std::string requesting_user(ipp_t* request, const Credentials& credentials) {
  if (credentials.administrator) return credentials.user;
  ipp_attribute_t* attribute = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
  const char* name = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  return name && *name ? name : "guest";
}

}  // namespace

// PAPPL has already refused an unencrypted connection from beyond this machine here. Where a
// password is set, the administrator is who gives it (HTTP Basic, under any user name); where
// none is, clients on this machine may do what the administrator may, so that one of them can
// set it, and others may only print and ask.
http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t /*group_id*/, void* data) {
  const App& app = *static_cast<const App*>(data);
  ipp_t* request = papplClientGetRequest(client);
  const ipp_op_t op = request ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
  if (op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT) end_reads_at_body_end(client);
  if (request && (!accept_layout_values(client, request) || !accept_media(client, request) ||
                  !accept_document_format(app, client, request))) {
    return HTTP_STATUS_CONTINUE;
  }
  char stored[256];
  const bool password_set =
      papplSystemGetPassword(papplClientGetSystem(client), stored, sizeof(stored)) && stored[0];
  const Credentials credentials = read_credentials(client);
  // A wrong password is asked for again.
  if (credentials.given && password_set && !credentials.administrator) return HTTP_STATUS_UNAUTHORIZED;
  if (credentials.administrator) {
    papplClientSetUsername(client, credentials.user.c_str());
    return HTTP_STATUS_CONTINUE;
  }
  // The web pages that PAPPL asks about come without a request: they are the administrator's.
  const Access access = request ? access_for(op) : Access::administrator;
  if (access == Access::everyone) return HTTP_STATUS_CONTINUE;
  if (access == Access::owner) {
    pappl_job_t* job = job_of_request(client, op);
    const char* owner = job ? papplJobGetUsername(job) : nullptr;
    if (!job || (owner && requesting_user(request, credentials) == owner)) return HTTP_STATUS_CONTINUE;
    // The administrator's client is asked for the password; it sends none until asked.
    if (password_set && !credentials.given) return HTTP_STATUS_UNAUTHORIZED;
    const std::string message = "Only the owner of job " + std::to_string(papplJobGetID(job)) +
                                " or the administrator may " + job_verb(op) + " it.";
    return refuse_operation(client, IPP_STATUS_ERROR_NOT_AUTHORIZED, message.c_str());
  }
  if (password_set) return HTTP_STATUS_UNAUTHORIZED;
  return httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client))) ? HTTP_STATUS_CONTINUE
                                                                       : HTTP_STATUS_FORBIDDEN;
}

}  // namespace quarndel::printer_app
