// SPDX-License-Identifier: Apache-2.0
#include "pdf/decision.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "printer/charset.h"

namespace quarndel::pdf {

namespace {

// An LQ-class 24-pin printer: text at about 100 characters a second at 10 cpi in letter quality
// and 300 in draft, 180 dpi bit images at 8 inches a second; logic seeking, so a pass costs the
// width it prints and a turn of the head; the paper moves at 3 inches a second.
constexpr double LETTER_INCHES_PER_SECOND = 10;
constexpr double DRAFT_INCHES_PER_SECOND = 30;
constexpr double IMAGE_INCHES_PER_SECOND = 8;
constexpr double TURN_SECONDS = 0.03;
constexpr double FEED_INCHES_PER_SECOND = 3;

// 72 / 360 = 0.2 points in a unit; dividing points by it gives units of 1/360 inch.
constexpr double POINTS_PER_UNIT = POINTS_PER_INCH / UNITS_PER_INCH;

// A line of 2880 units is 8 inches: at 10 inches a second it takes 0.8 + 0.03 = 0.83 s, at the bit
// images' speed 1.03 s.
double pass_seconds(double width_360, double inches_per_second) {
  return width_360 / UNITS_PER_INCH / inches_per_second + TURN_SECONDS;
}

// Characters that leave no ink: they count neither as visible text nor as marks.
bool is_space(char32_t c) {
  return c == U' ' || c == 0x00A0 || c == U'\t';
}

// Rounded down, so a share of 0.996 reads "99 %" and an incomplete share never reads as 100.
std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f %%", std::floor(share * 100));
  return text;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", value);
  return text;
}

}  // namespace

// Walks passes and bands together with one band index that only moves forward, so a band is
// charged once. Both lists must run from top to bottom.
double text_page_seconds(const PagePlan& plan, const std::vector<ImageBand>& bands, const BitImageMode& mode,
                         int length_360, Quality quality) {
  const double speed = quality == Quality::draft ? DRAFT_INCHES_PER_SECOND : LETTER_INCHES_PER_SECOND;
  // The paper feed covers the whole form, printed or not: 3960 units are 11 inches, about 3.7 s.
  double total = length_360 / static_cast<double>(UNITS_PER_INCH) / FEED_INCHES_PER_SECOND;
  std::size_t band = 0;
  // Dots become units of 1/360 inch: column 90 at 180 dots per inch lies at 180.
  auto band_left = [&](const ImageBand& b) {
    return b.first * UNITS_PER_INCH / static_cast<double>(mode.x_dpi);
  };
  auto band_right = [&](const ImageBand& b) {
    return band_left(b) + b.columns * UNITS_PER_INCH / static_cast<double>(mode.x_dpi);
  };
  // Charges the bands that start above the row as passes of their own; one that starts on the row
  // is left for the text pass there.
  auto bands_above = [&](int row) {
    for (; band < bands.size() && bands[band].top < row; ++band) {
      total += pass_seconds(band_right(bands[band]) - band_left(bands[band]), IMAGE_INCHES_PER_SECOND);
    }
  };
  for (const TextPass& pass : plan.passes) {
    const int row = pass_row(pass.y, mode);
    bands_above(row);
    // The first run must be the leftmost and the last one the rightmost. For a pass without runs
    // the extreme values give way to the edges of the first band.
    double left = pass.runs.empty() ? 1e30 : pass.runs.front().x;
    double right = pass.runs.empty() ? -1e30 : pass.runs.back().x + pass.runs.back().width;
    double text_width = right - left;
    double image_width = 0;
    // A band in the pass's line: the head moves at the bit images' speed over the pass.
    for (; band < bands.size() && bands[band].top == row; ++band) {
      left = std::min(left, band_left(bands[band]));
      right = std::max(right, band_right(bands[band]));
      // Measured over text and bands together: text from 360 to 1800 with a band from 1800 to 2520
      // makes 2160 units, 6 inches, and the pass takes 0.75 + 0.03 = 0.78 s.
      image_width = right - left;
    }
    total += image_width > 0 ? pass_seconds(std::max(image_width, text_width), IMAGE_INCHES_PER_SECOND)
                             : pass_seconds(text_width, speed);
  }
  // What is left lies below the last text pass; without this call those bands would cost nothing.
  bands_above(INT_MAX);
  return total;
}

