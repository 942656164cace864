// SPDX-License-Identifier: Apache-2.0
#include "view/emulator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "printer/control_codes.h"
#include "view/charset.h"
#include "view/dot_canvas.h"
#include "view/metrics.h"
#include "view/printer_state.h"

namespace quarndel::view {

namespace {

constexpr Pos UNIT_60 = UNITS_PER_INCH / 60;
constexpr Pos UNIT_120 = UNITS_PER_INCH / 120;
constexpr Pos UNIT_180 = UNITS_PER_INCH / 180;
constexpr Pos UNIT_360 = UNITS_PER_INCH / 360;

// A rule is one dot row high (1/180 inch).
constexpr Pos RULE_HEIGHT = UNIT_180;

// How many bytes a command needs before it can be carried out; a stream that ends before that
// cuts the command short.
constexpr std::size_t INCOMPLETE = 0;

struct PageMarks {
  std::vector<GlyphMark> glyphs;
  std::vector<RuleMark> rules;
  std::vector<DotCanvas> images;  // one for each grid of dots
};

// Where the line being printed began in the page's marks: CAN takes it back to there.
struct LineStart {
  std::size_t glyphs = 0;
  std::size_t rules = 0;
};

struct Emulator {
  const RenderSettings& settings;
  Drawer& drawer;
  PrinterState s;
  PageMarks page;
  LineStart line;
  std::vector<DotCanvas> line_images;  // the bit images of the line being printed, until it ends
  int pages = 0;
  int pages_drawn = 0;
  bool stopped = false;  // nothing more is wanted: the last page asked for is out, or a write failed
  bool failed = false;
};

using Bytes = std::span<const std::uint8_t>;

Pos u16(Bytes d, std::size_t i) {
  return static_cast<Pos>(d[i] | (d[i + 1] << 8));
}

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

// ---- pages ----------------------------------------------------------------------------------

DotCanvas* find_canvas(std::vector<DotCanvas>& canvases, const DotCanvas& like) {
  for (DotCanvas& c : canvases) {
    if (c.same_grid(like)) return &c;
  }
  return nullptr;
}

// The line's bit images join the page's once the line ends and CAN can no longer take it back.
void commit_line_images(Emulator& e) {
  for (DotCanvas& c : e.line_images) {
    if (DotCanvas* on_page = find_canvas(e.page.images, c)) {
      on_page->merge(c);
    } else {
      e.page.images.push_back(std::move(c));
    }
  }
  e.line_images.clear();
}

void mark_line_start(Emulator& e) {
  if (!e.line_images.empty()) commit_line_images(e);
  e.line = {e.page.glyphs.size(), e.page.rules.size()};
}

bool page_has_marks(const Emulator& e) {
  if (!e.page.glyphs.empty() || !e.page.rules.empty() || !e.line_images.empty()) return true;
  return std::any_of(e.page.images.begin(), e.page.images.end(),
                     [](const DotCanvas& c) { return !c.empty(); });
}

// How far the top of form lies below the sheet's top edge: the setting, but at most half the form.
Pos sheet_offset(const Emulator& e) {
  return std::clamp<Pos>(e.settings.top_of_form, 0, e.s.page_length / 2);
}

PageSetup page_setup(const Emulator& e, int number) {
  const Paper paper = e.settings.paper.width > 0 ? e.settings.paper : paper_for_form(e.s.page_length);
  PageSetup setup;
  setup.number = number;
  setup.width = paper.width;
  setup.height = paper.height;
  // The print line is centred on the sheet.
  setup.origin_x = std::max(0.0, (paper.width - PRINT_LINE_WIDTH) / 2);
  setup.origin_y = sheet_offset(e);
  return setup;
}

// Takes out the marks that reach below `cut`, the next sheet's top edge, moved up by `shift` to
// where they lie from the next top of form. A mark that crosses the cut is on both sheets.
template <typename Mark>
void split_marks(std::vector<Mark>& marks, std::vector<Mark>& below, Pos cut, Pos shift) {
  if (std::none_of(marks.begin(), marks.end(), [cut](const Mark& m) { return m.y + m.height > cut; })) return;
  std::size_t kept = 0;
  for (const Mark& m : marks) {
    if (m.y + m.height > cut) {
      below.push_back(m);
      below.back().y -= shift;
    }
    if (m.y < cut) marks[kept++] = m;
  }
  marks.resize(kept);
}

// The sheet leaves the printer; the next form begins `next_form` below this one's top. On
// continuous paper whatever was printed past the perforation is on the next sheet. A page with
// nothing on it is put out only when `blank_too`.
void finish_page(Emulator& e, Pos next_form, bool blank_too) {
  commit_line_images(e);
  PageMarks next;
  const Pos cut = next_form - sheet_offset(e);
  split_marks(e.page.glyphs, next.glyphs, cut, next_form);
  split_marks(e.page.rules, next.rules, cut, next_form);
  for (DotCanvas& c : e.page.images) {
    DotCanvas below = c.split_below(cut, next_form);
    if (!below.empty()) next.images.push_back(std::move(below));
  }

  if (blank_too || page_has_marks(e)) {
    const int number = ++e.pages;
    if (number >= e.settings.first_page && number <= e.settings.last_page) {
      e.drawer.begin_page(page_setup(e, number));
      for (const GlyphMark& m : e.page.glyphs) e.drawer.glyph(m);
      for (const RuleMark& m : e.page.rules) e.drawer.rule(m);
      for (const DotCanvas& c : e.page.images) {
        const ImageMark m = c.mark();
        if (m.columns > 0) e.drawer.image(m);
      }
      ++e.pages_drawn;
      if (!e.drawer.end_page()) {
        e.failed = true;
        e.stopped = true;
      }
    }
    if (number >= e.settings.last_page) e.stopped = true;
  }
  // The vectors keep their room for the next page.
  e.page.glyphs.assign(next.glyphs.begin(), next.glyphs.end());
  e.page.rules.assign(next.rules.begin(), next.rules.end());
  e.page.images = std::move(next.images);
  mark_line_start(e);
}

void add_rule(Emulator& e, Pos x, Pos y, Pos width) {
  // A rule that goes on from where one of the last ones ends grows instead of adding a new one.
  auto& rules = e.page.rules;
  const std::size_t look_back = std::min<std::size_t>(rules.size() - e.line.rules, 4);
  for (std::size_t k = 0; k < look_back; ++k) {
    RuleMark& r = rules[rules.size() - 1 - k];
    if (r.y == y && r.x + r.width == x) {
      r.width += width;
      return;
    }
  }
  rules.push_back({x, y, width, RULE_HEIGHT});
}

void add_rules(Emulator& e, int kind, Pos x, Pos first_y, Pos step, Pos width) {
  if (kind == 0 || width <= 0) return;
  add_rule(e, x, first_y, width);
  if (kind == 2) add_rule(e, x, first_y + step, width);
}

// ---- vertical movement ------------------------------------------------------------------------

void carriage_return(Emulator& e) {
  e.s.x = e.s.left_margin;
  e.s.last_advance = 0;
  mark_line_start(e);
}

// Moves the paper on. A line that would begin at or past the bottom margin begins the next
// page: at its top margin when a margin is set, otherwise as far into the next form as the
// movement reaches (continuous paper without skip).
void feed_paper(Emulator& e, Pos distance) {
  PrinterState& s = e.s;
  s.y += distance;
  if (s.y >= s.bottom_margin) {
    const bool skip = s.bottom_margin < s.page_length;
    const Pos beyond = s.y - s.page_length;
    finish_page(e, s.page_length, true);
    s.y = skip ? s.top_margin : std::max(s.top_margin, std::min(beyond, s.page_length - 1));
  }
  s.last_advance = 0;
  mark_line_start(e);
}

void line_feed(Emulator& e) {
  e.s.one_line_wide = false;
  e.s.x = e.s.left_margin;
  feed_paper(e, e.s.line_spacing);
}

void form_feed(Emulator& e) {
  finish_page(e, e.s.page_length, true);
  e.s.y = e.s.top_margin;
  e.s.x = e.s.left_margin;
  e.s.one_line_wide = false;
  e.s.last_advance = 0;
}

void vertical_tab(Emulator& e) {
  PrinterState& s = e.s;
  const VerticalTabChannel& channel = s.vertical_tabs[static_cast<std::size_t>(s.tab_channel)];
  switch (channel.state) {
    case VerticalTabs::NEVER_SET: line_feed(e); return;
    case VerticalTabs::CLEARED: carriage_return(e); return;
    case VerticalTabs::SET: break;
  }
  s.one_line_wide = false;
  s.x = s.left_margin;
  for (int k = 0; k < channel.count; ++k) {
    const Pos stop = channel.stops[static_cast<std::size_t>(k)];
    if (stop > s.y && stop < s.bottom_margin) {
      feed_paper(e, stop - s.y);
      return;
    }
  }
  form_feed(e);
}

void reverse_feed(Emulator& e, Pos distance) {
  e.s.y = std::max(e.s.top_margin, e.s.y - distance);
  e.s.last_advance = 0;
  mark_line_start(e);
}

// ---- characters -------------------------------------------------------------------------------

void underline(Emulator& e, Pos x, Pos width) {
  const Pos top = e.s.y + FULL_HEIGHT - 2 * RULE_HEIGHT;
  add_rules(e, e.s.underline, x, top, -2 * RULE_HEIGHT, width);
}

void print_char(Emulator& e, char32_t code, bool italic_face, bool graphic) {
  PrinterState& s = e.s;
  const CharBox box = char_box(s, code, graphic);
  // A character that does not fit before the right margin goes to the next line.
  if (s.x + box.advance > s.right_margin && s.x > s.left_margin) line_feed(e);

  const bool space = code == U' ' || code == 0x00A0;
  if (!space) {
    GlyphMark m;
    m.x = s.x + box.face_x;
    m.y = s.y + box.face_y;
    m.width = box.face_width;
    m.height = box.face_height;
    m.code = code;
    m.style = static_cast<std::uint16_t>((s.emphasized ? STYLE_BOLD : 0) |
                                         (s.double_strike ? STYLE_DOUBLE_STRIKE : 0) |
                                         ((s.italic || italic_face) ? STYLE_ITALIC : 0));
    m.typeface = static_cast<std::uint8_t>(s.typeface);
    e.page.glyphs.push_back(m);
  }
  underline(e, s.x, box.advance);
  add_rules(e, s.strike_through, s.x, s.y + box.face_y + box.face_height / 2 - RULE_HEIGHT, -2 * RULE_HEIGHT,
            box.advance);
  add_rules(e, s.overscore, s.x, s.y + box.face_y, 2 * RULE_HEIGHT, box.advance);
  s.x += box.advance;
  s.last_advance = box.advance;
}

// The character a byte prints from the selected table.
void print_table_char(Emulator& e, std::uint8_t b) {
  const PrinterState& s = e.s;
  if (b >= 0x20 && b < DEL) {
    print_char(e, national_char(s.country, b), false, false);
  } else if (s.char_table == TABLE_ITALIC && b >= 0xA0 && b < 0xFF) {
    print_char(e, national_char(s.country, static_cast<std::uint8_t>(b - 0x80)), true, false);
  } else {
    // A byte that the table has no character for prints as a blank.
    const char32_t c = table_char(s.char_table, b);
    print_char(e, c != 0 ? c : U' ', false, is_graphic_char(s.char_table, b));
  }
}

void print_data_byte(Emulator& e, std::uint8_t b) {
  if (e.s.msb == MsbControl::SET) b = static_cast<std::uint8_t>(b | 0x80);
  if (e.s.msb == MsbControl::CLEAR) b = static_cast<std::uint8_t>(b & 0x7F);
  if (b == DEL) return;
  print_table_char(e, b);
}

void backspace(Emulator& e) {
  PrinterState& s = e.s;
  const Pos step = s.last_advance > 0 ? s.last_advance : char_box(s, U' ', false).advance;
  if (s.x - step >= s.left_margin) s.x -= step;
  s.last_advance = 0;
}

void horizontal_tab(Emulator& e) {
  PrinterState& s = e.s;
  for (int k = 0; k < s.tab_count; ++k) {
    const Pos stop = s.left_margin + s.tabs[static_cast<std::size_t>(k)];
    if (stop > s.x) {
      if (stop <= s.right_margin) s.x = stop;
      break;
    }
  }
  s.last_advance = 0;
}

void cancel_line(Emulator& e) {
  e.page.glyphs.resize(e.line.glyphs);
  e.page.rules.resize(e.line.rules);
  e.line_images.clear();
  e.s.x = e.s.left_margin;
  e.s.last_advance = 0;
}

void control_code(Emulator& e, std::uint8_t c) {
  PrinterState& s = e.s;
  switch (c) {
    case BS: backspace(e); break;
    case HT: horizontal_tab(e); break;
    case LF: line_feed(e); break;
    case VT: vertical_tab(e); break;
    case FF: form_feed(e); break;
    case CR: carriage_return(e); break;
    case SO: s.one_line_wide = true; break;
    case SI:
      s.condensed = true;
      s.motion_index = 0;
      break;
    case DC2:
      s.condensed = false;
      s.motion_index = 0;
      break;
    case DC4: s.one_line_wide = false; break;
    case CAN: cancel_line(e); break;
    default: break;  // NUL, BEL, DC1, DC3 and the rest do nothing here
  }
}

// ---- bit images -------------------------------------------------------------------------------

struct BitImageMode {
  int rows = 0;  // dots in a column: 8, 24 or 48
  Pos column_pitch = 0;
};

BitImageMode bit_image_mode(int mode) {
  switch (mode) {
    case 0: return {8, UNITS_PER_INCH / 60};
    case 1: return {8, UNITS_PER_INCH / 120};
    case 2: return {8, UNITS_PER_INCH / 120};
    case 3: return {8, UNITS_PER_INCH / 240};
    case 4: return {8, UNITS_PER_INCH / 80};
    case 6: return {8, UNITS_PER_INCH / 90};
    case 32: return {24, UNITS_PER_INCH / 60};
    case 33: return {24, UNITS_PER_INCH / 120};
    case 38: return {24, UNITS_PER_INCH / 90};
    case 39: return {24, UNITS_PER_INCH / 180};
    case 40: return {24, UNITS_PER_INCH / 360};
    case 71: return {48, UNITS_PER_INCH / 180};
    case 72: return {48, UNITS_PER_INCH / 360};
    case 73: return {48, UNITS_PER_INCH / 360};
    default: return {};
  }
}

// Puts the dots of one image command, `rows` high, from the print position on: on the line's
// canvas for their grid, found or made at the first dot, so that an image of no dots leaves
// nothing on the page.
class DotWriter {
 public:
  DotWriter(Emulator& e, Pos dot_width, Pos dot_height, int rows)
      : e_(e), dot_width_(dot_width), dot_height_(dot_height), rows_(rows) {}

