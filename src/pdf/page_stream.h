// SPDX-License-Identifier: Apache-2.0
// The page writer: a page's plan and the bands of its picture become ESC/P, pass after pass
// from the top, each moved to by an absolute position so that nothing drifts.
//
// ESC/P 2 printers count in 1/360 inch (ESC ( U): ESC ( V puts the head on each pass, ESC $
// on each run, and the motion index (ESC c) gives every character the width the PDF gives it.
// Other printers feed with ESC J in 1/216 inch from the top of form, counted in whole units
// from there, and place runs with ESC $ (1/60) and ESC \ (1/120) at their pitch alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pdf/planner.h"
#include "printer/bit_image.h"

namespace quarndel::pdf {

enum class Quality { draft, letter };

// What the printer was last set to, across the pages of a stream: a command is sent only when
// a run needs another setting.
struct StreamState {
  bool unit_set = false;
  std::optional<Quality> quality;
  std::optional<Pitch> pitch;
  int motion_index = 0;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> double_width;
  std::optional<CodePage> table;
};

// The sheet row, at the bit images' resolution, where a pass at `y_360` begins: a band that
// begins there prints in the pass's line, with its text.
int pass_row(int y_360, const BitImageMode& mode);

// One page of text and picture bands, `length_360` / 360 inch long, ending with a form feed.
// The bands are those of a BitImagePage in `mode` (rows and dots at its resolution).
void write_text_page(const PagePlan& plan, const std::vector<ImageBand>& bands, const BitImageMode& mode,
                     int length_360, Quality quality, StreamState& state, std::string& out);

}  // namespace quarndel::pdf
