// SPDX-License-Identifier: Apache-2.0
#include "printer_app/standalone_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace quarndel::printer_app {

namespace {

// Turns the arguments after the "standalone" word into a StandaloneOptions, stopping at the first
// one refused and leaving the reason in its error field. parse_standalone has getopt_long find
// each argument, checks the spelling itself and gives the value to apply, which stores it or hands
// it to the parser for its kind. The enumerators stand in the order of OPTIONS, because one number
// serves as the index into that table and as the Option; a new option goes at the same place in
// both. Required options are checked only after the loop.
enum class Option { port, device, listen, state_dir, driver, log_level, pdf_memory, pdf_seconds };

// What getopt_long returns for an option: above every character it returns of its own.
constexpr int FIRST_GETOPT_VALUE = 0x100;

// Option::listen, the third enumerator, gives 0x102; parse_standalone takes FIRST_GETOPT_VALUE off
// again and has index 2.
constexpr int getopt_value(Option option) {
  return FIRST_GETOPT_VALUE + static_cast<int>(option);
}

// Every option takes its value after "=" in the same argument; standalone_usage shows them.
constexpr struct option OPTIONS[] = {
    {"port", required_argument, nullptr, getopt_value(Option::port)},
    {"device", required_argument, nullptr, getopt_value(Option::device)},
    {"listen", required_argument, nullptr, getopt_value(Option::listen)},
    {"state-dir", required_argument, nullptr, getopt_value(Option::state_dir)},
    {"driver", required_argument, nullptr, getopt_value(Option::driver)},
    {"log-level", required_argument, nullptr, getopt_value(Option::log_level)},
    {"pdf-memory", required_argument, nullptr, getopt_value(Option::pdf_memory)},
    {"pdf-seconds", required_argument, nullptr, getopt_value(Option::pdf_seconds)},
    {nullptr, 0, nullptr, 0},
};

// Sets one option; false with the reason when its value is refused.
bool apply(StandaloneOptions& options, Option option, const std::string& value) {
  switch (option) {
    case Option::port: {
      int port = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // from_chars stops at the first character it cannot read, so the end must be compared too:
      // "80x" yields 80 but is refused. An empty value is an error of from_chars itself.
      if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        options.error = "bad port \"" + value + "\" (1 to 65535)";
        return false;
      }
      options.port = port;
      return true;
    }
    case Option::device: options.device_uri = value; return true;
    case Option::listen: options.listen = value; return true;
    case Option::state_dir: options.state_dir = value; return true;
    case Option::driver: options.driver = value; return true;
    case Option::log_level:
      if (value != "debug" && value != "info" && value != "warn" && value != "error") {
        options.error = "bad log level \"" + value + "\" (debug, info, warn or error)";
        return false;
      }
      options.log_level = value;
      return true;
    // Both parsers write the number only on success, so a refused value leaves the default in
    // place, and the reason goes straight into options.error.
    case Option::pdf_memory: return parse_memory_size(value, options.pdf_memory_bytes, options.error);
    case Option::pdf_seconds: return parse_page_seconds(value, options.pdf_page_seconds, options.error);
  }
  return true;
}

}  // namespace

std::string_view standalone_usage() {
  return "       quarndel-printer-app standalone --port=N --device=URI [--listen=ADDR] [--state-dir=DIR]\n"
         "                                       [--driver=NAME] [--log-level=LEVEL] [--pdf-memory=SIZE]\n"
         "                                       [--pdf-seconds=N]\n";
}

bool parse_memory_size(const std::string& text, std::uint64_t& bytes, std::string& reason) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20;
  constexpr std::uint64_t LEAST = 16 * MB;
  constexpr std::uint64_t MOST = std::uint64_t{1024} << 30;
  std::uint64_t number = 0;
  const char* const end = text.data() + text.size();
  auto [after, error] = std::from_chars(text.data(), end, number);
  // Exactly one character must follow the digits: "512" leaves none and "512MB" two. Only when
  // there is one is it read.
  const bool unit = error == std::errc() && after + 1 == end && (*after == 'M' || *after == 'G');
  const std::uint64_t scale = unit && *after == 'G' ? 1024 * MB : MB;
  // The division comes before the products, so that they cannot overflow: for "2000G" the scale is
  // 2^30 and MOST / scale is 1024, which refuses 2000 without multiplying. "1024G" is just
  // allowed, "15M" falls under LEAST.
  if (!unit || number > MOST / scale || number * scale < LEAST || number * scale > MOST) {
    reason = "bad memory size \"" + text + "\" (16M to 1024G, such as 512M or 2G)";
    return false;
  }
  bytes = number * scale;
  return true;
}

bool parse_page_seconds(const std::string& text, int& seconds, std::string& reason) {
  constexpr int MOST = 86400;
  int number = 0;
  const char* const end = text.data() + text.size();
  auto [after, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || after != end || number < 1 || number > MOST) {
    reason = "bad time limit \"" + text + "\" (seconds a page, 1 to " + std::to_string(MOST) + ")";
    return false;
  }
  seconds = number;
  return true;
}

StandaloneOptions parse_standalone(const std::vector<std::string>& arguments) {
  StandaloneOptions options;
  // getopt_long begins at argv[1], so the command's own word fills the first place. The pointers
  // lead into the strings of `arguments`, and the closing null is not counted in argc.
  std::vector<char*> argv = {const_cast<char*>("standalone")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  // "-": every argument in order, a word that is no option returned as one; no message of
  // getopt's own.
  optind = 0;
  opterr = 0;
  while (options.error.empty()) {
    // Taken before the call, which moves optind on. optind is still 0 in the first round, when the
    // argument read is number 1.
    const int at = std::max(optind, 1);  // the argument getopt_long reads
    const int code = getopt_long(argc, argv.data(), "-", OPTIONS, nullptr);
    if (code == -1) {
      // The end, or a "--", which this command line does not take.
      if (at < argc) options.error = "unknown argument \"" + std::string(argv[at]) + "\"";
      break;
    }
    const std::string_view argument = argv[at];
    const int index = code - FIRST_GETOPT_VALUE;
    // The table's last entry is the null terminator, so it is left out. A plain word comes back as
    // 1 and an unknown option as '?', both of which give a negative index.
    const bool known = index >= 0 && index < static_cast<int>(std::size(OPTIONS)) - 1;
    // An option is spelled out whole, with its value after "=": no abbreviation, no value in
    // the next argument.
    if (!known || !argument.starts_with(std::string("--") + OPTIONS[index].name + "=")) {
      options.error = "unknown argument \"" + std::string(argument) + "\"";
      break;
    }
    // The result can be ignored: a refusal fills options.error, which ends the loop. An option
    // given twice keeps its later value.
    apply(options, static_cast<Option>(index), optarg);
  }
  optind = 0;
  if (!options.error.empty()) return options;
  // Zero can only mean that no port was given, since apply refuses it. An empty --device= counts
  // as missing, while listen has a default and is empty only after "--listen=".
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
  // An empty variable counts as unset, here and above. Without a home the path starts at the
  // current directory: "./.local/state/quarndel-printer-app".
  return std::string(home && *home ? home : ".") + "/.local/state/quarndel-printer-app";
}

bool is_loopback_address(const std::string& address) {
  return address == "localhost" || address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0;
}

}  // namespace quarndel::printer_app
