// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/body_reads.h"

#include <sys/socket.h>

#include <ctime>

namespace quarndel::printer_app {

namespace {

// How long a read waits before its connection is asked about, and how long a body may pause.
constexpr double READ_WAIT_SECONDS = 1.0;
constexpr int BODY_PAUSE_SECONDS = 60;

int body_read_timeout(http_t* http, void* /*data*/) {
  if (httpGetState(http) == HTTP_STATE_POST_RECV)
    return std::time(nullptr) - httpGetActivity(http) < BODY_PAUSE_SECONDS;
  shutdown(httpGetFd(http), SHUT_RD);
  return 0;
}

}  // namespace

void end_reads_at_body_end(pappl_client_t* client) {
  httpSetTimeout(papplClientGetHTTP(client), READ_WAIT_SECONDS, body_read_timeout, nullptr);
}

}  // namespace quarndel::printer_app
