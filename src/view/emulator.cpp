// SPDX-License-Identifier: Apache-2.0
// The command decoder: the ESC/P commands read from the stream and carried out on the printer's
// state, and the entry points that run the stream through it. The page and the paper are in
// paper.cpp, bit images in bit_images.cpp.
#include "view/emulator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "printer/control_codes.h"
#include "view/bit_images.h"
#include "view/charset.h"
#include "view/emulator_parts.h"
#include "view/metrics.h"
#include "view/paper.h"
#include "view/printer_state.h"

namespace quarndel::view {

namespace {

Pos s16(Bytes d, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8)));
}

// A 32-bit parameter times `unit`, held at 100 inches: no form is that long, so a larger value
// is refused just the same.
Pos u32_length(Bytes d, std::size_t i, Pos unit) {
  const std::uint64_t v =
      d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<std::uint64_t>(d[i + 3]) << 24);
  return static_cast<Pos>(
      std::min<std::uint64_t>(v * static_cast<std::uint64_t>(unit), 100 * UNITS_PER_INCH));
}

// Switch parameters: 0 and 1, or the digits '0' and '1'. Anything else leaves the mode as it is.
bool switch_value(std::uint8_t n, bool& on) {
  if (n == 0x00 || n == 0x30) {
    on = false;
    return true;
  }
  if (n == 0x01 || n == 0x31) {
    on = true;
    return true;
  }
  return false;
}

// ---- commands ---------------------------------------------------------------------------------

void master_select(PrinterState& s, std::uint8_t n) {
  s.pitch = (n & 0x01) ? Pitch::elite : Pitch::pica;
  s.proportional = (n & 0x02) != 0;
  s.condensed = (n & 0x04) != 0;
  s.emphasized = (n & 0x08) != 0;
  s.double_strike = (n & 0x10) != 0;
  s.double_width = (n & 0x20) != 0;
  s.italic = (n & 0x40) != 0;
  s.underline = (n & 0x80) ? 1 : 0;
  s.motion_index = 0;
}

void initialise(Emulator& e) {
  const Pos y = e.s.y;
  e.s = PrinterState{};
  e.s.y = std::min(y, e.s.bottom_margin - 1);
}

void select_pitch(PrinterState& s, Pitch pitch) {
  s.pitch = pitch;
  s.motion_index = 0;
}

// The current line becomes the top of form: a new form begins here. What is on the page so far
// stays on the form it was printed on.
void new_top_of_form(Emulator& e) {
  if (e.s.y == 0) return;
  finish_page(e, e.s.y, false);
  e.s.y = 0;
}

void set_page_length(Emulator& e, Pos length) {
  if (length <= 0 || length > 22 * UNITS_PER_INCH) return;
  new_top_of_form(e);
  PrinterState& s = e.s;
  s.page_length = length;
  s.top_margin = 0;
  s.bottom_margin = length;
}

Pos vertical_unit(const PrinterState& s) {
  return s.defined_unit > 0 ? s.defined_unit : UNIT_360;
}

// Reads a tab list that ends in NUL. Returns the bytes the command takes, or INCOMPLETE; `store`
// gets the stops in ascending order, at most `limit` of them.
template <typename Store>
std::size_t tab_list(Bytes d, std::size_t first, std::size_t i, int limit, Store store) {
  std::size_t j = first;
  int count = 0;
  int previous = 0;
  while (true) {
    if (j >= d.size()) return INCOMPLETE;
    const std::uint8_t v = d[j++];
    if (v == 0x00) break;
    if (v > previous && count < limit) {
      store(count++, v);
      previous = v;
    }
    if (count == limit && (j >= d.size() || d[j] != 0x00)) break;
  }
  return j - i;
}

