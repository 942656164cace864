// SPDX-License-Identifier: Apache-2.0
#include "run/line_numbers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "interp/count.h"
#include "interp/plain_run.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// Text as the interpreter takes it; in a run that only counts its sheets, as count_chars does.
void take_text(TextState& t, const std::uint8_t* bytes, std::size_t count) {
  if (t.sheets.counting) {
    count_chars(t, bytes, count);
  } else {
    interpret_chars(t, bytes, count);
  }
}

// The next line's number: the last digit goes up by one, a 9 becomes 0 and carries to the digit
// before it, and a carry past the first digit makes a new one.
void count_line(LineNumberText& n) {
  std::uint8_t& last = n.text[LineNumberText::DIGITS - 1];
  if (last >= '0' && last < '9') {
    ++last;  // nine lines of ten
    return;
  }
  int at = LineNumberText::DIGITS - 1;
  while (at >= 0 && n.text[static_cast<std::size_t>(at)] == '9') n.text[static_cast<std::size_t>(at--)] = '0';
  if (at < 0) return;  // past what a long counts; the number stays as it is
  std::uint8_t& digit = n.text[static_cast<std::size_t>(at)];
  digit = digit == ' ' ? '1' : static_cast<std::uint8_t>(digit + 1);
  n.first_digit = std::min(n.first_digit, at);
}

// The printed number of the line last counted, with its space: five columns or more.
const std::uint8_t* number_start(const LineNumberText& n) {
  return n.text.data() + std::min(n.first_digit, LineNumberText::DIGITS - LineNumberText::MIN_DIGITS);
}

std::size_t number_length(const LineNumberText& n) {
  return static_cast<std::size_t>(n.text.data() + LineNumberText::DIGITS + 1 - number_start(n));
}

// Copies the bytes from `from` on up to and including the first line feed, at most `count`, to
// `to`; returns how many. `readable` bytes (at least `count`) can be read from `from`, and `to`
// has room for 16 bytes past `count`: whole blocks are moved, and what they write past the line
// feed is written over next.
std::size_t copy_line(std::uint8_t* to, const std::uint8_t* from, std::size_t count, std::size_t readable) {
  std::size_t done = 0;
#if defined(QUARNDEL_SSE2_SCAN)
  const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
  const std::size_t blocks_end = readable >= 16 ? std::min(count, readable - 15) : 0;
  while (done < blocks_end) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), x);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)));
    if (mask != 0) return std::min(count, done + static_cast<std::size_t>(std::countr_zero(mask)) + 1);
    done += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // A byte equal to LF is zero after the XOR, and the lowest top bit of `found` marks the first.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = 0x8080808080808080u;
    while (done < count && done + 8 <= readable) {
      std::uint64_t x;
      std::memcpy(&x, from + done, 8);
      std::memcpy(to + done, &x, 8);
      const std::uint64_t v = x ^ (ones * LF);
      const std::uint64_t found = (v - ones) & ~v & tops;
      if (found != 0)
        return std::min(count, done + static_cast<std::size_t>(std::countr_zero(found) >> 3) + 1);
      done += 8;
    }
  }
  while (done < count) {
    to[done] = from[done];
    if (from[done++] == LF) break;
  }
  return std::min(done, count);
}

// The text of a numbered line begins with its number and a space: it counts as text of the
// column, and a wrapped line's continuation gets none. The number is given when the line's
// first byte comes, so a text that ends with a line feed ends without one.

// The lines of a stretch of text in which every line feed ends an input line: the escape
// collector is idle at its start and no ESC is in it. Its lines and their numbers are put
// together in a buffer and handed on whole, so the interpreter takes whole lines at a time.
void interpret_whole_lines(TextState& t, LineNumbers& lines, const std::uint8_t* bytes,
                           const std::uint8_t* const end) {
  constexpr std::size_t BUFFER_BYTES = 16384;
  constexpr std::size_t SLACK = 64;  // a number copied whole, and the blocks copy_line writes past
  std::uint8_t buffer[BUFFER_BYTES + SLACK];
  std::size_t used = 0;
  while (bytes < end) {
    if (used + SLACK > BUFFER_BYTES) {
      take_text(t, buffer, used);
      used = 0;
    }
    if (lines.at_line_start) {
      count_line(lines.number);
      std::memcpy(buffer + used, number_start(lines.number), LineNumberText::DIGITS + 1);
      used += number_length(lines.number);
      lines.at_line_start = false;
    }
    const auto readable = static_cast<std::size_t>(end - bytes);
    const std::size_t copied =
        copy_line(buffer + used, bytes, std::min(readable, BUFFER_BYTES - used), readable);
    used += copied;
    bytes += copied;
    lines.at_line_start = bytes[-1] == LF;
  }
  take_text(t, buffer, used);
}

// A line feed that is a parameter of an ESC/P command ends no input line: text with commands
// goes on a line at a time, and the collector tells.
void interpret_numbered(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    if (t.escape.esc_count == -1) {
      const auto* esc =
          static_cast<const std::uint8_t*>(std::memchr(bytes, ESC, static_cast<std::size_t>(end - bytes)));
      const std::uint8_t* const plain_end = esc != nullptr ? esc : end;
      interpret_whole_lines(t, lines, bytes, plain_end);
      bytes = plain_end;
      if (bytes == end) return;
    }
    if (lines.at_line_start) {
      count_line(lines.number);
      interpret_chars(t, number_start(lines.number), number_length(lines.number));
      lines.at_line_start = false;
    }
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(bytes, LF, static_cast<std::size_t>(end - bytes)));
    if (lf == nullptr) {
      interpret_chars(t, bytes, static_cast<std::size_t>(end - bytes));
      return;
    }
    interpret_chars(t, bytes, static_cast<std::size_t>(lf - bytes));
    const bool ends_line = t.escape.esc_count == -1 || t.escape.esc_count == 1;
    interpret_char(t, LF);
    lines.at_line_start = ends_line;
    bytes = lf + 1;
  }
}

}  // namespace

void interpret_text(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count) {
  if (lines.numbered) {
    interpret_numbered(t, lines, bytes, count);
  } else {
    take_text(t, bytes, count);
  }
}

}  // namespace quarndel
