// SPDX-License-Identifier: Apache-2.0
#include "interp/escape.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "interp/interp.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// ---- the grammar --------------------------------------------------------------------------------

bool is_control(std::uint8_t c) {
  return c < 0x20 || c == 0x7F;
}

// What follows the head of a command, by its command byte: nothing, data or a change to what the
// grammar remembers, or a list up to its 0x00. A command byte from 0x80 up has its head alone.
enum class AfterHead : std::uint8_t { nothing, more, list };

constexpr auto after_head = [] {
  std::array<AfterHead, 256> kinds{};
  for (const char c : {'(', '*', '&', '?', '@', 'K', 'L', 'Y', 'Z', '^', '.', 'C'})
    kinds[static_cast<unsigned char>(c)] = AfterHead::more;
  for (const char c : {'B', 'D', 'b'}) kinds[static_cast<unsigned char>(c)] = AfterHead::list;
  return kinds;
}();

bool is_list(std::uint8_t command) {
  return after_head[command] == AfterHead::list;
}

// Bytes per column of bit-image data at an ESC/P density: 8, 24 or 48 dots high; 0 for a density
// the printer does not know, whose command takes no data. A 9-pin printer has the densities 0 to
// 7 (5 and 7 its own), all 8 dots high.
int bytes_per_column(int density, int pins) {
  if (pins == 9) return density >= 0 && density <= 7 ? 1 : 0;
  switch (density) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return 1;
    case 32:
    case 33:
    case 38:
    case 39:
    case 40: return 3;
    case 71:
    case 72:
    case 73: return 6;
    default: return 0;
  }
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

// From idle, where reset_collector has left the data counts at 0.
void begin_command(EscapeCollector& e) {
  e.esc_buffer[0] = ESC;
  e.esc_count = 1;
  e.esc_expected = -1;
}

// A list can run on for as long as the input does (a raw job's too, from a client): its count
// stops at the largest int, past which only "beyond the buffer" is read from it.
void keep_byte(EscapeCollector& e, std::uint8_t c) {
  if (e.esc_count < ESC_BUFFER_BYTES) e.esc_buffer[static_cast<std::size_t>(e.esc_count)] = c;
  if (e.esc_count < std::numeric_limits<int>::max()) ++e.esc_count;
}

// Once the head of a command is complete: what it changes in the grammar, and the data that
// follows it. False when the command ends with its head.
[[gnu::always_inline]] inline bool data_after_head(EscapeCollector& e) {
  const auto& b = e.esc_buffer;
  const std::uint8_t command = b[1];
  if (after_head[command] != AfterHead::more) return false;
  if (const int slot = image_slot(command); slot >= 0) {
    e.data_left = static_cast<long>(b[2] | b[3] << 8) *
                  bytes_per_column(e.image_densities[static_cast<std::size_t>(slot)], e.pins);
  }
  switch (command) {
    case '(': e.data_left = b[3] | b[4] << 8; break;
    case '*': e.data_left = static_cast<long>(b[3] | b[4] << 8) * bytes_per_column(b[2], e.pins); break;
    case '^': e.data_left = 2L * (b[3] | b[4] << 8); break;  // two bytes a column, 9 dots high
    case '.':
      // ESC . c v h m nL nH: m rows of n dots, a bit a dot, sent as they are (c 0) or run-length
      // encoded (c 1); data_left counts the bytes they decode to. The other compressions carry
      // commands of their own, and their data is not read here.
      if (b[2] <= 1) e.data_left = static_cast<long>(b[5]) * (((b[6] | b[7] << 8) + 7) / 8);
      break;
    case '&':
      // ESC & NUL n m: characters n to m, each its attributes and then its shape: on 24 pins
      // a0 a1 a2 and 3 x a1 bytes, on 9 pins one byte and 11.
      if (b[4] >= b[3]) {
        e.characters_left = b[4] - b[3] + 1;
        e.attributes = true;
        e.data_left = e.pins == 9 ? 1 : 3;
      }
      break;
    case 'C':
      if (e.printer_stream && b[2] == 0x00) e.data_left = 1;
      break;
    case '?':
      if (const int slot = image_slot(b[2]); slot >= 0)
        e.image_densities[static_cast<std::size_t>(slot)] = b[3];
      break;
    case '@': e.image_densities = {0, 1, 2, 3}; break;
    default: break;
  }
  return e.data_left > 0;
}