std::size_t vertical_tab_list(Emulator& e, Bytes d, std::size_t first, std::size_t i, int channel_number) {
  VerticalTabChannel channel;
  const Pos spacing = e.s.line_spacing;
  const std::size_t used = tab_list(d, first, i, VERTICAL_TAB_STOPS, [&](int k, std::uint8_t v) {
    channel.stops[static_cast<std::size_t>(k)] = v * spacing;
    channel.count = k + 1;
  });
  if (used == INCOMPLETE) return INCOMPLETE;
  channel.state = channel.count > 0 ? VerticalTabs::set : VerticalTabs::cleared;
  e.s.vertical_tabs[static_cast<std::size_t>(channel_number & 7)] = channel;
  return used;
}

std::size_t horizontal_tab_list(Emulator& e, Bytes d, std::size_t i) {
  PrinterState& s = e.s;
  const Pos column = column_width(s);
  std::array<Pos, HORIZONTAL_TAB_STOPS> tabs{};
  int count = 0;
  const std::size_t used = tab_list(d, i + 2, i, HORIZONTAL_TAB_STOPS, [&](int k, std::uint8_t v) {
    tabs[static_cast<std::size_t>(k)] = v * column;
    count = k + 1;
  });
  if (used == INCOMPLETE) return INCOMPLETE;
  s.tabs = tabs;
  s.tab_count = count;
  return used;
}

void set_left_margin(PrinterState& s, Pos margin) {
  if (margin >= s.right_margin) return;
  const bool at_line_start = s.x == s.left_margin;
  s.left_margin = margin;
  if (at_line_start || s.x < margin) s.x = margin;
}

void set_right_margin(PrinterState& s, Pos margin) {
  if (margin <= s.left_margin || margin > PRINT_LINE_WIDTH) return;
  s.right_margin = margin;
}

void set_script(PrinterState& s, std::uint8_t n) {
  bool sub = false;
  if (switch_value(n, sub)) s.script = sub ? Script::sub : Script::super;
}

void set_rule_kind(int& kind, std::uint8_t n) {
  if (n == 0x00 || n == 0x30) kind = 0;
  if (n == 0x01 || n == 0x31) kind = 1;
  if (n == 0x02 || n == 0x32) kind = 2;
}

// ESC ( x nL nH data: the extended commands, each with the length of its data.
std::size_t extended_command(Emulator& e, Bytes d, std::size_t i) {
  if (d.size() - i < 5) return INCOMPLETE;
  const std::size_t length = static_cast<std::size_t>(u16(d, i + 3));
  if (d.size() - i - 5 < length) return INCOMPLETE;
  PrinterState& s = e.s;
  const std::size_t p = i + 5;
  switch (d[i + 2]) {
    case 't':  // assign a registered table to a place of ESC t
      if (length == 3) {
        const int place = d[p] >= 0x30 ? d[p] - 0x30 : d[p];
        const int table = registered_table(d[p + 1], d[p + 2]);
        if (place >= 0 && place <= 3 && table >= 0) s.table_places[static_cast<std::size_t>(place)] = table;
      }
      break;
    case 'U':  // unit, m/3600 inch
      if (length >= 1 && d[p] > 0) s.defined_unit = std::max<Pos>(1, (d[p] + 2) / 5);
      break;
    case 'C':  // page length
      if (length == 2) set_page_length(e, u16(d, p) * vertical_unit(s));
      if (length == 4) set_page_length(e, u32_length(d, p, vertical_unit(s)));
      break;
    case 'c': {  // top and bottom margins, from the top of form
      Pos top = -1;
      Pos bottom = -1;
      if (length == 4) {
        top = u16(d, p) * vertical_unit(s);
        bottom = u16(d, p + 2) * vertical_unit(s);
      } else if (length == 8) {
        top = u32_length(d, p, vertical_unit(s));
        bottom = u32_length(d, p + 4, vertical_unit(s));
      }
      if (top >= 0 && bottom > top && bottom <= s.page_length) {
        s.top_margin = top;
        s.bottom_margin = bottom;
        if (s.y < top) s.y = top;
      }
      break;
    }
    case 'V':  // absolute vertical position, from the top margin
      if (length == 2) {
        const Pos y = s.top_margin + u16(d, p) * vertical_unit(s);
        if (y < s.bottom_margin) {
          s.y = y;
          mark_line_start(e);
        }
      }
      break;
    case 'v':  // relative vertical position
      if (length == 2) {
        const Pos dy = s16(d, p) * vertical_unit(s);
        if (dy >= 0) {
          feed_paper(e, dy);
        } else {
          reverse_feed(e, -dy);
        }
      }
      break;
    case '-':  // score lines: 1 underline, 2 strike-through, 3 overscore; 0 off, 1/5 single, 2/6 double
      if (length == 3 && d[p] == 1) {
        const std::uint8_t style = d[p + 2];
        const int kind = (style == 1 || style == 5) ? 1 : ((style == 2 || style == 6) ? 2 : 0);
        if (style == 0 || kind != 0) {
          if (d[p + 1] == 1) s.underline = kind;
          if (d[p + 1] == 2) s.strike_through = kind;
          if (d[p + 1] == 3) s.overscore = kind;
        }
      }
      break;
    case '^':  // print the data as characters, control codes included
      for (std::size_t k = 0; k < length; ++k) print_table_char(e, d[p + k]);
      break;
    case 'G':  // graphics mode, which clears the tab stops
      if (length == 1 && (d[p] == 1 || d[p] == '1')) {
        s.graphics_mode = true;
        s.tab_count = 0;
      }
      break;
    default: break;  // bar codes, microweave, dot sizes and the rest
  }
  return 5 + length;
}

