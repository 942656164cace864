// SPDX-License-Identifier: Apache-2.0
#include "interp/modes.h"

#include <bit>

#include "printer/control_codes.h"

namespace quarndel {

namespace {

void append_sequence(PageBuffer& page, const ModeSequence& sequence) {
  for (int i = 0; i < sequence.length; ++i) append_byte(page, sequence.bytes[static_cast<std::size_t>(i)]);
}

// ESC, the command and the low byte of its value.
void append_command(PageBuffer& page, std::uint8_t command, int value) {
  append_byte(page, ESC);
  append_byte(page, command);
  append_byte(page, static_cast<std::uint8_t>(value & 0xFF));
}

constexpr std::uint8_t ESC_k = 0x6B;     // select typeface
constexpr std::uint8_t ESC_BANG = 0x21;  // master select
constexpr std::uint8_t ESC_R = 0x52;     // international character set

}  // namespace

void close_line_modes(PageBuffer& page, const ModeState& modes, int default_font) {
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(page, mode_table[static_cast<std::size_t>(std::countr_zero(bits))].off);
  }
  if (modes.current_font != default_font) append_command(page, ESC_k, default_font);
  if (modes.master_select != 0) append_command(page, ESC_BANG, 0);
  if (modes.intl_charset != 0) append_command(page, ESC_R, 0);
}

// The groups go the opposite way round from close_line_modes; the mode bits go from bit 0 up.
void reopen_line_modes(PageBuffer& page, const ModeState& modes, int default_font) {
  if (modes.current_font != default_font) append_command(page, ESC_k, modes.current_font);
  if (modes.master_select != 0) append_command(page, ESC_BANG, modes.master_select);
  if (modes.intl_charset != 0) append_command(page, ESC_R, modes.intl_charset);
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(page, mode_table[static_cast<std::size_t>(std::countr_zero(bits))].on);
  }
}

}  // namespace quarndel
