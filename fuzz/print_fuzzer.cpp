// SPDX-License-Identifier: Apache-2.0
// Runs whole prints in-process, on a fresh run state for every input, and checks the printer
// stream that comes out.
//
// Input layout:
//   byte 0   bit 0: plain text (the text is mapped to printable bytes, tabs and line ends, and
//                   read back from the sheets); bit 1: two files (the text is split in two)
//   byte 1   bits 0-3: option strings before the first file; bits 4-6: option strings between
//            the two files; bit 7: each group is written as one option string ("-m10w70g2")
//   then     two bytes for every option (letter and value, see option_text)
//   then     one byte for each file name (see file_name)
//   then     two bytes for the split point (two files only)
//   the rest is the text.
//
// Every input must satisfy:
// - the stream is the set-up and page length, the sheets of the first file, those of the
//   second, and the reset, with nothing before, between or after;
// - every sheet begins with its header: exactly the line its geometry gives when the row width
//   lies within 2 to 173 and the name fits in it, and otherwise a line of at most 179 bytes that
//   ends in the page number and LF CR LF CR; the page number counts the sheets of each file
//   (p001 to p999; from the thousandth sheet on, four digits or p and three);
// - every row begins with the margin and ends with CR LF; a sheet holds at most column_lines
//   rows, and ends with a form feed exactly when it holds fewer;
// - for plain text, every non-space byte of the input comes back, in order, when each sheet is
//   read left column top to bottom and then right column top to bottom (split_row tells how a
//   row is cut into its columns, read_back how the columns are read).
// The run must also end (libFuzzer's -timeout) and stay clean under ASan and UBSan.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp/sheets.h"
#include "printer/printer.h"
#include "printer/stream.h"
#include "run/options.h"
#include "run/output.h"
#include "run/print_file.h"
#include "run/run.h"
#include "run/run_state.h"

