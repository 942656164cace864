// SPDX-License-Identifier: Apache-2.0
// The clock that dates the headers: the local clock, or a moment fixed by SOURCE_DATE_EPOCH.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace quarndel {

// The header's date and time: the local clock, or a fixed moment shown in UTC.
struct Clock {
  bool fixed = false;
  std::time_t fixed_time = 0;
  std::optional<std::string> malformed;  // a SOURCE_DATE_EPOCH that is no count of seconds: an error
};

// A clock that stands at `when`, shown in UTC.
inline Clock fixed_clock(std::time_t when) {
  Clock clock;
  clock.fixed = true;
  clock.fixed_time = when;
  return clock;
}

// Broken-down time of the clock's present moment.
std::tm read_clock(const Clock& clock);

// Another moment as the clock shows times: in local time, or, for a fixed clock, in UTC and no
// later than the clock's moment.
std::tm clock_time(const Clock& clock, std::time_t when);

// A clock fixed at SOURCE_DATE_EPOCH when the environment holds one, else the local clock. A
// value that is not a decimal count of seconds up to 9999-12-31 is kept in `malformed`.
Clock clock_from_environment(const char* const* environment);

}  // namespace quarndel
