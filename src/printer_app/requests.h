// SPDX-License-Identifier: Apache-2.0
// The checks a request meets before PAPPL acts on it: who may do what, layout values the
// command line would refuse, and documents the printer cannot print.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// PAPPL's authorization callback (`app` is the App). Everyone may print and ask; a job's owner
// and the administrator (who gives the password) may change the job; the administrator alone
// may change the printer, and clients on this machine may while no password is set. A request
// with refused layout values or an unprintable document gets its error response here.
http_status_t authorize(pappl_client_t* client, const char* group, gid_t group_id, void* app);

}  // namespace quarndel::printer_app
