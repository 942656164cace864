// SPDX-License-Identifier: Apache-2.0
// Whether a page prints as text or as a picture, and why; and the model of print time the
// choice rests on.
#pragma once

#include <string>
#include <vector>

#include "pdf/page_stream.h"
#include "pdf/planner.h"
#include "printer/bit_image.h"

namespace quarndel::pdf {

// A box on the page, in points from its top left.
struct Box {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// What a page draws besides text.
struct PageMarks {
  double largest_picture = 0;                // the largest image's box, in square points
  std::vector<Box> boxes;                    // of every path and image
  std::vector<std::string> untrusted_fonts;  // fonts whose characters have no Unicode to trust
  double untrusted_area = 0;                 // the glyph boxes drawn in them
  bool cmap_read_back = false;               // a font's characters came from its own character map
};

enum class Mode { automatic, text, image };

// The measured rules: at least this share of the visible glyph area printable in the printer's
// fonts, and no picture over this share of the page.
inline constexpr double MIN_PRINTABLE_SHARE = 0.95;
inline constexpr double MAX_PICTURE_SHARE = 1.0 / 3.0;
// A page prints as text unless that takes longer than this share of the picture's time: text in
// the printer's own fonts is crisp, and a table's rules cost the same passes either way.
inline constexpr double MAX_TIME_SHARE = 1.1;

struct PageDecision {
  bool text = false;
  std::string reason;
};

// The seconds a 24-pin printer of the LQ class takes over a page: each pass the width it prints
// at the head's speed (text by its quality, bit images slower) and a turn of the carriage, the
// paper fed between passes and to the next page.
double text_page_seconds(const PagePlan& plan, const std::vector<ImageBand>& bands, const BitImageMode& mode,
                         int length_360, Quality quality);
// The bitmap path's page: a band of the head's height wherever something is drawn.
double bitmap_page_seconds(const PageText& page, const PageMarks& marks, const BitImageMode& mode);

// `bands` are the picture's bands of the text path; `plan` the page's plan.
PageDecision decide_page(const PageText& page, const PageMarks& marks, const PagePlan& plan,
                         const std::vector<ImageBand>& bands, const BitImageMode& mode, Quality quality,
                         Mode mode_asked);

}  // namespace quarndel::pdf
