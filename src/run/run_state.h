// Everything a run works on, in one object: a test or a fuzzer starts a whole print on a fresh
// RunState with its own console, output and clock. The records belong to the layers below; the
// run state holds them for the whole run and hands each layer the ones it works on.
#pragma once

#include <ctime>
#include <string_view>

#include "interp/escape.h"
#include "interp/interp.h"
#include "interp/modes.h"
#include "page/page_buffer.h"
#include "page/settings.h"
#include "printer/printer.h"
#include "printer/stream.h"

namespace quarndel {

// The header's date and time: the local clock, or a fixed moment shown in UTC.
struct Clock {
  bool fixed = false;
  std::time_t fixed_time = 0;
};

// Broken-down time of the clock's present moment.
std::tm read_clock(const Clock& clock);

// A clock fixed at SOURCE_DATE_EPOCH when the environment holds a valid one, else the local clock.
Clock clock_from_environment(const char* const* environment);

struct RunState {
  explicit RunState(ByteStream& console_stream, Clock run_clock = {})
      : console(&console_stream), clock(run_clock) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  PrintSettings settings;
  TextState text{settings};  // the page buffer, the print modes and the escape collector

  ByteStream* console;  // standard output: every message, and the output "CON:"
  OutputChannel channel;
  Clock clock;
};

// Messages go to the console and are handed on at once, so that they keep their place among
// the printer bytes when the output is the console too.
void write_line(RunState& s, std::string_view text);
void write_text(RunState& s, std::string_view text);

}  // namespace quarndel
