// SPDX-License-Identifier: Apache-2.0
#include "interp/count.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "interp/plain_run.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// Whether the text from here on can be skimmed: no escape sequence, UTF-8 sequence or mode is
// open, so a printable byte below 0x80 (any byte from 0x20 up but DEL in raw text) takes one
// column and one byte of the slot, a line feed is a line end and nothing more; and the slot holds
// as many bytes as it has columns, so with a column narrower than a slot by two the room rule
// never ends a line before the wrap (see store_lines). Text that iconv decodes always takes the
// interpreter, whose decoding decides what a byte is; in UTF-8 and in encodings of one byte a
// character ASCII is itself.
bool can_skim(const TextState& t) {
  const int width = t.settings.column_width;
  return t.decoding != Decoding::iconv && t.escape.esc_count == -1 && t.utf8.count == 0 &&
         !modes_in_force(t.modes, t.settings.default_font) && width > 0 && width <= LINE_SLOT_BYTES - 2 &&
         t.page.current_byte == t.page.current_column;
}

// One bit for each of the `count` bytes from `from` on (fewer than PLAIN_WINDOW), set where the
// byte does not continue a plain run: plain_run_stops for a window that the text does not fill.
template <bool upper_stops>
std::uint64_t stops_of(const std::uint8_t* from, std::size_t count) {
  std::uint64_t stops = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!continues_plain_run<upper_stops>(from[i])) stops |= std::uint64_t{1} << i;
  }
  return stops;
}

// Where the position goes when a column ends: the slot it has moved to, `line`, and how many
// line ends later the next column ends.
struct ColumnEnd {
  int line;
  int lines_left;
};

ColumnEnd column_end_after(int line, int column_lines) {
  return {line, (line < column_lines ? column_lines : 2 * column_lines) - line};
}

// The position has moved to slot `line`, the first of the right column or one past the sheet:
// the rows used count the left column's, and a full sheet is counted.
[[gnu::noinline]] ColumnEnd column_ended(TextState& t, int line) {
  PageBuffer& page = t.page;
  const int column_lines = t.settings.column_lines;
  page.rows_used = std::max(page.rows_used, column_lines - 1);  // the row of the line just ended
  if (line >= 2 * column_lines) {
    page.current_line = line;
    page.current_column = 0;
    page.current_byte = 0;
    print_sheet(t);
    line = 0;
  }
  return column_end_after(line, column_lines);
}

// Plain runs, line feeds, wraps and the tabs that quick_tab takes, as next_slot, text_byte and
// quick_tab take them, to the same slots and sheets, but with nothing stored in the slots: no
// sheet of a count is composed, so neither their bytes nor their counts are read. The bytes that
// end plain runs are found a window at a time. Returns where it stopped: at `end`, or at a byte
// the interpreter must take, in a line's middle or at its start.
template <bool upper_stops>
const std::uint8_t* skim(TextState& t, const std::uint8_t* bytes, const std::uint8_t* const end) {
  PageBuffer& page = t.page;
  const int column_lines = t.settings.column_lines;
  const long wrap = t.settings.column_width + 1;  // a byte at a column past it starts a new slot
  const int tab_size = t.settings.tab_size;
  const int tab_mask = tab_size > 0 && (tab_size & (tab_size - 1)) == 0 ? tab_size - 1 : -1;
  // Places are offsets from the first byte of the window being read, and move back by a window
  // from one to the next. The column at a byte of the plain run from `from` on is `wrap` less its
  // distance to `limit`, until the run reaches the wrap at `limit`.
  long from = 0;
  long limit = wrap - page.current_column;
  const auto column_at = [&](long at) { return wrap - (limit - at); };
  // The line ends before the position moves to the right column or off the sheet, and where.
  ColumnEnd next = column_end_after(page.current_line, column_lines);
  int lines_left = next.lines_left;
  const auto next_line = [&] {
    if (--lines_left == 0) {
      next = column_ended(t, next.line + next.lines_left);
      lines_left = next.lines_left;
    }
  };
  // The run from `from` to `at` passes the wrap: it is taken a slot at a time, the column reached
  // before a byte deciding its wrap.
  const auto take_wraps = [&](long at) {
    long column = column_at(from);
    for (long plain = at - from; plain > 0;) {
      if (column >= wrap) {
        next_line();
        column = 0;
      }
      const long take = std::min(plain, wrap - column);
      column += take;
      plain -= take;
    }
    limit = at + (wrap - column);
  };
  const auto write_back = [&](long column) {
    const int line = next.line + next.lines_left - lines_left;
    page.current_line = line;
    page.current_column = static_cast<int>(column);
    page.current_byte = static_cast<int>(column);
    page.rows_used = std::max(page.rows_used, line < column_lines ? line : line - column_lines);
  };
  // The stops of the window at `window`, in order; returns the first the interpreter must take,
  // or null.
  const auto take_stops = [&](const std::uint8_t* window, std::uint64_t stops) -> const std::uint8_t* {
    for (; stops != 0; stops &= stops - 1) {
      const long stop = static_cast<unsigned>(std::countr_zero(stops));
      if (stop > limit) take_wraps(stop);
      from = stop + 1;
      if (window[stop] == LF) {
        limit = from + wrap;
        next_line();
        continue;
      }
      const long column = column_at(stop);
      const long count =
          tab_size - (tab_mask >= 0 ? column & tab_mask : column % (tab_size > 0 ? tab_size : 1));
      if (window[stop] != HT || tab_size <= 0 || count > 16 || count > wrap - column) {
        write_back(column);
        return window + stop;
      }
      limit -= count - 1;  // the tab takes one byte and `count` columns
    }
    from -= static_cast<long>(PLAIN_WINDOW);
    limit -= static_cast<long>(PLAIN_WINDOW);
    return nullptr;
  };

  // Each window starts where the last one ended; the last may be short.
  const std::uint8_t* window = bytes;
  for (; end - window >= static_cast<long>(PLAIN_WINDOW); window += PLAIN_WINDOW) {
    if (const std::uint8_t* stop = take_stops(window, plain_run_stops<upper_stops>(window))) return stop;
  }
  const long left = end - window;
  if (left > 0) {
    if (const std::uint8_t* stop =
            take_stops(window, stops_of<upper_stops>(window, static_cast<std::size_t>(left)))) {
      return stop;
    }
    window += PLAIN_WINDOW;  // where the places now count from
  }
  const long at_end = end - window;
  if (at_end > limit) take_wraps(at_end);
  write_back(column_at(at_end));
  return end;
}

}  // namespace

void count_chars(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    if (can_skim(t)) {
      // Decoded text takes its bytes from 0x80 up the interpreter's way, as store_plain_text does.
      bytes = t.decoding == Decoding::raw ? skim<false>(t, bytes, end) : skim<true>(t, bytes, end);
      if (bytes == end) return;
    }
    // The rest of the line the interpreter's way; the next may be skimmed again.
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(bytes, LF, static_cast<std::size_t>(end - bytes)));
    const std::uint8_t* const stop = lf != nullptr ? lf + 1 : end;
    interpret_chars(t, bytes, static_cast<std::size_t>(stop - bytes));
    bytes = stop;
  }
}

}  // namespace quarndel
