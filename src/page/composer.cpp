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

  // The margin and the gap are the same on every row.
  std::uint8_t margin[128];
  const int margin_bytes = std::clamp<int>(settings.margin, 0, sizeof margin);
  std::memset(margin, 0x20, sizeof margin);
  std::uint8_t gap[32];
  const int gap_bytes = std::clamp<int>(settings.gap, 0, sizeof gap);
  std::memset(gap, 0x20, sizeof gap);
  if ((settings.option_flags & FLAG_NO_CENTRE_BAR) == 0 && gap_bytes > 0) gap[gap_bytes / 2] = 0x7C;

  for (int r = 0; r < rows; ++r) {
    write_bytes(margin, margin_bytes, out);

    // The left slot is filled up by print columns, after its stored bytes, so the gap and the
    // right column stand in the same place whatever printer commands the slot carries.
    auto& left = page.page_lines[static_cast<std::size_t>(r)];
    auto& left_bytes = page.line_bytes[static_cast<std::size_t>(r)];
    auto& left_columns = page.line_columns[static_cast<std::size_t>(r)];
    const int filler = std::min(settings.column_width - left_columns, LINE_SLOT_BYTES - 1 - left_bytes);
    if (filler > 0) {
      std::memset(left.data() + left_bytes, 0x20, static_cast<std::size_t>(filler));
      left_bytes = static_cast<std::int16_t>(left_bytes + filler);
      left_columns = static_cast<std::int16_t>(left_columns + filler);
    }
    if (left_bytes < LINE_SLOT_BYTES) left[static_cast<std::size_t>(left_bytes)] = 0x00;
    write_bytes(left.data(), left_bytes, out);

    write_bytes(gap, gap_bytes, out);

    const int right = settings.column_lines + r;
    write_bytes(page.page_lines[static_cast<std::size_t>(right)].data(),
                page.line_bytes[static_cast<std::size_t>(right)], out);
    static constexpr std::uint8_t crlf[] = {0x0D, 0x0A};
    write_bytes(crlf, 2, out);
  }
  if (rows != settings.column_lines) out.put(0x0C);

  clear_page(s);
  set_page_header(s, nullptr);
}

}  // namespace quarndel
