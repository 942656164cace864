// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/refusal.h"

#include <sys/socket.h>

namespace quarndel::printer_app {

void send_refusal(pappl_client_t* client, ipp_t* request) {
  // PAPPL goes on with the operation once its authorization returns, but finds the response
  // sent and sends nothing more; what it sets in the response from then on stays unsent.
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpGetState(http) == HTTP_STATE_POST_RECV && httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
  ipp_t* response = papplClientGetResponse(client);
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0, ippLength(response));
  // Create-Job would still make a job: a compression operation attribute, which it refuses,
  // stops it first. Print-Job without document data, Validate-Job, Send-Document and
  // Set-Printer-Attributes with an error status in the response stop by themselves.
  if (ippGetOperation(request) == IPP_OP_CREATE_JOB)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, "none");
}

http_status_t refuse_operation(pappl_client_t* client, ipp_status_t status, const char* message) {
  http_t* http = papplClientGetHTTP(client);
  char buffer[8192];
  while (httpGetState(http) == HTTP_STATE_POST_RECV && httpRead2(http, buffer, sizeof(buffer)) > 0) {
  }
  papplClientRespondIPP(client, status, "%s", message);
  httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0,
                     ippLength(papplClientGetResponse(client)));
  httpFlushWrite(http);
  shutdown(httpGetFd(http), SHUT_WR);
  return HTTP_STATUS_FORBIDDEN;
}

}  // namespace quarndel::printer_app
