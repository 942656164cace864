// SPDX-License-Identifier: Apache-2.0
// The system and its command line: the `standalone` command, PAPPL's sub-commands, the
// system each makes (drivers, filters, authorization, timers, state) and its printer.
#include "printer_app/app.h"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printer/child.h"
#include "printer_app/admin.h"
#include "printer_app/app_state.h"
#include "printer_app/driver.h"
#include "printer_app/formats.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/workarounds.h"
#include "printer_app/picture_job.h"
#include "printer_app/requests.h"
#include "printer_app/standalone_options.h"
#include "printer_app/text_job.h"
#include "printer_app/web.h"

namespace quarndel::printer_app {

namespace {

// How often the printer's state is looked at, and how long an on-demand server may idle.
constexpr int STATUS_SECONDS = 2;
// How often at most the state is saved (the job journal keeps what happens in between).
constexpr int SAVE_SECONDS = 1;
// Connections served at once, each by a thread of its own; more wait to be accepted. PAPPL
// takes as many as the descriptors allow (thousands): 3,000 idle connections made 2,910
// threads. An idle connection is closed after 30 s.
constexpr int MAX_CLIENTS = 100;
constexpr int CLEAN_SECONDS = 10;
constexpr int IDLE_CHECK_SECONDS = 10;
constexpr int IDLE_SHUTDOWN_SECONDS = 60;

void count_active(pappl_printer_t* printer, void* data) {
  *static_cast<int*>(data) += papplPrinterGetNumberOfActiveJobs(printer);
}

// A server that another command started on demand ends after a minute without jobs.
bool idle_timer(pappl_system_t* system, void* data) {
  App& app = *static_cast<App*>(data);
  int active = 0;
  papplSystemIteratePrinters(system, count_active, &active);
  const std::time_t now = std::time(nullptr);
  if (active > 0) {
    app.idle_since = 0;
  } else if (app.idle_since == 0) {
    app.idle_since = now;
  } else if (now - app.idle_since >= IDLE_SHUTDOWN_SECONDS) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Idle for %d seconds, shutting down.", IDLE_SHUTDOWN_SECONDS);
    if (app.state_changed) save_state(system, app);
    papplSystemShutdown(system);
    return false;
  }
  return true;
}

// The password that the passwd command leaves in the state folder. PAPPL runs its timers under
// the system's lock, which setting the password takes: a thread sets it once the timers are done.
bool admin_timer(pappl_system_t* system, void* data) {
  std::string hash = take_new_password(system, static_cast<App*>(data)->state_dir);
  if (!hash.empty()) std::thread([system, hash] { set_password_hash(system, hash); }).detach();
  return true;
}

pappl_loglevel_t log_level(const char* name) {
  if (!name) return PAPPL_LOGLEVEL_WARN;
  const std::string_view level(name);
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (level == "info") return PAPPL_LOGLEVEL_INFO;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_WARN;
}

void note_event(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
                void* app) {
  note_job_event(printer, job, event);
  explain_aborted_jobs(system, printer, job, event, app);
}

// What every system of this program has: drivers, filters, typing, authorization. (The
// printer's own web pages label the layout settings: strings of its own for "en" would make
// PAPPL list the language twice in printer-strings-languages-supported.)
void configure_system(pappl_system_t* system, App& app) {
  pappl_version_t version{};
  std::snprintf(version.name, sizeof(version.name), "%s", APP_NAME);
  std::snprintf(version.sversion, sizeof(version.sversion), "%s", QUARNDEL_VERSION);
  std::sscanf(QUARNDEL_VERSION, "%hu.%hu.%hu", version.version, version.version + 1, version.version + 2);
  papplSystemSetVersions(system, 1, &version);
  papplSystemSetPrinterDrivers(system, static_cast<int>(app.drivers.size()), app.drivers.data(),
                               autoadd_callback, printer_created, driver_callback, &app);
  // Before any printer exists, or document-format-supported leaves text/plain out.
  papplSystemAddMIMEFilter(system, "text/plain", ESCP_FORMAT, Guarded<print_text>::call, &app);
  if ((!app.pdf_renderer.empty() || !app.pdf_converter.empty()) && !app.pdf_info.empty())
    papplSystemAddMIMEFilter(system, "application/pdf", ESCP_FORMAT, Guarded<print_pdf>::call, &app);
  // In place of PAPPL's own, which it keeps for raster output: PAPPL 1.3.1's PNG reader repeats
  // its error for ever on a picture cut short (see picture_job.cpp).
  papplSystemAddMIMEFilter(system, "image/png", ESCP_FORMAT, Guarded<print_png>::call, &app);
  papplSystemAddMIMEFilter(system, "image/jpeg", ESCP_FORMAT, Guarded<print_jpeg>::call, &app);
  papplSystemSetMIMECallback(system, sniff_callback, &app);
  papplSystemSetMaxClients(system, MAX_CLIENTS);
  papplSystemSetAuthCallback(system, "Basic", authorize, &app);
  papplSystemSetEventCallback(system, note_event, &app);
  papplSystemAddTimerCallback(system, 0, STATUS_SECONDS, status_timer, &app);
  papplSystemAddTimerCallback(system, 0, CLEAN_SECONDS, clean_history_timer, &app);
  add_system_pages(system);
  if (app.serving) papplLog(system, PAPPL_LOGLEVEL_INFO, "Job threads pass through the job gate.");
}

// A server must not start without the job gate, which keeps it from printing jobs twice and
// crashing, nor without the checks of uploads, which keep it from reporting cut documents
// printed.
bool job_gate_ready() {
  std::string problem = check_job_gate();
  if (problem.empty()) problem = check_uploads();
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s: cannot serve: %s\n", APP_NAME, problem.c_str());
  return false;
}

// TLS keys, when there are any, live in the state folder, not in the user's or the system's
// CUPS folders.
void keep_tls_keys_in(pappl_system_t* system, const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  char host[256];
  papplSystemGetHostName(system, host, sizeof(host));
  cupsSetServerCredentials(folder.c_str(), host, 1);
}

// Listens on the address, and on 127.0.0.1 too where that is another address, so that the
// administrator on this machine can always reach the web pages (the address may be a wildcard
// that holds it already: then adding it fails, and that is no error).
bool add_listeners(pappl_system_t* system, const std::string& address) {
  if (!papplSystemAddListeners(system, address.c_str())) return false;
  if (address != "127.0.0.1" && address != "localhost" && !papplSystemAddListeners(system, "127.0.0.1"))
    papplLog(system, PAPPL_LOGLEVEL_DEBUG, "Not listening on 127.0.0.1 beside %s.", address.c_str());
  return true;
}

bool ensure_folder(const std::string& path) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The system of the `server` command (and of `drivers`, which only lists). Only a server
// listens and loads its state (from -o state-directory=DIR, or the standalone command's
// default folder). Without listen-hostname it listens on loopback alone.
pappl_system_t* system_callback(int num_options, cups_option_t* options, void* data) {
  App& app = *static_cast<App*>(data);
  if (app.serving && !job_gate_ready()) return nullptr;
  auto option = [&](const char* name) { return cupsGetOption(name, num_options, options); };
  if (const char* value = option("pdf-memory")) {
    std::string reason;
    if (!parse_memory_size(value, app.pdf_memory_bytes, reason)) {
      std::fprintf(stderr, "%s: -o pdf-memory: %s\n", APP_NAME, reason.c_str());
      return nullptr;
    }
  }
  if (const char* value = option("pdf-seconds")) {
    std::string reason;
    if (!parse_page_seconds(value, app.pdf_page_seconds, reason)) {
      std::fprintf(stderr, "%s: -o pdf-seconds: %s\n", APP_NAME, reason.c_str());
      return nullptr;
    }
  }
  const char* listen = option("listen-hostname");
  const bool loopback = !listen || is_loopback_address(listen);
  pappl_soptions_t soptions =
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_SECURITY;
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  int port = 0;
  if (const char* value = option("server-port")) port = std::atoi(value);
  const bool on_demand = option("private-server") != nullptr;
  // A server spools in the state folder and logs to standard error (one started on demand to
  // syslog); a command that only lists gets a spool folder that is removed when it ends.
  const std::string state_dir =
      option("state-directory")
          ? option("state-directory")
          : default_state_dir(getuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  std::string spool_dir = option("spool-directory") ? option("spool-directory") : "";
  if (spool_dir.empty() && app.serving && ensure_folder(state_dir) && ensure_folder(state_dir + "/spool")) {
    spool_dir = state_dir + "/spool";
  } else if (spool_dir.empty() && !app.serving) {
    std::string pattern = std::string(papplGetTempDir()) + "/quarndel-printer-app-XXXXXX";
    if (mkdtemp(pattern.data())) spool_dir = app.scratch_dir = pattern;
  }
  const char* log_file = option("log-file") ? option("log-file") : on_demand ? "syslog" : "-";
  pappl_system_t* system = papplSystemCreate(soptions, APP_NAME, port, "_print,_universal",
                                             spool_dir.empty() ? nullptr : spool_dir.c_str(), log_file,
                                             log_level(option("log-level")), nullptr, false);
  if (!system) return nullptr;
  keep_logging_unblocked(system, log_file);
  configure_system(system, app);
  if (!app.serving) return system;

  if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
  if (!loopback && ensure_folder(state_dir)) keep_tls_keys_in(system, state_dir + "/tls");
  if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
  app.advertise = !loopback;
  if (loopback) papplSystemSetDNSSDName(system, nullptr);
  // The state lives in the state folder, as the standalone command keeps it; PAPPL leaves a
  // system alone that has a save callback.
  app.state_dir = state_dir;
  app.state_file = state_dir + "/" + APP_NAME + ".state";
  restore_state(system, app);
  if (const std::string hash = take_new_password(system, app.state_dir); !hash.empty())
    set_password_hash(system, hash);
  papplSystemAddTimerCallback(system, 0, STATUS_SECONDS, admin_timer, &app);
  papplSystemSetSaveCallback(system, note_state_change, &app);
  papplSystemAddTimerCallback(system, 0, SAVE_SECONDS, save_timer, &app);
  app.system = system;
  if (on_demand) {
    papplSystemAddTimerCallback(system, 0, IDLE_CHECK_SECONDS, idle_timer, &app);
  } else if (!add_listeners(system, listen ? listen : "127.0.0.1")) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", APP_NAME, listen ? listen : "127.0.0.1");
    papplSystemDelete(system);
    return nullptr;
  }
  return system;
}

// `standalone`: one printer on one device, until SIGTERM.
int run_standalone(App& app, const StandaloneOptions& options, const std::string& driver) {
  const std::string state_dir =
      options.state_dir.empty()
          ? default_state_dir(getuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))
          : options.state_dir;
  const std::string spool_dir = state_dir + "/spool";
  if (!ensure_folder(state_dir) || !ensure_folder(spool_dir)) {
    std::fprintf(stderr, "%s: cannot make the state folder %s: %s\n", APP_NAME, state_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  app.state_dir = state_dir;
  app.state_file = state_dir + "/" + APP_NAME + ".state";
  const bool loopback = is_loopback_address(options.listen);
  pappl_soptions_t soptions = PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_SECURITY;
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system =
      papplSystemCreate(soptions, APP_NAME, options.port, "_print,_universal", spool_dir.c_str(), "-",
                        log_level(options.log_level.c_str()), nullptr, false);
  if (!system) {
    std::fprintf(stderr, "%s: cannot create the printer system\n", APP_NAME);
    return 1;
  }
  app.advertise = !loopback;
  keep_logging_unblocked(system, "-");
#ifdef QUARNDEL_SANITIZED
  // Its quarndel-pdf, built so too, reserves terabytes of address space (see picture_job.cpp).
  papplLog(system, PAPPL_LOGLEVEL_WARN,
           "This build has AddressSanitizer: quarndel-pdf runs without the memory limit of --pdf-memory.");
#endif
  configure_system(system, app);
  papplSystemSetFooterHTML(system, FOOTER_HTML);
  if (loopback) papplSystemSetDNSSDName(system, nullptr);
  if (!loopback) keep_tls_keys_in(system, state_dir + "/tls");
  if (!add_listeners(system, options.listen)) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d\n", APP_NAME, options.listen.c_str(), options.port);
    papplSystemDelete(system);
    return 1;
  }

  restore_state(system, app);
  if (const std::string hash = take_new_password(system, app.state_dir); !hash.empty())
    set_password_hash(system, hash);
  papplSystemAddTimerCallback(system, 0, STATUS_SECONDS, admin_timer, &app);
  pappl_printer_t* printer =
      papplSystemFindPrinter(system, nullptr, papplSystemGetDefaultPrinterID(system), nullptr);
  if (printer && (options.device_uri != papplPrinterGetDeviceURI(printer) ||
                  driver != papplPrinterGetDriverName(printer))) {
    papplPrinterDelete(printer);
    printer = nullptr;
  }
  if (!printer) {
    const DriverModel* model = find_model(driver.c_str());
    printer = papplPrinterCreate(system, STANDALONE_PRINTER_ID, PRINTER_NAME, model->name, model->device_id,
                                 options.device_uri.c_str());
    if (!printer) {
      std::fprintf(stderr, "%s: cannot create the printer on %s: %s\n", APP_NAME, options.device_uri.c_str(),
                   std::strerror(errno));
      papplSystemDelete(system);
      return 1;
    }
    papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
  }
  papplSystemSetSaveCallback(system, note_state_change, &app);
  papplSystemAddTimerCallback(system, 0, SAVE_SECONDS, save_timer, &app);
  // The printer is in the state before the first job comes, which the job journal names.
  save_state(system, app);
  app.system = system;
  papplSystemRun(system);
  if (app.state_changed) save_state(system, app);
  app.system = nullptr;
  papplSystemDelete(system);
  return 0;
}

void usage(void* /*data*/) {
  std::fputs("Usage: quarndel-printer-app SUB-COMMAND [OPTIONS] [FILENAME]\n", stdout);
  std::fwrite(standalone_usage().data(), 1, standalone_usage().size(), stdout);
  std::puts(
      "\n"
      "Sub-commands:\n"
      "  standalone       Serve one printer on one device until SIGTERM.\n"
      "  passwd           Set the administrator's password, read from standard input\n"
      "                   ([--state-dir=DIR], as for standalone).\n"
      "  server           Run a server (-o listen-hostname=ADDR, -o server-port=N, ...).\n"
      "  add PRINTER      Add a printer (-m DRIVER -v DEVICE-URI).\n"
      "  autoadd          Add the supported USB printers.\n"
      "  cancel, default, delete, devices, drivers, jobs, modify, options, pause,\n"
      "  printers, resume, shutdown, status, submit\n"
      "                   As for every PAPPL printer application.\n"
      "\n"
      "Drivers: escp2-24pin (24-pin ESC/P 2, the default), escp-9pin (9-pin ESC/P).");
}

// Whether the command runs a server, as `server` does; every other command connects to one.
bool serves(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // Options that take the next argument as their value.
    if (argument == "-d" || argument == "-h" || argument == "-j" || argument == "-m" || argument == "-n" ||
        argument == "-o" || argument == "-t" || argument == "-u" || argument == "-v") {
      ++i;
    } else if (argument == "server") {
      return true;
    }
  }
  return false;
}

}  // namespace

