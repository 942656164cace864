// SPDX-License-Identifier: Apache-2.0
#include "interp/interp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "interp/plain_run.h"
#include "interp/sheets.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

bool on_left_column(const TextState& t) {
  return t.page.current_line < t.settings.column_lines;
}

void raise_rows_used(PageBuffer& page, int column_lines) {
  const int line = page.current_line;
  const int row = line < column_lines ? line : line - column_lines;
  page.rows_used = std::max(page.rows_used, row);
}

// The first half of every line end and form feed: the slot that ends gets its switch-off bytes
// and keeps its counts.
[[gnu::always_inline]] inline void end_slot(TextState& t) {
  if (modes_in_force(t.modes, t.settings.default_font)) {
    close_line_modes(t.page, t.modes, t.settings.default_font, t.resting_table);
    end_line_modes(t.modes);
  }
  close_slot(t.page);
  t.page.current_column = 0;
  t.page.current_byte = 0;
}

// The line end, inlined where the text's line feeds come; `in_force` is modes_in_force. With no
// modes in force, close_line_modes and reopen_line_modes would append nothing and leave the
// modes as they are.
[[gnu::always_inline]] inline void next_slot(TextState& t, bool in_force) {
  PageBuffer& page = t.page;
  if (in_force) {
    close_line_modes(page, t.modes, t.settings.default_font, t.resting_table);
    end_line_modes(t.modes);
  }
  close_slot(page);
  page.current_column = 0;
  page.current_byte = 0;
  ++page.current_line;
  const int column_lines = t.settings.column_lines;
  if (page.current_line >= 2 * column_lines) print_sheet(t);
  if (in_force) reopen_line_modes(page, t.modes, t.settings.default_font);
  raise_rows_used(page, column_lines);
}

int column_step(const TextState& t) {
  return (t.modes.mode_bits & MODE_WIDE_MASK) != 0 ? 2 : 1;
}

// A printable byte; the column reached before it and its own width decide the wrap.
void text_byte(TextState& t, std::uint8_t c) {
  PageBuffer& page = t.page;
  if (wraps_before(page.current_column, column_step(t), t.settings.column_width)) line_end(t);
  const int step = column_step(t);  // SO ends with its slot
  make_room(t, 1, step, t.modes);
  append_byte(page, c);
  page.current_column += step;
}

// Stores a run of printable bytes, up to the wrap, in one step when the whole run goes into the
// slot as it is: single width, no wrap before any of them, and room for all of them by
// slot_has_room. Returns how many were stored; 0 when the first byte needs the full text path.
//
// The room a slot needs grows with every byte stored, so when the last byte of the run has room,
// every byte before it had.
//
// It is the innermost step of every loop that stores text; as a call it costs plain text a twentieth
// of its speed, so it is always inlined.
[[gnu::always_inline]] inline std::size_t store_text(TextState& t, const std::uint8_t* bytes,
                                                     std::size_t count) {
  PageBuffer& page = t.page;
  const int before_wrap = t.settings.column_width + 1 - page.current_column;
  if (before_wrap <= 0) return 0;
  const int take = static_cast<int>(std::min(count, static_cast<std::size_t>(before_wrap)));
  if (!slot_has_room(t, take, take, t.modes)) return 0;
  std::uint8_t* slot =
      page.page_lines[static_cast<std::size_t>(page.current_line)].data() + page.current_byte;
  std::memcpy(slot, bytes, static_cast<std::size_t>(take));
  page.current_byte += take;
  page.current_column += take;
  return static_cast<std::size_t>(take);
}

void form_feed(TextState& t) {
  end_slot(t);
  if (on_left_column(t)) {
    t.page.current_line = t.settings.column_lines;
  } else {
    print_sheet(t);
  }
  if (modes_in_force(t.modes, t.settings.default_font))
    reopen_line_modes(t.page, t.modes, t.settings.default_font);
}

