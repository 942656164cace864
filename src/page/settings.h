// SPDX-License-Identifier: Apache-2.0
// The settings of a run: paper, page geometry, tab size, centre bar, the printer's resting
// typeface, the output, and whether an error has been reported.
#pragma once

#include <string>

#include "printer/paper.h"

namespace quarndel {

inline constexpr int LETTER_COLUMN_LINES = column_lines_for(LETTER_PAPER);
inline constexpr int A4_COLUMN_LINES = column_lines_for(A4_PAPER);
static_assert(LETTER_COLUMN_LINES == 100 && A4_COLUMN_LINES == 107);

// The values a run starts with. The options change them in argument order; nothing resets
// them between files.
struct PrintSettings {
  // Rows per page column, set by the paper options a and l and by --paper: a sheet holds twice
  // as many line slots, the first half printed as the left column. The paper is known by it.
  int column_lines = LETTER_COLUMN_LINES;
  bool centre_bar = true;  // option v takes it away; nothing brings it back
  int tab_size = 0;        // 0: the next file's name chooses it
  int gap = 1;
  int margin = 0;
  int column_width = 78;
  int default_font = 0;
  bool error_flag = false;  // an error has been reported: no further argument is started
  std::string output_name = "PRN:";
  bool output_chosen = false;  // a p option has named the output; a second one is an error

  Paper paper() const { return paper_for_column_lines(column_lines); }
};

// Puts the paper in: the rows of its form become the rows per column.
inline void select_paper(PrintSettings& settings, Paper paper) {
  settings.column_lines = column_lines_for(paper);
}

// 2 x column_width + margin + gap: the nominal width of a printed row.
inline int row_width(const PrintSettings& settings) {
  return 2 * settings.column_width + settings.margin + settings.gap;
}

}  // namespace quarndel