// Estimates the time from the boxes of glyphs and marks, without rendering: the page is cut into
// bands as high as the print head, and each is charged from its leftmost to its rightmost mark.
double bitmap_page_seconds(const PageText& page, const PageMarks& marks, const BitImageMode& mode) {
  // With 24 pins at 180 rows per inch a band is 24 x 72 / 180 = 9.6 points high, so a page of 792
  // points has 83 bands, the last one partly filled.
  const double band_points = mode.pins * POINTS_PER_INCH / mode.y_dpi;
  const int band_count = static_cast<int>(std::ceil(page.height / band_points));
  // A left edge beyond the right one marks a band as empty until a box reaches it.
  std::vector<double> left(static_cast<std::size_t>(std::max(band_count, 0)), 1e30);
  std::vector<double> right(left.size(), -1e30);
  auto mark = [&](const Box& box) {
    // The clamps cut off what lies outside the page; a box wholly above or below it gives an empty
    // loop. With bands of 9.6 points, a box from 5 to 12 touches bands 0 and 1.
    const int first = std::max(0, static_cast<int>(std::floor(box.y_min / band_points)));
    const int last = std::min(band_count - 1, static_cast<int>(std::floor(box.y_max / band_points)));
    for (int b = first; b <= last; ++b) {
      left[static_cast<std::size_t>(b)] = std::min(left[static_cast<std::size_t>(b)], box.x_min);
      right[static_cast<std::size_t>(b)] = std::max(right[static_cast<std::size_t>(b)], box.x_max);
    }
  };
  for (const Glyph& g : page.glyphs) {
    if (g.render != RenderMode::invisible && g.render != RenderMode::clip && !is_space(g.character))
      mark({g.x_min, g.y_min, g.x_max, g.y_max});
  }
  for (const Box& box : marks.boxes) mark(box);
  double total = page.height / POINTS_PER_INCH / FEED_INCHES_PER_SECOND;
  for (std::size_t b = 0; b < left.size(); ++b) {
    // An empty band costs no pass, only its part of the paper feed above.
    if (right[b] >= left[b])
      total += pass_seconds((right[b] - left[b]) / POINTS_PER_UNIT, IMAGE_INCHES_PER_SECOND);
  }
  return total;
}

// A mode asked for settles the matter before anything is measured. Otherwise the tests run in
// order and the first that fails gives the reason for printing a picture; a page that passes them
// all prints as text.
PageDecision decide_page(const PageText& page, const PageMarks& marks, const PagePlan& plan,
                         const std::vector<ImageBand>& bands, const BitImageMode& mode, Quality quality,
                         Mode mode_asked) {
  const std::string what = std::to_string(plan.characters) + " characters in the printer's fonts" +
                           (bands.empty() ? ""
                                          : ", " + std::to_string(bands.size()) +
                                                (bands.size() == 1 ? " band" : " bands") + " of picture");
  if (mode_asked == Mode::image) return {false, "--mode=image"};
  if (mode_asked == Mode::text) return {true, "--mode=text: " + what};
  double visible = 0;
  double as_text = 0;
  std::vector<bool> picture(page.glyphs.size(), false);
  for (std::size_t i : plan.picture_glyphs) picture[i] = true;
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const Glyph& g = page.glyphs[i];
    if (g.render == RenderMode::invisible || g.render == RenderMode::clip || is_space(g.character)) continue;
    // Glyphs are weighed by area, not counted, so a large heading weighs more than a footnote of
    // as many letters.
    const double area = g.advance * (g.y_max - g.y_min);
    visible += area;
    if (!picture[i]) as_text += area;
  }
  // Also keeps the division below from having a zero divisor.
  if (visible <= 0) return {false, "no text to print"};
  if (!marks.untrusted_fonts.empty()) {
    return {false, "the font " + marks.untrusted_fonts.front() + " has no usable map of its characters"};
  }
  const double share = as_text / visible;
  if (share < MIN_PRINTABLE_SHARE) {
    return {false,
            "only " + percent(share) +
                " of the text prints in the printer's fonts (the rest is rotated, outlined, light, or in no "
                "table)"};
  }
  const double page_area = page.width * page.height;
  if (marks.largest_picture > MAX_PICTURE_SHARE * page_area) {
    return {false, "a picture covers " + percent(marks.largest_picture / page_area) + " of the page"};
  }
  // In units of 1/360 inch, and not held to the longest form as run_pdf holds the length it prints
  // with.
  const int length = static_cast<int>(std::lround(page.height / POINTS_PER_UNIT));
  const double text_time = text_page_seconds(plan, bands, mode, length, quality);
  const double bitmap_time = bitmap_page_seconds(page, marks, mode);
  if (text_time > MAX_TIME_SHARE * bitmap_time) {
    return {false, "as text it would take " + seconds(text_time) + " to print, as a picture " +
                       seconds(bitmap_time)};
  }
  std::string reason = what + ", " + percent(share) + " of the text";
  // The characters that print in the picture, each once: what the tables lack.
  std::u32string lacking;
  int unprinted = 0;
  for (std::size_t i : plan.picture_glyphs) {
    const Glyph& g = page.glyphs[i];
    if (g.render == RenderMode::invisible || g.render == RenderMode::clip || is_space(g.character)) continue;
    // Every inked glyph is counted, while the list below names a character once, leaves out
    // control characters and stops at eight. Twelve glyphs of one character add 12 to the count
    // and one entry to the list.
    ++unprinted;
    if (g.character >= 0x20 && lacking.find(g.character) == std::u32string::npos && lacking.size() < 8)
      lacking += g.character;
  }
  if (unprinted > 0) {
    reason += "; " + std::to_string(unprinted) + " in the picture";
    if (!lacking.empty()) reason += " (" + utf8(lacking) + ")";
  }
  if (marks.cmap_read_back) reason += " (characters read from the font's own map)";
  return {true, reason + "; about " + seconds(text_time) + " to print against " + seconds(bitmap_time)};
}

}  // namespace quarndel::pdf