// A tab whose stop the slot takes at once, in single width: the spaces up to it are stored in
// one move when they fit the slot as store_text would store them (`close_bytes` is the
// close_length of the modes). False when the tab needs the space-by-space path.
[[gnu::always_inline]] inline bool quick_tab(TextState& t, int close_bytes) {
  static constexpr std::uint8_t spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  PageBuffer& page = t.page;
  const int size = t.settings.tab_size;
  if (size <= 0 || column_step(t) != 1) return false;
  const int count = size - page.current_column % size;
  if (count > 16 || count > t.settings.column_width + 1 - page.current_column ||
      !slot_has_room(page, t.settings.column_lines, t.settings.column_width, count, count, close_bytes)) {
    return false;
  }
  std::uint8_t* slot = page.page_lines[static_cast<std::size_t>(page.current_line)].data();
  if (page.current_byte + 16 <= LINE_SLOT_BYTES) {
    std::memcpy(slot + page.current_byte, spaces, 16);  // past the stop, nothing the slot counts
  } else {
    std::memcpy(slot + page.current_byte, spaces, static_cast<std::size_t>(count));
  }
  page.current_byte += count;
  page.current_column += count;
  return true;
}

// Spaces up to the next multiple of tab_size. A stop that one slot cannot hold (tab_size 0,
// or wider than a slot) would never be reached: such a tab ends where it would begin a second
// new slot. A tab with a reachable stop never needs more than one new slot.
void tab(TextState& t) {
  if (quick_tab(t, close_length(t.modes, t.settings.default_font))) return;
  PageBuffer& page = t.page;
  bool new_slot_begun = false;
  do {
    const int step = column_step(t);
    const bool begins_slot = wraps_before(page.current_column, step, t.settings.column_width) ||
                             !slot_has_room(t, 1, step, t.modes);
    if (begins_slot) {
      if (new_slot_begun) return;
      new_slot_begun = true;
    }
    text_byte(t, SPACE);
  } while (t.settings.tab_size != 0 && page.current_column % t.settings.tab_size != 0);
}

