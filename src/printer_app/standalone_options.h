// SPDX-License-Identifier: Apache-2.0
// The command line of `quarndel-printer-app standalone`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app/formats.h"

namespace quarndel::printer_app {

// The limits of the PDF tools' children, in megabytes and in seconds a page.
inline constexpr std::uint64_t DEFAULT_PDF_MEMORY_MB = 1024;
inline constexpr std::uint64_t MIN_PDF_MEMORY_MB = 16;
inline constexpr std::uint64_t MAX_PDF_MEMORY_MB = std::uint64_t{1} << 24;  // 16 TB
inline constexpr int DEFAULT_PDF_PAGE_SECONDS = 60;
inline constexpr int MAX_PDF_PAGE_SECONDS = 86400;

struct StandaloneOptions {
  int port = 0;
  std::string device_uri;
  std::string listen = "127.0.0.1";
  std::string state_dir;  // empty: default_state_dir()
  std::string log_level = "warn";
  std::string driver = DRIVER_24_PIN;  // a name of MODELS, which the caller checks
  // The address space that quarndel-pdf, pdftoppm and pdfinfo may take, and the time each PDF
  // page may take them (the document as a whole half of it more).
  std::uint64_t pdf_memory_mb = DEFAULT_PDF_MEMORY_MB;
  int pdf_page_seconds = DEFAULT_PDF_PAGE_SECONDS;
  std::string error;  // set when the command line is refused
};

// Reads the arguments after "standalone": --port=N (1 to 65535), --device=URI, and optionally
// --listen=ADDR, --state-dir=DIR, --driver=NAME, --log-level=LEVEL (debug, info, warn, error),
// --pdf-memory=MB (16 up) and --pdf-seconds=N (1 to 86400).
StandaloneOptions parse_standalone(const std::vector<std::string>& arguments);

// The lines of the usage text for `standalone`.
std::string_view standalone_usage();

// Where state goes without --state-dir: /var/lib/quarndel-printer-app for root, otherwise
// $XDG_STATE_HOME/quarndel-printer-app or ~/.local/state/quarndel-printer-app.
std::string default_state_dir(bool root, const char* xdg_state_home, const char* home);

// Whether the address reaches only this machine (127.0.0.0/8, ::1, localhost).
bool is_loopback_address(const std::string& address);

}  // namespace quarndel::printer_app
