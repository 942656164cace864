// SPDX-License-Identifier: Apache-2.0
// Plain runs of text found and copied a block of bytes at a time.
//
// Almost every byte of a listing is a printable character inside a column, so the interpreter
// copies a run of them into the slot at once, up to the first byte that needs the byte-at-a-time
// path. Sixteen bytes at a time with SSE2 (every x86-64 has it), eight at a time in a 64-bit word
// elsewhere, or everywhere when QUARNDEL_PORTABLE_SCAN is defined (the tests build the core that
// way too, so both stay exact).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QUARNDEL_PORTABLE_SCAN)
#include <emmintrin.h>
#define QUARNDEL_SSE2_SCAN 1
#endif

namespace quarndel {

// Whether `c` goes on a plain run: printable (from 0x20 up, except DEL), and below 0x80 when
// `upper_stops` (UTF-8 text, whose bytes from 0x80 up are decoded).
template <bool upper_stops>
inline bool continues_plain_run(std::uint8_t c) {
  return c >= 0x20 && c != 0x7F && (!upper_stops || c < 0x80);
}

#if defined(QUARNDEL_SSE2_SCAN)
// One bit for each of the 16 bytes of `x`, set where the byte does not continue a plain run.
template <bool upper_stops>
inline unsigned block_stops(__m128i x) {
  __m128i stops;
  if constexpr (upper_stops) {
    // Signed, the bytes from 0x80 up are below 0x20 too.
    stops = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
  } else {
    stops = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  }
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// The length of the plain run from `from` on, at most `count`; with `copy`, its bytes are copied
// to `to` as well. `readable` (at least `count`) bytes can be read from `from` and `writable`
// (at least `count`) written at `to`: the copy moves whole blocks within them, so bytes past the
// run may be written too, where the slot holds nothing it counts.
template <bool upper_stops, bool copy>
inline std::size_t scan_plain_run(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                                  std::size_t readable, std::size_t writable) {
  std::size_t done = 0;
  const std::size_t blocks_end = std::min(readable, writable);  // whole blocks end there
#if defined(QUARNDEL_SSE2_SCAN)
  // Where the whole blocks reach past `count` (most runs), `count` alone ends the loop.
  const std::size_t last_block = count + 15 <= blocks_end ? count : blocks_end < 16 ? 0 : blocks_end - 15;
  while (done < last_block) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    if constexpr (copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), x);
    const unsigned mask = block_stops<upper_stops>(x);
    if (mask != 0) return std::min(count, done + static_cast<std::size_t>(std::countr_zero(mask)));
    done += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // A byte below 0x20 or equal to 0x7F (or from 0x80 up) sets its top bit in `found`, and the
    // lowest such bit marks the first of them exactly.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = 0x8080808080808080u;
    while (done < count && done + 8 <= blocks_end) {
      std::uint64_t x;
      std::memcpy(&x, from + done, 8);
      if constexpr (copy) std::memcpy(to + done, &x, 8);
      const std::uint64_t below_space = (x - ones * 0x20) & ~x & tops;
      const std::uint64_t del = x ^ (ones * 0x7F);
      std::uint64_t found = below_space | ((del - ones) & ~del & tops);
      if constexpr (upper_stops) found |= x & tops;
      if (found != 0) return std::min(count, done + static_cast<std::size_t>(std::countr_zero(found) >> 3));
      done += 8;
    }
  }
  while (done < count && continues_plain_run<upper_stops>(from[done])) {
    if constexpr (copy) to[done] = from[done];
    ++done;
  }
  return std::min(done, count);
}

// PLAIN_WINDOW bytes at a time: one bit for each byte from `from` on, in their order, set where
// the byte does not continue a plain run. All PLAIN_WINDOW bytes must be readable.
inline constexpr std::size_t PLAIN_WINDOW = 64;

template <bool upper_stops>
inline std::uint64_t plain_run_stops(const std::uint8_t* from) {
  std::uint64_t stops = 0;
#if defined(QUARNDEL_SSE2_SCAN)
  for (std::size_t block = 0; block < PLAIN_WINDOW / 16; ++block) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * block));
    stops |= static_cast<std::uint64_t>(block_stops<upper_stops>(x)) << (16 * block);
  }
#else
  // Every byte tested on its own, without a borrow from its neighbour: the low seven bits plus
  // 0x60 reach the top bit from 0x20 up, and a byte equal to DEL is zero after the XOR.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t tops = 0x8080808080808080u;
  constexpr std::uint64_t lows = ~tops;
  for (std::size_t word = 0; word < PLAIN_WINDOW / 8; ++word) {
    std::uint64_t x;
    std::memcpy(&x, from + 8 * word, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    const std::uint64_t from_space = (x & lows) + ones * 0x60;
    const std::uint64_t del = x ^ (ones * 0x7F);
    const std::uint64_t not_del = (del & lows) + lows;
    std::uint64_t found = ~(from_space | x) & tops;
    found |= ~(not_del | del) & tops;
    if constexpr (upper_stops) found |= x & tops;
    // The top bit of byte k goes to bit k of the byte: no two products meet, so nothing carries.
    stops |= (((found >> 7) * 0x0102040810204080u) >> 56) << (8 * word);
  }
#endif
  return stops;
}

template <bool upper_stops>
inline std::size_t copy_plain_run(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                                  std::size_t readable, std::size_t writable) {
  return scan_plain_run<upper_stops, true>(to, from, count, readable, writable);
}

// How many of the `count` bytes from `at` on repeat the byte `period` places before them, up to
// the first that does not: a line of one box character is one three-byte sequence over and over.
// The `period` bytes before `at` must be readable; nothing from `at + count` on is read.
inline std::size_t repeating_run(const std::uint8_t* at, std::size_t count, std::size_t period) {
  const std::uint8_t* const earlier = at - period;
  std::size_t done = 0;
#if defined(QUARNDEL_SSE2_SCAN)
  while (done + 16 <= count) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + done));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier + done));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, before))) & 0xFFFFu;
    if (differ != 0) return done + static_cast<std::size_t>(std::countr_zero(differ));
    done += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (done + 8 <= count) {
      std::uint64_t x;
      std::uint64_t before;
      std::memcpy(&x, at + done, 8);
      std::memcpy(&before, earlier + done, 8);
      if (x != before) return done + static_cast<std::size_t>(std::countr_zero(x ^ before) >> 3);
      done += 8;
    }
  }
  while (done < count && at[done] == earlier[done]) ++done;
  return done;
}

// The end of the run of printable bytes from `bytes` on: the first control byte, or `end`.
inline const std::uint8_t* printable_run_end(const std::uint8_t* bytes, const std::uint8_t* end) {
  const auto count = static_cast<std::size_t>(end - bytes);
  return bytes + scan_plain_run<false, false>(nullptr, bytes, count, count, count);
}

}  // namespace quarndel