// The line-at-a-time part of store_plain_text, while two windows can be read: the stops of
// PLAIN_WINDOW bytes are found at once, each run up to the next stop or the wrap is copied in
// whole blocks, and the line feeds, wraps and tabs between runs are taken here, as next_slot,
// text_byte and quick_tab would take them. Returns where it stopped: at a byte it does not take,
// or where fewer than two windows are left.
//
// The position in the slot is kept in `line`, `column` and `byte`, and written back to the page
// before anything else reads it. The rows used are raised where the right column begins and when
// the position is written back: the lines go forward one by one, so the highest row is then the
// last one on either column.
//
// A run up to the wrap has room by slot_has_room exactly when the slot's bytes lead its columns
// by no more than `lead` (the byte-at-a-time rule solved once for a run that ends at the wrap: on
// the left column it keeps the filler and the spare byte), so the test per run is one compare. A
// tab that stops at the wrap or before it needs no more room than such a run, so the same bound
// lets it through; beyond it, the tab takes the rule itself.
//
// With modes in force (`in_force`, known for the whole call), the line ends take next_slot. A call of
// its own, so that store_plain_text stays small enough to be inlined where ESC/P commands end the
// plain text every few bytes.
template <bool upper_stops, bool in_force>
[[gnu::noinline]] const std::uint8_t* store_lines(TextState& t, const std::uint8_t* bytes,
                                                  const std::uint8_t* const end, int close_bytes) {
  constexpr int WINDOW = static_cast<int>(PLAIN_WINDOW);
  constexpr int BLOCK = 16;
  if (end - bytes < 2 * WINDOW) return bytes;
  const std::uint8_t* const last = end - 2 * WINDOW;
  PageBuffer& page = t.page;
  const int column_lines = t.settings.column_lines;
  const int column_width = t.settings.column_width;
  const int left_lead = LINE_SLOT_BYTES - close_bytes - column_width - 2;
  const int tab_size = t.settings.tab_size;
  const bool tab_size_power_of_two = tab_size > 0 && (tab_size & (tab_size - 1)) == 0;
  // A wrap is a line end before the byte; a column of no width would wrap again at once.
  const bool wrap_here = !in_force && column_width >= 0;

  int line = 0;
  int column = 0;
  int byte = 0;
  std::uint8_t* slot = nullptr;  // the slot's first byte
  int lead = 0;
  int next_column_line = 0;  // where the position moves to the right column or off the sheet
  const auto read_back = [&] {
    line = page.current_line;
    column = page.current_column;
    byte = page.current_byte;
    slot = page.page_lines[static_cast<std::size_t>(line)].data();
    lead = line < column_lines ? left_lead : left_lead + 1;
    next_column_line = line < column_lines ? column_lines : 2 * column_lines;
  };
  const auto write_back = [&] {
    page.current_line = line;
    page.current_column = column;
    page.current_byte = byte;
    raise_rows_used(page, column_lines);
  };
  // next_slot with no modes in force.
  const auto next_line = [&] {
    page.line_columns[static_cast<std::size_t>(line)] = column;
    page.line_bytes[static_cast<std::size_t>(line)] = byte;
    column = 0;
    byte = 0;
    ++line;
    slot += LINE_SLOT_BYTES;
    if (line != next_column_line) return;
    page.rows_used = std::max(page.rows_used, column_lines - 1);  // the row of the line just ended
    if (line >= 2 * column_lines) {
      page.current_line = line;
      page.current_column = 0;
      page.current_byte = 0;
      print_sheet(t);
      raise_rows_used(page, column_lines);
      read_back();
    } else {
      lead = left_lead + 1;
      next_column_line = 2 * column_lines;
    }
  };

  // A run of at most a window, from `from` into the slot.
  const auto copy_run = [&](const std::uint8_t* from, int count) {
    if (byte + WINDOW <= LINE_SLOT_BYTES) {
      // Whole blocks, past the run where the slot holds nothing it counts.
      for (int block = 0; block < WINDOW / BLOCK; ++block) {
        std::memcpy(slot + byte + block * BLOCK, from + block * BLOCK, BLOCK);
      }
    } else {
      std::memcpy(slot + byte, from, static_cast<std::size_t>(count));
    }
  };
  // quick_tab on the tab at `bytes`; the slot has room for the spaces up to its stop when it also
  // would for a run up to the wrap.
  const auto take_tab = [&] {
    const int count = tab_size - (tab_size_power_of_two ? column & (tab_size - 1) : column % tab_size);
    if (count > BLOCK || count > column_width + 1 - column ||
        (byte - column > lead &&
         !slot_has_room(line, column, byte, column_lines, column_width, count, count, close_bytes))) {
      return false;
    }
    static constexpr std::uint8_t spaces[BLOCK] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (byte + BLOCK <= LINE_SLOT_BYTES) {
      std::memcpy(slot + byte, spaces, BLOCK);  // past the stop, nothing the slot counts
    } else {
      std::memcpy(slot + byte, spaces, static_cast<std::size_t>(count));
    }
    byte += count;
    column += count;
    ++bytes;
    return true;
  };

  read_back();
  const std::uint8_t* window = bytes;
  std::uint64_t stops = plain_run_stops<upper_stops>(window);
  while (bytes <= last) {
    // The plain bytes from here on, up to the next stop; WINDOW: at least that many.
    int run;
    const auto offset = static_cast<std::size_t>(bytes - window);
    const std::uint64_t ahead = offset < PLAIN_WINDOW ? stops >> offset : 0;
    if (ahead != 0) {
      run = std::countr_zero(ahead);
    } else {
      window = offset <= PLAIN_WINDOW ? window + WINDOW : bytes;
      stops = plain_run_stops<upper_stops>(window);
      run = static_cast<int>(window - bytes) + (stops != 0 ? std::countr_zero(stops) : WINDOW);
      run = std::min(run, WINDOW);
    }
    if constexpr (!in_force) {
      // The commonest line: its run ends at a line feed before the wrap, and has room.
      if (run < WINDOW && run <= column_width + 1 - column && byte - column <= lead && bytes[run] == LF) {
        copy_run(bytes, run);
        column += run;
        byte += run;
        bytes += run + 1;
        next_line();
        continue;
      }
    }
    if (run > 0) {
      const int before_wrap = column_width + 1 - column;
      if (before_wrap <= 0 && wrap_here) {
        next_line();  // the wrap; the byte is then stored on the new line
        continue;
      }
      if (before_wrap <= 0 || byte - column > lead) {
        write_back();
        text_byte(t, *bytes++);  // the wrap with modes in force, or a full slot
        read_back();
        continue;
      }
      const int take = std::min(run, before_wrap);
      copy_run(bytes, take);
      byte += take;
      column += take;
      bytes += take;
      if (take < run || run == WINDOW) continue;
    }
    const std::uint8_t c = *bytes;
    if (c == LF && !in_force) {
      next_line();
      ++bytes;
      continue;
    }
    if (c == HT && tab_size > 0 && take_tab()) {
      while (bytes <= last && *bytes == HT && take_tab()) {
      }
      continue;
    }
    write_back();
    if (c != LF) return bytes;  // a tab that needs the space-by-space path, or another stop
    next_slot(t, in_force);
    read_back();
    ++bytes;
  }
  write_back();
  return bytes;
}

