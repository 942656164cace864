// SPDX-License-Identifier: Apache-2.0
#include "run/contents.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "interp/interp.h"
#include "interp/modes.h"
#include "interp/sheets.h"
#include "interp/utf8.h"
#include "page/composer.h"
#include "page/header.h"
#include "printer/control_codes.h"
#include "run/console.h"
#include "run/print_file.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

// The columns right of the name, in the order they stand, each right-aligned in its width but
// the date. In a narrow column the date goes first, then the lost characters, then the count,
// so that the name keeps NAME_WIDTH columns at least; where a file's sheets lie stays longest.
enum class Field { sheets, count, date, lost };

struct FieldLayout {
  Field field;
  const char* heading;
  int width;  // with the spaces before it
  int drop_order;
};

constexpr FieldLayout FIELDS[] = {
    {Field::sheets, "Sheets", 12, 3},
    {Field::count, "Count", 6, 2},
    {Field::date, "Date", 18, 0},
    {Field::lost, "Lost", 8, 1},
};

constexpr int NAME_WIDTH = 16;
constexpr std::string_view TOTAL = "Total";
constexpr std::string_view TITLE = "Contents";

std::string padded_left(std::string_view text, int width) {
  std::string out(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ');
  return out.append(text);
}

std::string padded_right(std::string_view text, int width) {
  std::string out(text);
  out.resize(static_cast<std::size_t>(std::max(width, static_cast<int>(text.size()))), ' ');
  return out;
}

// A name longer than its column keeps its end, where the file's own name stands.
std::string fitted_name(std::string_view name, int width) {
  if (static_cast<int>(name.size()) <= width) return padded_right(name, width);
  if (width <= 3) return std::string(name.substr(name.size() - static_cast<std::size_t>(std::max(width, 0))));
  return "..." + std::string(name.substr(name.size() - static_cast<std::size_t>(width - 3)));
}

std::string date_text(const std::tm& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", std::clamp(date.tm_year + 1900, 0, 9999),
                std::clamp(date.tm_mon + 1, 1, 12), std::clamp(date.tm_mday, 1, 31),
                std::clamp(date.tm_hour, 0, 23), std::clamp(date.tm_min, 0, 59));
  return text;
}

