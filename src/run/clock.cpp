// SPDX-License-Identifier: Apache-2.0
#include "run/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quarndel {

namespace {

constexpr char SOURCE_DATE_EPOCH[] = "SOURCE_DATE_EPOCH=";

// A decimal count of seconds since the epoch whose year has four digits; anything else is
// malformed.
bool parse_epoch(const char* text, std::time_t& value) {
  if (*text == '\0') return false;
  unsigned long long seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    seconds = seconds * 10 + static_cast<unsigned>(*c - '0');
    if (seconds > 253402300799ULL) return false;  // after 9999-12-31 23:59:59 UTC
  }
  value = static_cast<std::time_t>(seconds);
  return true;
}

}  // namespace

std::tm read_clock(const Clock& clock) {
  return clock_time(clock, clock.fixed ? clock.fixed_time : std::time(nullptr));
}

std::tm clock_time(const Clock& clock, std::time_t when) {
  std::tm result{};
  if (clock.fixed) {
    // Reproducible builds clamp every later time to SOURCE_DATE_EPOCH.
    if (when > clock.fixed_time) when = clock.fixed_time;
    gmtime_r(&when, &result);
  } else {
    localtime_r(&when, &result);
  }
  return result;
}

Clock clock_from_environment(const char* const* environment) {
  Clock clock;
  if (environment == nullptr) return clock;
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, SOURCE_DATE_EPOCH, sizeof SOURCE_DATE_EPOCH - 1) == 0) {
      std::time_t value = 0;
      const char* text = *entry + sizeof SOURCE_DATE_EPOCH - 1;
      if (parse_epoch(text, value)) {
        clock.fixed = true;
        clock.fixed_time = value;
      } else {
        // A printout meant to be reproducible must not take the present time in silence.
        clock.malformed = text;
      }
      break;
    }
  }
  return clock;
}

}  // namespace quarndel
