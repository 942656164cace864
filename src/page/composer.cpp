// SPDX-License-Identifier: Apache-2.0
#include "page/composer.h"

#include <algorithm>
#include <cstring>

#include "page/header.h"
#include "printer/printer.h"

namespace quarndel {

void print_page(PageBuffer& page, const PrintSettings& settings, ByteStream& out) {
  write_bytes(page.header_line.data(), page.header_length, out);
  ++page.sheets_printed;

  const int column_lines = settings.column_lines;
  const int rows = std::min(page.rows_used + 1, column_lines);
  page.rows_used = rows;

  // The margin and the gap are the same on every row.
  std::uint8_t margin[128];
  const int margin_bytes = std::clamp<int>(settings.margin, 0, sizeof margin);
  std::memset(margin, 0x20, sizeof margin);
  std::uint8_t gap[32];
  const int gap_bytes = std::clamp<int>(settings.gap, 0, sizeof gap);
  std::memset(gap, 0x20, sizeof gap);
  if (settings.centre_bar && gap_bytes > 0) gap[gap_bytes / 2] = 0x7C;

  for (int r = 0; r < rows; ++r) {
    write_bytes(margin, margin_bytes, out);

    // The left slot is filled up by print columns, after its stored bytes, so the gap and the
    // right column stand in the same place whatever printer commands the slot carries. The
    // interpreter has kept room for the filler; the bound only keeps memory safe.
    auto& left = page.page_lines[static_cast<std::size_t>(r)];
    int& left_bytes = page.line_bytes[static_cast<std::size_t>(r)];
    int& left_columns = page.line_columns[static_cast<std::size_t>(r)];
    const int filler = std::min(settings.column_width - left_columns, LINE_SLOT_BYTES - 1 - left_bytes);
    if (filler > 0) {
      std::memset(left.data() + left_bytes, 0x20, static_cast<std::size_t>(filler));
      left_bytes += filler;
      left_columns += filler;
    }
    write_bytes(left.data(), left_bytes, out);

    write_bytes(gap, gap_bytes, out);

    const int right = column_lines + r;
    write_bytes(page.page_lines[static_cast<std::size_t>(right)].data(),
                page.line_bytes[static_cast<std::size_t>(right)], out);
    static constexpr std::uint8_t crlf[] = {0x0D, 0x0A};
    write_bytes(crlf, 2, out);
  }
  if (rows != column_lines) out.put(0x0C);  // FF: a short sheet

  clear_page(page, settings);
  next_page_header(page, settings);
}

}  // namespace quarndel
