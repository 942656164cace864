// SPDX-License-Identifier: Apache-2.0
#include "view/view.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "view/cairo_drawer.h"
#include "view/emulator.h"
#include "view/options.h"

namespace quarndel::view {

namespace {

// Turns a command line into a rendered document and an exit status. run_view answers help and
// version itself and leaves the rest to render, which reads the whole input before it opens the
// output, so unreadable input ends the run with no output opened. After open, the drawer goes
// through render_stream and then either discard or close.
constexpr const char* PROGRAM = "quarndel-view";

void message(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
}

// The whole stream, from a file or standard input. Returns the errno of a failure, or 0.
int read_stream(const std::string& name, std::vector<std::uint8_t>& bytes) {
  std::FILE* in = name.empty() ? stdin : std::fopen(name.c_str(), "rb");
  if (in == nullptr) return errno;
  std::uint8_t block[1 << 16];
  int error = 0;
  while (true) {
    const std::size_t got = std::fread(block, 1, sizeof block, in);
    bytes.insert(bytes.end(), block, block + got);
    // A short read means end of input or an error, and only ferror tells them apart. EIO stands in
    // when errno is 0, since the caller takes 0 as success.
    if (got < sizeof block) {
      if (std::ferror(in)) error = errno != 0 ? errno : EIO;
      break;
    }
  }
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
  // The whole text must be one non-negative number: "12x" stops before the x and is refused, as
  // are "-5" and a value too large for long long.
  if (error != std::errc() || stop != end || seconds < 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

std::string range_text(const ViewOptions& o) {
  // LAST_PAGE marks an open end: from page 3 this gives "3-", while 3 to 3 gives "3" and 3 to 5
  // gives "3-5".
  if (o.last_page == LAST_PAGE) return std::to_string(o.first_page) + "-";
  if (o.first_page == o.last_page) return std::to_string(o.first_page);
  return std::to_string(o.first_page) + "-" + std::to_string(o.last_page);
}

int render(const ViewOptions& o) {
  const std::string input_name = o.input.empty() ? "standard input" : o.input;
  std::vector<std::uint8_t> stream;
  if (const int error = read_stream(o.input, stream); error != 0) {
    message("cannot read '" + input_name + "': " + std::strerror(error));
    return EXIT_FAILURE_RUN;
  }

  OutputTarget target;
  target.format = o.format;
  target.path = o.output;
  target.dpi = o.dpi;
  target.title = input_name;
  target.date = source_date();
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
  const RenderResult result = render_stream(stream, settings, drawer);

  // A stopped run skips this branch even with no page drawn, so the drawer's own error is reported
  // below. With three pages and the range 5-, pages is 3 and pages_drawn is 0.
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
  // Closing comes before the test, so it also happens after a stopped run, and a failure to close
  // alone fails the run.
  const bool closed = drawer.close();
  if (result.stopped || !closed) {
    message(drawer.error());
    return EXIT_FAILURE_RUN;
  }
  // Truncated input only earns a warning: the output is already closed and the status stays
  // EXIT_OK.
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
  const int status = render(o);
  // The drawer is local to render, so it is already destroyed when the caches go.
  release_font_caches();
  return status;
}

}  // namespace quarndel::view
