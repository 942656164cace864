// SPDX-License-Identifier: Apache-2.0
#include "printer_app/standalone_options.h"

#include <charconv>

namespace quarndel::printer_app {

namespace {

bool value_of(const std::string& argument, const char* prefix, std::string& value) {
  const std::string_view text(argument);
  const std::string_view start(prefix);
  if (text.substr(0, start.size()) != start) return false;
  value = argument.substr(start.size());
  return true;
}

}  // namespace

StandaloneOptions parse_standalone(const std::vector<std::string>& arguments) {
  StandaloneOptions options;
  for (const std::string& argument : arguments) {
    std::string value;
    if (value_of(argument, "--port=", value)) {
      int port = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        options.error = "bad port \"" + value + "\" (1 to 65535)";
        return options;
      }
      options.port = port;
    } else if (value_of(argument, "--device=", value)) {
      options.device_uri = value;
    } else if (value_of(argument, "--listen=", value)) {
      options.listen = value;
    } else if (value_of(argument, "--state-dir=", value)) {
      options.state_dir = value;
    } else if (value_of(argument, "--log-level=", value)) {
      if (value != "debug" && value != "info" && value != "warn" && value != "error") {
        options.error = "bad log level \"" + value + "\" (debug, info, warn or error)";
        return options;
      }
      options.log_level = value;
    } else {
      options.error = "unknown argument \"" + argument + "\"";
      return options;
    }
  }
  if (options.port == 0) {
    options.error = "--port=N is required";
  } else if (options.device_uri.empty()) {
    options.error = "--device=URI is required";
  } else if (options.listen.empty()) {
    options.error = "--listen needs an address";
  }
  return options;
}

std::string default_state_dir(bool root, const char* xdg_state_home, const char* home) {
  if (root) return "/var/lib/quarndel-printer-app";
  if (xdg_state_home && *xdg_state_home) return std::string(xdg_state_home) + "/quarndel-printer-app";
  return std::string(home && *home ? home : ".") + "/.local/state/quarndel-printer-app";
}

bool is_loopback_address(const std::string& address) {
  return address == "localhost" || address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0;
}

}  // namespace quarndel::printer_app
