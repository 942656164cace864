// SPDX-License-Identifier: Apache-2.0
#include "pdf/planner.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string_view>

namespace quarndel::pdf {

namespace {

constexpr double UNITS_PER_POINT = UNITS_PER_INCH / POINTS_PER_INCH;

// Glyphs on one line: baselines within this share of the font size.
constexpr double SAME_LINE = 0.2;
// A gap wider than this share of the font size separates two words; kerning and letter spacing
// stay below it, the narrowest spaces of text fonts (a quarter of an em) above it.
constexpr double WORD_GAP = 0.18;
// Words join a run, with spaces between them, when the run's pitch puts the next word this
// close to where the PDF has it (in points): a listing's line becomes one run.
constexpr double JOIN_ERROR = 0.3;
constexpr double JOIN_CELL_RATIO = 0.02;
// Run edges of different lines closer than this (points) are one column edge.
constexpr double COLUMN_EDGE = 0.6;
// A face may be this much wider than the advance the motion index gives it before the next
// narrower pitch is taken: the letters' shapes do not fill their cells, and a narrower face
// would leave gaps that break the words.
constexpr double FACE_SLACK = 1.1;
// A glyph may reach this far (1/360 inch) past an end of the print line and still print as text
// (moved in): a page drawn to the print line's width has glyphs that end a hair beyond it.
constexpr double EDGE_SLACK = 2;
// A run moved further than this (1/360 inch) from its place to clear its neighbours is counted.
constexpr int MOVE_TOLERANCE = 2;
// The most a run at the motion index may drift from the PDF's places, in 1/360 inch.
constexpr double MAX_DRIFT = 2;
// How far (1/360 inch) runs at the motion index may reach into each other before one is moved.
constexpr int OVERLAP_SLACK = 4;
// Characters wider than this (1/360 inch: 9 cpi) print in double width: at a single width they
// would stand apart, and the text would read as letters.
constexpr double DOUBLE_WIDTH_CELL = 40;
// Text lighter than this (0 black, 1 white) is no printer's ink: white on black stays a picture.
constexpr double LIGHTEST_INK = 0.5;

// The character of a glyph is a space: it separates words and prints nothing of its own.
bool is_space(char32_t c) {
  return c == U' ' || c == 0x00A0 || c == U'\t' || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
}

bool dark(std::uint32_t colour) {
  const double r = ((colour >> 16) & 0xFF) / 255.0;
  const double g = ((colour >> 8) & 0xFF) / 255.0;
  const double b = (colour & 0xFF) / 255.0;
  return 0.299 * r + 0.587 * g + 0.114 * b < LIGHTEST_INK;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool name_has(std::string_view name, std::initializer_list<std::string_view> words) {
  const std::string l = lower(name);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return l.find(w) != std::string::npos; });
}

bool printable_anywhere(char32_t c) {
  std::uint8_t byte = 0;
  return std::any_of(AUTO_ORDER.begin(), AUTO_ORDER.end(),
                     [&](CodePage t) { return printable_in(t, c, byte); });
}

struct Style {
  bool bold = false;
  bool italic = false;
  double size = 0;
  bool operator==(const Style& o) const {
    return bold == o.bold && italic == o.italic && std::abs(size - o.size) <= 0.1 * std::max(size, o.size);
  }
};

// Glyphs of one line between spaces, in one style. Extents in points.
struct Word {
  std::vector<std::size_t> glyphs;
  double x_min = 0;
  double x_max = 0;
  double baseline = 0;
  Style style;
};

// A run being built: words joined with spaces, the glyph of each cell (npos for a space).
struct Draft {
  std::vector<std::size_t> cells;
  double x_min = 0;
  double x_max = 0;
  double baseline = 0;
  Style style;
  Anchor anchor = Anchor::centre;
  int line = 0;
  CodePage table = CodePage::pc437;
};

constexpr std::size_t SPACE_CELL = static_cast<std::size_t>(-1);

double cell_of(const Draft& d) {
  return (d.x_max - d.x_min) / static_cast<double>(d.cells.size());
}

// Whether `word` continues `run` at the run's pitch: both in one style, the word's characters
// as wide as the run's, and a whole number of cells between them.
bool joins(const Draft& run, const Word& word) {
  if (!(run.style == word.style)) return false;
  const double cell = cell_of(run);
  const double word_cell = (word.x_max - word.x_min) / static_cast<double>(word.glyphs.size());
  if (std::abs(word_cell - cell) > JOIN_CELL_RATIO * cell) return false;
  const double gap = (word.x_min - run.x_max) / cell;
  const double spaces = std::round(gap);
  if (spaces < 1) return false;
  return std::abs(word.x_min - (run.x_max + spaces * cell)) <= JOIN_ERROR;
}

std::vector<std::vector<std::size_t>> group_lines(const PageText& page, std::vector<std::size_t> text) {
  std::sort(text.begin(), text.end(), [&](std::size_t a, std::size_t b) {
    const Glyph& ga = page.glyphs[a];
    const Glyph& gb = page.glyphs[b];
    return ga.baseline != gb.baseline ? ga.baseline < gb.baseline : ga.x_min < gb.x_min;
  });
  std::vector<std::vector<std::size_t>> lines;
  double line_baseline = 0;
  double line_size = 0;
  for (std::size_t i : text) {
    const Glyph& g = page.glyphs[i];
    if (lines.empty() || g.baseline - line_baseline > SAME_LINE * std::max(g.size, line_size)) {
      lines.emplace_back();
      line_baseline = g.baseline;
      line_size = g.size;
    }
    lines.back().push_back(i);
  }
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) {
      return page.glyphs[a].x_min < page.glyphs[b].x_min;
    });
  }
  return lines;
}

