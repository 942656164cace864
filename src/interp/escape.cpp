// SPDX-License-Identifier: Apache-2.0
#include "interp/escape.h"

#include <algorithm>
#include <cstring>

#include "interp/interp.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

int as_signed_byte(std::uint8_t b) {
  return static_cast<std::int8_t>(b);
}

bool is_control(std::uint8_t c) {
  return c < 0x20 || c == 0x7F;
}

// The commands that only switch mode bits and are passed to the printer as they are.
enum class Switch : std::uint8_t {
  set,           // the command sets the bits
  clear,         // the command clears them
  by_parameter,  // any parameter byte but 0x00 sets them (the digit 0 too); 0x00 clears them
};

struct ModeCommand {
  std::uint8_t command;
  std::uint16_t bits;
  Switch how;
};

constexpr ModeCommand mode_commands[] = {
    {'E', MODE_EMPHASIZED, Switch::set},
    {'F', MODE_EMPHASIZED, Switch::clear},
    {'W', MODE_DOUBLE_WIDTH, Switch::by_parameter},
    {'>', MODE_MSB_SET, Switch::set},
    {'=', MODE_MSB_CLEAR, Switch::set},
    {'#', MODE_MSB_SET | MODE_MSB_CLEAR, Switch::clear},
    {'p', MODE_PROPORTIONAL, Switch::by_parameter},
    {'G', MODE_DOUBLE_STRIKE, Switch::set},
    {'H', MODE_DOUBLE_STRIKE, Switch::clear},
    {'-', MODE_UNDERLINE, Switch::by_parameter},
    {'4', MODE_ITALIC, Switch::set},
    {'5', MODE_ITALIC, Switch::clear},
    {'%', MODE_USER_CHARSET, Switch::by_parameter},
};

// The row of mode_commands for each command byte, or -1.
constexpr auto mode_command_index = [] {
  std::array<std::int8_t, 256> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < std::size(mode_commands); ++i) {
    index[mode_commands[i].command] = static_cast<std::int8_t>(i);
  }
  return index;
}();

ModeState switched(const ModeState& modes, const ModeCommand& row, std::uint8_t parameter) {
  ModeState after = modes;
  const bool on = row.how == Switch::set || (row.how == Switch::by_parameter && parameter != 0x00);
  if (on) {
    after.mode_bits |= row.bits;
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~row.bits);
  }
  return after;
}

// Stores bytes for which room has been made.
void store_command(PageBuffer& page, const std::uint8_t* bytes, int count) {
  if (page.current_byte + count <= LINE_SLOT_BYTES) {
    std::memcpy(page.page_lines[static_cast<std::size_t>(page.current_line)].data() + page.current_byte,
                bytes, static_cast<std::size_t>(count));
    page.current_byte += count;
  }
}

// Appends bytes as one unit, after the effect they have on the modes: when they do not fit
// with the switch-off bytes of the modes after them, the line ends before them.
void append_command(TextState& t, const std::uint8_t* bytes, int count, const ModeState& modes_after) {
  make_room(t, count, 0, modes_after);
  t.modes = modes_after;
  store_command(t.page, bytes, count);
}

void pass_through(TextState& t, const ModeState& modes_after) {
  append_command(t, t.escape.esc_buffer.data(), t.escape.esc_count, modes_after);
}

// ESC $ and ESC \ take 1/60 inch units; at 20 characters per inch in the two-up set-up the
// printer's positions are halved, and the right column starts 240/60 inch further right. The
// parameter is a 16-bit two's-complement number, and the result is written back as one.
void rewrite_position(TextState& t, bool absolute) {
  const auto& b = t.escape.esc_buffer;
  make_room(t, 4, 0, t.modes);  // first: a line end may move the text to the right column
  int value = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2] | (b[3] << 8))) / 2;
  if (absolute && t.page.current_line >= t.settings.column_lines) value += 240;
  const auto result = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[4] = {ESC, b[1], static_cast<std::uint8_t>(result & 0xFF),
                                 static_cast<std::uint8_t>(result >> 8)};
  store_command(t.page, bytes, 4);
}

// ESC w: the resting state prints half-height subscript, so double height is full height.
void double_height(TextState& t, bool on) {
  static constexpr std::uint8_t full_height[] = {0x1B, 0x54};        // ESC T
  static constexpr std::uint8_t half_height[] = {0x1B, 0x53, 0x01};  // ESC S 1
  ModeState after = t.modes;
  if (on) {
    after.mode_bits |= MODE_FULL_HEIGHT;
    append_command(t, full_height, 2, after);
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~MODE_FULL_HEIGHT);
    append_command(t, half_height, 3, after);
  }
}

