// SPDX-License-Identifier: Apache-2.0
// Lengths on the paper. Everything the emulator places is counted in 1/720 inch: the printer's
// own units (1/60, 1/120, 1/180, 1/240, 1/360 inch, the pitches from 10 to 20 characters per
// inch, n/60 inch line spacing) are all whole numbers of it.
#pragma once

#include <cstdint>

namespace quarndel::view {

using Pos = std::int32_t;

inline constexpr Pos UNITS_PER_INCH = 720;

// The print line of a narrow-carriage printer: 8 inches, 80 columns at 10 characters per inch.
inline constexpr Pos PRINT_LINE_WIDTH = 8 * UNITS_PER_INCH;

inline constexpr double MM_PER_INCH = 25.4;
inline constexpr double POINTS_PER_INCH = 72.0;

}  // namespace quarndel::view