// Bold and italic of each font, by its index.
struct FontStyle {
  bool bold;
  bool italic;
};

std::vector<Word> split_words(const PageText& page, const std::vector<FontStyle>& styles,
                              const std::vector<std::size_t>& line) {
  std::vector<Word> words;
  for (std::size_t i : line) {
    const Glyph& g = page.glyphs[i];
    const FontStyle& font = styles[static_cast<std::size_t>(g.font)];
    const Style style{font.bold, font.italic, g.size};
    const bool starts = words.empty() || !(words.back().style == style) ||
                        g.x_min - words.back().x_max > WORD_GAP * g.size ||
                        g.x_min < words.back().x_max - 0.5 * g.advance;  // drawn over the word: a new run
    if (starts) {
      words.push_back({{}, g.x_min, g.x_max, g.baseline, style});
    }
    Word& w = words.back();
    w.glyphs.push_back(i);
    w.x_max = std::max(w.x_max, g.x_max);
  }
  return words;
}

// Left when the run's left edge is a column edge of other lines, right when its right edge is
// (more often), centre when neither is.
void anchor_runs(std::vector<Draft>& runs) {
  // The runs' edges in order, to count those near an edge in a logarithmic search.
  std::vector<std::pair<double, int>> lefts, rights;  // edge, line
  for (const Draft& run : runs) {
    lefts.push_back({run.x_min, run.line});
    rights.push_back({run.x_max, run.line});
  }
  std::sort(lefts.begin(), lefts.end());
  std::sort(rights.begin(), rights.end());
  auto others_near = [](const std::vector<std::pair<double, int>>& edges, double edge, int line) {
    auto first =
        std::lower_bound(edges.begin(), edges.end(), std::pair<double, int>{edge - COLUMN_EDGE, INT_MIN});
    int count = 0;
    for (; first != edges.end() && first->first <= edge + COLUMN_EDGE; ++first)
      count += first->second != line;
    return count;
  };
  for (Draft& run : runs) {
    const int left = others_near(lefts, run.x_min, run.line);
    const int right = others_near(rights, run.x_max, run.line);
    run.anchor = right > left ? Anchor::right : (left > 0 ? Anchor::left : Anchor::centre);
  }
}

int cell_units(Pitch pitch) {
  return PITCH_CELL_720[static_cast<int>(pitch)] / 2;  // 17.14 cpi: 21/360
}

// The pitch for a cell of `cell` 1/360 inch: with the motion index the widest whose face fits
// the cell, otherwise the nearest.
Pitch pitch_for(double cell, bool motion_index) {
  Pitch best = Pitch::condensed_elite;
  if (motion_index) {
    for (int p = 0; p < PITCH_COUNT; ++p) {
      if (PITCH_CELL_720[p] / 2.0 <= cell * FACE_SLACK) return static_cast<Pitch>(p);
    }
    return best;
  }
  double nearest = 1e9;
  for (int p = 0; p < PITCH_COUNT; ++p) {
    const double off = std::abs(PITCH_CELL_720[p] / 2.0 - cell);
    if (off < nearest) {
      nearest = off;
      best = static_cast<Pitch>(p);
    }
  }
  return best;
}

int anchored_x(const TextRun& run) {
  switch (run.anchor) {
    case Anchor::left: return static_cast<int>(std::lround(run.pdf_x_min));
    case Anchor::right: return static_cast<int>(std::lround(run.pdf_x_max)) - run.width;
    case Anchor::centre: break;
  }
  return static_cast<int>(std::lround((run.pdf_x_min + run.pdf_x_max - run.width) / 2));
}

