// SPDX-License-Identifier: Apache-2.0
// ESC/P commands carried in the text: gathered whole by their length, then passed to the
// printer, rewritten for the two-up layout, or dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarndel {

inline constexpr int ESC_BUFFER_BYTES = 20;

struct EscapeCollector {
  int esc_count = -1;     // bytes gathered so far; -1 while idle
  int esc_expected = -1;  // length to reach; -1 until the command byte has come
  std::array<std::uint8_t, ESC_BUFFER_BYTES> esc_buffer{};
};

// Total length of each command, ESC and command byte included, indexed by the command byte's
// low 7 bits; 0 where no length is known.
inline constexpr std::array<std::int8_t, 128> esc_length_table = [] {
  std::array<std::int8_t, 128> t{};
  auto set = [&t](const char* commands, std::int8_t length) {
    for (const char* c = commands; *c != '\0'; ++c) t[static_cast<unsigned char>(*c)] = length;
  };
  t[0x0E] = 2;  // ESC SO: one-line double width
  set("#024567<=>@EFGHMOPTg", 2);
  t[0x19] = 3;  // ESC EM: cut-sheet feeder control
  set(" !%-/3ABCJNQRSUWaklpqstwxy", 3);
  set("$?KLYZ\\ef", 4);
  set("&*:D", 5);
  set("b", 6);
  return t;
}();

struct TextState;

// How many bytes of `count` the ESC/P command at bytes[0] (an ESC) takes, its parameters
// included, for reading the text around commands without carrying them out: a tab-stop list
// runs to its 0x00, a command of no known length takes two bytes. Only as exact as a guess at
// the text needs.
std::size_t command_span(const std::uint8_t* bytes, std::size_t count);

void reset_collector(EscapeCollector& e);

// Takes every byte that arrives while a sequence is being gathered.
void collect_escape_byte(TextState& t, std::uint8_t c);

// Starts a sequence at the ESC in bytes[0] with the idle collector. When the whole command of
// a known length is at hand it is gathered and carried out at once; otherwise only the ESC is
// taken, as interpret_char takes it. Returns the number of bytes taken.
std::size_t start_escape(TextState& t, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
