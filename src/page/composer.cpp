#include <algorithm>
#include <cstring>

#include "page/page.h"
#include "run/run_state.h"

namespace quarndel {

void print_page(RunState& s) {
  PageBuffer& page = s.page;
  const PrintSettings& settings = s.settings;
  ByteStream& out = *s.output_stream;

  const auto* header = page.header_line.data();
  const void* end = std::memchr(header, 0x00, HEADER_LINE_BYTES);
  const int header_bytes =
      end != nullptr ? static_cast<int>(static_cast<const std::uint8_t*>(end) - header) : HEADER_LINE_BYTES;
  write_bytes(header, header_bytes, out);

  int rows = std::min<int>(page.rows_used + 1, settings.column_lines);
  page.rows_used = static_cast<std::int16_t>(rows);

  const bool bar = (settings.option_flags & FLAG_NO_CENTRE_BAR) == 0;
  const int bar_at = settings.gap / 2;
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < settings.margin; ++i) out.put(0x20);

    // The left slot is filled up by print columns, after its stored bytes, so the gap and the
    // right column stand in the same place whatever printer commands the slot carries.
    auto& left = page.page_lines[static_cast<std::size_t>(r)];
    auto& left_bytes = page.line_bytes[static_cast<std::size_t>(r)];
    auto& left_columns = page.line_columns[static_cast<std::size_t>(r)];
    while (left_columns < settings.column_width && left_bytes < LINE_SLOT_BYTES - 1) {
      left[static_cast<std::size_t>(left_bytes)] = 0x20;
      ++left_bytes;
      ++left_columns;
    }
    if (left_bytes < LINE_SLOT_BYTES) left[static_cast<std::size_t>(left_bytes)] = 0x00;
    write_bytes(left.data(), left_bytes, out);

    for (int i = 0; i < settings.gap; ++i) out.put(bar && i == bar_at ? 0x7C : 0x20);

    const int right = settings.column_lines + r;
    write_bytes(page.page_lines[static_cast<std::size_t>(right)].data(),
                page.line_bytes[static_cast<std::size_t>(right)], out);
    out.put(0x0D);
    out.put(0x0A);
  }
  if (rows != settings.column_lines) out.put(0x0C);

  clear_page(s);
  set_page_header(s, nullptr);
}

}  // namespace quarndel
