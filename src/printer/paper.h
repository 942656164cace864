// SPDX-License-Identifier: Apache-2.0
// The paper in the printer: a continuous form, known by its length in lines at the ten lines per
// inch of the two-up set-up. The length fixes the page-length command of the set-up and the rows
// a sheet holds: the form's lines less the two of the header and the eight that the printer skips
// over the perforation, so that a full sheet ends exactly at the skip.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarndel {

inline constexpr int LINES_PER_INCH = 10;    // ESC A 6: 6/60 inch
inline constexpr int PERFORATION_LINES = 8;  // ESC N 8
inline constexpr int HEADER_LINES = 2;       // the header line and the empty line under it
// The page buffer holds two columns of at most this many rows.
inline constexpr int MAX_COLUMN_LINES = 150;

struct Paper {
  int form_lines = 110;
  friend bool operator==(Paper, Paper) = default;
};

inline constexpr Paper LETTER_PAPER{110};  // 11 inches
inline constexpr Paper A4_PAPER{117};      // 297 mm, to the nearest line

// The rows of each page column that the form holds, and the form that holds them.
constexpr int column_lines_for(Paper paper) {
  return paper.form_lines - HEADER_LINES - PERFORATION_LINES;
}
constexpr Paper paper_for_column_lines(int column_lines) {
  return {column_lines + HEADER_LINES + PERFORATION_LINES};
}

// The page length as sent after the set-up, ESC N 8 again after it: ESC C n for a form of up to
// 127 lines, ESC C NUL n (n inches) for a longer one, which paper_for_length has kept to whole
// inches.
struct PageLengthSequence {
  std::array<std::uint8_t, 7> bytes{};
  int length = 0;
};
PageLengthSequence page_length_sequence(Paper paper);

// Lengths on the paper in tenths of a micrometre, exact for inches and millimetres to three
// places; IPP's hundredths of a millimetre are 100 each.
inline constexpr long long LENGTH_PER_INCH = 254000;
inline constexpr long long LENGTH_PER_MM = 10000;

// The form of that length, to the nearest line. False, with the reason in `why`, when no sheet of
// the page buffer's rows fits it (a form of 1.1 to 16 inches), or when the printer cannot be set
// to it: ESC C counts up to 127 lines, and a longer form is set in whole inches.
bool paper_for_length(long long length, Paper& paper, std::string& why);

// A paper by name (letter, a4, legal, fanfold12, in any case) or a length in inches (11, 11in,
// 8.5in) or millimetres (305mm). False when the text is none of these.
bool read_paper_length(std::string_view text, long long& length);

// The form's length for messages: "11 inches", "11.7 inches".
std::string form_length_text(Paper paper);

}  // namespace quarndel
