// Throughput of quarndel-view on a 100-sheet listing, in sheets per second: the emulator alone
// (a drawer that draws nothing), to PDF, and to PNG at 150 dots per inch.
//
//   view_bench [--benchmark_...] [STREAM.prn]
//
// Without a stream, a listing of 20000 lines (100 sheets of two 100-row columns) is made and
// printed to a file by the quarndel program beside this one in the build; bench/view/run.sh
// builds both.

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
using quarndel::view::DotMark;
using quarndel::view::Drawer;
using quarndel::view::GlyphMark;
using quarndel::view::OutputFormat;
using quarndel::view::OutputTarget;
using quarndel::view::PageSetup;
using quarndel::view::RenderResult;
using quarndel::view::RenderSettings;
using quarndel::view::RuleMark;

constexpr int LISTING_LINES = 20000;

std::vector<std::uint8_t> g_stream;
fs::path g_work;

class NullDrawer final : public Drawer {
 public:
  long glyphs = 0;
  void begin_page(const PageSetup&) override {}
  void glyph(const GlyphMark&) override { ++glyphs; }
  void rule(const RuleMark&) override {}
  void dot(const DotMark&) override {}
  bool end_page() override { return true; }
};

// C-like lines of varied length and indentation, none longer than a column.
std::string make_listing() {
  static const char* const words[] = {"static", "int",    "count", "table", "entry", "return", "while",
                                      "buffer", "size_t", "next",  "->",    "=",     "+",      "(",
                                      ")",      ";",      "if",    "else",  "word",  "0"};
  std::string text;
  unsigned seed = 12345;
  for (int line = 0; line < LISTING_LINES; ++line) {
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

bool prepare(int argc, char** argv) {
  g_work = fs::temp_directory_path() / ("quarndel-view-bench-" + std::to_string(getpid()));
  fs::create_directories(g_work);
  if (argc > 1) {
    g_stream = read_all(argv[1]);
    return !g_stream.empty();
  }
  const fs::path listing = g_work / "listing.c";
  std::ofstream(listing, std::ios::binary) << make_listing();
  const fs::path prn = g_work / "listing.prn";
  const std::string command = "cd '" + g_work.string() +
                              "' && SOURCE_DATE_EPOCH=1700000000 '" QUARNDEL_BIN "' -p'" + prn.string() +
                              "' listing.c >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "view_bench: quarndel could not print the listing\n");
    return false;
  }
  g_stream = read_all(prn);
  return !g_stream.empty();
}

void report(benchmark::State& state, const RenderResult& result) {
  state.counters["sheets"] = result.pages;
  state.counters["sheets_per_second"] =
      benchmark::Counter(static_cast<double>(result.pages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Emulate(benchmark::State& state) {
  RenderResult result;
  for (auto _ : state) {
    NullDrawer drawer;
    result = quarndel::view::render_stream(g_stream, RenderSettings{}, drawer);
    benchmark::DoNotOptimize(drawer.glyphs);
  }
  report(state, result);
}

void render_to(benchmark::State& state, OutputFormat format, const std::string& name) {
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
    result = quarndel::view::render_stream(g_stream, RenderSettings{}, drawer);
    if (!drawer.close() || result.stopped) {
      state.SkipWithError(drawer.error().c_str());
      return;
    }
  }
  report(state, result);
}

void BM_RenderPdf(benchmark::State& state) {
  render_to(state, OutputFormat::PDF, "listing.pdf");
}

void BM_RenderPng(benchmark::State& state) {
  render_to(state, OutputFormat::PNG, "listing.png");
}

BENCHMARK(BM_Emulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_work);
  quarndel::view::release_font_caches();
  return 0;
}
