#include "interp/escape.h"

#include <cstring>

#include "interp/interp.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t SPACE = 0x20;

std::int16_t as_signed_byte(std::uint8_t b) {
  return static_cast<std::int8_t>(b);
}

bool is_control(std::uint8_t c) {
  return c < 0x20 || c == 0x7F;
}

// Stores bytes for which make_room has been made.
void store_command(PageBuffer& page, const std::uint8_t* bytes, int count) {
  if (page.current_byte + count <= LINE_SLOT_BYTES) {
    std::memcpy(page.page_lines[static_cast<std::size_t>(page.current_line)].data() + page.current_byte,
                bytes, static_cast<std::size_t>(count));
    page.current_byte = static_cast<std::int16_t>(page.current_byte + count);
  }
}

// Appends bytes as one unit: when they do not fit, the line ends before them.
void append_command(RunState& s, const std::uint8_t* bytes, int count, const ModeState& modes_after) {
  make_room(s, count, 0, modes_after);
  s.modes = modes_after;
  store_command(s.page, bytes, count);
}

void pass_through(RunState& s, const ModeState& modes_after) {
  append_command(s, s.escape.esc_buffer.data(), s.escape.esc_count, modes_after);
}

// A mode bit that a parameter switches: any byte but 0x00 sets it (the digit 0 too).
ModeState with_bit(const ModeState& modes, std::uint16_t bit, bool on) {
  ModeState after = modes;
  if (on) {
    after.mode_bits |= bit;
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~bit);
  }
  return after;
}

// ESC $ and ESC \ take 1/60 inch units; at 20 characters per inch in the two-up set-up the
// printer's positions are halved, and the right column starts 240/60 inch further right.
void rewrite_position(RunState& s, bool absolute) {
  const auto& b = s.escape.esc_buffer;
  make_room(s, 4, 0, s.modes);  // first: a line end may move the text to the right column
  int value = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2] | (b[3] << 8))) / 2;
  if (absolute && s.page.current_line >= s.settings.column_lines) value += 240;
  const std::uint16_t result = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[4] = {ESC, b[1], static_cast<std::uint8_t>(result & 0xFF),
                                 static_cast<std::uint8_t>(result >> 8)};
  store_command(s.page, bytes, 4);
}

// ESC w: the resting state prints half-height subscript, so double height is full height.
void double_height(RunState& s, bool on) {
  static constexpr std::uint8_t full_height[] = {0x1B, 0x54};        // ESC T
  static constexpr std::uint8_t half_height[] = {0x1B, 0x53, 0x01};  // ESC S 1
  const ModeState after = with_bit(s.modes, MODE_FULL_HEIGHT, on);
  if (on) {
    append_command(s, full_height, 2, after);
  } else {
    append_command(s, half_height, 3, after);
  }
}

void skip(RunState& s, std::uint8_t n, std::uint8_t m) {
  reset_collector(s.escape);
  const int k = as_signed_byte(m);
  for (int i = 0; i < k; ++i) interpret_char(s, n == 0x01 ? LF : SPACE);
}

// ESC B, ESC D and ESC b carry lists that end in 0x00, tested first at the table length.
void list_byte(RunState& s) {
  EscapeCollector& e = s.escape;
  if (e.esc_buffer[static_cast<std::size_t>(e.esc_count - 1)] == 0x00) {
    reset_collector(e);
  } else {
    ++e.esc_expected;
  }
}

void carry_out(RunState& s) {
  EscapeCollector& e = s.escape;
  const std::uint8_t n = e.esc_buffer[2];
  const std::uint8_t m = e.esc_buffer[3];
  switch (e.esc_buffer[1]) {
    case 'E': pass_through(s, with_bit(s.modes, MODE_EMPHASIZED, true)); break;
    case 'F': pass_through(s, with_bit(s.modes, MODE_EMPHASIZED, false)); break;
    case 'W': pass_through(s, with_bit(s.modes, MODE_DOUBLE_WIDTH, n != 0)); break;
    case '>': pass_through(s, with_bit(s.modes, MODE_MSB_SET, true)); break;
    case '=': pass_through(s, with_bit(s.modes, MODE_MSB_CLEAR, true)); break;
    case '#': pass_through(s, with_bit(s.modes, MODE_MSB_SET | MODE_MSB_CLEAR, false)); break;
    case 'p': pass_through(s, with_bit(s.modes, MODE_PROPORTIONAL, n != 0)); break;
    case 'G': pass_through(s, with_bit(s.modes, MODE_DOUBLE_STRIKE, true)); break;
    case 'H': pass_through(s, with_bit(s.modes, MODE_DOUBLE_STRIKE, false)); break;
    case '-': pass_through(s, with_bit(s.modes, MODE_UNDERLINE, n != 0)); break;
    case '4': pass_through(s, with_bit(s.modes, MODE_ITALIC, true)); break;
    case '5': pass_through(s, with_bit(s.modes, MODE_ITALIC, false)); break;
    case '%': pass_through(s, with_bit(s.modes, MODE_USER_CHARSET, n != 0)); break;
    case 'k': {
      ModeState after = s.modes;
      after.current_font = as_signed_byte(n);
      pass_through(s, after);
      break;
    }
    case '!': {
      ModeState after = s.modes;
      after.master_select = as_signed_byte(n);
      pass_through(s, after);
      break;
    }
    case 'R': {
      ModeState after = s.modes;
      after.intl_charset = as_signed_byte(n);
      pass_through(s, after);
      break;
    }

    case '$': rewrite_position(s, true); break;
    case '\\': rewrite_position(s, false); break;
    case 'w': double_height(s, n != 0); break;

    case '@': s.modes.mode_bits = 0; break;
    case 'e': s.settings.tab_size = as_signed_byte(m); break;
    case 'J':
      reset_collector(e);
      interpret_char(s, LF);
      return;
    case 'f': skip(s, n, m); return;
    case '<':
      s.page.current_column = 0;
      s.page.current_byte = 0;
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
    case 'b': list_byte(s); return;

    default: pass_through(s, s.modes); break;
  }
  reset_collector(e);
}

}  // namespace

void reset_collector(EscapeCollector& e) {
  e.esc_count = -1;
  e.esc_expected = -1;
}

std::size_t start_escape(RunState& s, const std::uint8_t* bytes, std::size_t count) {
  EscapeCollector& e = s.escape;
  e.esc_buffer[0] = ESC;
  e.esc_count = 1;
  if (count < 2) return 1;
  const int length = esc_length_table[bytes[1] & 0x7F];
  if (length == 0 || count < static_cast<std::size_t>(length)) return 1;
  std::memcpy(e.esc_buffer.data(), bytes, static_cast<std::size_t>(length));
  e.esc_count = static_cast<std::int16_t>(length);
  e.esc_expected = static_cast<std::int16_t>(length);
  carry_out(s);
  return static_cast<std::size_t>(length);
}

void collect_escape_byte(RunState& s, std::uint8_t c) {
  EscapeCollector& e = s.escape;
  if (e.esc_count == 1) {
    e.esc_expected = esc_length_table[c & 0x7F];
    if (e.esc_expected == 0) {
      // No length is known, so nothing of the command can be trusted: the ESC and the
      // command byte are dropped. A control byte in that place still does its own work, so
      // ESC ESC starts a new command and ESC LF still ends the line.
      reset_collector(e);
      if (is_control(c)) interpret_char(s, c);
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
  carry_out(s);
}

}  // namespace quarndel
