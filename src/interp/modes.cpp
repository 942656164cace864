#include "interp/modes.h"

#include <bit>

#include "run/run_state.h"

namespace quarndel {

namespace {

void append_sequence(PageBuffer& page, const ModeSequence& sequence) {
  for (int i = 0; i < sequence.length; ++i) append_byte(page, sequence.bytes[static_cast<std::size_t>(i)]);
}

void append_command(PageBuffer& page, std::uint8_t command, std::int16_t value) {
  append_byte(page, 0x1B);
  append_byte(page, command);
  append_byte(page, static_cast<std::uint8_t>(value & 0xFF));
}

constexpr std::uint8_t ESC_k = 0x6B;     // select typeface
constexpr std::uint8_t ESC_BANG = 0x21;  // master select
constexpr std::uint8_t ESC_R = 0x52;     // international character set

}  // namespace

// The modes go off from bit 0 up, then typeface, master select and character set go back to rest.
void close_line_modes(RunState& s) {
  const ModeState& modes = s.modes;
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(s.page, mode_off_table[static_cast<std::size_t>(std::countr_zero(bits))]);
  }
  if (modes.current_font != s.settings.default_font) append_command(s.page, ESC_k, s.settings.default_font);
  if (modes.master_select != 0) append_command(s.page, ESC_BANG, 0);
  if (modes.intl_charset != 0) append_command(s.page, ESC_R, 0);
}

// The opposite order for the groups: typeface, master select and character set come before
// the mode bits, which go on from bit 0 up.
void reopen_line_modes(RunState& s) {
  const ModeState& modes = s.modes;
  if (modes.current_font != s.settings.default_font) append_command(s.page, ESC_k, modes.current_font);
  if (modes.master_select != 0) append_command(s.page, ESC_BANG, modes.master_select);
  if (modes.intl_charset != 0) append_command(s.page, ESC_R, modes.intl_charset);
  for (unsigned bits = modes.mode_bits; bits != 0; bits &= bits - 1) {
    append_sequence(s.page, mode_on_table[static_cast<std::size_t>(std::countr_zero(bits))]);
  }
}

}  // namespace quarndel
