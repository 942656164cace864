// A fresh run state on a memory console and a memory output, for in-process tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "interp/interp.h"
#include "page/page.h"
#include "printer/printer.h"
#include "run/run.h"
#include "run/run_state.h"

namespace quarndel::testing {

// 1700000000 is Tue Nov 14 22:13:20 2023 in UTC.
inline constexpr std::time_t FIXED_TIME = 1700000000;

struct Harness {
  ByteStream console_stream;
  std::string console;
  ByteStream output_stream;
  std::string output;
  std::unique_ptr<RunState> state;

  Harness() {
    console_stream.attach_memory(&console);
    output_stream.attach_memory(&output);
    state = std::make_unique<RunState>(console_stream, Clock{true, FIXED_TIME});
  }

  RunState& s() { return *state; }
  PageBuffer& page() { return state->page; }

  // Opens the output on memory and starts a file, as the run does before the first byte.
  void begin(const char* name = "t.txt") {
    open_printer_on(*state, output_stream);
    output.clear();
    clear_page(*state);
    if (state->settings.tab_size == 0) state->settings.tab_size = 8;
    set_page_header(*state, name);
  }

  void feed(const Bytes& input) {
    for (std::uint8_t c : input) interpret_char(*state, c);
  }
  void feed(const std::string& input) { feed(bytes(input)); }

  // The stored bytes of slot i: its final count when closed, the fill position when current.
  Bytes slot(int i) {
    const auto& line = state->page.page_lines[static_cast<std::size_t>(i)];
    const int count = i == state->page.current_line ? state->page.current_byte
                                                    : state->page.line_bytes[static_cast<std::size_t>(i)];
    return Bytes(line.begin(), line.begin() + count);
  }

  std::string flushed_output() {
    output_stream.flush();
    return output;
  }
};

}  // namespace quarndel::testing
