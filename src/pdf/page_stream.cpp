// SPDX-License-Identifier: Apache-2.0
#include "pdf/page_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

namespace quarndel::pdf {

namespace {

constexpr char ESC = 0x1B;
constexpr char CR = 0x0D;
constexpr char FF = 0x0C;
constexpr char SI = 0x0F;   // condensed
constexpr char DC2 = 0x12;  // condensed off
constexpr int MAX_FEED = 255;
// White columns of a band beyond this many are skipped with ESC $ rather than sent: the move and
// the next ESC * cost about as many bytes as eight columns of 24 pins.
constexpr int MIN_SKIPPED_COLUMNS = 8;

void put_number(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put(std::string& out, std::span<const std::uint8_t> bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void select_pitch(Pitch pitch, std::string& out) {
  switch (pitch) {
    case Pitch::pica: out += {ESC, 'P', DC2}; break;            // ESC P: 10 cpi, DC2
    case Pitch::elite: out += {ESC, 'M', DC2}; break;           // ESC M: 12 cpi, DC2
    case Pitch::fifteen: out += {ESC, 'g', DC2}; break;         // ESC g: 15 cpi, DC2
    case Pitch::condensed_pica: out += {ESC, 'P', SI}; break;   // 10 cpi condensed: 17.14
    case Pitch::condensed_elite: out += {ESC, 'M', SI}; break;  // 12 cpi condensed: 20
  }
}

// The settings a run needs that the printer does not have yet.
void set_up_run(const TextRun& run, bool escp2, StreamState& state, std::string& out) {
  if (state.table != run.table) {
    // ESC t 1 alone selects PC437 only while place 1 holds it, as it does until another table
    // is assigned there.
    if (run.table == CodePage::pc437 && state.table) {
      out += {ESC, '(', 't', 3, 0, 1, 1, 0};  // ESC ( t: PC437 (registered as 1 0) at place 1
    }
    put(out, table_selection(run.table));
    state.table = run.table;
  }
  // Selecting a pitch cancels the motion index.
  if (state.pitch != run.pitch || (state.motion_index != 0 && run.motion_index == 0)) {
    select_pitch(run.pitch, out);
    state.pitch = run.pitch;
    state.motion_index = 0;
  }
  if (escp2 && run.motion_index != state.motion_index) {
    out += {ESC, 'c'};  // ESC c nL nH: motion index, n/360 inch
    put_number(out, run.motion_index);
    state.motion_index = run.motion_index;
  }
  if (state.bold != run.bold) {
    out += {ESC, run.bold ? 'E' : 'F'};  // ESC E: emphasized; ESC F: off
    state.bold = run.bold;
  }
  if (state.double_width != run.double_width) {
    out += {ESC, 'W', static_cast<char>(run.double_width ? 1 : 0)};  // ESC W: double width
    state.double_width = run.double_width;
  }
  if (state.italic != run.italic) {
    out += {ESC, run.italic ? '4' : '5'};  // ESC 4: italics; ESC 5: off
    state.italic = run.italic;
  }
}

// The head to `x` / 360 inch from the print origin.
void move_to(int x, bool escp2, std::string& out) {
  x = std::max(0, x);
  if (escp2) {
    out += {ESC, '$'};  // ESC $ nL nH: n/360 inch from the left margin, after ESC ( U 10
    put_number(out, x);
    return;
  }
  const int x120 = static_cast<int>(std::lround(x / 3.0));
  out += {ESC, '$'};  // ESC $ nL nH: n/60 inch
  put_number(out, x120 / 2);
  if (x120 % 2 != 0) {
    out += {ESC, '\\'};  // ESC \ nL nH: n/120 inch further
    put_number(out, 1);
  }
}

// The vertical position, in 1/360 inch from the top of form or in whole ESC J steps.
struct Feeder {
  bool escp2;
  int row_216 = 0;  // where ESC J has brought the paper

  void to(int y_360, std::string& out) {
    if (escp2) {
      out += {ESC, '(', 'V', 2, 0};  // ESC ( V: absolute vertical position, n/360 inch
      put_number(out, std::max(0, y_360));
      return;
    }
    const int target = static_cast<int>(std::lround(y_360 * 216.0 / 360.0));
    while (target > row_216) {
      const int step = std::min(target - row_216, MAX_FEED);
      out += {ESC, 'J', static_cast<char>(step)};  // ESC J n: feed n/216 inch
      row_216 += step;
    }
  }
};

}  // namespace

int pass_row(int y_360, const BitImageMode& mode) {
  return static_cast<int>(std::lround(y_360 * mode.y_dpi / static_cast<double>(UNITS_PER_INCH)));
}

void write_text_page(const PagePlan& plan, const std::vector<ImageBand>& bands, const BitImageMode& mode,
                     int length_360, Quality quality, StreamState& state, std::string& out) {
  const bool escp2 = mode.escp2;
  if (escp2 && !state.unit_set) {
    out += {ESC, '(', 'U', 1, 0, 10};  // ESC ( U: the unit of positions is 10/3600 inch
    state.unit_set = true;
  }
  out += page_length_bytes(mode, length_360);
  if (state.quality != quality) {
    out += {ESC, 'x', static_cast<char>(quality == Quality::letter ? 1 : 0)};  // ESC x: LQ or draft
    state.quality = quality;
  }
  Feeder feeder{escp2};
  const int bytes_per_column = (mode.pins + 7) / 8;
  // A band goes out in pieces between its white stretches: a rule down the page costs its own
  // few columns, not the width between it and the next one.
  auto put_band = [&](const ImageBand& b) {
    auto blank = [&](int column) {
      for (int k = 0; k < bytes_per_column; ++k) {
        if (b.data[static_cast<std::size_t>(column * bytes_per_column + k)] != 0) return false;
      }
      return true;
    };
    int column = 0;
    while (column < b.columns) {
      while (column < b.columns && blank(column)) ++column;
      if (column == b.columns) break;
      int end = column;
      int white = 0;
      for (; end < b.columns && white < MIN_SKIPPED_COLUMNS; ++end) white = blank(end) ? white + 1 : 0;
      end -= white;
      move_to((b.first + column) * UNITS_PER_INCH / mode.x_dpi, escp2, out);
      out += {ESC, '*', static_cast<char>(mode.density)};  // ESC * m nL nH: bit image
      put_number(out, end - column);
      out.append(b.data, static_cast<std::size_t>(column * bytes_per_column),
                 static_cast<std::size_t>((end - column) * bytes_per_column));
      column = end;
    }
  };
  std::size_t band = 0;
  auto bands_above = [&](int row) {
    for (; band < bands.size() && bands[band].top < row; ++band) {
      feeder.to(bands[band].top * UNITS_PER_INCH / mode.y_dpi, out);
      put_band(bands[band]);
      out += CR;
    }
  };
  for (const TextPass& pass : plan.passes) {
    const int row = pass_row(pass.y, mode);
    bands_above(row);
    feeder.to(pass.y, out);
    for (const TextRun& run : pass.runs) {
      set_up_run(run, escp2, state, out);
      move_to(run.x, escp2, out);
      out.append(reinterpret_cast<const char*>(run.bytes.data()), run.bytes.size());
    }
    for (; band < bands.size() && bands[band].top == row; ++band) put_band(bands[band]);
    out += CR;
  }
  bands_above(INT_MAX);
  out += FF;
}

}  // namespace quarndel::pdf
