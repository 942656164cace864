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

}  // namespace

// PAPPL has already refused an unencrypted connection from beyond this machine here.
http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t /*group_id*/, void* data) {
  const App& app = *static_cast<const App*>(data);
  ipp_t* request = papplClientGetRequest(client);
  const ipp_op_t op = request ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
  if (op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT) end_reads_at_body_end(client);
  // The web pages cancel jobs by forms, which come without a request.
  const bool cancels = op == IPP_OP_CANCEL_JOB || op == IPP_OP_CANCEL_JOBS || op == IPP_OP_CANCEL_MY_JOBS ||
                       (!request && httpGetState(papplClientGetHTTP(client)) == HTTP_STATE_POST_RECV);
  if (cancels && papplClientGetPrinter(client)) note_cancel_request(papplClientGetPrinter(client));
  if (request && (!accept_layout_values(client, request) || !accept_document_format(app, client, request))) {
    return HTTP_STATUS_CONTINUE;
  }
  if (httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)))) return HTTP_STATUS_CONTINUE;
  if (request && printing_operation(ippGetOperation(request))) return HTTP_STATUS_CONTINUE;
  return check_admin_password(client);
}

}  // namespace quarndel::printer_app