// Stores plain text from `bytes` on (its first byte printable, the text single width) as the
// byte-at-a-time path would: runs of printable bytes, the line feeds between them and the tabs
// that quick_tab takes, up to the first other byte (see plain_run.h) or `end`; returns where it
// stopped. Where the slot has room for every byte up to the wrap by slot_has_room, a run is
// copied a block at a time: the room a slot needs grows with every byte stored, so every shorter
// run has room too. Past the wrap, or where the room rule says no, each byte takes text_byte.
//
// Inlined into each road that takes it (raw, UTF-8, the table of a one-byte encoding): where ESC/P
// commands end the plain text every few bytes, a call costs them a twentieth.
template <bool upper_stops>
[[gnu::always_inline]] inline const std::uint8_t* store_plain_text(TextState& t, const std::uint8_t* bytes,
                                                                   const std::uint8_t* const end) {
  PageBuffer& page = t.page;
  // Nothing here changes the modes or the settings: single width has no SO to clear at a line
  // end, and the commands that change them take the byte path.
  const int column_lines = t.settings.column_lines;
  const int column_width = t.settings.column_width;
  const int close_bytes = close_length(t.modes, t.settings.default_font);
  const bool in_force = close_bytes > 0;  // every mode in force has its switch-off bytes
  while (bytes < end) {
    const std::uint8_t c = *bytes;
    if (!continues_plain_run<upper_stops>(c)) {
      if (c == LF) {
        next_slot(t, in_force);
        // Whole lines from here on, when the next line begins with what they take: their window
        // pays where the text runs on over lines, not where ESC/P commands begin every line.
        ++bytes;
        if (bytes < end && (continues_plain_run<upper_stops>(*bytes) || *bytes == LF || *bytes == HT)) {
          bytes = in_force ? store_lines<upper_stops, true>(t, bytes, end, close_bytes)
                           : store_lines<upper_stops, false>(t, bytes, end, close_bytes);
        }
        continue;
      } else if (c != HT || !quick_tab(t, close_bytes)) {
        return bytes;
      }
      ++bytes;
      continue;
    }
    const int before_wrap = column_width + 1 - page.current_column;
    if (before_wrap > 0 &&
        slot_has_room(page, column_lines, column_width, before_wrap, before_wrap, close_bytes)) {
      const auto readable = static_cast<std::size_t>(end - bytes);
      const std::size_t limit = std::min(readable, static_cast<std::size_t>(before_wrap));
      std::uint8_t* slot = page.page_lines[static_cast<std::size_t>(page.current_line)].data();
      const std::size_t stored =
          copy_plain_run<upper_stops>(slot + page.current_byte, bytes, limit, readable,
                                      static_cast<std::size_t>(LINE_SLOT_BYTES - page.current_byte));
      page.current_byte += static_cast<int>(stored);
      page.current_column += static_cast<int>(stored);
      bytes += stored;
    } else {
      text_byte(t, *bytes++);  // the wrap first, or a full slot
    }
  }
  return bytes;
}

void backspace(TextState& t) {
  make_room(t, 1, -1, t.modes);
  append_byte(t.page, BS);
  if (t.page.current_column > 0) --t.page.current_column;
}

void one_line_wide(TextState& t, bool on) {
  ModeState after = t.modes;
  if (on) {
    after.mode_bits |= MODE_ONE_LINE_WIDE;
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~MODE_ONE_LINE_WIDE);
  }
  make_room(t, 1, 0, after);
  t.modes = after;
  append_byte(t.page, on ? SO : DC4);
}