// A byte of the characters that ESC & defines.
CommandByte character_byte(EscapeCollector& e, std::uint8_t c) {
  const bool nine_pins = e.pins == 9;
  if (e.attributes && !nine_pins && e.data_left == 2) e.shape_columns = c;  // a1
  if (--e.data_left > 0) return CommandByte::part;
  if (e.attributes) {
    e.attributes = false;
    e.data_left = nine_pins ? 11 : 3L * e.shape_columns;
    if (e.data_left > 0) return CommandByte::part;
  }
  if (--e.characters_left <= 0) return CommandByte::end;
  e.attributes = true;
  e.data_left = nine_pins ? 1 : 3;
  return CommandByte::part;
}

// A byte of run-length encoded raster data: a count n, then n + 1 bytes as they are (n below
// 128), or one byte that stands for 257 - n.
CommandByte run_length_byte(EscapeCollector& e, std::uint8_t c) {
  if (e.repeat_count > 0) {
    e.data_left -= std::min<long>(e.data_left, e.repeat_count);
    e.repeat_count = 0;
  } else if (e.literal_left > 0) {
    --e.literal_left;
    --e.data_left;
  } else {
    if (c < 128) {
      e.literal_left = c + 1;
    } else {
      e.repeat_count = 257 - c;
    }
    return CommandByte::part;
  }
  if (e.data_left > 0) return CommandByte::part;
  e.literal_left = 0;  // a run that goes on past the rows is cut there
  return CommandByte::end;
}

CommandByte data_byte(EscapeCollector& e, std::uint8_t c) {
  keep_byte(e, c);
  const std::uint8_t command = e.esc_buffer[1];
  if (command == '&') return character_byte(e, c);
  if (command == '.' && e.esc_buffer[2] == 1) return run_length_byte(e, c);
  return --e.data_left > 0 ? CommandByte::part : CommandByte::end;
}

// ---- carrying commands out ----------------------------------------------------------------------

