// SPDX-License-Identifier: Apache-2.0
// The printer's character tables: the code pages of the printing code (437, 850, 858, 852, 866
// and the others) for the upper half, the italic table, and the international character sets
// that ESC R puts on twelve places of the lower half.
#pragma once

#include <cstdint>

#include "printer/charset.h"

namespace quarndel::view {

// ESC t n
inline constexpr int TABLE_ITALIC = 0;
inline constexpr int TABLE_PC437 = 1;
inline constexpr int TABLE_USER = 2;
inline constexpr int TABLE_PC437_GRAPHICS = 3;
// The code pages that ESC ( t can assign to one of the four places that ESC t selects:
// TABLE_CODE_PAGE + the CodePage (PC437 itself is TABLE_PC437).
inline constexpr int TABLE_CODE_PAGE = 16;

inline constexpr int code_page_table(CodePage page) {
  return page == CodePage::pc437 ? TABLE_PC437 : TABLE_CODE_PAGE + static_cast<int>(page);
}

// The table that ESC ( t registers under d2 d3 (0 0 italic, 1 0 PC437, 3 0 PC850, 14 0 PC866
// and the other numbers of the printing code's tables), or -1 for one this printer does not
// have.
int registered_table(int d2, int d3);

// ESC R n: 0 USA, 1 France, 2 Germany, 3 UK, 4 Denmark I, 5 Sweden, 6 Italy, 7 Spain I,
// 8 Japan, 9 Norway, 10 Denmark II, 11 Spain II, 12 Latin America, 13 Korea, 64 Legal.
bool is_known_country(int country);

// The character that byte c (below 0x80) prints in the given international set.
char32_t national_char(int country, std::uint8_t c);

// The character of byte c in code page 437, all 256 of them: below 0x20 the graphic symbols
// that a printer shows when told to print control codes as characters.
char32_t pc437_char(std::uint8_t c);

// The character of byte c (from 0x80 up) in a graphics table, 0 where the table has none; below
// 0x80 as pc437_char.
char32_t table_char(int table, std::uint8_t c);

// Whether the byte is one of the table's box-drawing and shading characters.
bool is_graphic_char(int table, std::uint8_t c);

}  // namespace quarndel::view
