#include "interp/interp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "page/page.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

constexpr std::uint8_t BS = 0x08;
constexpr std::uint8_t HT = 0x09;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t VT = 0x0B;
constexpr std::uint8_t FF = 0x0C;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t SO = 0x0E;
constexpr std::uint8_t DC4 = 0x14;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t DEL = 0x7F;
constexpr std::uint8_t SPACE = 0x20;

bool on_left_column(const RunState& s) {
  return s.page.current_line < s.settings.column_lines;
}

bool fits(const RunState& s, int count, int column_delta, const ModeState& modes_after) {
  const PageBuffer& page = s.page;
  int needed = page.current_byte + count + close_length(modes_after, s.settings.default_font);
  if (on_left_column(s)) {
    const int column_after = std::max(0, page.current_column + column_delta);
    needed += std::max(0, s.settings.column_width - column_after) + 1;  // filler spaces and NUL
  }
  return needed <= LINE_SLOT_BYTES;
}

void raise_rows_used(PageBuffer& page, int column_lines) {
  const int line = page.current_line;
  if (line < column_lines) {
    if (page.rows_used < line) page.rows_used = static_cast<std::int16_t>(line);
  } else if (line - column_lines > page.rows_used) {
    page.rows_used = static_cast<std::int16_t>(line - column_lines);
  }
}

// The first half of every line end and form feed: the slot that ends gets its switch-off bytes
// and keeps its counts.
void end_slot(RunState& s) {
  close_line_modes(s);
  s.modes.mode_bits &= static_cast<std::uint16_t>(~MODE_ONE_LINE_WIDE);
  close_slot(s.page);
  s.page.current_column = 0;
  s.page.current_byte = 0;
}

int column_step(const RunState& s) {
  return (s.modes.mode_bits & MODE_WIDE_MASK) != 0 ? 2 : 1;
}

// A printable byte; the column reached before it decides the wrap, never its own width.
void text_byte(RunState& s, std::uint8_t c) {
  PageBuffer& page = s.page;
  if (page.current_column > s.settings.column_width) line_end(s);
  const int step = column_step(s);
  make_room(s, 1, step, s.modes);
  append_byte(page, c);
  page.current_column = static_cast<std::int16_t>(page.current_column + step);
}

// Stores the longest leading part of a run of printable bytes that goes into the slot as it is:
// single width, no wrap before any of them, and room kept for closing the slot. Returns how many
// were stored; 0 when the first byte needs the full text path.
//
// The room a slot needs grows with every byte stored, so when the last byte of the part fits,
// every byte before it did.
std::size_t store_text(RunState& s, const std::uint8_t* bytes, std::size_t count) {
  PageBuffer& page = s.page;
  const int width = s.settings.column_width;
  int limit = width + 1 - page.current_column;  // columns before the wrap
  if (limit <= 0) return 0;
  const int closing = close_length(s.modes, s.settings.default_font);
  if (on_left_column(s)) {
    // Filler spaces make up the columns the text leaves, so on the left the need is fixed until
    // the text passes the column width.
    if (page.current_byte + closing + (width - page.current_column) + 1 > LINE_SLOT_BYTES) return 0;
    limit = std::min(limit, LINE_SLOT_BYTES - 1 - closing - page.current_byte);
  } else {
    limit = std::min(limit, LINE_SLOT_BYTES - closing - page.current_byte);
  }
  if (limit <= 0) return 0;
  const std::size_t take = std::min(count, static_cast<std::size_t>(limit));
  std::uint8_t* slot =
      page.page_lines[static_cast<std::size_t>(page.current_line)].data() + page.current_byte;
  std::memcpy(slot, bytes, take);
  page.current_byte = static_cast<std::int16_t>(page.current_byte + static_cast<int>(take));
  page.current_column = static_cast<std::int16_t>(page.current_column + static_cast<int>(take));
  return take;
}

void form_feed(RunState& s) {
  end_slot(s);
  if (on_left_column(s)) {
    s.page.current_line = s.settings.column_lines;
  } else {
    print_page(s);
  }
  reopen_line_modes(s);
}