// DEL takes back the last stored byte and one column. Where the columns outrun the bytes
// (double-width text after CR), only the column goes back. Right after a command it does
// nothing: the command would be left cut, and the printer would take the bytes after it (the
// next character, the filler, the bar, the row's CR LF) for its parameters.
void delete_byte(TextState& t) {
  PageBuffer& page = t.page;
  if (page.current_line == t.command_line && page.current_byte == t.command_byte) return;
  if (page.current_column > 0) {
    --page.current_column;
    if (page.current_byte > 0) --page.current_byte;
  }
}

void restart_slot(TextState& t) {
  t.page.current_column = 0;
  t.page.current_byte = 0;
  t.command_byte = -1;
}

// Stores bytes as text, one by one.
void text_bytes(TextState& t, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) text_byte(t, bytes[i]);
}

// The bytes of an open UTF-8 sequence that will not be completed go out as they are.
void pass_open_sequence(TextState& t) {
  Utf8Decoder& d = t.utf8;
  const int count = d.count;
  d.count = 0;
  text_bytes(t, d.pending, count);
}

// A byte of UTF-8 text, outside an escape sequence. Returns false when the byte takes the
// ordinary paths (ASCII, control bytes, a byte that begins no sequence); an open sequence that
// it does not continue has then been passed on before it.
bool decode_byte(TextState& t, std::uint8_t c) {
  Utf8Decoder& d = t.utf8;
  if (d.count > 0) {
    if (utf8_continue(d, c)) {
      if (utf8_complete(d)) {
        d.count = 0;
        std::uint8_t bytes[4];
        text_bytes(t, bytes, encode_logged(t.code_page, d.code, bytes, t.characters));
      }
      return true;
    }
    pass_open_sequence(t);
  }
  return c >= 0x80 && utf8_begin(d, c);
}

// Stores printable bytes as the text path would, a run at a time where it can.
void store_converted(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  const bool wide = (t.modes.mode_bits & MODE_WIDE_MASK) != 0;
  while (bytes < end) {
    const std::size_t stored = wide ? 0 : store_text(t, bytes, static_cast<std::size_t>(end - bytes));
    if (stored == 0) {
      text_byte(t, *bytes++);
    } else {
      bytes += stored;
    }
  }
}

// Decodes printable bytes of text in another encoding and stores what prints them, up to `end`;
// see decode_text for `block_ends`. An empty run passes a held sequence on.
const std::uint8_t* decode_run(TextState& t, const std::uint8_t* bytes, const std::uint8_t* end,
                               bool block_ends) {
  do {
    char32_t characters[128];
    std::size_t count = 0;
    bytes += decode_text(t.decoder, bytes, end, block_ends, characters, std::size(characters), count);
    std::uint8_t converted[4 * std::size(characters)];
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t c = characters[i];
      if (c >= RAW_BYTE) {
        converted[written++] = static_cast<std::uint8_t>(c - RAW_BYTE);
      } else if (c >= 0x20 && c < 0x7F) {
        converted[written++] = static_cast<std::uint8_t>(c);
      } else {
        written += static_cast<std::size_t>(encode_logged(t.code_page, c, converted + written, t.characters));
      }
    }
    store_converted(t, converted, written);
  } while (bytes < end);
  return bytes;
}

// Converts a run of text of one byte a character into the bytes that print it, as convert_utf8
// does for UTF-8 text: up to a control byte or a full `out` (`capacity` of at least 4), every
// byte counted. A byte that prints as one byte, the common case, takes the loop within.
// `written` is what went to `out`; returns the bytes taken.
std::size_t convert_bytes(ByteRoad& road, const std::uint8_t* bytes, const std::uint8_t* end,
                          std::uint8_t* out, std::size_t capacity, std::size_t& written_out) {
  const std::uint8_t* at = bytes;
  std::uint8_t* to = out;  // not the caller's count, which the bytes stored through `out` could alias
  std::uint8_t* const to_end = out + capacity - 3;  // room for a form of four bytes before it
  while (at < end && to < to_end) {
    const std::uint8_t* const stop = at + std::min(end - at, to_end - to);
    while (at < stop) {
      const std::uint16_t single = road.single[*at];
      if (single >= ByteRoad::ONE_OF_MANY) break;
      ++road.counts[*at];
      *to++ = static_cast<std::uint8_t>(single);
      ++at;
    }
    if (at == stop) continue;
    const std::uint8_t c = *at;
    if (c < 0x80) break;  // a control byte
    const std::size_t index = c - 0x80u;
    ++road.counts[c];
    std::memcpy(to, road.bytes[index].data(), 4);
    to += road.lengths[index];
    ++at;
  }
  written_out = static_cast<std::size_t>(to - out);
  return static_cast<std::size_t>(at - bytes);
}

