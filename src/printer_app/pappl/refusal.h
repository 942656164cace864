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

}  // namespace quarndel::printer_app
