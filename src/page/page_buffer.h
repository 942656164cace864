// SPDX-License-Identifier: Apache-2.0
// One sheet held as line slots until it is printed.
//
// Slot r (0 <= r < column_lines) is row r of the left column, slot column_lines + r row r of
// the right column. A slot is a counted run of bytes: text together with the printer commands
// stored between the characters. Nothing past a slot's count is ever written out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "page/settings.h"

namespace quarndel {

inline constexpr int LINE_SLOTS = 300;
inline constexpr int LINE_SLOT_BYTES = 160;
inline constexpr int HEADER_LINE_BYTES = 180;
static_assert(2 * MAX_COLUMN_LINES <= LINE_SLOTS, "the longest form's sheet fits the buffer");

struct PageBuffer {
  std::array<std::array<std::uint8_t, LINE_SLOT_BYTES>, LINE_SLOTS> page_lines{};
  std::array<int, LINE_SLOTS> line_columns{};  // print columns of each closed slot
  std::array<int, LINE_SLOTS> line_bytes{};    // bytes of each closed slot
  int current_line = 0;                        // the slot being filled
  int current_column = 0;                      // print column reached on it
  int current_byte = 0;                        // its next free byte
  int rows_used = 0;                           // highest row started on the sheet
  std::array<std::uint8_t, HEADER_LINE_BYTES> header_line{};
  int header_length = 0;  // bytes of header_line written at the top of a sheet
  std::array<char, 5> page_number{'p', '0', '0', '0', '\0'};
  int sheets_printed = 0;  // sheets of the file written so far
};

// Empties the buffer for a new sheet: every slot of the sheet empty, the position at slot 0.
void clear_page(PageBuffer& page, const PrintSettings& settings);

// The slot capacity is kept by the interpreter (it ends a line before a slot would overflow),
// so the guard here never drops a byte of a well-formed slot; it only keeps memory safe.
inline void append_byte(PageBuffer& page, std::uint8_t byte) {
  if (page.current_byte < LINE_SLOT_BYTES) {
    page.page_lines[static_cast<std::size_t>(page.current_line)]
                   [static_cast<std::size_t>(page.current_byte)] = byte;
    ++page.current_byte;
  }
}

// Closing a slot stores its final counts.
inline void close_slot(PageBuffer& page) {
  page.line_columns[static_cast<std::size_t>(page.current_line)] = page.current_column;
  page.line_bytes[static_cast<std::size_t>(page.current_line)] = page.current_byte;
}

}  // namespace quarndel
