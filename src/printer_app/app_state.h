// SPDX-License-Identifier: Apache-2.0
// What the printer application's callbacks share: one object, made in run_printer_app and
// handed to each PAPPL callback as its data pointer.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "printer_app/standalone_options.h"
#include "run/clock.h"

namespace quarndel::printer_app {

inline constexpr const char* APP_NAME = "quarndel-printer-app";

struct App {
  Clock clock;
  bool serving = false;    // the command runs a server (not `drivers`, `status` ...)
  bool advertise = false;  // announce printers with DNS-SD (only beyond loopback)
  std::time_t idle_since = 0;
  std::string state_dir;
  std::string state_file;
  std::string pdf_renderer;  // pdftoppm and pdfinfo, when the system has both: PDF documents
  std::string pdf_info;      // are printed
  // The memory limit of each of them, and of quarndel-pdf (--pdf-memory).
  std::uint64_t pdf_memory_bytes = 0;
  // The time each page of a PDF may take each of them (--pdf-seconds); the document as a whole
  // has half of that more.
  int pdf_page_seconds = DEFAULT_PDF_PAGE_SECONDS;
  std::string scratch_dir;  // a spool folder for a command that serves nothing, removed at its end
  // quarndel-pdf, when the system has it: with pdfinfo, PDF pages print in the printer's fonts.
  std::string pdf_converter;
  std::vector<pappl_pr_driver_t> drivers;
  // The system that serves, once there is one.
  std::atomic<pappl_system_t*> system = nullptr;
  // Set on SIGTERM: the job that prints ends as aborted, no other starts.
  std::atomic<bool> stopping = false;
  // Held while the state file is written.
  std::mutex save_lock;
  // Set when PAPPL's state has changed since it was last saved; and when it may be saved next.
  std::atomic<bool> state_changed = false;
  std::chrono::steady_clock::time_point next_save{};
  // Held while a record is added to the job journal, or the journal set aside.
  std::mutex journal_lock;
  // Printers whose job was cut short by the end of the last run: they get the end of a job
  // cut short before their queue starts.
  std::vector<int> printers_to_reset;
};

// The App of a printer's driver, which every printer of this program has; nullptr for none.
App* app_of(pappl_printer_t* printer);

}  // namespace quarndel::printer_app
