// SPDX-License-Identifier: Apache-2.0
// In-process throughput of the printing core: every input byte through interpret_char and every
// sheet through print_page (both driven by print_buffer), printer bytes to /dev/null.
//
//   interp_bench [--benchmark_...] [FILE...]
//
// Each FILE is read into memory and printed as a whole per iteration, under its own base name
// (so its extension chooses the tab size, as on the command line). Without files the text is
// 10 MB of the system's C and C++ headers, in sorted path order. bench/run.sh passes the inputs
// it builds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "interp/interp.h"
#include "printer/printer.h"
#include "run/output.h"
#include "run/print_file.h"
#include "run/run_state.h"

namespace {

constexpr std::size_t DEFAULT_TEXT_BYTES = 10u << 20;
constexpr std::time_t FIXED_TIME = 1700000000;

struct Text {
  std::string name;
  std::string bytes;
};

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// NUL, CR, Ctrl-Z and ESC would change what is measured: a Ctrl-Z ends the input, an ESC starts
// a command, a CR is dropped.
bool is_plain_text(const std::string& bytes) {
  return bytes.find_first_of(std::string("\0\r\x1a\x1b", 4)) == std::string::npos;
}

bool is_source_name(const std::filesystem::path& path) {
  static const char* const extensions[] = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".tcc"};
  const std::string extension = path.extension().string();
  return std::find(std::begin(extensions), std::end(extensions), extension) != std::end(extensions);
}

// The system's C and C++ headers in sorted path order, whole files, up to `limit` bytes
// (repeated from the start when they hold fewer).
Text system_headers(std::size_t limit) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", options, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error) && is_source_name(it->path())) {
      paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());

  Text text{"headers.c", {}};
  while (text.bytes.size() < limit) {
    const std::size_t before = text.bytes.size();
    for (const auto& path : paths) {
      const std::string bytes = read_whole(path);
      if (!is_plain_text(bytes)) continue;
      text.bytes += bytes;
      if (!text.bytes.empty() && text.bytes.back() != '\n') text.bytes += '\n';
      if (text.bytes.size() >= limit) break;
    }
    if (text.bytes.size() == before) break;
  }
  if (text.bytes.size() > limit) {
    const std::size_t last_line_end = text.bytes.rfind('\n', limit - 1);
    text.bytes.resize(last_line_end == std::string::npos ? limit : last_line_end + 1);
  }
  return text;
}

// One whole print of the text on fresh run state.
void print_once(const Text& text, quarndel::ByteStream& out, std::string& messages) {
  quarndel::ByteStream console;
  console.attach_memory(&messages);
  auto s = std::make_unique<quarndel::RunState>(console, quarndel::fixed_clock(FIXED_TIME));
  quarndel::open_output_on(*s, out);
  quarndel::print_buffer(*s, text.name.c_str(), reinterpret_cast<const std::uint8_t*>(text.bytes.data()),
                         text.bytes.size());
  quarndel::close_printer(s->channel);
}

void print_text(benchmark::State& state, const Text* text) {
  if (text->bytes.empty()) {
    state.SkipWithError("empty input");
    return;
  }

  // One print into memory first: it must succeed and produce the sheets, so that a broken core
  // is not timed as a fast one.
  std::string printed;
  std::string messages;
  {
    quarndel::ByteStream memory_out;
    memory_out.attach_memory(&printed);
    print_once(*text, memory_out, messages);
    memory_out.flush();
  }
  if (messages.find("ERROR") != std::string::npos || printed.size() < text->bytes.size()) {
    state.SkipWithError(("print failed or short: " + std::to_string(printed.size()) + " bytes out").c_str());
    return;
  }

  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    quarndel::ByteStream out;
    out.attach_fd(null_fd);
    messages.clear();
    print_once(*text, out, messages);
    benchmark::DoNotOptimize(out.failed());
  }
  ::close(null_fd);

  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->bytes.size()));
  state.counters["input_MB"] = static_cast<double>(text->bytes.size()) / 1e6;
  state.counters["out_per_in"] =
      static_cast<double>(printed.size()) / static_cast<double>(text->bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  // What Initialize left are the input files.
  std::vector<std::unique_ptr<Text>> texts;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    auto text = std::make_unique<Text>(Text{path.filename().string(), read_whole(path)});
    if (text->bytes.empty()) {
      std::fprintf(stderr, "interp_bench: %s is empty or cannot be read\n", argv[i]);
      return 1;
    }
    texts.push_back(std::move(text));
  }
  if (texts.empty()) texts.push_back(std::make_unique<Text>(system_headers(DEFAULT_TEXT_BYTES)));

  for (const auto& text : texts) {
    benchmark::RegisterBenchmark(("print_buffer/" + text->name).c_str(), print_text, text.get())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
