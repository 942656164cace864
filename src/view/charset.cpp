// SPDX-License-Identifier: Apache-2.0
#include "view/charset.h"

#include <array>
#include <optional>

namespace quarndel::view {

namespace {

// The twelve places that the international sets change, in this order.
constexpr std::array<std::uint8_t, 12> national_places = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                          0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

using NationalRow = std::array<char32_t, 12>;

//                                #       $       @       [       \       ]       ^       `       {       | }
//                                ~
constexpr std::array<NationalRow, 14> national_sets = {{
    {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},  // USA
    {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'},   // France
    {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'},   // Germany
    {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},  // UK
    {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'},   // Denmark I
    {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'},   // Sweden
    {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'},  // Italy
    {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'},   // Spain I
    {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'},   // Japan
    {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},   // Norway
    {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},   // Denmark II
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'},   // Spain II
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'},   // Latin America
    {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'},   // Korea
}};

constexpr NationalRow legal_set = {U'#', U'$', U'§', U'°', U'\'', U'"', U'¶', U'`', U'©', U'®', U'†', U'™'};

constexpr int USA = 0;
constexpr int LEGAL = 64;

// Code page 437, 0x00 to 0x1F; 0x20 to 0x7E are ASCII, and 0x80 to 0xFF come from the generated
// tables of the printing code.
constexpr std::array<char32_t, 32> pc437_low = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t HOUSE = 0x2302;  // what code page 437 shows at 0x7F

int national_place(std::uint8_t c) {
  for (std::size_t i = 0; i < national_places.size(); ++i) {
    if (national_places[i] == c) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool is_known_country(int country) {
  return (country >= 0 && country < static_cast<int>(national_sets.size())) || country == LEGAL;
}

char32_t national_char(int country, std::uint8_t c) {
  if (c >= 0x80) return pc437_char(c);
  if (country == USA) return c;  // the set of every printer's power-on, ASCII itself
  const int place = national_place(c);
  if (place < 0 || !is_known_country(country)) return c;
  const NationalRow& row = country == LEGAL ? legal_set : national_sets[static_cast<std::size_t>(country)];
  return row[static_cast<std::size_t>(place)];
}

char32_t pc437_char(std::uint8_t c) {
  if (c < 0x20) return pc437_low[c];
  if (c < 0x7F) return c;
  if (c == 0x7F) return HOUSE;
  return table_character(CodePage::pc437, c);
}

char32_t table_char(int table, std::uint8_t c) {
  if (c >= 0x80 && table >= TABLE_CODE_PAGE)
    return table_character(static_cast<CodePage>(table - TABLE_CODE_PAGE), c);
  return pc437_char(c);
}

bool is_graphic_char(int table, std::uint8_t c) {
  if (table >= TABLE_CODE_PAGE) {
    // Their box-drawing and shading characters stand among letters.
    const char32_t code = table_char(table, c);
    return c >= 0x80 && code >= 0x2500 && code <= 0x25A0;
  }
  const bool graphics_table = table == TABLE_PC437 || table == TABLE_PC437_GRAPHICS;
  return graphics_table && ((c >= 0xB0 && c <= 0xDF) || (c >= 0xF0 && c <= 0xFE));
}

int registered_table(int d2, int d3) {
  if (d2 == 0 && d3 == 0) return TABLE_ITALIC;
  const std::optional<CodePage> page = registered_code_page(d2, d3);
  return page ? code_page_table(*page) : -1;
}

}  // namespace quarndel::view