int run_printer_app(int argc, char** argv, char** environment) {
  // A printer that goes away mid-job must end the job, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  App app;
  app.clock = clock_from_environment(environment);
  app.pdf_renderer = find_program("pdftoppm");
  app.pdf_info = find_program("pdfinfo");
  app.pdf_memory_bytes = DEFAULT_PDF_MEMORY_BYTES;
  app.pdf_converter = find_program("quarndel-pdf");
  for (const DriverModel& model : MODELS) {
    app.drivers.push_back({model.name, model.description, model.device_id, nullptr});
  }

  if (argc >= 2 && std::string_view(argv[1]) == "standalone") {
    const StandaloneOptions options = parse_standalone(std::vector<std::string>(argv + 2, argv + argc));
    const std::string& driver = options.driver;
    std::string error = options.error;
    if (error.empty() && !find_model(driver.c_str())) error = "unknown driver \"" + driver + "\"";
    if (!error.empty()) {
      std::fprintf(stderr, "%s standalone: %s\n", APP_NAME, error.c_str());
      usage(nullptr);
      return 2;
    }
    if (!job_gate_ready()) return 1;
    app.serving = true;
    app.pdf_memory_bytes = options.pdf_memory_bytes;
    app.pdf_page_seconds = options.pdf_page_seconds;
    stop_on_signals(app);
    return run_standalone(app, options, driver);
  }

  if (argc >= 2 && std::string_view(argv[1]) == "passwd") return run_passwd(argc, argv);

  app.serving = serves(argc, argv);
  if (app.serving) stop_on_signals(app);
  const int status = papplMainloop(argc, argv, QUARNDEL_VERSION, FOOTER_HTML,
                                   static_cast<int>(app.drivers.size()), app.drivers.data(), autoadd_callback,
                                   driver_callback, nullptr, nullptr, system_callback, usage, &app);
  if (!app.scratch_dir.empty()) rmdir(app.scratch_dir.c_str());
  return status;
}

}  // namespace quarndel::printer_app