  void set(int column, int row) {
    if (canvas_ == nullptr) open();
    canvas_->set(first_column_ + column, first_row_ + row);
  }

 private:
  void open() {
    const Pos x = e_.s.x;
    const Pos y = e_.s.y;
    for (DotCanvas& c : e_.line_images) {
      if (c.on_grid(dot_width_, dot_height_, x, y)) {
        canvas_ = &c;
        break;
      }
    }
    if (canvas_ == nullptr) canvas_ = &e_.line_images.emplace_back(dot_width_, dot_height_, x, y);
    first_column_ = canvas_->column_of(x);
    first_row_ = canvas_->row_of(y);
    canvas_->reserve_rows(first_row_, first_row_ + rows_ - 1);
  }

  Emulator& e_;
  Pos dot_width_;
  Pos dot_height_;
  int rows_;
  DotCanvas* canvas_ = nullptr;
  int first_column_ = 0;
  int first_row_ = 0;
};

// How many columns `pitch` apart fit between x and the right margin.
Pos columns_that_fit(const PrinterState& s, Pos x, Pos pitch, Pos columns) {
  return std::clamp<Pos>((s.right_margin - x) / pitch, 0, columns);
}

// Columns of dots, the top dot in the high bit of a column's first byte. Columns past the right
// margin are not printed.
void bit_image(Emulator& e, const BitImageMode& mode, Pos columns, const std::uint8_t* data) {
  PrinterState& s = e.s;
  const Pos row_pitch = mode.rows == 8 ? UNIT_60 : (mode.rows == 24 ? UNIT_180 : UNIT_360);
  const int bytes_per_column = mode.rows / 8;
  const Pos printed = columns_that_fit(s, s.x, mode.column_pitch, columns);
  DotWriter dots(e, mode.column_pitch, row_pitch, mode.rows);
  for (Pos c = 0; c < printed; ++c) {
    const std::uint8_t* column = data + c * bytes_per_column;
    for (int row = 0; row < mode.rows; ++row) {
      if ((column[row / 8] & (0x80 >> (row % 8))) != 0) dots.set(c, row);
    }
  }
  s.x += printed * mode.column_pitch;
  s.last_advance = 0;
}

// ESC . raster graphics: rows of dots, each row ceil(n/8) bytes, either as they are (c = 0) or
// run-length coded (c = 1). Returns the bytes the command takes, or INCOMPLETE.
std::size_t raster_graphics(Emulator& e, Bytes d, std::size_t i) {
  if (d.size() - i < 8) return INCOMPLETE;
  const int coding = d[i + 2];
  const Pos v = std::max<Pos>(1, d[i + 3] / 5);  // dot spacing in 1/3600 inch
  const Pos h = std::max<Pos>(1, d[i + 4] / 5);
  const int rows = d[i + 5];
  const Pos columns = u16(d, i + 6);
  if (coding > 1) return 8;  // other codings change the printer's mode; only the header is taken
  const std::size_t row_bytes = static_cast<std::size_t>((columns + 7) / 8);
  const std::size_t total = row_bytes * static_cast<std::size_t>(rows);
  std::vector<std::uint8_t> image;
  image.reserve(total);
  std::size_t j = i + 8;
  if (coding == 0) {
    if (d.size() - j < total) return INCOMPLETE;
    image.assign(d.begin() + static_cast<std::ptrdiff_t>(j),
                 d.begin() + static_cast<std::ptrdiff_t>(j + total));
    j += total;
  } else {
    while (image.size() < total) {
      if (j >= d.size()) return INCOMPLETE;
      const std::uint8_t counter = d[j++];
      if (counter < 128) {
        const std::size_t n = counter + 1u;
        if (d.size() - j < n) return INCOMPLETE;
        image.insert(image.end(), d.begin() + static_cast<std::ptrdiff_t>(j),
                     d.begin() + static_cast<std::ptrdiff_t>(j + n));
        j += n;
      } else {
        if (j >= d.size()) return INCOMPLETE;
        image.insert(image.end(), 257u - counter, d[j++]);
      }
    }
    image.resize(total);
  }
  PrinterState& s = e.s;
  const Pos printed = columns_that_fit(s, s.x, h, columns);
  DotWriter dots(e, h, v, rows);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = image.data() + static_cast<std::size_t>(r) * row_bytes;
    for (Pos c = 0; c < printed; ++c) {
      if ((row[c / 8] & (0x80 >> (c % 8))) != 0) dots.set(c, r);
    }
  }
  s.x = std::min(s.right_margin, s.x + columns * h);
  s.last_advance = 0;
  return j - i;
}

// ---- commands ---------------------------------------------------------------------------------

void master_select(PrinterState& s, std::uint8_t n) {
  s.pitch = (n & 0x01) ? Pitch::ELITE : Pitch::PICA;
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
  channel.state = channel.count > 0 ? VerticalTabs::SET : VerticalTabs::CLEARED;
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
  if (switch_value(n, sub)) s.script = sub ? Script::SUB : Script::SUPER;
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
    default: break;  // graphics mode, character table assignment, bar codes and the rest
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

std::size_t bit_image_command(Emulator& e, Bytes d, std::size_t i, std::size_t header, int mode_number) {
  if (d.size() - i < header) return INCOMPLETE;
  const BitImageMode mode = bit_image_mode(mode_number);
  if (mode.rows == 0) return header;  // an unknown density: its data cannot be told from text
  const Pos columns = u16(d, i + header - 2);
  const std::size_t data_bytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(mode.rows / 8);
  if (d.size() - i - header < data_bytes) return INCOMPLETE;
  bit_image(e, mode, columns, d.data() + i + header);
  return header + data_bytes;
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
    s.pitch = Pitch::CUSTOM;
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
    case '#': s.msb = MsbControl::NONE; break;
    case '=': s.msb = MsbControl::CLEAR; break;
    case '>': s.msb = MsbControl::SET; break;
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
    case 'M': select_pitch(s, Pitch::ELITE); break;
    case 'O':
      s.top_margin = 0;
      s.bottom_margin = s.page_length;
      break;
    case 'P': select_pitch(s, Pitch::PICA); break;
    case 'T': s.script = Script::NONE; break;
    case 'g': select_pitch(s, Pitch::FIFTEEN); break;
    default: break;  // ESC 8, ESC 9 (paper-out detection), ESC < (one line unidirectional)
  }
}

// One command that begins with ESC at d[i]. Returns the bytes it takes, or INCOMPLETE when the
// stream ends first.
std::size_t escape_command(Emulator& e, Bytes d, std::size_t i) {
  const std::size_t available = d.size() - i;
  if (available < 2) return INCOMPLETE;
  const std::uint8_t command = d[i + 1];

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
  return result;
}

}  // namespace quarndel::view
