// SPDX-License-Identifier: Apache-2.0
// A fresh run state on a memory console and a memory output, for in-process tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "interp/interp.h"
#include "page/composer.h"
#include "page/header.h"
#include "printer/printer.h"
#include "run/options.h"
#include "run/output.h"
#include "run/print_file.h"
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
    state = std::make_unique<RunState>(console_stream, fixed_clock(FIXED_TIME));
  }

  RunState& s() { return *state; }
  TextState& text() { return state->text; }
  PageBuffer& page() { return state->text.page; }
  ModeState& modes() { return state->text.modes; }

  // Opens the output on memory, as open_output does for a file.
  void open() { open_output_on(*state, output_stream); }

  // A file's first header, dated by the run's clock.
  void header(const char* name) { set_page_header(page(), state->settings, name, read_clock(state->clock)); }

  // Opens the output on memory and starts a file, as the run does before the first byte.
  void begin(const char* name = "t.txt") {
    open();
    output.clear();
    clear_page(page(), state->settings);
    if (state->settings.tab_size == 0) state->settings.tab_size = 8;
    header(name);
  }

  void feed(const Bytes& input) {
    for (std::uint8_t c : input) interpret_char(state->text, c);
  }
  void feed(const std::string& input) { feed(bytes(input)); }

  // The stored bytes of slot i: its final count when closed, the fill position when current.
  Bytes slot(int i) {
    const PageBuffer& p = page();
    const auto& line = p.page_lines[static_cast<std::size_t>(i)];
    const int count = i == p.current_line ? p.current_byte : p.line_bytes[static_cast<std::size_t>(i)];
    return Bytes(line.begin(), line.begin() + count);
  }

  std::string flushed_output() {
    output_stream.flush();
    return output;
  }
};

}  // namespace quarndel::testing