// The cell of one character of the run as the PDF has it, halved for double width.
double face_cell(const TextRun& run) {
  return (run.pdf_x_max - run.pdf_x_min) / run.cells / (run.double_width ? 2 : 1);
}

void set_pitch(TextRun& run, Pitch pitch, bool motion_index) {
  run.pitch = pitch;
  const int widen = run.double_width ? 2 : 1;
  if (motion_index) {
    run.motion_index = std::max(1, static_cast<int>(std::lround(face_cell(run))));
    run.width = widen * run.motion_index * run.cells;
    // The pitch's own advance needs no motion index.
    if (run.motion_index == cell_units(pitch)) run.motion_index = 0;
  } else {
    run.motion_index = 0;
    run.width = widen * cell_units(pitch) * run.cells;
  }
}

// Places the runs of one line left to right, each at its anchor; at a fixed pitch a run that
// would reach into the run before it or into the next one's place takes the next narrower
// pitch, and one that still does not fit is moved right of the run before it.
int place_line(std::vector<TextRun>& runs, bool motion_index) {
  int collisions = 0;
  int previous_end = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    TextRun& run = runs[k];
    const int next_start =
        k + 1 < runs.size() ? static_cast<int>(std::floor(runs[k + 1].pdf_x_min)) : PRINT_LINE_UNITS;
    run.x = anchored_x(run);
    auto overlaps = [&] { return run.x < previous_end || run.x + run.width > next_start; };
    while (overlaps() && run.pitch != Pitch::condensed_elite && !motion_index) {
      set_pitch(run, static_cast<Pitch>(static_cast<int>(run.pitch) + 1), motion_index);
      run.x = anchored_x(run);
    }
    const int anchored = run.x;
    // With the motion index a run is as wide as the PDF has it but for rounding, and runs that
    // touch in the PDF (a word in two styles) may overlap by that much.
    const int slack = motion_index ? OVERLAP_SLACK : 0;
    if (run.x + run.width > next_start + slack) run.x = next_start + slack - run.width;
    if (run.x < previous_end - slack) run.x = previous_end - slack;
    if (std::abs(run.x - anchored) > MOVE_TOLERANCE) ++collisions;
    previous_end = run.x + run.width;
  }
  return collisions;
}

// The motion index is a whole number of 1/360 inch, so a long run drifts from the PDF's places
// by the rounding of every character: such a run is cut into pieces, each placed anew, within
// which the drift stays under MAX_DRIFT.
std::vector<TextRun> cut_drifting(std::vector<TextRun> runs) {
  std::vector<TextRun> out;
  for (TextRun& run : runs) {
    const double cell = (run.pdf_x_max - run.pdf_x_min) / run.cells;
    const double advance = static_cast<double>(run.width) / run.cells;
    const double error = std::abs(advance - cell);
    if (error * run.cells <= MAX_DRIFT) {
      out.push_back(std::move(run));
      continue;
    }
    const int piece = std::max(1, static_cast<int>(MAX_DRIFT / error));
    for (int start = 0; start < run.cells; start += piece) {
      const int length = std::min(piece, run.cells - start);
      TextRun part = run;
      part.bytes.assign(run.bytes.begin() + start, run.bytes.begin() + start + length);
      part.cells = length;
      part.pdf_x_min = run.pdf_x_min + start * cell;
      part.pdf_x_max = part.pdf_x_min + length * cell;
      part.width = static_cast<int>(std::lround(advance * length));
      part.anchor = Anchor::left;
      out.push_back(std::move(part));
    }
  }
  return out;
}

// 15 cpi characters are shorter and stand lower than the others: on a line with runs of other
// pitches they become condensed pica, of the full height, so that the line is one pass.
void one_height(std::vector<TextRun>& runs, bool motion_index) {
  const bool mixed =
      std::any_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.pitch != Pitch::fifteen; });
  if (!mixed) return;
  for (TextRun& run : runs) {
    if (run.pitch == Pitch::fifteen) set_pitch(run, Pitch::condensed_pica, motion_index);
  }
}

