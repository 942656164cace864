// SPDX-License-Identifier: Apache-2.0
#include "page/page_buffer.h"

#include <algorithm>

namespace quarndel {

// Slots are counted runs, so emptying one is setting its counts to 0: the bytes it held are
// overwritten before anything reads them.
void clear_page(PageBuffer& page, const PrintSettings& settings) {
  const auto slots = static_cast<std::size_t>(std::min(2 * settings.column_lines, LINE_SLOTS));
  std::fill_n(page.line_bytes.begin(), slots, 0);
  std::fill_n(page.line_columns.begin(), slots, 0);
  page.current_line = 0;
  page.current_column = 0;
  page.current_byte = 0;
  page.rows_used = 0;
}

}  // namespace quarndel