// A control byte outside an escape sequence.
void control_byte(TextState& t, std::uint8_t c) {
  switch (c) {
    case BS: backspace(t); break;
    case HT: tab(t); break;
    case LF:
    case VT: line_end(t); break;
    case FF: form_feed(t); break;
    case CR:
    case CAN: restart_slot(t); break;
    case SO: one_line_wide(t, true); break;
    case DC4: one_line_wide(t, false); break;
    case ESC:
      t.escape.esc_buffer[0] = ESC;
      t.escape.esc_count = 1;
      break;
    case DEL: delete_byte(t); break;
    default: break;  // NUL, BEL, SI, DC2 and the other control bytes leave no trace
  }
}

// interpret_chars, for raw, UTF-8 or other text.
template <Decoding decoding>
void interpret_run(TextState& t, const std::uint8_t* bytes, const std::uint8_t* const end) {
  constexpr bool decode = decoding == Decoding::utf8;
  // Decoded text: its bytes from 0x80 up end a plain run.
  constexpr bool upper_stops = decode || decoding == Decoding::byte_table;
  EscapeCollector& escape = t.escape;
  const ModeState& modes = t.modes;
  while (bytes < end) {
    if (escape.esc_count != -1) {
      collect_escape_byte(t, *bytes++);
      continue;
    }
    const std::uint8_t c = *bytes;
    if constexpr (decode) {
      if (t.utf8.count > 0 || c >= 0x80) {
        if (t.utf8.count == 0) {
          std::uint8_t converted[256];
          std::size_t written = 0;
          const std::size_t taken =
              convert_utf8(t.code_page, t.characters, bytes, end, converted, sizeof converted, written);
          if (taken > 0) {
            store_converted(t, converted, written);
            bytes += taken;
            continue;
          }
        }
        if (decode_byte(t, c)) {
          ++bytes;
          continue;
        }
      }
    }
    if constexpr (decoding == Decoding::byte_table) {
      if (c >= 0x80) {
        std::uint8_t converted[256];
        std::size_t written = 0;
        bytes += convert_bytes(t.byte_road, bytes, end, converted, sizeof converted, written);
        store_converted(t, converted, written);
        continue;
      }
    }
    if constexpr (decoding == Decoding::iconv) {
      if (is_printable(c) || t.decoder.held_count > 0) {
        const std::uint8_t* run = is_printable(c) ? printable_run_end(bytes, end) : bytes;
        bytes = decode_run(t, bytes, run, run == end);
        continue;
      }
    }
    if (is_printable(c)) {
      if ((modes.mode_bits & MODE_WIDE_MASK) != 0) {
        text_byte(t, c);
        ++bytes;
        continue;
      }
      bytes = store_plain_text<upper_stops>(t, bytes, end);
      continue;
    }
    switch (c) {
      case LF: next_slot(t, modes_in_force(modes, t.settings.default_font)); break;
      case HT: tab(t); break;
      case ESC: bytes += start_escape(t, bytes, static_cast<std::size_t>(end - bytes)) - 1; break;
      default: control_byte(t, c); break;
    }
    ++bytes;
  }
}

}  // namespace

void end_text(TextState& t) {
  if (t.utf8.count > 0) pass_open_sequence(t);
  if (t.decoder.held_count > 0) {
    const std::uint8_t none = 0;
    decode_run(t, &none, &none, false);
  }
}

void begin_text(TextState& t) {
  clear_page(t.page, t.settings);
  t.command_byte = -1;
  if (modes_in_force(t.modes, t.settings.default_font))
    reopen_line_modes(t.page, t.modes, t.settings.default_font);
}

void print_last_sheet(TextState& t) {
  PageBuffer& page = t.page;
  if (page.current_line == 0 && page.current_column == 0) return;
  cut_character_data(t);
  end_slot(t);
  print_sheet(t);
}