namespace {

// The printer sequences, as the printer must receive them.
constexpr std::uint8_t SETUP[] = {0x1B, 0x41, 0x06,                           // ESC A 6
                                  0x1B, 0x4D,                                 // ESC M
                                  0x0F,                                       // SI
                                  0x1B, 0x53, 0x01,                           // ESC S 1
                                  0x1B, 0x4E, 0x08};                          // ESC N 8
constexpr std::uint8_t LETTER_PAGE[] = {0x1B, 0x43, 0x6E, 0x1B, 0x4E, 0x08};  // ESC C 110, ESC N 8
constexpr std::uint8_t A4_PAGE[] = {0x1B, 0x43, 0x75, 0x1B, 0x4E, 0x08};      // ESC C 117, ESC N 8
constexpr std::uint8_t RESET[] = {0x1B, 0x4E, 0x0A,                           // ESC N 10
                                  0x1B, 0x41, 0x0A,                           // ESC A 10
                                  0x12,                                       // DC2
                                  0x1B, 0x50,                                 // ESC P
                                  0x1B, 0x54};                                // ESC T

// The fixed clock of the run, 1700000000 seconds, in UTC.
constexpr std::string_view DATE = "Tue Nov 14 22:13:20 2023";

constexpr std::uint8_t FF = 0x0C;
constexpr std::uint8_t CTRL_Z = 0x1A;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t SPACE = 0x20;

constexpr int HEADER_LINE_BYTES = 180;

bool printable(std::uint8_t c) {
  return c >= 0x20 && c != 0x7F;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// Geometries that the options reach only in a certain order, at the limits of the layout.
constexpr std::array<std::array<const char*, 4>, 14> GEOMETRY_PRESETS{{
    {"-w79", "-g16", "-m1", nullptr},    // row width 175
    {"-w79", "-g16", nullptr, nullptr},  // 174
    {"-w79", "-g15", nullptr, nullptr},  // 173, the widest header that fits
    {"-w0", "-m99", nullptr, nullptr},   // column width -49
    {"-m99", "-w29", "-m0", nullptr},    // back to width 78
    {"-g0", "-w0", nullptr, nullptr},    // row width 0
    {"-g0", "-w0", "-m1", nullptr},      // 1
    {"-w1", "-g0", nullptr, nullptr},    // 2, the narrowest header that fits
    {"-w0", "-g2", nullptr, nullptr},    // 2 with width 0
    {"-w0", "-m2", "-g0", nullptr},      // width -1, row width 0
    {"-m99", "-w0", nullptr, nullptr},   // margin 99, width 0
    {"-g16", "-w71", "-m99", nullptr},   // width 22 after a margin of 99
    {"-m98", "-w30", "-g0", "-m0"},      // width 79 with no margin and no gap
    {"-w79", "-m1", "-g1", nullptr},     // 160: a sum above 159 through g and m
}};

// One option, two bytes: a letter chosen by the first, its number from the second, always
// within what the option accepts, except w, which takes 0 to 99 and falls back when too wide.
std::vector<std::string> option_text(std::uint8_t letter, std::uint8_t value) {
  auto with = [](char c, int n) { return std::string("-") + c + std::to_string(n); };
  switch (letter % 16) {
    case 0: return {with('m', value % 100)};
    case 1: return {with('w', value % 100)};
    case 2: return {with('g', value % 17)};
    case 3: return {with('t', 2 + value % 15)};
    case 4: return {"-a"};
    case 5: return {"-l"};
    case 6: return {with('f', value % 100)};
    case 7: return {"-v"};
    case 8: return {"-m"};
    case 9: return {"-w"};
    case 10: return {"-g"};
    case 11: return {"-t"};
    case 12: return {"-f"};
    case 13: {
      std::vector<std::string> texts;
      for (const char* text : GEOMETRY_PRESETS[value % GEOMETRY_PRESETS.size()]) {
        if (text != nullptr) texts.emplace_back(text);
      }
      return texts;
    }
    case 14: return {with('w', value % 100)};
    default: return {with('m', value % 100)};
  }
}

// A name from a short list (tab sizes 4, 12 and 8 among them), or a generated one of 1 to 255
// characters, longer than many rows.
std::string file_name(std::uint8_t choice) {
  static constexpr std::array<const char*, 8> names{"prog.c", "x.S",       "readme",   "a",
                                                    ".c",     "notes.txt", "Makefile", "main.C"};
  if (choice < 0x80) return names[choice % names.size()];
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789._-";
  const std::size_t length = static_cast<std::size_t>(choice & 0x7F) * 2 + 1;
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name.push_back(letters[(i * 7 + choice) % letters.size()]);
  return name;
}

// Plain text keeps printable bytes, tabs, line ends (LF, VT, FF, and CR, which reading drops),
// Ctrl-Z and the control bytes that leave no trace; the bytes that change or take back what a
// slot holds (BS, SO, DC4, CAN, ESC, DEL) become text or line ends.
std::uint8_t plain_byte(std::uint8_t c) {
  switch (c) {
    case 0x08: return ' ';
    case 0x0E: return '\n';
    case 0x14: return '\t';
    case 0x18: return 'x';
    case 0x1B: return '|';
    case 0x7F: return '~';
    default: return c;
  }
}

struct Geometry {
  int margin = 0;
  int column_width = 0;
  int gap = 0;
  int column_lines = 0;
  int default_font = 0;
  bool bar = true;
  int row_width() const { return 2 * column_width + margin + gap; }
};

struct FileRun {
  Geometry geometry;
  std::string name;
  std::vector<std::uint8_t> text;
};

class Checker {
 public:
  Checker(const std::string& out, const std::vector<FileRun>& files, bool a4, bool plain, std::string run)
      : out_(out), files_(files), a4_(a4), plain_(plain), run_(std::move(run)) {
    for (const FileRun& file : files_) texts_.push_back(plain_ ? non_space_text(file.text) : std::string());
  }

  // Checks the whole stream; on the first violation prints what was wrong and aborts.
  void run() {
    std::string prefix(reinterpret_cast<const char*>(SETUP), sizeof SETUP);
    if (a4_) {
      prefix.append(reinterpret_cast<const char*>(A4_PAGE), sizeof A4_PAGE);
    } else {
      prefix.append(reinterpret_cast<const char*>(LETTER_PAGE), sizeof LETTER_PAGE);
    }
    try {
      if (out_.compare(0, prefix.size(), prefix) != 0) fail(0, "the stream does not begin with the set-up");
      parse_from(prefix.size(), 0, 1);
    } catch (const Failure& failure) {
      std::fputs(failure.report.c_str(), stderr);
      std::abort();
    }
  }

 private:
  struct Failure {
    std::string report;
  };
  const std::string& out_;
  const std::vector<FileRun>& files_;
  bool a4_;
  bool plain_;
  std::string run_;  // the options, names and texts, for the report
  std::size_t file_ = 0;
  int sheet_ = 0;
  std::vector<std::string> texts_;  // the non-space bytes of each file's plain text
  std::size_t read_at_ = 0;         // how many of them the sheets read back so far
  bool undecided_ = false;
  long budget_ = 200000;

  std::uint8_t at(std::size_t i) const { return static_cast<std::uint8_t>(out_[i]); }

  [[noreturn]] void fail(std::size_t pos, const std::string& what) const {
    std::string report;
    char line[160];
    std::snprintf(line, sizeof line, "print_fuzzer: file %zu, sheet %d, stream offset %zu: ", file_ + 1,
                  sheet_, pos);
    report += line + what + "\n";
    if (file_ < files_.size()) {
      const Geometry& g = files_[file_].geometry;
      std::snprintf(line, sizeof line,
                    "  margin %d, column width %d, gap %d, bar %s, rows %d, row width %d, name length %zu\n",
                    g.margin, g.column_width, g.gap, g.bar ? "on" : "off", g.column_lines, g.row_width(),
                    files_[file_].name.size());
      report += line;
    }
    const std::size_t from = pos > 48 ? pos - 48 : 0;
    const std::size_t to = std::min(out_.size(), pos + 160);
    std::snprintf(line, sizeof line, "  stream of %zu bytes; bytes %zu to %zu:", out_.size(), from, to);
    report += line;
    for (std::size_t i = from; i < to; ++i) {
      if (i == pos) report += " [here]";
      std::snprintf(line, sizeof line, " %02X", at(i));
      report += line;
    }
    report += "\n" + run_;
    throw Failure{report};
  }

  // The stream from pos on holds sheet `sheet` and the following ones of file `file`, then the
  // sheets of the later files, then the reset. When a file's next header is not there, or the
  // sheets parsed as the file's fail, the file may have ended: its sheets so far are all it
  // printed (a file can print nothing, and two files can have the same first header).
  void parse_from(std::size_t pos, std::size_t file, int sheet) {
    file_ = file;
    sheet_ = sheet;
    if (file == files_.size()) {
      if (out_.size() != pos + sizeof RESET ||
          out_.compare(pos, sizeof RESET, reinterpret_cast<const char*>(RESET), sizeof RESET) != 0) {
        fail(pos, "expected a sheet's header or the reset, and then the end of the stream");
      }
      return;
    }
    if (sheet == 1) read_at_ = 0;
    const std::size_t header = header_length(pos, file, sheet);
    if (header != 0) {
      const std::size_t read_before = read_at_;
      try {
        const std::size_t end = parse_sheet(pos + header);
        if (undecided_) return;
        parse_from(end, file, sheet + 1);
        return;
      } catch (const Failure&) {
        file_ = file;
        sheet_ = sheet;
        read_at_ = read_before;
        if (!may_end_here(pos, file)) throw;
        try {
          end_file(pos);
          parse_from(pos, file + 1, 1);
          return;
        } catch (const Failure&) {
        }
        throw;
      }
    }
    end_file(pos);
    parse_from(pos, file + 1, 1);
  }

  // Whether a later file's first sheet or the reset stands at pos.
  bool may_end_here(std::size_t pos, std::size_t file) const {
    for (std::size_t later = file + 1; later < files_.size(); ++later) {
      if (header_length(pos, later, 1) != 0) return true;
    }
    return out_.size() == pos + sizeof RESET;
  }

  void end_file(std::size_t pos) {
    if (plain_ && read_at_ != texts_[file_].size()) {
      fail(pos, "text lost: " + std::to_string(texts_[file_].size() - read_at_) +
                    " non-space bytes of the file never printed");
    }
  }

  static std::string non_space_text(const std::vector<std::uint8_t>& text) {
    std::string kept;
    for (std::uint8_t c : text) {
      if (c == CTRL_Z) break;
      if (printable(c) && c != SPACE) kept.push_back(static_cast<char>(c));
    }
    return kept;
  }

  static std::string page_number(int sheet) {
    char number[8];
    std::snprintf(number, sizeof number, "p%03d", sheet);
    return number;
  }

  // The page number of sheets 1 to 999 is p001 to p999; past that its four columns hold
  // either p and three digits or four digits.
  bool page_number_at(std::size_t pos, int sheet) const {
    if (sheet <= 999) return out_.compare(pos, 4, page_number(sheet)) == 0;
    int digits = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) digits += at(i) >= '0' && at(i) <= '9' ? 1 : 0;
    return digits == 4 || (at(pos) == 'p' && digits == 3);
  }

  // The header line of a sheet: row width W spaces with the date at the margin, the name
  // centred at (W - length) / 2, the page number in columns W - 2 to W + 1, then LF CR LF CR.
  // Returns its length when the stream holds it at pos, 0 when not.
  std::size_t header_length(std::size_t pos, std::size_t file, int sheet) const {
    const Geometry& g = files_[file].geometry;
    const std::string& name = files_[file].name;
    const int width = g.row_width();
    const bool exact =
        width >= 2 && width + 6 <= HEADER_LINE_BYTES - 1 && static_cast<int>(name.size()) <= width;
    if (exact) {
      const std::size_t length = static_cast<std::size_t>(width) + 6;
      if (out_.size() < pos + length) return 0;
      std::string line(length, ' ');
      for (std::size_t i = 0; i < DATE.size(); ++i) {
        const std::size_t column = static_cast<std::size_t>(g.margin) + i;
        if (column < length) line[column] = DATE[i];
      }
      line.replace(static_cast<std::size_t>((width - static_cast<int>(name.size())) / 2), name.size(), name);
      line.replace(static_cast<std::size_t>(width - 2), 4, page_number(std::min(sheet, 999)));
      line.replace(static_cast<std::size_t>(width + 2), 4, "\n\r\n\r");
      const std::size_t number_at = static_cast<std::size_t>(width - 2);
      if (out_.compare(pos, number_at, line, 0, number_at) != 0) return 0;
      if (!page_number_at(pos + number_at, sheet)) return 0;
      if (out_.compare(pos + number_at + 4, 4, "\n\r\n\r") != 0) return 0;
      return length;
    }
    // The layout cannot hold this header as described: it must still be one line within the
    // header's 180 bytes (NUL included), printable up to the page number and the line ends.
    // Where the row width itself fits, the page number keeps its columns W - 2 to W + 1.
    const std::size_t limit = std::min(out_.size(), pos + HEADER_LINE_BYTES);
    std::size_t end = std::min(out_.find('\n', pos), limit);
    if (end == limit || end < pos + 4 || out_.size() < end + 4) return 0;
    if (out_.compare(end, 4, "\n\r\n\r") != 0) return 0;
    for (std::size_t i = pos; i < end - 4; ++i) {
      if (!printable(at(i)) || at(i) > 0x7E) return 0;
    }
    if (!page_number_at(end - 4, sheet)) return 0;
    const std::size_t length = end + 4 - pos;
    if (length > HEADER_LINE_BYTES - 1) return 0;
    if (width >= 2 && width + 6 <= HEADER_LINE_BYTES - 1 && length != static_cast<std::size_t>(width) + 6)
      return 0;
    return length;
  }

  // What may follow a sheet: the next sheet of the file, the first sheet of a later file, or
  // the reset at the very end.
  bool sheet_boundary(std::size_t pos) const {
    if (header_length(pos, file_, sheet_ + 1) != 0) return true;
    for (std::size_t later = file_ + 1; later < files_.size(); ++later) {
      if (header_length(pos, later, 1) != 0) return true;
    }
    return out_.size() == pos + sizeof RESET &&
           out_.compare(pos, sizeof RESET, reinterpret_cast<const char*>(RESET), sizeof RESET) == 0;
  }

  // Rows end with CR LF. Inside a slot the two bytes CR LF stand together only as the position
  // of a rewritten ESC $ or ESC \ (1B 24 0D 0A, 1B 5C 0D 0A): no other stored unit (text, BS,
  // SO, DC4, a command, a mode switch) begins with LF, and no input byte is a CR. Such a pair may
  // be a row end too (a right slot that ends in a cut-off 1B 24), so both readings are tried.
  bool maybe_inside_slot(std::size_t i, std::size_t row_start) const {
    return i >= row_start + 2 && at(i - 2) == ESC && (at(i - 1) == 0x24 || at(i - 1) == 0x5C);
  }

  struct Row {
    std::size_t start;  // the first byte after the margin
    std::size_t end;    // the CR of the row's CR LF
  };

  // Splits the rows of one sheet, from row_start on, searching for its CR LF from search_from.
  // A sheet ends after column_lines rows, or with a form feed after fewer; either way a header
  // or the reset follows. A row never begins with FF (it begins with the margin, the left slot,
  // the gap or the right slot, and no slot begins with FF), so FF after CR LF ends the sheet.
  bool split_rows(std::size_t row_start, std::size_t search_from, std::vector<Row>& rows, std::size_t& end) {
    if (--budget_ < 0) {
      undecided_ = true;
      return false;
    }
    const Geometry& g = files_[file_].geometry;
    const std::size_t i = out_.find("\r\n", search_from);
    if (i == std::string::npos) return false;

    const std::size_t margin = static_cast<std::size_t>(g.margin);
    bool margin_ok = i >= row_start + margin;
    for (std::size_t k = row_start; margin_ok && k < row_start + margin; ++k) margin_ok = at(k) == SPACE;
    if (margin_ok) {
      rows.push_back({row_start + margin, i});
      const std::size_t next = i + 2;
      const int count = static_cast<int>(rows.size());
      if (count == g.column_lines) {
        if (sheet_boundary(next)) {
          end = next;
          return true;
        }
      } else if (next < out_.size() && at(next) == FF) {
        if (sheet_boundary(next + 1)) {
          end = next + 1;
          return true;
        }
      } else if (split_rows(next, next, rows, end)) {
        return true;
      }
      rows.pop_back();
      if (undecided_) return false;
    }
    if (maybe_inside_slot(i, row_start)) return split_rows(row_start, i + 2, rows, end);
    return false;
  }

  std::size_t parse_sheet(std::size_t pos) {
    std::vector<Row> rows;
    std::size_t end = 0;
    if (!split_rows(pos, pos, rows, end)) {
      if (undecided_) return pos;
      fail(pos,
           "no run of at most column_lines rows, each the margin and then bytes up to CR LF, "
           "ending with the sheet's last row (a form feed after a short sheet) and followed by a "
           "header or the reset");
    }
    if (plain_) read_back(rows);
    return end;
  }

  static std::string non_space(const std::string& s, std::size_t from, std::size_t to) {
    std::string kept;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
      if (s[i] != ' ') kept.push_back(s[i]);
    }
    return kept;
  }