// Sheets `first` to `first` + `count` - 1 of the run: "4-6", "4", or "-" for none.
std::string sheet_range(int first, int count) {
  if (count <= 0) return "-";
  if (count == 1) return std::to_string(first);
  return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

struct Row {
  std::string name;
  std::string sheets;
  std::string count;
  std::string date;
  std::string lost;
};

std::string laid_out(const Row& row, const std::vector<FieldLayout>& fields, int name_width, int width) {
  std::string line = fitted_name(row.name, name_width);
  for (const FieldLayout& f : fields) {
    switch (f.field) {
      case Field::sheets: line += padded_left(row.sheets, f.width); break;
      case Field::count: line += padded_left(row.count, f.width); break;
      case Field::date: line += "  " + padded_right(row.date, f.width - 2); break;
      case Field::lost: line += padded_left(row.lost, f.width); break;
    }
  }
  line.resize(static_cast<std::size_t>(std::max(0, std::min(width, static_cast<int>(line.size())))));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

struct ContentsText {
  std::string heading;
  std::string rule;
  std::vector<std::string> rows;
};

ContentsText contents_text(const std::vector<ContentsEntry>& entries, int width) {
  std::vector<FieldLayout> fields(std::begin(FIELDS), std::end(FIELDS));
  const auto name_width = [&] {
    int used = 0;
    for (const FieldLayout& f : fields) used += f.width;
    return width - used;
  };
  for (int drop = 0; name_width() < NAME_WIDTH && fields.size() > 1; ++drop) {
    std::erase_if(fields, [drop](const FieldLayout& f) { return f.drop_order == drop; });
  }
  const int names = std::max(0, name_width());

  ContentsText text;
  text.heading = laid_out({"File", "Sheets", "Count", "Date", "Lost"}, fields, names, width);
  text.rule = std::string(static_cast<std::size_t>(std::max(0, width)), '-');
  int first = 1;
  long long lost = 0;
  bool counted = false;
  for (const ContentsEntry& e : entries) {
    text.rows.push_back(laid_out({e.name, sheet_range(first, e.sheets), std::to_string(e.sheets),
                                  date_text(e.date), e.lost >= 0 ? std::to_string(e.lost) : "-"},
                                 fields, names, width));
    first += std::max(e.sheets, 0);
    if (e.lost >= 0) {
      lost += e.lost;
      counted = true;
    }
  }
  const std::size_t files = entries.size();
  const std::string total =
      std::string(TOTAL) + ", " + std::to_string(files) + (files == 1 ? " file" : " files");
  text.rows.push_back(text.rule);
  text.rows.push_back(laid_out(
      {total, sheet_range(1, first - 1), std::to_string(first - 1), "", counted ? std::to_string(lost) : "-"},
      fields, names, width));
  return text;
}

// The sheet held in the page buffer, sent whatever --pages selects: after the settings that the
// sheets left out would have made, as every sheet sent.
void send_contents_sheet(TextState& t) {
  if (t.sheets.counting) {
    finish_page(t.page, t.settings);
    return;
  }
  send_kept(t.sheets.reading, *t.out);
  print_page(t.page, t.settings, *t.out);
}

void put_row(PageBuffer& page, std::string_view row) {
  for (char c : row) append_byte(page, static_cast<std::uint8_t>(c));
  page.current_column += static_cast<int>(row.size());
}

}  // namespace

void add_to_contents(RunState& s, const char* name, const std::tm& date) {
  const TextState& t = s.text;
  const long long lost = t.decoding == Decoding::raw ? -1 : s.file_characters.not_as_themselves();
  s.contents.push_back({printable_name(name), t.sheets.sent_in_file, date, lost});
}

void print_contents(RunState& s) {
  TextState& t = s.text;
  PrintSettings& settings = s.settings;
  if (!s.options.count) write_text(s, "\nPrinting the contents\n");
  std::vector<ContentsEntry> entries = s.contents;
  const bool decoded = s.options.encoding != Encoding::raw;
  if (decoded) {
    for (ContentsEntry& e : entries) e.name = to_code_page(e.name, t.code_page);
  }
  const ContentsText text = contents_text(entries, settings.column_width);

  // A sheet of the run's own, plain: the last file's last line has switched its modes off, and
  // they are not switched on again here; a command the file left unfinished is dropped.
  PageBuffer& page = t.page;
  clear_page(page, settings);
  t.escape = EscapeCollector{};
  t.modes = ModeState{};
  std::string title = s.options.title_given ? s.options.title : std::string(TITLE);
  if (decoded) title = to_code_page(title, t.code_page);
  set_page_header(page, settings, title.c_str(), read_clock(s.clock));

  // Every column begins with the heading and a rule, where it has room for them and a row more.
  const int column_lines = settings.column_lines;
  const bool headed = column_lines >= 3;
  int sheets = 0;
  std::size_t next = 0;
  while (next < text.rows.size()) {
    for (int column = 0; column < 2 && next < text.rows.size(); ++column) {
      const int first = column * column_lines;
      page.current_line = first;
      if (headed) {
        put_row(page, text.heading);
        close_slot(page);
        page.current_column = page.current_byte = 0;
        ++page.current_line;
        put_row(page, text.rule);
        close_slot(page);
        page.current_column = page.current_byte = 0;
        ++page.current_line;
      }
      for (; page.current_line < first + column_lines && next < text.rows.size(); ++page.current_line) {
        put_row(page, text.rows[next++]);
        close_slot(page);
        page.current_column = page.current_byte = 0;
      }
      page.rows_used = std::max(page.rows_used, page.current_line - 1 - first);
    }
    send_contents_sheet(t);
    ++sheets;
  }
  s.sheets_printed += sheets;
  if (s.options.count) write_result_line(s, "Contents: " + sheets_text(sheets));
}

}  // namespace quarndel
