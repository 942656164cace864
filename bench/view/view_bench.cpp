// SPDX-License-Identifier: Apache-2.0
// Throughput of quarndel-view, in sheets per second: the emulator alone (a drawer that draws
// nothing), to PDF, and to PNG at 150 dots per inch, on three streams: a listing of 100 sheets,
// one sheet of it, and one page of solid ESC * 40 bit image (360 by 180 dots per inch).
//
//   view_bench [--benchmark_...] [STREAM.prn]
//
// The listing (20000 lines, 100 sheets of two 100-row columns) is made and printed to a file by
// the quarndel program beside this one in the build; bench/view/run.sh builds both. A stream
// named on the command line takes the place of the listing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "view/cairo_drawer.h"
#include "view/emulator.h"

namespace {

namespace fs = std::filesystem;
using quarndel::view::CairoDrawer;
using quarndel::view::Drawer;
using quarndel::view::GlyphMark;
using quarndel::view::ImageMark;
using quarndel::view::OutputFormat;
using quarndel::view::OutputTarget;
using quarndel::view::PageSetup;
using quarndel::view::RenderResult;
using quarndel::view::RenderSettings;
using quarndel::view::RuleMark;

constexpr int LISTING_LINES = 20000;
constexpr int SHEET_LINES = 200;

using Stream = std::vector<std::uint8_t>;

Stream g_listing;
Stream g_sheet;
Stream g_image;
fs::path g_work;

class NullDrawer final : public Drawer {
 public:
  long glyphs = 0;
  void begin_page(const PageSetup&) override {}
  void glyph(const GlyphMark&) override { ++glyphs; }
  void rule(const RuleMark&) override {}
  void image(const ImageMark&) override {}
  bool end_page() override { return true; }
};

// C-like lines of varied length and indentation, none longer than a column.
std::string make_listing(int lines) {
  static const char* const words[] = {"static", "int",    "count", "table", "entry", "return", "while",
                                      "buffer", "size_t", "next",  "->",    "=",     "+",      "(",
                                      ")",      ";",      "if",    "else",  "word",  "0"};
  std::string text;
  unsigned seed = 12345;
  for (int line = 0; line < lines; ++line) {
    seed = seed * 1103515245u + 12345u;
    const int indent = static_cast<int>((seed >> 16) % 4) * 4;
    const int length = 10 + static_cast<int>((seed >> 8) % 60);
    std::string row(static_cast<std::size_t>(indent), ' ');
    unsigned w = seed;
    while (static_cast<int>(row.size()) < length) {
      w = w * 1664525u + 1013904223u;
      row += words[(w >> 20) % (sizeof words / sizeof words[0])];
      row += ' ';
    }
    row.resize(static_cast<std::size_t>(std::min(length, 76)));
    text += row + "\n";
  }
  return text;
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// quarndel prints `lines` lines of the listing to a stream.
Stream print_listing(const std::string& name, int lines) {
  const fs::path source = g_work / (name + ".c");
  std::ofstream(source, std::ios::binary) << make_listing(lines);
  const fs::path prn = g_work / (name + ".prn");
  const std::string command = "cd '" + g_work.string() +
                              "' && SOURCE_DATE_EPOCH=1700000000 '" QUARNDEL_BIN "' -p'" + prn.string() +
                              "' " + name + ".c >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "view_bench: quarndel could not print the listing\n");
    return {};
  }
  return read_all(prn);
}

// One page of solid ESC * 40: 75 bands of 2880 columns (the 8-inch line) by 24 dot rows, each
// band a 24/180-inch line below the one before.
Stream make_image_page() {
  constexpr int columns = 2880;
  Stream s = {0x1B, '@', 0x1B, '3', 24};  // ESC @, ESC 3 24: 24/180-inch lines
  for (int band = 0; band < 75; ++band) {
    const Stream header = {0x1B, '*', 40, columns & 0xFF, columns >> 8};  // ESC * 40 nL nH
    s.insert(s.end(), header.begin(), header.end());
    s.insert(s.end(), 3 * columns, 0xFF);
    s.push_back(0x0D);  // CR
    s.push_back(0x0A);  // LF
  }
  s.push_back(0x0C);  // FF
  return s;
}

bool prepare(int argc, char** argv) {
  g_work = fs::temp_directory_path() / ("quarndel-view-bench-" + std::to_string(getpid()));
  fs::create_directories(g_work);
  g_listing = argc > 1 ? read_all(argv[1]) : print_listing("listing", LISTING_LINES);
  g_sheet = print_listing("sheet", SHEET_LINES);
  g_image = make_image_page();
  return !g_listing.empty() && !g_sheet.empty();
}

void report(benchmark::State& state, const RenderResult& result) {
  state.counters["sheets"] = result.pages;
  state.counters["sheets_per_second"] =
      benchmark::Counter(static_cast<double>(result.pages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void emulate(benchmark::State& state, const Stream& stream) {
  RenderResult result;
  for (auto _ : state) {
    NullDrawer drawer;
    result = quarndel::view::render_stream(stream, RenderSettings{}, drawer);
    benchmark::DoNotOptimize(drawer.glyphs);
  }
  report(state, result);
}

void render_to(benchmark::State& state, const Stream& stream, OutputFormat format, const std::string& name) {
  RenderResult result;
  for (auto _ : state) {
    OutputTarget target;
    target.format = format;
    target.path = (g_work / name).string();
    target.dpi = 150;
    CairoDrawer drawer(target);
    if (!drawer.open()) {
      state.SkipWithError(drawer.error().c_str());
      return;
    }
    result = quarndel::view::render_stream(stream, RenderSettings{}, drawer);
    if (!drawer.close() || result.stopped) {
      state.SkipWithError(drawer.error().c_str());
      return;
    }
  }
  report(state, result);
}

void register_benchmarks() {
  struct Input {
    const char* name;
    const Stream* stream;
    int png_iterations;  // the listing's PNG pages take seconds: a few iterations are enough
  };
  for (const Input& input :
       {Input{"Listing", &g_listing, 3}, Input{"Sheet", &g_sheet, 0}, Input{"ImagePage", &g_image, 0}}) {
    const std::string name = input.name;
    const Stream* stream = input.stream;
    benchmark::RegisterBenchmark(("BM_Emulate/" + name).c_str(), [stream](benchmark::State& state) {
      emulate(state, *stream);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_RenderPdf/" + name).c_str(), [stream, name](benchmark::State& state) {
      render_to(state, *stream, OutputFormat::pdf, name + ".pdf");
    })->Unit(benchmark::kMillisecond);
    auto* png = benchmark::RegisterBenchmark(("BM_RenderPng/" + name).c_str(),
                                             [stream, name](benchmark::State& state) {
                                               render_to(state, *stream, OutputFormat::png, name + ".png");
                                             });
    png->Unit(benchmark::kMillisecond);
    if (input.png_iterations > 0) png->Iterations(input.png_iterations);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare(argc, argv)) return 1;
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_work);
  quarndel::view::release_font_caches();
  return 0;
}
