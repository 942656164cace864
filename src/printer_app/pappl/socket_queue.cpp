// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/socket_queue.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <initializer_list>

namespace quarndel::printer_app {

namespace {

// Unsent bytes the kernel may hold (a few rows of a listing), and its send buffer, which also
// holds what is sent and not yet acknowledged (the kernel doubles it, to at least 4.5 KB). With
// the kernel's own, a job on a 2 KB/s printer was seen to take three times as long to stop.
constexpr int UNSENT_BYTES = 512;
constexpr int SEND_BUFFER_BYTES = 2048;

bool socket_scheme(const char* uri) {
  for (const char* scheme : {"socket://", "dnssd://", "snmp://"}) {
    if (std::strncmp(uri, scheme, std::strlen(scheme)) == 0) return true;
  }
  return false;
}

// The descriptor at the start of the device's data, if it is a TCP socket; otherwise -1.
int device_socket(pappl_device_t* device) {
  const int* data = static_cast<const int*>(papplDeviceGetData(device));
  if (!data) return -1;
  const int fd = *data;
  struct stat info {};
  int type = 0, domain = 0;
  socklen_t size = sizeof(type);
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return -1;
  }
  size = sizeof(domain);
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6))
    return -1;
  return fd;
}

}  // namespace

void keep_socket_queue_short(pappl_device_t* device, const char* device_uri) {
  if (!device || !device_uri || !socket_scheme(device_uri)) return;
  const int fd = device_socket(device);
  if (fd < 0) return;
  setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &UNSENT_BYTES, sizeof(UNSENT_BYTES));
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER_BYTES, sizeof(SEND_BUFFER_BYTES));
}

}  // namespace quarndel::printer_app