void skip(TextState& t, std::uint8_t n, std::uint8_t m) {
  reset_collector(t.escape);
  const int k = as_signed_byte(m);
  for (int i = 0; i < k; ++i) interpret_char(t, n == 0x01 ? LF : SPACE);
}

// ESC B, ESC D and ESC b carry lists that end in 0x00, tested first at the table length.
void list_byte(EscapeCollector& e) {
  if (e.esc_buffer[static_cast<std::size_t>(e.esc_count - 1)] == 0x00) {
    reset_collector(e);
  } else {
    ++e.esc_expected;
  }
}

void carry_out(TextState& t) {
  EscapeCollector& e = t.escape;
  const std::uint8_t command = e.esc_buffer[1];
  const std::uint8_t n = e.esc_buffer[2];
  const std::uint8_t m = e.esc_buffer[3];

  if (const int row = mode_command_index[command]; row >= 0) {
    pass_through(t, switched(t.modes, mode_commands[row], n));
    reset_collector(e);
    return;
  }

  switch (command) {
    case 'k': {
      ModeState after = t.modes;
      after.current_font = as_signed_byte(n);
      pass_through(t, after);
      break;
    }
    case '!': {
      ModeState after = t.modes;
      after.master_select = as_signed_byte(n);
      pass_through(t, after);
      break;
    }
    case 'R': {
      ModeState after = t.modes;
      after.intl_charset = as_signed_byte(n);
      pass_through(t, after);
      break;
    }

    case '$': rewrite_position(t, true); break;
    case '\\': rewrite_position(t, false); break;
    case 'w': double_height(t, n != 0); break;

    case '@': t.modes.mode_bits = 0; break;
    case 'e': t.settings.tab_size = as_signed_byte(m); break;
    case 'J':
      reset_collector(e);
      interpret_char(t, LF);
      return;
    case 'f': skip(t, n, m); return;
    case '<':
      t.page.current_column = 0;
      t.page.current_byte = 0;
      break;

    // Spacing, pitch, page length, margins and sub/superscript belong to the two-up set-up.
    case '0':
    case '2':
    case '3':
    case 'A':
    case 'C':
    case 'M':
    case 'N':
    case 'O':
    case 'P':
    case 'Q':
    case 'S':
    case 'T':
    case 'g':
    case 'l': break;

    case 'B':
    case 'D':
    case 'b': list_byte(e); return;

    default: pass_through(t, t.modes); break;
  }
  reset_collector(e);
}

}  // namespace

std::size_t command_span(const std::uint8_t* bytes, std::size_t count) {
  if (count < 2) return count;
  const std::uint8_t command = bytes[1];
  if (command == 'B' || command == 'D' || command == 'b') {
    std::size_t at = 2;
    while (at < count && bytes[at] != 0x00) ++at;
    return at;
  }
  const int length = esc_length_table[command & 0x7F];
  return std::min(count, length > 0 ? static_cast<std::size_t>(length) : 2);
}

void reset_collector(EscapeCollector& e) {
  e.esc_count = -1;
  e.esc_expected = -1;
}

std::size_t start_escape(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  EscapeCollector& e = t.escape;
  e.esc_buffer[0] = ESC;
  e.esc_count = 1;
  if (count < 2) return 1;
  const int length = esc_length_table[bytes[1] & 0x7F];
  if (length == 0 || count < static_cast<std::size_t>(length)) return 1;
  std::memcpy(e.esc_buffer.data(), bytes, static_cast<std::size_t>(length));
  e.esc_count = length;
  e.esc_expected = length;
  carry_out(t);
  return static_cast<std::size_t>(length);
}

void collect_escape_byte(TextState& t, std::uint8_t c) {
  EscapeCollector& e = t.escape;
  if (e.esc_count == 1) {
    e.esc_expected = esc_length_table[c & 0x7F];
    if (e.esc_expected == 0) {
      // No length is known, so nothing of the command can be trusted: the ESC and the
      // command byte are dropped. A control byte in that place still does its own work, so
      // ESC ESC starts a new command and ESC LF still ends the line.
      reset_collector(e);
      if (is_control(c)) interpret_char(t, c);
      return;
    }
  }
  if (e.esc_count >= ESC_BUFFER_BYTES) {
    // Only a tab-stop list grows this long: the rest of it is consumed up to its 0x00.
    if (c == 0x00) reset_collector(e);
    return;
  }
  e.esc_buffer[static_cast<std::size_t>(e.esc_count)] = c;
  ++e.esc_count;
  if (e.esc_count < e.esc_expected) return;
  carry_out(t);
}

}  // namespace quarndel
