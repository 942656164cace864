// SPDX-License-Identifier: Apache-2.0
#include "view/metrics.h"

#include <array>

namespace quarndel::view {

namespace {

constexpr Pos PICA_WIDTH = UNITS_PER_INCH / 10;
constexpr Pos ELITE_WIDTH = UNITS_PER_INCH / 12;
constexpr Pos FIFTEEN_WIDTH = UNITS_PER_INCH / 15;
constexpr Pos CONDENSED_PICA_WIDTH = 42;  // 17.14 characters per inch
constexpr Pos CONDENSED_ELITE_WIDTH = UNITS_PER_INCH / 20;

// 15-pitch characters are two thirds of the full height.
constexpr Pos FIFTEEN_HEIGHT = FULL_HEIGHT * 2 / 3;

// Proportional advances for 0x20 to 0x7E in 1/360 inch at pica size: an approximation by the
// shape of each letter (narrow i, l, punctuation; wide m, w, M, W), not a printer's own table.
constexpr std::array<std::uint8_t, 95> proportional_table = {
    30, 18, 24, 36, 30, 42, 42, 18, 24, 24, 30, 36, 18, 30, 18, 30,  //  !"#$%&'()*+,-./
    30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 18, 18, 30, 36, 30, 30,  // 0-9 :;<=>?
    42, 42, 36, 36, 42, 36, 36, 42, 42, 24, 30, 42, 36, 48, 42, 42,  // @A-O
    36, 42, 42, 36, 36, 42, 42, 48, 42, 42, 36, 24, 30, 24, 30, 36,  // P-Z [\]^_
    18, 30, 30, 30, 30, 30, 24, 30, 30, 18, 18, 30, 18, 48, 30, 30,  // `a-o
    30, 30, 24, 30, 24, 30, 30, 42, 30, 30, 30, 24, 18, 24, 36};     // p-z {|}~

constexpr Pos UNITS_PER_TABLE_UNIT = UNITS_PER_INCH / 360;

}  // namespace

Pos pitch_width(const PrinterState& s) {
  if (s.proportional) return s.condensed ? CONDENSED_PICA_WIDTH : PICA_WIDTH;
  switch (s.pitch) {
    case Pitch::pica: return s.condensed ? CONDENSED_PICA_WIDTH : PICA_WIDTH;
    case Pitch::elite: return s.condensed ? CONDENSED_ELITE_WIDTH : ELITE_WIDTH;
    case Pitch::fifteen: return FIFTEEN_WIDTH;  // condensed does not apply to 15 pitch
    case Pitch::custom: return s.custom_pitch;
  }
  return PICA_WIDTH;
}

Pos column_width(const PrinterState& s) {
  const Pos cell = (s.motion_index > 0 && !s.proportional) ? s.motion_index : pitch_width(s);
  return cell + s.extra_space;
}

Pos proportional_width(char32_t code) {
  if (code >= 0x20 && code <= 0x7E) return proportional_table[code - 0x20] * UNITS_PER_TABLE_UNIT;
  return 36 * UNITS_PER_TABLE_UNIT;
}

CharBox char_box(const PrinterState& s, char32_t code, bool graphic) {
  const Pos widen = ((s.double_width || s.one_line_wide) ? 2 : 1) * s.enlargement;
  const Pos face = pitch_width(s);
  Pos advance = face;
  if (s.proportional) {
    advance = proportional_width(code);
    if (s.condensed) advance = advance * CONDENSED_PICA_WIDTH / PICA_WIDTH;
  } else if (s.motion_index > 0) {
    advance = s.motion_index;
  }

  CharBox box;
  box.advance = (advance + s.extra_space) * widen;
  box.face_width = face * widen;
  box.face_x = s.proportional ? (advance - face) * widen / 2 : 0;
  // Smaller faces stand on the bottom of the line, as they share it with full-size ones.
  const bool fifteen = s.pitch == Pitch::fifteen && !s.proportional;
  const Pos base = fifteen ? FIFTEEN_HEIGHT : FULL_HEIGHT;
  box.face_height = base;
  box.face_y = FULL_HEIGHT - base;
  if (s.enlargement > 1) {
    // From the top of an ordinary face down, the base line moved down with the line spacing.
    box.face_height = base * s.enlargement;
  } else if (s.double_height) {
    // Twice as tall from the same bottom, into the line above; not on the first printable line
    // of a page, which has no line above it. Super- and subscript do not apply.
    if (s.y > s.top_margin) {
      box.face_height = 2 * base;
      box.face_y = FULL_HEIGHT - 2 * base;
    }
  } else if (s.script != Script::none && !graphic) {
    // About two thirds of the height, in the upper or the lower part of the face.
    box.face_height = base * 2 / 3;
    if (s.script == Script::sub) box.face_y += base - box.face_height;
  }
  return box;
}

}  // namespace quarndel::view