int as_signed_byte(std::uint8_t b) {
  return static_cast<std::int8_t>(b);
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
    {'G', MODE_DOUBLE_STRIKE, Switch::set},
    {'H', MODE_DOUBLE_STRIKE, Switch::clear},
    {'-', MODE_UNDERLINE, Switch::by_parameter},
    {'4', MODE_ITALIC, Switch::set},
    {'5', MODE_ITALIC, Switch::clear},
    {'%', MODE_USER_CHARSET, Switch::by_parameter},
    {SO, MODE_ONE_LINE_WIDE, Switch::set},  // ESC SO: as SO, double width to the end of the line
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
  // ESC - and the underline of ESC ( - are one setting of the printer.
  if (row.command == '-') after.extras.score_lines[0] = 0;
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

// Whether the modes after a command could no longer be switched off and on within a line: only
// ESC ( t, ESC ( - and ESC t take them that far.
[[gnu::noinline]] bool too_many_switches(const TextState& t, const ModeState& modes_after) {
  const int font = t.settings.default_font;
  const int after = close_length(modes_after, font) + reopen_length(modes_after, font);
  return after > MAX_SWITCH_BYTES && after > close_length(t.modes, font) + reopen_length(t.modes, font);
}

// Appends bytes as one unit, after the effect they have on the modes: when they do not fit with
// the switch-off bytes of the modes after them, the line ends before them. Inlined: it is most of
// the work of the commands that switch modes.
[[gnu::always_inline]] inline void append_command(TextState& t, const std::uint8_t* bytes, int count,
                                                  const ModeState& modes_after) {
  if (table_or_scores_in_force(modes_after) && too_many_switches(t, modes_after)) return;
  make_room(t, count, 0, modes_after);
  t.modes = modes_after;
  store_command(t.page, bytes, count);
  if (count > 0) mark_command_end(t);
}

void pass_through(TextState& t, const ModeState& modes_after) {
  append_command(t, t.escape.esc_buffer.data(), t.escape.esc_count, modes_after);
}

// ESC ! n sets the pitch with its other bits: elite (bit 0), proportional (bit 1) and condensed
// (bit 2). It is sent with the set-up's elite and condensed and without proportional, so that
// the row stays on its 160 columns; its double width (bit 5) is counted as ESC W's.
void master_select(TextState& t, std::uint8_t n) {
  ModeState after = t.modes;
  after.master_select = as_signed_byte(static_cast<std::uint8_t>(n & MASTER_KEPT));
  if ((n & MASTER_DOUBLE_WIDTH) != 0) {
    after.mode_bits |= MODE_DOUBLE_WIDTH;
  } else {
    after.mode_bits &= static_cast<std::uint16_t>(~MODE_DOUBLE_WIDTH);
  }
  const std::uint8_t sent[3] = {ESC, 0x21, static_cast<std::uint8_t>((n | MASTER_PITCH) & ~0x02)};
  append_command(t, sent, 3, after);
}

// ESC t n selects one of four places of character tables. Places 1 and 3 hold graphics tables;
// place 0 holds the italic table, which takes 0x80 to 0x9F for control codes, so that characters
// the run prints there would act as ESC, FF and the like; place 2 the user-defined characters.
// Only 1 and 3 are selected, within their line.
int table_place(std::uint8_t n) {
  const int place = n >= 0x30 && n <= 0x33 ? n - 0x30 : n;
  return place == 1 || place == 3 ? place : 0;
}

void select_table(TextState& t, std::uint8_t n) {
  const int place = table_place(n);
  if (place == 0) return;
  ModeState after = t.modes;
  // Place 1 as the run left it is the table at rest.
  after.extras.table_place =
      static_cast<std::uint8_t>(place == 1 && after.extras.place_tables[0] == 0 ? 0 : place);
  pass_through(t, after);
}

// ESC ( t 3 0 d1 d2 d3 assigns the table registered as d2 d3 to place d1, for places 1 and 3;
// the italic table (0 0) is not assigned.
void assign_table(TextState& t) {
  const auto& b = t.escape.esc_buffer;
  const int place = table_place(b[5]);
  if (place == 0 || (b[6] | b[7]) == 0) return;
  ModeState after = t.modes;
  after.extras.place_tables[place == 1 ? 0 : 1] = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  pass_through(t, after);
}

// ESC ( - 3 0 1 d1 d2: score line d1 (1 underline, 2 strike-through, 3 overscore) in style d2
// (0 none, 1 single, 2 double, 5 and 6 the same broken).
void score_line(TextState& t) {
  const auto& b = t.escape.esc_buffer;
  const int kind = b[6];
  const int style = b[7];
  const bool known = style == 0 || style == 1 || style == 2 || style == 5 || style == 6;
  if (b[5] != 1 || kind < 1 || kind > 3 || !known) return;
  ModeState after = t.modes;
  after.extras.score_lines[static_cast<std::size_t>(kind - 1)] = static_cast<std::uint8_t>(style);
  if (kind == 1) after.mode_bits &= static_cast<std::uint16_t>(~MODE_UNDERLINE);
  pass_through(t, after);
}

// ESC ( x nL nH data. Those that only change how characters look pass within their line like
// the modes; ESC ( ^ has printed its data already. The others move the paper, change the unit,
// the page format or the margins, leave text mode, print bar codes or set how raster graphics
// are printed, and are dropped.
void extended_command(TextState& t) {
  const auto& b = t.escape.esc_buffer;
  if ((b[3] | b[4] << 8) != 3) return;
  if (b[2] == 't') assign_table(t);
  if (b[2] == '-') score_line(t);
}

// ESC ( ^ prints its data as characters, control codes included: each byte takes its columns as
// a character of the text, wrap included, and each stretch of the data within one slot goes out
// with a header of its own.
void print_character_data(TextState& t, std::uint8_t c) {
  EscapeCollector& e = t.escape;
  PageBuffer& page = t.page;
  const auto columns_of = [&t] { return (t.modes.mode_bits & MODE_WIDE_MASK) != 0 ? 2 : 1; };
  int step = columns_of();
  if (e.chunk_left == 0) {
    int stretch = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (wraps_before(page.current_column, step, t.settings.column_width)) line_end(t);
      step = columns_of();  // SO ends with its slot
      const int before_wrap = std::max(1, (t.settings.column_width + 1 - page.current_column) / step);
      stretch = static_cast<int>(std::min<long>({before_wrap, e.data_left + 1, LINE_SLOT_BYTES}));
      while (stretch > 1 && !slot_has_room(t, 5 + stretch, stretch * step, t.modes)) --stretch;
      if (slot_has_room(t, 5 + stretch, stretch * step, t.modes)) break;
      if (attempt == 0) {
        line_end(t);
        step = columns_of();
      }
    }
    const std::uint8_t header[5] = {ESC, 0x28, 0x5E, static_cast<std::uint8_t>(stretch & 0xFF),
                                    static_cast<std::uint8_t>(stretch >> 8)};
    const int at = page.current_byte;
    store_command(page, header, 5);
    e.chunk_header = page.current_byte == at + 5 ? at : -1;
    e.chunk_left = stretch;
  }
  append_byte(page, c);
  page.current_column += step;
  --e.chunk_left;
  mark_command_end(t);  // a DEL would leave the header counting a byte that is not there
}

