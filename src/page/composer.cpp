// SPDX-License-Identifier: Apache-2.0
#include "page/composer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "page/header.h"

namespace quarndel {

namespace {

constexpr int BLOCK = 16;
constexpr int MARGIN_BYTES = 128;  // more than the widest margin
constexpr int GAP_BYTES = 32;      // more than the widest gap
constexpr int FIRST_BLOCKS = 5;    // what put_blocks copies whatever the count

void put_block(std::uint8_t* to, const std::uint8_t* from, int block) {
  std::memcpy(to + block * BLOCK, from + block * BLOCK, BLOCK);
}

// Copies `count` bytes (at most a slot's) in whole blocks of 16, so the copy is a few moves of
// fixed size instead of a call: the first five blocks always, the rest in a loop. A piece of plain
// text (a slot, its filler) is never longer than a column, so the loop is nearly never entered and
// the copy takes no branch that the length of a line decides. Up to 80 bytes past `count` are read
// from `from` and written at `to`, and the next piece of the row overwrites what was written past
// it. Returns the end of the `count` bytes.
[[gnu::always_inline]] inline std::uint8_t* put_blocks(std::uint8_t* to, const std::uint8_t* from,
                                                       int count) {
  static_assert(LINE_SLOT_BYTES >= FIRST_BLOCKS * BLOCK);
  for (int block = 0; block < FIRST_BLOCKS; ++block) put_block(to, from, block);
  for (int block = FIRST_BLOCKS; block * BLOCK < count; ++block) put_block(to, from, block);
  return to + std::max(count, 0);
}

// Spaces for the margin and the filler, as a constant the copies can take from a register.
constexpr auto SPACES = [] {
  std::array<std::uint8_t, LINE_SLOT_BYTES> spaces{};
  spaces.fill(0x20);
  return spaces;
}();

// What a row holds besides its slots and spaces, the same on every row: the gap with the centre
// bar, rounded up to whole blocks.
struct PreparedRow {
  std::uint8_t gap[GAP_BYTES]{};
  int margin_bytes = 0;
  int gap_bytes = 0;
};
static_assert(MARGIN_BYTES <= LINE_SLOT_BYTES && LINE_SLOT_BYTES % BLOCK == 0 && GAP_BYTES == 2 * BLOCK);

PreparedRow prepare_row(const PrintSettings& settings) {
  PreparedRow row;
  std::memset(row.gap, 0x20, sizeof row.gap);
  row.margin_bytes = std::clamp(settings.margin, 0, MARGIN_BYTES);
  row.gap_bytes = std::clamp(settings.gap, 0, GAP_BYTES);
  if (settings.centre_bar && row.gap_bytes > 0) row.gap[row.gap_bytes / 2] = 0x7C;
  return row;
}

// The most a row takes: margin, a full left slot, gap, a full right slot, CR LF, and the
// blocks written past its end.
constexpr int ROW_BYTES =
    MARGIN_BYTES + LINE_SLOT_BYTES + GAP_BYTES + LINE_SLOT_BYTES + 2 + FIRST_BLOCKS * BLOCK;
static_assert(HEADER_LINE_BYTES + MAX_COLUMN_LINES * ROW_BYTES + 1 <=
                  static_cast<int>(ByteStream::kReserveBytes),
              "the longest sheet fits in what the stream can reserve");

}  // namespace

// The sheet is composed in place in the stream's buffer, reserved for the longest sheet the
// settings allow, and handed on whole.
void print_page(PageBuffer& page, const PrintSettings& settings, ByteStream& out) {
  const int column_lines = settings.column_lines;
  const int rows = std::min(page.rows_used + 1, column_lines);
  page.rows_used = rows;
  const PreparedRow prepared = prepare_row(settings);

  const auto reserved = static_cast<std::size_t>(HEADER_LINE_BYTES + std::max(rows, 0) * ROW_BYTES + 1);
  std::uint8_t* const start = out.reserve(reserved);
  std::uint8_t* at = start;
  const int header_bytes = std::clamp(page.header_length, 0, HEADER_LINE_BYTES);
  std::memcpy(at, page.header_line.data(), static_cast<std::size_t>(header_bytes));
  at += header_bytes;

  for (int r = 0; r < rows; ++r) {
    if (prepared.margin_bytes > 0) at = put_blocks(at, SPACES.data(), prepared.margin_bytes);

    // The left slot is filled up by print columns, after its stored bytes, so the gap and the
    // right column stand in the same place whatever printer commands the slot carries. The
    // interpreter has kept room for the filler; the bound only keeps memory safe.
    const auto left = static_cast<std::size_t>(r);
    const int left_bytes = page.line_bytes[left];
    const int filler =
        std::min(settings.column_width - page.line_columns[left], LINE_SLOT_BYTES - 1 - left_bytes);
    at = put_blocks(at, page.page_lines[left].data(), left_bytes);
    if (filler > 0) at = put_blocks(at, SPACES.data(), filler);

    // The gap takes at most two blocks, copied whole.
    put_block(at, prepared.gap, 0);
    put_block(at, prepared.gap, 1);
    at += prepared.gap_bytes;

    const auto right = static_cast<std::size_t>(column_lines + r);
    at = put_blocks(at, page.page_lines[right].data(), page.line_bytes[right]);
    at[0] = 0x0D;  // CR
    at[1] = 0x0A;  // LF
    at += 2;
  }
  if (rows != column_lines) *at++ = 0x0C;  // FF: a short sheet
  out.commit(static_cast<std::size_t>(at - start));
  finish_page(page, settings);
}

void finish_page(PageBuffer& page, const PrintSettings& settings) {
  ++page.sheets_printed;
  clear_page(page, settings);
  next_page_header(page, settings);
}

}  // namespace quarndel