  // One row of plain text, split into its two columns. Plain text takes one byte per column,
  // so the left slot is A = max(column_width, 0) bytes (text and filler spaces) or, when its
  // line was longer, A + 1 bytes of text; the gap (spaces with the bar at gap / 2) follows it,
  // and then the right slot, at most A + 1 bytes, with no filler. The split is the one of A and
  // A + 1 at which the gap string stands. Both can match only when the gap is one repeated
  // character (gap 0, gap 1, or no bar) and the byte after the left slot's first A bytes is
  // that character: if it is a space, both readings give the same non-space bytes; if it is
  // not (the bar character as text, or any text with gap 0), that one byte belongs either to
  // the end of the left slot or to the start of the right slot, which read_back settles.
  struct Split {
    std::string left;   // non-space bytes of the left slot, without the undecided byte
    std::string right;  // non-space bytes of the right slot, without the undecided byte
    bool undecided = false;
    char byte = 0;
  };

  Split split_row(const Row& row) const {
    const Geometry& g = files_[file_].geometry;
    // The one printer command plain text brings is the typeface: with a resting typeface other
    // than 0, slots begin with ESC k 0 (the text's typeface, never changed) and end with ESC k
    // and the resting one. They take no column, so they are taken out before the split.
    std::string body;
    for (std::size_t i = row.start; i < row.end; ++i) {
      if (at(i) == ESC) {
        const bool typeface = i + 2 < row.end && at(i + 1) == 0x6B &&
                              (at(i + 2) == 0x00 || at(i + 2) == static_cast<std::uint8_t>(g.default_font));
        if (!typeface || g.default_font == 0)
          fail(i, "printer command other than the typeface in plain text");
        i += 2;
        continue;
      }
      if (!printable(at(i))) fail(i, "non-printable byte in a row of plain text");
      body.push_back(static_cast<char>(at(i)));
    }
    std::string gap;
    for (int i = 0; i < g.gap; ++i) gap.push_back(g.bar && i == g.gap / 2 ? '|' : ' ');
    const std::size_t a = static_cast<std::size_t>(std::max(g.column_width, 0));
    auto gap_at = [&](std::size_t left) {
      return body.size() >= left + gap.size() && body.compare(left, gap.size(), gap) == 0;
    };
    const bool narrow = gap_at(a);
    const bool wide = gap_at(a + 1);
    if (!narrow && !wide) {
      fail(row.start, "the gap does not stand after the left column's width in this row (" +
                          std::to_string(body.size()) + " bytes of text after the margin)");
    }
    const std::size_t widest = wide ? a + 1 : a;
    if (body.size() - widest - gap.size() > a + 1)
      fail(row.start, "the right slot of this row is wider than a slot");
    Split split;
    if (narrow != wide) {
      split.left = non_space(body, 0, widest);
      split.right = non_space(body, widest + gap.size(), body.size());
      return split;
    }
    split.left = non_space(body, 0, a);
    split.right = non_space(body, a + 1 + gap.size(), body.size());
    const char shared = body[a + gap.size()];
    if (shared != ' ') {
      split.undecided = true;
      split.byte = shared;
    }
    return split;
  }