// ESC r n chooses the ink of a colour ribbon, 0 to 6 or the digits; black (0) is the ink at rest.
// The printer ignores another n, which is not sent.
void select_colour(TextState& t, std::uint8_t n) {
  const int colour = n >= 0x30 ? n - 0x30 : n;
  if (colour > 6) return;
  ModeState after = t.modes;
  after.colour = static_cast<std::uint8_t>(colour);
  pass_through(t, after);
}

// ESC @ would put the printer back to its power-on state, and the two-up set-up with it, so it
// is not sent. The modes it ends are switched off, as at a line end (the colour with them);
// typeface, master select and character set stay as chosen.
void initialise(TextState& t) {
  const int font = t.settings.default_font;
  ModeState ending = t.modes;
  ending.current_font = font;
  ending.master_select = 0;
  ending.intl_charset = 0;
  ModeState after = t.modes;
  after.mode_bits = 0;
  after.colour = 0;
  after.extras = {};
  const int switch_off = close_length(ending, font);
  make_room(t, switch_off, 0, after);
  close_line_modes(t.page, ending, font, t.resting_table);
  t.modes = after;
  if (switch_off > 0) mark_command_end(t);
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
  mark_command_end(t);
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

// A command of mode_commands whose bytes are at hand, while no score line or table is in force:
// most commands of a text, carried out as pass_through would, with only the mode bits to change
// and the room for the bytes to make.
[[gnu::always_inline]] inline void switch_mode(TextState& t, const std::uint8_t* bytes,
                                               const ModeCommand& row) {
  const int length = esc_length_table[row.command];
  const bool on = row.how == Switch::set || (row.how == Switch::by_parameter && bytes[2] != 0x00);
  const auto bits =
      static_cast<std::uint16_t>(on ? t.modes.mode_bits | row.bits : t.modes.mode_bits & ~row.bits);
  ModeState after = t.modes;
  after.mode_bits = bits;
  if (!slot_has_room(t, length, 0, after)) line_end(t);  // make_room, inlined
  t.modes.mode_bits = bits;
  PageBuffer& page = t.page;
  if (page.current_byte + length <= LINE_SLOT_BYTES) {
    std::uint8_t* to =
        page.page_lines[static_cast<std::size_t>(page.current_line)].data() + page.current_byte;
    if (length == 2) {
      std::memcpy(to, bytes, 2);
    } else {
      std::memcpy(to, bytes, 3);
    }
    page.current_byte += length;
  }
  mark_command_end(t);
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
    case '!': master_select(t, n); break;
    case 'R': {
      ModeState after = t.modes;
      after.intl_charset = as_signed_byte(n);
      pass_through(t, after);
      break;
    }
    case 't': select_table(t, n); break;
    case 'r': select_colour(t, n); break;
    case '(': extended_command(t); break;

    case '$': rewrite_position(t, true); break;
    case '\\': rewrite_position(t, false); break;
    case 'w': double_height(t, n != 0); break;

    case '@': initialise(t); break;
    case 'e': t.settings.tab_size = as_signed_byte(m); break;
    case 'J':
      reset_collector(e);
      interpret_char(t, LF);
      return;
    case 'f': skip(t, n, m); return;
    case '<':
      t.page.current_column = 0;
      t.page.current_byte = 0;
      t.command_byte = -1;
      break;

    // Spacing, pitch, page length, margins and sub/superscript belong to the two-up set-up.
    case '0':
    case '1':
    case '2':
    case '3':
    case '+':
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
    case 'l':
    // So do the widths of the characters, which the row's columns count: character spacing,
    // pitch and point size, the motion index, proportional spacing, justification, double and
    // quadruple size.
    case ' ':
    case 'X':
    case 'c':
    case 'p':
    case 'a':
    case 'h':
    // The paper's movements and its handling: reverse feed, immediate print (which feeds the
    // paper out to show each character and back), paper-out detection, ESC EM (ESC EM R ejects
    // the sheet).
    case 'j':
    case 'i':
    case '8':
    case '9':
    case EM:
    // Bit images and raster graphics, whose dots do not fall on the columns, with their
    // densities, and user-defined characters: the data has been read with them.
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
    case '*':
    case '^':
    case '.':
    case '?':
    case '&':
    // ESC 7, ESC m 0 and ESC I 0 make the printer take 0x80 to 0x9F for control codes, where
    // the table prints characters (ESC m 4 prints them, but ESC 6 does that); ESC I 1 prints
    // control codes as characters.
    case '7':
    case 'm':
    case 'I':
    // The tab-stop lists, read to their 0x00.
    case 'B':
    case 'D':
    case 'b': break;

    default:
      // A printer that reads a command byte's low 7 bits only would take one from 0x80 up for
      // another command, which no mode records.
      if (command < 0x80) pass_through(t, t.modes);
      break;
  }
  reset_collector(e);
}

}  // namespace

