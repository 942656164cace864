// SPDX-License-Identifier: Apache-2.0
// The page and the paper: the marks of the page being printed, the sheet put out with what it
// holds, the movements of the paper, and the characters and the control codes that put marks on
// the line and move the print position along it.
#include "view/paper.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "printer/control_codes.h"
#include "view/charset.h"
#include "view/dot_canvas.h"
#include "view/emulator_parts.h"
#include "view/metrics.h"
#include "view/printer_state.h"

namespace quarndel::view {

// ---- pages ----------------------------------------------------------------------------------

namespace {

// A rule is one dot row high (1/180 inch).
constexpr Pos RULE_HEIGHT = UNIT_180;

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

}  // namespace

void mark_line_start(Emulator& e) {
  if (!e.line_images.empty()) commit_line_images(e);
  e.line = {e.page.glyphs.size(), e.page.rules.size()};
}

bool page_has_marks(const Emulator& e) {
  if (!e.page.glyphs.empty() || !e.page.rules.empty() || !e.line_images.empty()) return true;
  return std::any_of(e.page.images.begin(), e.page.images.end(),
                     [](const DotCanvas& c) { return !c.empty(); });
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
    const bool wanted = number >= e.settings.first_page && number <= e.settings.last_page;
    if (wanted && e.pages_drawn >= e.settings.max_pages) {
      e.more_pages = true;
      e.stopped = true;
    } else if (wanted) {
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

// ---- vertical movement ------------------------------------------------------------------------

namespace {

void carriage_return(Emulator& e) {
  e.s.x = e.s.left_margin;
  e.s.last_advance = 0;
  mark_line_start(e);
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
    case VerticalTabs::never_set: line_feed(e); return;
    case VerticalTabs::cleared: carriage_return(e); return;
    case VerticalTabs::set: break;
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

}  // namespace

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

void reverse_feed(Emulator& e, Pos distance) {
  e.s.y = std::max(e.s.top_margin, e.s.y - distance);
  e.s.last_advance = 0;
  mark_line_start(e);
}

// ---- characters -------------------------------------------------------------------------------

namespace {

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

}  // namespace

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
  if (e.s.msb == MsbControl::set) b = static_cast<std::uint8_t>(b | 0x80);
  if (e.s.msb == MsbControl::clear) b = static_cast<std::uint8_t>(b & 0x7F);
  if (b == DEL) return;
  print_table_char(e, b);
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

}  // namespace quarndel::view