  // Reads the sheet back: the left slots top to bottom, then the right slots top to bottom,
  // must give the next non-space bytes of the input. When some rows leave one byte undecided
  // between their two columns, every choice is tried with a table over (row, bytes given to
  // the left so far), for each total K given to the left.
  void read_back(const std::vector<Row>& rows) {
    std::vector<Split> splits;
    splits.reserve(rows.size());
    for (const Row& row : rows) splits.push_back(split_row(row));
    const std::size_t n = splits.size();
    std::vector<std::size_t> left_before(n + 1, 0), right_before(n + 1, 0), undecided_before(n + 1, 0);
    for (std::size_t r = 0; r < n; ++r) {
      left_before[r + 1] = left_before[r] + splits[r].left.size();
      right_before[r + 1] = right_before[r] + splits[r].right.size();
      undecided_before[r + 1] = undecided_before[r] + (splits[r].undecided ? 1 : 0);
    }
    const std::size_t undecided = undecided_before[n];
    const std::size_t total = left_before[n] + right_before[n] + undecided;
    const std::string& text = texts_[file_];
    const std::size_t p = read_at_;
    if (p + total > text.size()) {
      fail(rows.empty() ? 0 : rows.front().start, "the sheet prints " +
                                                      std::to_string(p + total - text.size()) +
                                                      " more non-space bytes than the input has left");
    }
    auto matches = [&](const std::string& piece, std::size_t at_text) {
      return at_text + piece.size() <= text.size() && text.compare(at_text, piece.size(), piece) == 0;
    };

    if (undecided == 0) {
      std::size_t q = p;
      for (std::size_t r = 0; r < n; ++r) {
        if (!matches(splits[r].left, q)) mismatch(rows[r], "left", splits[r].left, q);
        q += splits[r].left.size();
      }
      for (std::size_t r = 0; r < n; ++r) {
        if (!matches(splits[r].right, q)) mismatch(rows[r], "right", splits[r].right, q);
        q += splits[r].right.size();
      }
      read_at_ = q;
      return;
    }

    // k: undecided bytes given to the left column in the rows above; K: in the whole sheet.
    // Row r's left slot starts at p + left_before[r] + k; its right slot starts, in the right
    // column's part of the text, after the K bytes on the left and the (undecided rows above
    // minus k) bytes given to the right. The left column alone first tells which K can end it;
    // only those are tried with both columns. Few counts k stay possible from row to row, so
    // each pass keeps a list of them.
    const std::size_t right_base = p + left_before[n];
    // Runs the rows with the counts possible so far; with_right false checks the left column only.
    auto pass = [&](bool with_right, std::size_t K) {
      std::vector<std::size_t> active{0}, next;
      std::vector<char> seen(undecided + 2, 0);
      for (std::size_t r = 0; r < n && !active.empty(); ++r) {
        const Split& s = splits[r];
        next.clear();
        auto keep = [&](std::size_t k) {
          if (!seen[k]) {
            seen[k] = 1;
            next.push_back(k);
          }
        };
        for (std::size_t k : active) {
          const std::size_t left_at = p + left_before[r] + k;
          if (!matches(s.left, left_at)) continue;
          const std::size_t right_at = right_base + K + right_before[r] + (undecided_before[r] - k);
          if (!s.undecided) {
            if (!with_right || matches(s.right, right_at)) keep(k);
            continue;
          }
          const std::size_t after_left = left_at + s.left.size();
          if (after_left < text.size() && text[after_left] == s.byte &&
              (!with_right || matches(s.right, right_at))) {
            keep(k + 1);
          }
          if (!with_right ||
              (right_at < text.size() && text[right_at] == s.byte && matches(s.right, right_at + 1))) {
            keep(k);
          }
        }
        for (std::size_t k : next) seen[k] = 0;
        active.swap(next);
      }
      return active;
    };
    for (std::size_t K : pass(false, 0)) {
      const std::vector<std::size_t> ends = pass(true, K);
      if (std::find(ends.begin(), ends.end(), K) != ends.end()) {
        read_at_ = p + total;
        return;
      }
    }
    fail(rows.front().start,
         "reading the sheet back, left column then right column, does not give the input's "
         "next " +
             std::to_string(total) +
             " non-space bytes, however the rows with a byte "
             "between their columns are split");
  }