// Splits a run where its characters need another table. The table in use is kept while it
// prints them; where it does not, the one that prints the longest stretch from there on is
// taken (the first in AUTO_ORDER of equals).
std::vector<Draft> split_by_table(const PageText& page, const Draft& draft, CodePage& table) {
  auto prints = [&](CodePage t, std::size_t cell) {
    std::uint8_t byte = 0;
    return cell == SPACE_CELL || printable_in(t, page.glyphs[cell].character, byte);
  };
  auto stretch = [&](CodePage t, std::size_t from) {
    std::size_t end = from;
    while (end < draft.cells.size() && prints(t, draft.cells[end])) ++end;
    return end;
  };
  std::vector<Draft> parts;
  std::size_t k = 0;
  while (k < draft.cells.size()) {
    if (!prints(table, draft.cells[k])) {
      std::size_t best_end = k;
      for (CodePage t : AUTO_ORDER) {
        const std::size_t end = stretch(t, k);
        if (end > best_end) {
          best_end = end;
          table = t;
        }
      }
      if (best_end == k) {  // no table: left to the picture by the caller
        ++k;
        continue;
      }
    }
    std::size_t end = stretch(table, k);
    std::size_t first = k;
    std::size_t last = end;
    while (first < last && draft.cells[first] == SPACE_CELL) ++first;
    while (last > first && draft.cells[last - 1] == SPACE_CELL) --last;
    if (first < last) {
      Draft part = draft;
      part.cells.assign(draft.cells.begin() + static_cast<std::ptrdiff_t>(first),
                        draft.cells.begin() + static_cast<std::ptrdiff_t>(last));
      part.x_min = page.glyphs[part.cells.front()].x_min;
      part.x_max = page.glyphs[part.cells.back()].x_max;
      part.table = table;
      parts.push_back(std::move(part));
    }
    k = end;
  }
  return parts;
}

}  // namespace

int baseline_offset(Pitch pitch) {
  // The characters of the 24-pin head span 24/180 inch from the top of the line, their
  // baseline at 0.77 of that (quarndel-view draws them so too); those of 15 cpi take two
  // thirds of the height, at its bottom.
  constexpr double FULL = 48.0;
  constexpr double BASELINE_SHARE = 0.77;
  if (pitch == Pitch::fifteen) return static_cast<int>(std::lround(FULL / 3 + FULL * 2 / 3 * BASELINE_SHARE));
  return static_cast<int>(std::lround(FULL * BASELINE_SHARE));
}

double print_origin_points(double page_width) {
  const double line = PRINT_LINE_UNITS / UNITS_PER_POINT;
  return page_width > line ? (page_width - line) / 2 : 0;
}

bool font_is_bold(const GlyphFont& font) {
  return font.weight >= 600 || name_has(font.name, {"bold", "black", "heavy", "semibold", "demi"});
}

bool font_is_italic(const GlyphFont& font) {
  return std::abs(font.slant) > 0.05 || name_has(font.name, {"italic", "oblique"});
}

bool printable_in(CodePage table, char32_t character, std::uint8_t& byte) {
  // The nearest form in one cell of characters whose forms in the tables take two or none.
  switch (character) {
    case 0x2014:  // em dash
    case 0x2015: character = U'-'; break;
    case 0x201E: character = U'"'; break;    // low double quotation mark
    case 0x2022: character = 0x2219; break;  // bullet: the bullet operator of the graphics tables
    case 0x02C6: character = U'^'; break;    // modifier circumflex and small tilde: the forms
    case 0x02DC: character = U'~'; break;    // typesetters (groff) give ^ and ~
    default: break;
  }
  if (character >= 0x20 && character < 0x7F) {
    byte = static_cast<std::uint8_t>(character);
    return true;
  }
  if (character < DIRECT_LIMIT && table_bytes[static_cast<std::size_t>(table)][character] >= 0x80) {
    byte = table_bytes[static_cast<std::size_t>(table)][character];
    return true;
  }
  // Quotes, dashes, the minus sign and the soft hyphen as their ASCII forms.
  if ((character >= 0x2010 && character <= 0x205E) || character == 0x2212 || character == 0x00AD) {
    std::uint8_t form[4];
    if (encode_character(table, character, form) == 1 && form[0] < 0x7F && form[0] != '?') {
      byte = form[0];
      return true;
    }
  }
  return false;
}