// Spaces up to the next multiple of tab_size. A stop that one slot cannot hold (tab_size 0,
// or wider than a slot) would never be reached: such a tab ends where it would begin a second
// new slot. A tab with a reachable stop never needs more than one new slot.
void tab(RunState& s) {
  PageBuffer& page = s.page;
  const int size = s.settings.tab_size;
  if (size > 0 && column_step(s) == 1) {
    // The common case, a stop within the slot, at once.
    static constexpr std::uint8_t spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const int count = size - page.current_column % size;
    if (count <= 16 &&
        store_text(s, spaces, static_cast<std::size_t>(count)) == static_cast<std::size_t>(count)) {
      return;
    }
    // Not all of them fitted: the stop is still ahead, and the full path goes on from here.
  }
  bool new_slot_begun = false;
  do {
    const bool begins_slot =
        page.current_column > s.settings.column_width || !fits(s, 1, column_step(s), s.modes);
    if (begins_slot) {
      if (new_slot_begun) return;
      new_slot_begun = true;
    }
    text_byte(s, SPACE);
  } while (s.settings.tab_size != 0 && page.current_column % s.settings.tab_size != 0);
}

void backspace(RunState& s) {
  make_room(s, 1, -1, s.modes);
  append_byte(s.page, BS);
  if (s.page.current_column > 0) --s.page.current_column;
}

void one_line_wide(RunState& s, bool on) {
  ModeState after = s.modes;
  if (on) {
    after.mode_bits |= MODE_ONE_LINE_WIDE;
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~MODE_ONE_LINE_WIDE);
  }
  make_room(s, 1, 0, after);
  s.modes = after;
  append_byte(s.page, on ? SO : DC4);
}

// DEL takes back the last stored byte and one column. Where the columns outrun the bytes
// (double-width text after CR), only the column goes back.
void delete_byte(RunState& s) {
  PageBuffer& page = s.page;
  if (page.current_column > 0) {
    --page.current_column;
    if (page.current_byte > 0) --page.current_byte;
  }
}

void restart_slot(RunState& s) {
  s.page.current_column = 0;
  s.page.current_byte = 0;
}

// The first byte from `bytes` on that is not printable, or `end`. Eight bytes at a time: a
// byte below 0x20 or equal to 0x7F sets its top bit in the mask, and the lowest such bit marks
// the first of them exactly.
const std::uint8_t* find_control(const std::uint8_t* bytes, const std::uint8_t* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = 0x8080808080808080u;
    while (end - bytes >= 8) {
      std::uint64_t x;
      std::memcpy(&x, bytes, 8);
      const std::uint64_t below_space = (x - ones * 0x20) & ~x & tops;
      const std::uint64_t del = x ^ (ones * 0x7F);
      const std::uint64_t is_del = (del - ones) & ~del & tops;
      const std::uint64_t found = below_space | is_del;
      if (found != 0) return bytes + (std::countr_zero(found) >> 3);
      bytes += 8;
    }
  }
  while (bytes < end && is_printable(*bytes)) ++bytes;
  return bytes;
}

}  // namespace

void make_room(RunState& s, int count, int column_delta, const ModeState& modes_after) {
  if (!fits(s, count, column_delta, modes_after)) line_end(s);
}

void line_end(RunState& s) {
  PageBuffer& page = s.page;
  end_slot(s);
  ++page.current_line;
  if (page.current_line >= 2 * s.settings.column_lines) print_page(s);
  reopen_line_modes(s);
  raise_rows_used(page, s.settings.column_lines);
}

void interpret_chars(RunState& s, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    if (s.escape.esc_count == -1 && (s.modes.mode_bits & MODE_WIDE_MASK) == 0 && is_printable(*bytes)) {
      const std::uint8_t* run = find_control(bytes + 1, end);
      while (bytes < run) {
        const std::size_t stored = store_text(s, bytes, static_cast<std::size_t>(run - bytes));
        if (stored == 0) {
          text_byte(s, *bytes++);  // a wrap or a full slot first
        } else {
          bytes += stored;
        }
      }
      continue;
    }
    if (*bytes == ESC && s.escape.esc_count == -1) {
      bytes += start_escape(s, bytes, static_cast<std::size_t>(end - bytes));
      continue;
    }
    interpret_char(s, *bytes++);
  }
}

void interpret_char(RunState& s, std::uint8_t c) {
  if (s.escape.esc_count != -1) {
    collect_escape_byte(s, c);
    return;
  }
  if (is_printable(c)) {
    text_byte(s, c);
    return;
  }
  switch (c) {
    case BS: backspace(s); break;
    case HT: tab(s); break;
    case LF:
    case VT: line_end(s); break;
    case FF: form_feed(s); break;
    case CR:
    case CAN: restart_slot(s); break;
    case SO: one_line_wide(s, true); break;
    case DC4: one_line_wide(s, false); break;
    case ESC:
      s.escape.esc_buffer[0] = ESC;
      s.escape.esc_count = 1;
      break;
    case DEL: delete_byte(s); break;
    default: break;  // NUL, BEL, SI, DC2 and the other control bytes leave no trace
  }
}

}  // namespace quarndel
