// SPDX-License-Identifier: Apache-2.0
#include "printer_app/requests.h"

#include <cstring>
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
  if (request && (!accept_layout_values(client, request) || !accept_document_format(app, client, request))) {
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