PagePlan plan_page(const PageText& page, const PrinterProfile& profile) {
  PagePlan plan;
  const double origin = print_origin_points(page.width);
  std::vector<std::size_t> text;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const Glyph& g = page.glyphs[i];
    if (g.render == RenderMode::invisible || g.render == RenderMode::clip) continue;
    if (is_space(g.character)) continue;
    const double x = (g.x_min - origin) * UNITS_PER_POINT;
    const double right = (g.x_max - origin) * UNITS_PER_POINT;
    const bool as_text = g.upright && g.render != RenderMode::stroke && dark(g.colour) && g.size > 0 &&
                         g.advance > 0 && x >= -EDGE_SLACK && right <= PRINT_LINE_UNITS + EDGE_SLACK &&
                         g.baseline * UNITS_PER_POINT >= baseline_offset(Pitch::pica) &&
                         printable_anywhere(g.character);
    (as_text ? text : plan.picture_glyphs).push_back(i);
  }

  // Lines, words, and runs of words that one pitch keeps in place.
  std::vector<Draft> drafts;
  const auto lines = group_lines(page, text);
  std::vector<FontStyle> styles;
  for (const GlyphFont& font : page.fonts) styles.push_back({font_is_bold(font), font_is_italic(font)});
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (const Word& word : split_words(page, styles, lines[l])) {
      if (!drafts.empty() && drafts.back().line == static_cast<int>(l) && joins(drafts.back(), word)) {
        Draft& run = drafts.back();
        const auto spaces = static_cast<std::size_t>(std::lround((word.x_min - run.x_max) / cell_of(run)));
        run.cells.insert(run.cells.end(), spaces, SPACE_CELL);
        run.cells.insert(run.cells.end(), word.glyphs.begin(), word.glyphs.end());
        run.x_max = word.x_max;
        continue;
      }
      drafts.push_back({word.glyphs, word.x_min, word.x_max, word.baseline, word.style, Anchor::centre,
                        static_cast<int>(l)});
    }
  }
  {
    CodePage table = CodePage::pc437;
    std::vector<Draft> parts;
    for (const Draft& draft : drafts) {
      for (Draft& part : split_by_table(page, draft, table)) parts.push_back(std::move(part));
    }
    drafts = std::move(parts);
  }
  anchor_runs(drafts);

  // Each line's runs at their pitch and place, then by the height of their line's top.
  std::vector<TextPass> passes;
  for (std::size_t start = 0; start < drafts.size();) {
    std::size_t end = start;
    while (end < drafts.size() && drafts[end].line == drafts[start].line) ++end;
    std::vector<TextRun> runs;
    // The line's baseline is that of its longest run: a glyph a little off it stays on it.
    const Draft* longest = &drafts[start];
    for (std::size_t k = start; k < end; ++k) {
      if (drafts[k].cells.size() > longest->cells.size()) longest = &drafts[k];
    }
    const long baseline = std::lround(longest->baseline * UNITS_PER_POINT);
    for (std::size_t k = start; k < end; ++k) {
      const Draft& d = drafts[k];
      TextRun run;
      run.bold = d.style.bold;
      run.italic = d.style.italic;
      run.anchor = d.anchor;
      run.pdf_x_min = (d.x_min - origin) * UNITS_PER_POINT;
      run.pdf_x_max = (d.x_max - origin) * UNITS_PER_POINT;
      run.table = d.table;
      for (std::size_t cell : d.cells) {
        std::uint8_t byte = ' ';
        if (cell != SPACE_CELL && !printable_in(run.table, page.glyphs[cell].character, byte)) {
          plan.picture_glyphs.push_back(cell);
          byte = ' ';
        } else if (cell != SPACE_CELL) {
          ++plan.characters;
        }
        run.bytes.push_back(byte);
      }
      run.cells = static_cast<int>(run.bytes.size());
      run.double_width = (run.pdf_x_max - run.pdf_x_min) / run.cells > DOUBLE_WIDTH_CELL;
      set_pitch(run, pitch_for(face_cell(run), profile.motion_index), profile.motion_index);
      runs.push_back(std::move(run));
    }
    one_height(runs, profile.motion_index);
    if (profile.motion_index) runs = cut_drifting(std::move(runs));
    plan.collisions += place_line(runs, profile.motion_index);
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const int top = static_cast<int>(baseline) - baseline_offset(runs[k].pitch);
      const int grid = std::max(1, profile.line_grid);
      const int y = static_cast<int>(std::lround(static_cast<double>(top) / grid)) * grid;
      auto pass = std::find_if(passes.begin(), passes.end(), [&](const TextPass& p) { return p.y == y; });
      if (pass == passes.end()) {
        passes.push_back({y, {}});
        pass = passes.end() - 1;
      }
      pass->runs.push_back(std::move(runs[k]));
    }
    start = end;
  }
  std::stable_sort(passes.begin(), passes.end(),
                   [](const TextPass& a, const TextPass& b) { return a.y < b.y; });
  for (TextPass& pass : passes) {
    std::stable_sort(pass.runs.begin(), pass.runs.end(),
                     [](const TextRun& a, const TextRun& b) { return a.x < b.x; });
  }
  plan.passes = std::move(passes);
  std::sort(plan.picture_glyphs.begin(), plan.picture_glyphs.end());
  return plan;
}

}  // namespace quarndel::pdf
