// SPDX-License-Identifier: Apache-2.0
#include "view/view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/cairo_drawer.h"
#include "view/emulator.h"
#include "view/options.h"

namespace quarndel::view {

namespace {

// Turns a command line into a rendered document: run_view parses the options, answers help and
// version requests itself, and otherwise hands over to render. There the input's device and inode
// are noted first, so that a PDF output naming the same file is refused before anything is read or
// opened. The whole stream is then held in memory and passed to render_stream, which draws through
// a CairoDrawer. Failures end as one message on standard error and a nonzero exit status, and once
// the drawer is open they also pass through its discard().
constexpr const char* PROGRAM = "quarndel-view";

void message(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
}

// The whole stream, from a file or standard input. Returns the errno of a failure, or 0.
int read_stream(const std::string& name, std::vector<std::uint8_t>& bytes) {
  // An empty name stands for standard input.
  std::FILE* in = name.empty() ? stdin : std::fopen(name.c_str(), "rb");
  if (in == nullptr) return errno;
  std::uint8_t block[1 << 16];
  int error = 0;
  while (true) {
    const std::size_t got = std::fread(block, 1, sizeof block, in);
    bytes.insert(bytes.end(), block, block + got);
    // A short count means end of file or an error, and ferror tells them apart. An input of
    // exactly 65536 bytes fills the block once, then ends on a second read of 0.
    if (got < sizeof block) {
      if (std::ferror(in)) error = errno != 0 ? errno : EIO;
      break;
    }
  }
  // Standard input was not opened here, so it stays open.
  if (in != stdin) std::fclose(in);
  return error;
}

// SOURCE_DATE_EPOCH, when it holds a number of seconds, dates the document.
std::optional<std::time_t> source_date() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  long long seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, seconds);
  // The number must fill the whole text: "12x" stops at the x and is refused, as are an
  // overflowing value and a negative one. The document then gets no date from here.
  if (error != std::errc() || stop != end || seconds < 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

// The range as messages show it: "3-" when open-ended, "3" for a single page, "3-5" otherwise.
std::string range_text(const ViewOptions& o) {
  if (o.last_page == LAST_PAGE) return std::to_string(o.first_page) + "-";
  if (o.first_page == o.last_page) return std::to_string(o.first_page);
  return std::to_string(o.first_page) + "-" + std::to_string(o.last_page);
}

// The input's device and inode, when it is a regular file (standard input included).
std::optional<std::pair<dev_t, ino_t>> input_file(const ViewOptions& o) {
  struct stat info {};
  const int found = o.input.empty() ? ::fstat(STDIN_FILENO, &info) : ::stat(o.input.c_str(), &info);
  // A pipe or terminal has no file contents to overwrite, so it yields nothing and the later
  // comparison is skipped.
  if (found != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// Whether the PDF output is the input, by device and inode: a link, a symbolic link, another
// spelling of its name, or standard output redirected onto it. A PNG or SVG output's pages are
// looked at as each is opened.
bool pdf_is_the_input(const ViewOptions& o, const std::optional<std::pair<dev_t, ino_t>>& input) {
  if (!input || o.format != OutputFormat::pdf) return false;
  struct stat info {};
  const int found = o.output == "-" ? ::fstat(STDOUT_FILENO, &info) : ::stat(o.output.c_str(), &info);
  // A failed stat, as for an output that does not exist yet, counts as a different file.
  return found == 0 && info.st_dev == input->first && info.st_ino == input->second;
}

int render(const ViewOptions& o) {
  const std::string input_name = o.input.empty() ? "standard input" : o.input;
  const std::optional<std::pair<dev_t, ino_t>> input = input_file(o);
  if (pdf_is_the_input(o, input)) {
    message("the output '" + o.output + "' would overwrite the input");
    return EXIT_USAGE;
  }
  std::vector<std::uint8_t> stream;
  // Memory that runs out is an error like any other, said before anything is written.
  int error = 0;
  try {
    error = read_stream(o.input, stream);
  } catch (const std::bad_alloc&) {
    // The count is taken before the swap empties the vector. Swapping with a temporary frees the
    // buffer, which clear() would not, leaving room to build the message.
    const std::size_t read = stream.size();
    std::vector<std::uint8_t>().swap(stream);
    message("out of memory reading '" + input_name + "' after " + std::to_string(read) +
            " bytes; nothing written");
    return EXIT_FAILURE_RUN;
  }
  if (error != 0) {
    message("cannot read '" + input_name + "': " + std::strerror(error));
    return EXIT_FAILURE_RUN;
  }

  OutputTarget target;
  target.format = o.format;
  target.path = o.output;
  target.dpi = o.dpi;
  target.title = input_name;
  target.date = source_date();
  target.input = input;
  CairoDrawer drawer(target);
  if (!drawer.open()) {
    message(drawer.error());
    return EXIT_FAILURE_RUN;
  }

  RenderSettings settings;
  settings.paper = o.paper;
  settings.top_of_form = o.top_of_form;
  settings.first_page = o.first_page;
  settings.last_page = o.last_page;
  settings.max_pages = o.max_pages;
  RenderResult result;
  try {
    result = render_stream(stream, settings, drawer);
  } catch (const std::bad_alloc&) {
    // The stream's memory goes first, since the message below needs to allocate.
    std::vector<std::uint8_t>().swap(stream);
    drawer.discard();
    message("out of memory rendering '" + input_name + "'; nothing written");
    return EXIT_FAILURE_RUN;
  }

  // A stopped rendering is left to the check after close(), which reports the drawer's error.
  // Otherwise a 3-page input with the range 5-6 has pages 3 and pages_drawn 0, and the message
  // names both.
  if (result.pages_drawn == 0 && !result.stopped) {
    drawer.discard();
    if (result.pages == 0) {
      message(input_name + " puts nothing on paper; nothing written");
    } else {
      message(input_name + " has " + std::to_string(result.pages) + (result.pages == 1 ? " page" : " pages") +
              "; none is in the range " + range_text(o) + "; nothing written");
    }
    return EXIT_FAILURE_RUN;
  }
  // Closing can itself fail, so success is known only after it.
  const bool closed = drawer.close();
  if (result.stopped || !closed) {
    // A rendering that fails leaves no file of it behind.
    drawer.discard();
    message(drawer.error() + "; nothing written");
    return EXIT_FAILURE_RUN;
  }
  // This and the truncation below are only warnings: the output is kept and the status stays
  // EXIT_OK.
  if (result.more_pages) {
    message("warning: " + input_name + " has more than " + std::to_string(o.max_pages) +
            (o.max_pages == 1 ? " page" : " pages") + " to render; rendered the first " +
            std::to_string(o.max_pages) + " (--max-pages=N renders more)");
  }
  if (result.truncated) {
    message("warning: " + input_name + " ends inside a command (at byte " +
            std::to_string(result.truncated_at) + "); rendered what came before it");
  }
  return EXIT_OK;
}

}  // namespace

int run_view(int argument_count, const char* const* arguments) {
  const ParsedOptions parsed = parse_view_options(argument_count, arguments);
  if (!parsed.ok) {
    message(parsed.error);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
    return EXIT_USAGE;
  }
  const ViewOptions& o = parsed.options;
  if (o.help) {
    const std::string usage = usage_text();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return EXIT_OK;
  }
  if (o.version) {
    std::fwrite(version_text().data(), 1, version_text().size(), stdout);
    return EXIT_OK;
  }
  // The drawer is local to render, so it is already destroyed when the font caches are released.
  const int status = render(o);
  release_font_caches();
  return status;
}

}  // namespace quarndel::view