// ESC & NUL n m: user-defined characters n to m, each a0 a1 a2 and then 3 × a1 bytes of shape.
std::size_t define_characters(Bytes d, std::size_t i) {
  if (d.size() - i < 5) return INCOMPLETE;
  const int first = d[i + 3];
  const int last = d[i + 4];
  std::size_t j = i + 5;
  for (int c = first; c <= last; ++c) {
    if (d.size() - j < 3) return INCOMPLETE;
    const std::size_t shape = 3u * d[j + 1];
    j += 3;
    if (d.size() - j < shape) return INCOMPLETE;
    j += shape;
  }
  return j - i;
}

int image_slot(std::uint8_t command) {
  switch (command) {
    case 'K': return 0;
    case 'L': return 1;
    case 'Y': return 2;
    case 'Z': return 3;
    default: return -1;
  }
}

// Total lengths, ESC included, of the commands of fixed length; 0 for the others (commands with
// data of their own length, and unknown ones).
constexpr std::array<std::uint8_t, 128> fixed_length = [] {
  std::array<std::uint8_t, 128> t{};
  auto set = [&t](const char* commands, std::uint8_t length) {
    for (const char* c = commands; *c != '\0'; ++c) t[static_cast<unsigned char>(*c)] = length;
  };
  t[SO] = 2;
  t[SI] = 2;
  set("#0245678<=>@EFGHMOPTg", 2);
  t[EM] = 3;
  set(" !%-/3+ACIJNQRSUWaijklmpqrstwx", 3);
  set("$\\?cef", 4);
  set(":X", 5);
  return t;
}();

// ESC $, ESC \ and ESC ? take a 16-bit parameter; ESC c, e, f two bytes.
void four_byte_command(Emulator& e, Bytes d, std::size_t i) {
  PrinterState& s = e.s;
  const Pos value = u16(d, i + 2);
  switch (d[i + 1]) {
    case '$': {  // absolute position, 1/60 inch from the left margin
      const Pos x = s.left_margin + value * (s.defined_unit > 0 ? s.defined_unit : UNIT_60);
      if (x <= s.right_margin) s.x = x;
      s.last_advance = 0;
      break;
    }
    case '\\': {  // relative position, 1/180 inch in letter quality, 1/120 in draft
      const Pos unit = s.defined_unit > 0 ? s.defined_unit : (s.letter_quality ? UNIT_180 : UNIT_120);
      const Pos x = s.x + s16(d, i + 2) * unit;
      if (x >= s.left_margin && x <= s.right_margin) {
        // Underlining goes on across a move to the right.
        if (x > s.x) underline(e, s.x, x - s.x);
        s.x = x;
      }
      s.last_advance = 0;
      break;
    }
    case '?': {  // the density that ESC K, L, Y or Z stands for
      const int slot = image_slot(d[i + 2]);
      if (slot >= 0) s.bit_image_modes[static_cast<std::size_t>(slot)] = d[i + 3];
      break;
    }
    case 'c':  // motion index, 1/360 inch
      if (value <= 3 * 360) s.motion_index = value * UNIT_360;
      break;
    case 'f':  // skip: n = 0 spaces, n = 1 lines
      for (int k = 0; k < d[i + 3]; ++k) {
        if (d[i + 2] == 0) {
          print_char(e, U' ', false, false);
        } else {
          line_feed(e);
        }
      }
      break;
    default: break;  // ESC e: the tab increments of nine-pin printers
  }
}