void set_code_page(TextState& t, CodePage page) {
  t.code_page = page;
  t.characters = CharacterLog{};
  if (t.decoding != Decoding::byte_table) return;
  ByteRoad& road = t.byte_road;
  const auto& held = table_bytes[static_cast<std::size_t>(page)];
  for (std::size_t i = 0; i < road.bytes.size(); ++i) {
    const char32_t c = t.decoder.upper[i];
    std::uint8_t* out = road.bytes[i].data();
    // As decode_run prints each character: a byte that is none as it is, ASCII as itself.
    if (c >= RAW_BYTE) {
      out[0] = static_cast<std::uint8_t>(c - RAW_BYTE);
      road.lengths[i] = 1;
    } else if (c >= 0x20 && c < 0x7F) {
      out[0] = static_cast<std::uint8_t>(c);
      road.lengths[i] = 1;
    } else if (c < DIRECT_LIMIT && held[c] >= 0x80) {
      out[0] = held[c];
      road.lengths[i] = 1;
    } else {
      const int length = encode_character(page, c, out);
      road.lengths[i] = length == NO_FORM ? 1 : length;
      if (length == NO_FORM) out[0] = '?';
    }
    road.single[0x80 + i] = road.lengths[i] == 1 ? out[0] : ByteRoad::ONE_OF_MANY;
  }
  // ASCII as itself; the control bytes end the text that convert_bytes takes.
  for (std::size_t c = 0; c < 0x80; ++c)
    road.single[c] = is_printable(static_cast<std::uint8_t>(c)) ? c : ByteRoad::ONE_OF_MANY;
  road.counts.fill(0);
}

CharacterTally text_characters(const TextState& t) {
  CharacterTally tally = tally_of(t.characters, t.code_page);
  if (t.decoding == Decoding::byte_table) {
    for (std::size_t i = 0; i < t.decoder.upper.size(); ++i) {
      const char32_t c = t.decoder.upper[i];
      if (c >= 0x80 && c < RAW_BYTE) {
        tally_printed(tally, t.code_page, c, static_cast<long long>(t.byte_road.counts[0x80 + i]));
      }
    }
  }
  return tally;
}

void make_room(TextState& t, int count, int column_delta, const ModeState& modes_after) {
  if (!slot_has_room(t, count, column_delta, modes_after)) line_end(t);
}

void line_end(TextState& t) {
  next_slot(t, modes_in_force(t.modes, t.settings.default_font));
}

void interpret_chars(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  // Raw text has a loop of its own, which the decoding costs nothing.
  switch (t.decoding) {
    case Decoding::raw: interpret_run<Decoding::raw>(t, bytes, bytes + count); break;
    case Decoding::utf8: interpret_run<Decoding::utf8>(t, bytes, bytes + count); break;
    case Decoding::byte_table: interpret_run<Decoding::byte_table>(t, bytes, bytes + count); break;
    case Decoding::iconv: interpret_run<Decoding::iconv>(t, bytes, bytes + count); break;
  }
}

void interpret_char(TextState& t, std::uint8_t c) {
  const bool decode_other = t.decoding == Decoding::iconv && t.escape.esc_count == -1;
  if (decode_other && (is_printable(c) || t.decoder.held_count > 0)) {
    // A control byte passes a held sequence on before it acts.
    decode_run(t, &c, is_printable(c) ? &c + 1 : &c, is_printable(c));
    if (is_printable(c)) return;
  }
  if (t.escape.esc_count != -1) {
    collect_escape_byte(t, c);
  } else if (t.decoding == Decoding::byte_table && c >= 0x80) {
    std::uint8_t converted[4];
    std::size_t written = 0;
    convert_bytes(t.byte_road, &c, &c + 1, converted, sizeof converted, written);
    text_bytes(t, converted, static_cast<int>(written));
  } else if (t.decoding == Decoding::utf8 && (t.utf8.count > 0 || c >= 0x80) && decode_byte(t, c)) {
    // taken by the decoder
  } else if (is_printable(c)) {
    text_byte(t, c);
  } else {
    control_byte(t, c);
  }
}

}  // namespace quarndel
