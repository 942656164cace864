// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/bit_image.h"
#include "printer_app/driver.h"
#include "printer_app/jobs.h"

namespace quarndel::printer_app {

namespace {

// Output of a page is handed to the device in pieces of about this size.
constexpr std::size_t FLUSH_BYTES = 1 << 15;

// The width and height of a binary 8-bit PGM file (P5), its header read; false for others.
bool read_pgm_header(std::FILE* file, int& width, int& height) {
  char magic[3] = {};
  int maxval = 0;
  if (std::fscanf(file, "%2s", magic) != 1 || std::strcmp(magic, "P5") != 0) return false;
  int* fields[] = {&width, &height, &maxval};
  for (int* field : fields) {
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = std::fgetc(file);
      }
      c = std::fgetc(file);
    }
    std::ungetc(c, file);
    if (std::fscanf(file, "%d", field) != 1) return false;
  }
  std::fgetc(file);  // the one white-space byte before the pixels
  return width > 0 && height > 0 && maxval == 255;
}

// Runs the renderer and waits for it, ending it when the job stops. True when it finished
// with status 0.
bool run_renderer(pappl_job_t* job, const App& app, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (job_stops(job, &app)) kill(pid, SIGTERM);
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A PDF document: its pages rendered to 8-bit grey at the printer's resolution by pdftoppm,
// then printed as raster pages are.
bool print_pdf(pappl_job_t* job, pappl_device_t* device, void* data) {
  const App& app = *static_cast<const App*>(data);
  const BitImageMode mode = model_of(papplJobGetPrinter(job)).mode;
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  const unsigned first_page = options->first_page;
  const unsigned last_page = options->last_page;
  papplJobDeletePrintOptions(options);

  std::string folder = papplJobGetFilename(job);
  folder = folder.substr(0, folder.rfind('/')) + "/pdf-XXXXXX";
  if (!mkdtemp(folder.data())) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to make a folder for the pages: ") + std::strerror(errno));
    return false;
  }
  std::vector<std::string> arguments = {app.pdf_renderer,
                                        "-gray",
                                        "-rx",
                                        std::to_string(mode.x_dpi),
                                        "-ry",
                                        std::to_string(mode.y_dpi),
                                        "-f",
                                        std::to_string(first_page)};
  if (last_page != static_cast<unsigned>(INT_MAX)) {
    arguments.insert(arguments.end(), {"-l", std::to_string(last_page)});
  }
  arguments.insert(arguments.end(), {papplJobGetFilename(job), folder + "/page"});
  bool ok = run_renderer(job, app, arguments);
  if (!ok && !job_stops(job, &app)) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF document cannot be read.");
  }

  // pdftoppm numbers the pages with as many digits as the last one needs: sorted by name,
  // they are in order.
  std::vector<std::string> pages;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') pages.push_back(folder + "/" + entry->d_name);
    }
    closedir(listing);
  }
  std::sort(pages.begin(), pages.end());

  std::string out = job_start_bytes();
  int printed = 0;
  for (const std::string& path : pages) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    int width = 0, height = 0;
    if (ok && !job_stops(job, &app) && file && read_pgm_header(file, width, height)) {
      BitImagePage page(mode, {width, height, mode.x_dpi, mode.y_dpi, false}, out);
      std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
      for (int y = 0; y < height && std::fread(line.data(), 1, line.size(), file) == line.size(); ++y) {
        page.add_line(line.data());
        if (out.size() >= FLUSH_BYTES) {
          ok = ok && write_device(device, out.data(), out.size());
          out.clear();
        }
      }
      page.finish();
      ++printed;
      papplJobSetImpressionsCompleted(job, 1);
    }
    if (file) std::fclose(file);
    unlink(path.c_str());
  }
  rmdir(folder.c_str());
  out += job_end_bytes();
  ok = write_device(device, out.data(), out.size()) && ok;
  papplDeviceFlush(device);
  papplJobSetImpressions(job, printed);
  if (app.stopping && !papplJobIsCanceled(job)) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    return false;
  }
  return ok;
}

}  // namespace quarndel::printer_app