// ESC X m nL nH: pitch 360/m characters per inch (m >= 5) or proportional (m = 1); the point
// size is not modelled.
void select_font_by_pitch(PrinterState& s, std::uint8_t m) {
  if (m == 1) {
    s.proportional = true;
    s.motion_index = 0;
  } else if (m >= 5) {
    s.pitch = Pitch::custom;
    s.custom_pitch = m * UNIT_360;
    s.proportional = false;
    s.motion_index = 0;
  }
}

void three_byte_command(Emulator& e, std::uint8_t command, std::uint8_t n) {
  PrinterState& s = e.s;
  bool on = false;
  switch (command) {
    case ' ': s.extra_space = n * (s.letter_quality ? UNIT_180 : UNIT_120); break;
    case '!': master_select(s, n); break;
    case '%':
      if (switch_value(n, on)) s.user_defined = on;
      break;
    case '-': set_rule_kind(s.underline, n); break;
    case '/':
      if (n < VERTICAL_TAB_CHANNELS) s.tab_channel = n;
      break;
    case '3': s.line_spacing = n * UNIT_180; break;
    case '+': s.line_spacing = n * UNIT_360; break;
    case 'A': s.line_spacing = n * UNIT_60; break;
    case 'C': set_page_length(e, n * s.line_spacing); break;
    case 'J': feed_paper(e, n * UNIT_180); break;
    case 'j': reverse_feed(e, n * UNIT_180); break;
    case 'N':
      if (n > 0 && n * s.line_spacing < s.page_length) s.bottom_margin = s.page_length - n * s.line_spacing;
      break;
    case 'Q': set_right_margin(s, n * column_width(s)); break;
    case 'R':
      if (is_known_country(n)) s.country = n;
      break;
    case 'S': set_script(s, n); break;
    case 'W':
      if (switch_value(n, on)) s.double_width = on;
      break;
    case 'k': s.typeface = n; break;
    case 'l': set_left_margin(s, n * column_width(s)); break;
    case 'p':
      if (switch_value(n, on)) {
        s.proportional = on;
        s.motion_index = 0;
      }
      break;
    case 't':
      if (n <= 3) s.char_table = s.table_places[static_cast<std::size_t>(n)];
      if (n >= 0x30 && n <= 0x33) s.char_table = s.table_places[static_cast<std::size_t>(n - 0x30)];
      break;
    case 'w':
      if (switch_value(n, on)) s.double_height = on;
      break;
    case 'x':
      if (switch_value(n, on)) s.letter_quality = on;
      break;
    default: break;  // EM, I, U, a, i, m, q, r, s: paper handling, speed, colour, justification
  }
}