  [[noreturn]] void mismatch(const Row& row, const char* column, const std::string& got,
                             std::size_t at_text) const {
    const std::string wanted = texts_[file_].substr(std::min(at_text, texts_[file_].size()), got.size());
    fail(row.start, std::string("read back, the ") + column + " slot of this row gives \"" + got +
                        "\" where the input continues with \"" + wanted + "\" (non-space byte " +
                        std::to_string(at_text) + ")");
  }
};

// Applies option strings as the command line does. The options here are built from the
// accepted ranges, so the one error they can meet is a width too wide to fit; the settings are
// then those of w without a number, which is accepted, so the print goes on from them.
void apply_options(quarndel::RunState& s, const std::vector<std::string>& texts, const std::string& console) {
  for (const std::string& text : texts) {
    const std::size_t before = console.size();
    quarndel::parse_options(s, text);
    if (s.settings.error_flag) {
      if (console.find("ERROR: Columns too wide to fit", before) == std::string::npos) {
        std::fprintf(stderr, "print_fuzzer: option string \"%s\" was refused: %s\n", text.c_str(),
                     console.substr(before).c_str());
        std::abort();
      }
      s.settings.error_flag = false;
    }
  }
}

std::vector<std::string> read_options(Reader& in, int count, bool joined) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t letter = in.next();
    const std::uint8_t value = in.next();
    for (std::string& text : option_text(letter, value)) texts.push_back(std::move(text));
  }
  if (!joined || texts.size() < 2) return texts;
  std::string one = "-";
  for (const std::string& text : texts) one += text.substr(1);
  return {one};
}

