// SPDX-License-Identifier: Apache-2.0
// ESC/P commands carried in the text: gathered whole by their length, then passed to the
// printer, rewritten for the two-up layout, or dropped.
//
// The grammar of the commands (how many bytes each takes: its fixed length, the lists that end
// in 0x00, the ESC ( commands with the length of their data, the data of bit images and of
// user-defined characters) is read in one place, read_command_byte. The collector reads the
// text with it, the highlighter's scan the text ahead of the collector, and the reading of the
// sheets that --pages leaves out the commands of the sheets composed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarndel {

inline constexpr int ESC_BUFFER_BYTES = 20;

// The command being read and, between commands, what the grammar must remember: the bit-image
// densities that ESC ? gives ESC K, L, Y and Z, which fix the length of their data.
struct EscapeCollector {
  int esc_count = -1;     // bytes of the command read so far; -1 while idle
  int esc_expected = -1;  // the length of its head; -1 until the command byte has come
  // Its first bytes: [0] ESC, [1] the command byte, [2] onward its parameters and data. Bytes
  // past the buffer are counted and not kept.
  std::array<std::uint8_t, ESC_BUFFER_BYTES> esc_buffer{};
  long data_left = 0;       // data bytes still to come after the head
  int characters_left = 0;  // ESC &: characters still to be defined after the current one
  int shape_columns = 0;    // ESC &: the columns of the character being defined
  bool attributes = false;  // ESC &: data_left counts the three bytes before a character's shape
  int chunk_left = 0;       // ESC ( ^: data bytes that the last header sent to the slot still covers
  int chunk_header = -1;    // ESC ( ^: where that header stands in its slot; -1 for none
  std::array<std::uint8_t, 4> image_densities{0, 1, 2, 3};  // of ESC K, L, Y, Z
};

// Head length of each command, ESC and command byte included, indexed by the command byte's
// low 7 bits; 0 where no length is known. ESC ( x nL nH is followed by nL + 256 x nH bytes of
// data; ESC K, L, Y, Z and ESC * by their columns of dots; ESC & NUL n m by the definitions of
// characters n to m; ESC B, D and b by their list up to its 0x00.
inline constexpr std::array<std::int8_t, 128> esc_length_table = [] {
  std::array<std::int8_t, 128> t{};
  auto set = [&t](const char* commands, std::int8_t length) {
    for (const char* c = commands; *c != '\0'; ++c) t[static_cast<unsigned char>(*c)] = length;
  };
  t[0x0E] = 2;  // ESC SO: one-line double width
  set("#024567<=>@EFGHMOPTg", 2);
  t[0x19] = 3;  // ESC EM: cut-sheet feeder control
  set(" !%-/3ABCJNQRSUWaklpqstwxy", 3);
  set("$?KLYZ\\cef", 4);
  set("&(*:DX", 5);
  set("b", 6);
  return t;
}();

// What one byte is to the grammar.
enum class CommandByte : std::uint8_t {
  text,     // no command is open: the byte is text or a control byte
  part,     // a byte of the command, which goes on
  end,      // the command's last byte: it is complete, and esc_buffer holds its first bytes
  unknown,  // a printable command byte of no known length: ESC and it end there
};

// Reads one byte. After `end` the reader stays on the complete command until reset_collector;
// a control byte in the command byte's place drops the ESC and is `text` itself, and an ESC
// there begins a new command.
CommandByte read_command_byte(EscapeCollector& e, std::uint8_t c);

// Whether the byte just read was a data byte of ESC ( ^, which prints as a character.
inline bool is_character_data(const EscapeCollector& e) {
  return e.esc_count > 5 && e.esc_buffer[1] == '(' && e.esc_buffer[2] == '^';
}

// How many bytes of `count` the ESC/P command at bytes[0] (an ESC) takes, its data included, for
// reading the text around commands without carrying them out; all of them when it runs past
// `count`.
std::size_t command_span(const std::uint8_t* bytes, std::size_t count);

// Back to idle. A command ends only once its data has come, so the data counts are 0 already.
inline void reset_collector(EscapeCollector& e) {
  e.esc_count = -1;
  e.esc_expected = -1;
}

struct TextState;

// At the end of a file's text inside the data of ESC ( ^: the header in the last slot counts the
// bytes that slot holds, and the rest of the data goes on with a header of its own in the next
// file, after its sheet's header line.
void cut_character_data(TextState& t);

// Takes every byte that arrives while a sequence is being gathered.
void collect_escape_byte(TextState& t, std::uint8_t c);

// Starts a sequence at the ESC in bytes[0] with the idle collector. When the whole command of
// a known fixed length is at hand it is gathered and carried out at once; otherwise only the ESC
// is taken, as interpret_char takes it. Returns the number of bytes taken.
std::size_t start_escape(TextState& t, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