void two_byte_command(Emulator& e, std::uint8_t command) {
  PrinterState& s = e.s;
  switch (command) {
    case SO: s.one_line_wide = true; break;
    case SI: control_code(e, SI); break;
    case '#': s.msb = MsbControl::none; break;
    case '=': s.msb = MsbControl::clear; break;
    case '>': s.msb = MsbControl::set; break;
    case '0': s.line_spacing = UNITS_PER_INCH / 8; break;
    case '2': s.line_spacing = UNITS_PER_INCH / 6; break;
    case '4': s.italic = true; break;
    case '5': s.italic = false; break;
    case '6': s.upper_control_codes = false; break;
    case '7': s.upper_control_codes = true; break;
    case '@': initialise(e); break;
    case 'E': s.emphasized = true; break;
    case 'F': s.emphasized = false; break;
    case 'G': s.double_strike = true; break;
    case 'H': s.double_strike = false; break;
    case 'M': select_pitch(s, Pitch::elite); break;
    case 'O':
      s.top_margin = 0;
      s.bottom_margin = s.page_length;
      break;
    case 'P': select_pitch(s, Pitch::pica); break;
    case 'T': s.script = Script::none; break;
    case 'g': select_pitch(s, Pitch::fifteen); break;
    default: break;  // ESC 8, ESC 9 (paper-out detection), ESC < (one line unidirectional)
  }
}

// Whether a printer in graphics mode carries out the command at d[i]: the paper's movements, the
// page format and unit, the horizontal positions, colour, direction, the sheet feeder, raster
// graphics and ESC @. It reads every other command by its length and ignores it.
bool obeyed_in_graphics_mode(Bytes d, std::size_t i) {
  switch (d[i + 1]) {
    case ESC:
    case '$':
    case '\\':
    case 'r':
    case 'U':
    case '+':
    case EM:
    case '@':
    case '.': return true;
    case '(': {
      const std::uint8_t c = d[i + 2];
      return c == 'c' || c == 'C' || c == 'V' || c == 'v' || c == 'U' || c == 'G';
    }
    default: return false;
  }
}

// The bytes that a command takes, for a printer that reads it and does nothing.
std::size_t ignored_command(const Emulator& e, Bytes d, std::size_t i) {
  const std::size_t available = d.size() - i;
  const std::uint8_t command = d[i + 1];
  const auto no_stop = [](int, std::uint8_t) {};
  switch (command) {
    case '(': {
      if (available < 5) return INCOMPLETE;
      const std::size_t length = 5 + static_cast<std::size_t>(u16(d, i + 3));
      return available < length ? INCOMPLETE : length;
    }
    case '&': return define_characters(d, i);
    case 'B': return tab_list(d, i + 2, i, VERTICAL_TAB_STOPS, no_stop);
    case 'D': return tab_list(d, i + 2, i, HORIZONTAL_TAB_STOPS, no_stop);
    case 'b': return available < 3 ? INCOMPLETE : tab_list(d, i + 3, i, VERTICAL_TAB_STOPS, no_stop);
    case '*': return available < 3 ? INCOMPLETE : bit_image_length(d, i, 5, d[i + 2]);
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      return bit_image_length(d, i, 4, e.s.bit_image_modes[static_cast<std::size_t>(image_slot(command))]);
    case '^': {
      if (available < 5) return INCOMPLETE;
      const std::size_t length = 5 + 2u * static_cast<std::size_t>(u16(d, i + 3));
      return available < length ? INCOMPLETE : length;
    }
    case 'C':
      if (available < 3) return INCOMPLETE;
      if (d[i + 2] != 0) return 3;
      return available < 4 ? INCOMPLETE : 4;
    default: break;
  }
  const std::size_t length = command < 0x80 ? fixed_length[command] : 0;
  if (length == 0) return command < 0x20 ? 1 : 2;
  return available < length ? INCOMPLETE : length;
}

