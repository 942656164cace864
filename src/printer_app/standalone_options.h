// SPDX-License-Identifier: Apache-2.0
// The command line of `quarndel-printer-app standalone`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app/formats.h"

namespace quarndel::printer_app {

// The memory that each program reading a PDF (pdfinfo, pdftoppm) may take, without
// --pdf-memory: a page of an office's documents needs some tens of megabytes, a page built to
// exhaust the machine gigabytes.
inline constexpr std::uint64_t DEFAULT_PDF_MEMORY_BYTES = std::uint64_t{1} << 30;
// The time each page of a PDF may take each of them, without --pdf-seconds (quarndel-pdf and
// pdfinfo have half of it more for the document): an office's page takes a fraction of a second.
inline constexpr int DEFAULT_PDF_PAGE_SECONDS = 60;

struct StandaloneOptions {
  int port = 0;
  std::string device_uri;
  std::string listen = "127.0.0.1";
  std::string state_dir;  // empty: default_state_dir()
  std::string log_level = "warn";
  std::string driver = DRIVER_24_PIN;  // a name of MODELS, which the caller checks
  std::uint64_t pdf_memory_bytes = DEFAULT_PDF_MEMORY_BYTES;
  int pdf_page_seconds = DEFAULT_PDF_PAGE_SECONDS;
  std::string error;  // set when the command line is refused
};

// Reads the arguments after "standalone": --port=N (1 to 65535), --device=URI, and optionally
// --listen=ADDR, --state-dir=DIR, --driver=NAME, --log-level=LEVEL (debug, info, warn, error),
// --pdf-memory=SIZE, --pdf-seconds=N.
StandaloneOptions parse_standalone(const std::vector<std::string>& arguments);

// A size of memory as --pdf-memory and `server -o pdf-memory=SIZE` give it: megabytes or
// gigabytes (512M, 2G; 2^20 and 2^30 bytes), 16M to 1024G. False, with the reason, otherwise.
bool parse_memory_size(const std::string& text, std::uint64_t& bytes, std::string& reason);

// The seconds a PDF page may take, as --pdf-seconds and `server -o pdf-seconds=N` give them: 1 to
// 86400. False, with the reason, otherwise.
bool parse_page_seconds(const std::string& text, int& seconds, std::string& reason);

// The lines of the usage text for `standalone`.
std::string_view standalone_usage();

// Where state goes without --state-dir: /var/lib/quarndel-printer-app for root, otherwise
// $XDG_STATE_HOME/quarndel-printer-app or ~/.local/state/quarndel-printer-app.
std::string default_state_dir(bool root, const char* xdg_state_home, const char* home);

// Whether the address reaches only this machine (127.0.0.0/8, ::1, localhost).
bool is_loopback_address(const std::string& address);

}  // namespace quarndel::printer_app
