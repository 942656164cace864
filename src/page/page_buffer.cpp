#include "page/page_buffer.h"

#include <algorithm>
#include <cstring>

#include "run/run_state.h"

namespace quarndel {

namespace {

constexpr auto blank_line = [] {
  std::array<std::uint8_t, BLANK_LINE_BYTES> line{};
  line.fill(0x20);
  line[BLANK_LINE_BYTES - 1] = 0x00;
  return line;
}();

}  // namespace

void clear_page(RunState& s) {
  PageBuffer& page = s.page;
  const int slots = std::min(2 * s.settings.column_lines, LINE_SLOTS);
  // A negative column width has no byte to mark inside the slot.
  const int end_mark = s.settings.column_width + 1;
  for (int i = 0; i < slots; ++i) {
    page.line_bytes[static_cast<std::size_t>(i)] = 0;
    page.line_columns[static_cast<std::size_t>(i)] = 0;
    auto& slot = page.page_lines[static_cast<std::size_t>(i)];
    std::memcpy(slot.data(), blank_line.data(), blank_line.size());
    if (end_mark >= 0 && end_mark < LINE_SLOT_BYTES) slot[static_cast<std::size_t>(end_mark)] = 0x00;
  }
  page.current_line = 0;
  page.current_column = 0;
  page.current_byte = 0;
  page.rows_used = 0;
}

}  // namespace quarndel