// One command that begins with ESC at d[i]. Returns the bytes it takes, or INCOMPLETE when the
// stream ends first.
std::size_t escape_command(Emulator& e, Bytes d, std::size_t i) {
  const std::size_t available = d.size() - i;
  if (available < 2) return INCOMPLETE;
  const std::uint8_t command = d[i + 1];
  if (e.s.graphics_mode) {
    if (command == '(' && available < 3) return INCOMPLETE;
    if (!obeyed_in_graphics_mode(d, i)) return ignored_command(e, d, i);
  }

  // Commands whose length depends on their data.
  switch (command) {
    case ESC: return 1;  // the first ESC is dropped, the second starts the command
    case '(': return extended_command(e, d, i);
    case '&': return define_characters(d, i);
    case '.': return raster_graphics(e, d, i);
    case 'B': return vertical_tab_list(e, d, i + 2, i, 0);
    case 'D': return horizontal_tab_list(e, d, i);
    case 'b': return available < 3 ? INCOMPLETE : vertical_tab_list(e, d, i + 3, i, d[i + 2]);
    case '*': return available < 3 ? INCOMPLETE : bit_image_command(e, d, i, 5, d[i + 2]);
    case 'K':
    case 'L':
    case 'Y':
    case 'Z': {
      const std::uint8_t mode = e.s.bit_image_modes[static_cast<std::size_t>(image_slot(command))];
      return bit_image_command(e, d, i, 4, mode);
    }
    case '^': {  // nine-pin graphics, two bytes a column: skipped
      if (available < 5) return INCOMPLETE;
      const std::size_t length = 5 + 2u * static_cast<std::size_t>(u16(d, i + 3));
      return available < length ? INCOMPLETE : length;
    }
    case 'C':  // page length in lines, or ESC C NUL n in inches
      if (available < 3) return INCOMPLETE;
      if (d[i + 2] != 0) break;
      if (available < 4) return INCOMPLETE;
      set_page_length(e, d[i + 3] * UNITS_PER_INCH);
      return 4;
    default: break;
  }

  const std::size_t length = command < 0x80 ? fixed_length[command] : 0;
  // Not known: ESC and the command byte are dropped; after ESC a control code keeps its effect.
  if (length == 0) return command < 0x20 ? 1 : 2;
  if (available < length) return INCOMPLETE;
  switch (length) {
    case 2: two_byte_command(e, command); break;
    case 3: three_byte_command(e, command, d[i + 2]); break;
    case 4: four_byte_command(e, d, i); break;
    default:
      if (command == 'X') select_font_by_pitch(e.s, d[i + 2]);
      break;  // ESC : copies the built-in characters to the user-defined set
  }
  return length;
}

}  // namespace

Paper paper_for_form(Pos page_length) {
  if (std::abs(page_length - A4_PAPER.height) <= UNITS_PER_INCH / 20.0) return A4_PAPER;
  return {LETTER_PAPER.width, static_cast<double>(page_length)};
}

RenderResult render_stream(std::span<const std::uint8_t> stream, const RenderSettings& settings,
                           Drawer& drawer) {
  Emulator e{settings, drawer, PrinterState{}, PageMarks{}, LineStart{}, {}};
  RenderResult result;
  std::size_t i = 0;
  while (i < stream.size() && !e.stopped) {
    std::uint8_t c = stream[i];
    if (c >= 0x80 && c < 0xA0 && (e.s.upper_control_codes || e.s.char_table == TABLE_ITALIC)) {
      c = static_cast<std::uint8_t>(c & 0x7F);
    }
    if (c == ESC) {
      const std::size_t used = escape_command(e, stream, i);
      if (used == INCOMPLETE) {
        result.truncated = true;
        result.truncated_at = i;
        break;
      }
      i += used;
    } else if (e.s.graphics_mode) {
      // Text prints nothing in graphics mode, and of the control codes only the line and page
      // ends move the paper.
      if (c == LF || c == FF || c == CR) control_code(e, c);
      ++i;
    } else if (c < 0x20) {
      control_code(e, c);
      ++i;
    } else {
      if (c != DEL) print_data_byte(e, c);
      ++i;
    }
  }
  // The last page, and the next one when something was printed past its perforation.
  while (!e.stopped && page_has_marks(e)) finish_page(e, e.s.page_length, true);
  result.pages = e.pages;
  result.pages_drawn = e.pages_drawn;
  result.stopped = e.failed;
  result.more_pages = e.more_pages;
  return result;
}

}  // namespace quarndel::view
