// SPDX-License-Identifier: Apache-2.0
#include "page/header.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "printer/control_codes.h"

namespace quarndel {

namespace {

// The header line needs bytes 0 to W + 6 of its 180, and the page number needs W >= 2. A row
// width outside that range keeps the header within the line: the page number stands at the
// nearest width that fits, and what would lie beyond it is clipped.
constexpr int MIN_HEADER_WIDTH = 2;
constexpr int MAX_HEADER_WIDTH = HEADER_LINE_BYTES - 7;

int header_width(const PrintSettings& settings) {
  return std::clamp(row_width(settings), MIN_HEADER_WIDTH, MAX_HEADER_WIDTH);
}

// Copies text to bytes [start, start + length) of the header, kept before `limit`, where the
// page number begins (anything placed from there on would be overwritten by it).
void place_text(std::uint8_t* line, int start, const char* text, int length, int limit) {
  for (int i = 0; i < length; ++i) {
    const int at = start + i;
    if (at >= limit) break;
    if (at >= 0) line[at] = static_cast<std::uint8_t>(text[i]);
  }
}

// p001 to p999 count the sheets of a file; from the thousandth sheet on the four columns hold
// the number itself, 1000 to 9999, and then start again at 0000.
void advance_page_number(std::array<char, 5>& number) {
  int first = number[0] == 'p' ? 1 : 0;
  for (int i = 3; i >= first; --i) {
    if (number[static_cast<std::size_t>(i)] != '9') {
      ++number[static_cast<std::size_t>(i)];
      return;
    }
    number[static_cast<std::size_t>(i)] = '0';
  }
  if (first == 1) std::memcpy(number.data(), "1000", 4);
}

// The page number at the row's right end, then LF CR LF CR: an empty line before the first row.
void place_page_number(PageBuffer& page, const PrintSettings& settings) {
  advance_page_number(page.page_number);
  const int width = header_width(settings);
  std::uint8_t* line = page.header_line.data();
  std::memcpy(line + width - 2, page.page_number.data(), 4);
  static constexpr std::uint8_t ends[] = {0x0A, 0x0D, 0x0A, 0x0D};  // LF CR LF CR
  std::memcpy(line + width + 2, ends, sizeof ends);
  page.header_length = width + 2 + static_cast<int>(sizeof ends);
}

}  // namespace

void format_date(char out[24], int weekday, int month, int day, int hour, int minute, int second, int year) {
  static constexpr char days[] = "SunMonTueWedThuFriSat";
  static constexpr char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  auto two = [](char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  std::memcpy(out, days + 3 * std::clamp(weekday, 0, 6), 3);
  out[3] = ' ';
  std::memcpy(out + 4, months + 3 * std::clamp(month, 0, 11), 3);
  out[7] = ' ';
  two(out + 8, day);
  out[10] = ' ';
  two(out + 11, hour);
  out[13] = ':';
  two(out + 14, minute);
  out[16] = ':';
  two(out + 17, second);
  out[19] = ' ';
  const int y = ((year % 10000) + 10000) % 10000;
  two(out + 20, y / 100);
  two(out + 22, y % 100);
}

void set_page_header(PageBuffer& page, const PrintSettings& settings, const char* name, const std::tm& now) {
  std::uint8_t* line = page.header_line.data();
  const int width = header_width(settings);
  const int number_at = width - 2;

  char date[24];
  format_date(date, now.tm_wday, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
              now.tm_year + 1900);
  std::memset(line, 0x20, static_cast<std::size_t>(width));
  place_text(line, settings.margin, date, 24, number_at);
  const std::string shown = printable_name(name);
  const int length = static_cast<int>(shown.size());
  // A name wider than the row starts at the left edge and loses its end to the page number.
  const int start = std::max(0, (row_width(settings) - length) / 2);
  place_text(line, start, shown.data(), length, number_at);

  std::memcpy(page.page_number.data(), "p000", 5);
  page.sheets_printed = 0;
  place_page_number(page, settings);
}

void next_page_header(PageBuffer& page, const PrintSettings& settings) {
  place_page_number(page, settings);
}

}  // namespace quarndel