CommandByte read_command_byte(EscapeCollector& e, std::uint8_t c) {
  if (e.esc_count == -1) {
    if (c != ESC) return CommandByte::text;
    begin_command(e);
    return CommandByte::part;
  }
  if (e.esc_count == 1) {
    const int length = esc_length_table[c & 0x7F];
    if (length == 0) {
      // No length is known, so nothing of the command can be trusted: the ESC and the command
      // byte are dropped. A control byte in that place still does its own work, so ESC ESC
      // starts a new command and ESC LF still ends the line.
      reset_collector(e);
      if (c == ESC) {
        begin_command(e);
        return CommandByte::part;
      }
      return is_control(c) ? CommandByte::text : CommandByte::unknown;
    }
    e.esc_expected = length;
  } else if (e.data_left > 0) {
    return data_byte(e, c);
  }
  keep_byte(e, c);
  if (e.esc_count < e.esc_expected) return CommandByte::part;
  const std::uint8_t command = e.esc_buffer[1];
  if (is_list(command)) {
    // ESC B, ESC D and ESC b end at a 0x00 that comes at or after the table length.
    if (c == 0x00) return CommandByte::end;
    e.esc_expected = e.esc_count;  // from here on every byte is tested
    return CommandByte::part;
  }
  return data_after_head(e) ? CommandByte::part : CommandByte::end;
}

std::size_t command_span(const std::uint8_t* bytes, std::size_t count) {
  EscapeCollector e;
  for (std::size_t at = 0; at < count; ++at) {
    switch (read_command_byte(e, bytes[at])) {
      case CommandByte::part: break;
      case CommandByte::text: return at;
      case CommandByte::end:
      case CommandByte::unknown: return at + 1;
    }
  }
  return count;
}

void cut_character_data(TextState& t) {
  EscapeCollector& e = t.escape;
  if (e.chunk_left == 0 || e.chunk_header < 0 || !is_character_data(e)) return;
  auto& slot = t.page.page_lines[static_cast<std::size_t>(t.page.current_line)];
  const auto at = static_cast<std::size_t>(e.chunk_header);
  const int stored = (slot[at + 3] | slot[at + 4] << 8) - e.chunk_left;
  slot[at + 3] = static_cast<std::uint8_t>(stored & 0xFF);
  slot[at + 4] = static_cast<std::uint8_t>(stored >> 8);
  e.chunk_left = 0;
}

namespace {

// start_escape but for switch_mode: a call of its own, so that the commands that switch modes
// take no more than they need.
[[gnu::noinline]] std::size_t start_command(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  EscapeCollector& e = t.escape;
  begin_command(e);
  if (count < 2) return 1;
  const std::uint8_t command = bytes[1];
  const int length = esc_length_table[command & 0x7F];
  const AfterHead after = after_head[command];
  if (length == 0 || count < static_cast<std::size_t>(length) || after == AfterHead::list) return 1;
  if (count >= 8) {
    std::memcpy(e.esc_buffer.data(), bytes, 8);  // the longest head, in one move
  } else {
    std::memcpy(e.esc_buffer.data(), bytes, static_cast<std::size_t>(length));
  }
  e.esc_count = length;
  e.esc_expected = length;
  // Its data comes byte by byte, through collect_escape_byte.
  if (after == AfterHead::more && data_after_head(e)) return static_cast<std::size_t>(length);
  carry_out(t);
  return static_cast<std::size_t>(length);
}

}  // namespace

std::size_t start_escape(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  if (count >= 3 || (count == 2 && esc_length_table[bytes[1] & 0x7F] == 2)) {
    const int row = mode_command_index[bytes[1]];
    if (row >= 0 && !table_or_scores_in_force(t.modes)) {
      switch_mode(t, bytes, mode_commands[static_cast<std::size_t>(row)]);
      return static_cast<std::size_t>(esc_length_table[bytes[1]]);
    }
  }
  return start_command(t, bytes, count);
}

void collect_escape_byte(TextState& t, std::uint8_t c) {
  EscapeCollector& e = t.escape;
  switch (read_command_byte(e, c)) {
    case CommandByte::text: interpret_char(t, c); return;
    case CommandByte::unknown: return;
    case CommandByte::part:
      if (is_character_data(e)) print_character_data(t, c);
      return;
    case CommandByte::end:
      if (is_character_data(e)) print_character_data(t, c);
      carry_out(t);
      return;
  }
}

}  // namespace quarndel