std::string describe(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& option : options) text += " " + option;
  return text;
}

std::string describe(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char hex[4];
  for (std::size_t i = 0; i < bytes.size() && i < 600; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    text += hex;
  }
  if (bytes.size() > 600) text += " ...";
  return text;
}

Geometry geometry_of(const quarndel::PrintSettings& settings) {
  Geometry g;
  g.margin = settings.margin;
  g.column_width = settings.column_width;
  g.gap = settings.gap;
  g.column_lines = settings.column_lines;
  g.default_font = settings.default_font;
  g.bar = settings.centre_bar;
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t control = in.next();
  const bool plain = (control & 0x01) != 0;
  const bool two_files = (control & 0x02) != 0;
  const std::uint8_t counts = in.next();
  const bool joined = (counts & 0x80) != 0;
  const std::vector<std::string> first_options = read_options(in, counts & 0x0F, joined);
  const std::vector<std::string> second_options = read_options(in, (counts >> 4) & 0x07, joined);
  const std::string first_name = file_name(in.next());
  const std::string second_name = file_name(in.next());
  std::size_t split = 0;
  if (two_files) split = static_cast<std::size_t>(in.next()) | static_cast<std::size_t>(in.next()) << 8;

  std::vector<std::uint8_t> text(data + std::min(in.at, size), data + size);
  if (plain) std::transform(text.begin(), text.end(), text.begin(), plain_byte);
  split = two_files ? split % (text.size() + 1) : text.size();

  quarndel::ByteStream console;
  std::string console_text;
  console.attach_memory(&console_text);
  auto state = std::make_unique<quarndel::RunState>(console, quarndel::fixed_clock(1700000000));
  quarndel::RunState& s = *state;

  std::vector<FileRun> files;
  apply_options(s, first_options, console_text);
  const bool a4 = s.settings.paper() == quarndel::A4_PAPER;

  quarndel::ByteStream out;
  std::string printed;
  out.attach_memory(&printed);
  quarndel::open_output_on(s, out);

  files.push_back(
      {geometry_of(s.settings), first_name,
       std::vector<std::uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(split))});
  quarndel::print_buffer(s, first_name.c_str(), files.back().text.data(), files.back().text.size());
  if (two_files) {
    apply_options(s, second_options, console_text);
    files.push_back(
        {geometry_of(s.settings), second_name,
         std::vector<std::uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(split), text.end())});
    quarndel::print_buffer(s, second_name.c_str(), files.back().text.data(), files.back().text.size());
  }
  quarndel::close_printer(s.channel);
  out.flush();
  console.flush();

  std::string run = std::string("  ") + (plain ? "plain" : "raw") +
                    " text; options before the first file:" + describe(first_options) + "\n  file 1 \"" +
                    first_name + "\":" + describe(files[0].text) + "\n";
  if (two_files) {
    run += "  options before the second file:" + describe(second_options) + "\n  file 2 \"" + second_name +
           "\":" + describe(files[1].text) + "\n";
  }
  Checker(printed, files, a4, plain, std::move(run)).run();

  // The whole stream read as the sheets that --pages leaves out are read, in two parts: any
  // printout, cut anywhere, is read without a fault.
  quarndel::PrinterReading reading;
  const auto* stream = reinterpret_cast<const std::uint8_t*>(printed.data());
  const std::size_t cut = split % (printed.size() + 1);
  quarndel::read_sheet(reading, stream, cut, true);
  quarndel::read_sheet(reading, stream + cut, printed.size() - cut, true);
  std::string kept;
  quarndel::ByteStream kept_stream;
  kept_stream.attach_memory(&kept);
  quarndel::send_kept(reading, kept_stream);
  return 0;
}
