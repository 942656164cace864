// SPDX-License-Identifier: Apache-2.0
// A request refused from the authorization callback.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// Sends the refusal now built in the response, after reading what is left of the request, and
// makes sure PAPPL does not act on the request after all. For the authorization callback:
// PAPPL 1.3.1 checks vendor attributes for nothing and has no other call that sees a request
// before it becomes a job. Still needed while a Print-Job with quarndel-margin 150 makes a job.
void send_refusal(pappl_client_t* client, ipp_t* request);

// Refuses an operation that PAPPL would carry out once its authorization callback lets it
// through, with an IPP status and message; returns what the callback is to return. PAPPL
// 1.3.1's callback answers with an HTTP status alone: HTTP_STATUS_CONTINUE carries the
// operation out, and any other is sent as an HTTP error, which an IPP client reads as no IPP
// status of the operation's (client-error-forbidden for 403). Here the IPP response goes out
// at once, the connection's writing side is shut, and PAPPL's own answer, which follows, is
// not sent. Still needed while the callback has no way to refuse a Cancel-Job with
// client-error-not-authorized.
http_status_t refuse_operation(pappl_client_t* client, ipp_status_t status, const char* message);

}  // namespace quarndel::printer_app
