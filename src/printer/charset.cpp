// SPDX-License-Identifier: Apache-2.0
#include "printer/charset.h"

#include <algorithm>
#include <array>
#include <string>

#include "printer/code_pages.h"

namespace quarndel {

namespace {

using Upper = std::array<char32_t, 128>;

constexpr const Upper& upper_half(CodePage page) {
  switch (page) {
    case CodePage::pc850: return pc850_upper;
    case CodePage::pc858: return pc858_upper;
    case CodePage::pc437: break;
  }
  return pc437_upper;
}

// The byte of every character of a table below CODE_PAGE_LIMIT; 0 where the table has none.
using Encoder = std::array<std::uint8_t, CODE_PAGE_LIMIT>;

constexpr Encoder make_encoder(const Upper& upper) {
  Encoder encoder{};
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (encoder[upper[i]] == 0) encoder[upper[i]] = static_cast<std::uint8_t>(0x80 + i);
  }
  return encoder;
}

constexpr Encoder pc437_encoder = make_encoder(pc437_upper);
constexpr Encoder pc850_encoder = make_encoder(pc850_upper);
constexpr Encoder pc858_encoder = make_encoder(pc858_upper);

std::uint8_t table_byte(CodePage page, char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  if (character >= CODE_PAGE_LIMIT) return 0;
  switch (page) {
    case CodePage::pc850: return pc850_encoder[character];
    case CodePage::pc858: return pc858_encoder[character];
    case CodePage::pc437: break;
  }
  return pc437_encoder[character];
}

// Characters of common typography that the tables lack, and what stands for them: the first
// of the choices that the table can print.
struct Stand {
  char32_t character;
  std::array<char32_t, 3> choices;  // single characters tried in turn; 0 ends the list
  const char* text;                 // else this ASCII text
};

constexpr Stand stand_ins[] = {
    {0x00A0, {0x20}, " "},            // no-break space
    {0x00A9, {}, "(c)"},              // copyright sign
    {0x00AD, {}, "-"},                // soft hyphen
    {0x00AE, {}, "(R)"},              // registered sign
    {0x00B4, {}, "'"},                // acute accent
    {0x00B7, {0x2219}, "."},          // middle dot
    {0x00D7, {}, "x"},                // multiplication sign
    {0x00D8, {}, "O"},                // O with stroke
    {0x00F8, {}, "o"},                // o with stroke
    {0x0110, {}, "D"},                // D with stroke
    {0x0111, {}, "d"},                // d with stroke
    {0x0126, {}, "H"},                // H with stroke
    {0x0127, {}, "h"},                // h with stroke
    {0x0131, {}, "i"},                // dotless i
    {0x0141, {}, "L"},                // L with stroke
    {0x0142, {}, "l"},                // l with stroke
    {0x0152, {}, "OE"},               // ligature OE
    {0x0153, {}, "oe"},               // ligature oe
    {0x02C6, {}, "^"},                // modifier circumflex
    {0x02DC, {}, "~"},                // small tilde
    {0x2002, {}, " "},                // en space
    {0x2003, {}, " "},                // em space
    {0x2009, {}, " "},                // thin space
    {0x2010, {}, "-"},                // hyphen
    {0x2011, {}, "-"},                // non-breaking hyphen
    {0x2012, {}, "-"},                // figure dash
    {0x2013, {}, "-"},                // en dash
    {0x2014, {}, "-"},                // em dash
    {0x2015, {}, "-"},                // horizontal bar
    {0x2018, {}, "'"},                // left single quotation mark
    {0x2019, {}, "'"},                // right single quotation mark
    {0x201A, {}, "'"},                // low single quotation mark
    {0x201B, {}, "'"},                // reversed single quotation mark
    {0x201C, {}, "\""},               // left double quotation mark
    {0x201D, {}, "\""},               // right double quotation mark
    {0x201E, {}, "\""},               // low double quotation mark
    {0x201F, {}, "\""},               // reversed double quotation mark
    {0x2020, {}, "+"},                // dagger
    {0x2022, {0x2219, 0x00B7}, "*"},  // bullet
    {0x2026, {}, "..."},              // ellipsis
    {0x2030, {}, "%."},               // per mille
    {0x2032, {}, "'"},                // prime
    {0x2033, {}, "\""},               // double prime
    {0x2039, {}, "<"},                // single left angle quotation mark
    {0x203A, {}, ">"},                // single right angle quotation mark
    {0x2044, {}, "/"},                // fraction slash
    {0x20AC, {}, "EUR"},              // euro sign
    {0x2122, {}, "TM"},               // trade mark sign
    {0x2190, {}, "<-"},               // leftwards arrow
    {0x2192, {}, "->"},               // rightwards arrow
    {0x21D0, {}, "<="},               // leftwards double arrow
    {0x21D2, {}, "=>"},               // rightwards double arrow
    {0x2212, {}, "-"},                // minus sign
    {0x2215, {}, "/"},                // division slash
    {0x2217, {}, "*"},                // asterisk operator
    {0x2260, {}, "!="},               // not equal to
    {0x2264, {}, "<="},               // less-than or equal to
    {0x2265, {}, ">="},               // greater-than or equal to
    {0x2713, {}, "v"},                // check mark
    {0x2717, {}, "x"},                // ballot x
    {0x25CF, {0x25A0}, "*"},          // black circle
    {0x25CB, {}, "o"},                // white circle
};

bool is_zero_width(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

bool is_combining(char32_t c) {
  const auto* end = std::end(combining_marks);
  const auto* range = std::lower_bound(std::begin(combining_marks), end, c,
                                       [](const CodeRange& r, char32_t value) { return r.last < value; });
  return range != end && range->first <= c;
}

char32_t base_letter(char32_t c) {
  const auto* end = std::end(base_letters);
  const auto* pair = std::lower_bound(std::begin(base_letters), end, c,
                                      [](const BaseLetter& p, char32_t value) { return p.letter < value; });
  return pair != end && pair->letter == c ? pair->base : 0;
}

int put_text(const char* text, std::uint8_t out[4]) {
  int count = 0;
  for (; text[count] != '\0' && count < 4; ++count) out[count] = static_cast<std::uint8_t>(text[count]);
  return count;
}

constexpr std::uint8_t select_pc437[] = {0x1B, 0x74, 0x01};  // ESC t 1
constexpr std::uint8_t select_pc850[] = {
    0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x03, 0x00,  // ESC ( t 3 0 1 3 0: PC850 at place 1
    0x1B, 0x74, 0x01,                                // ESC t 1
};
constexpr std::uint8_t select_pc858[] = {
    0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x2C, 0x00,  // ESC ( t 3 0 1 44 0: PC858 at place 1
    0x1B, 0x74, 0x01,                                // ESC t 1
};

}  // namespace

std::optional<CodePage> code_page_named(std::string_view name) {
  std::string key;
  for (char c : name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view prefix : {"pc", "cp", "ibm"}) {
    if (key.starts_with(prefix)) {
      key.erase(0, prefix.size());
      break;
    }
  }
  if (key == "437") return CodePage::pc437;
  if (key == "850") return CodePage::pc850;
  if (key == "858") return CodePage::pc858;
  return std::nullopt;
}

const char* code_page_name(CodePage page) {
  switch (page) {
    case CodePage::pc850: return "PC850";
    case CodePage::pc858: return "PC858";
    case CodePage::pc437: break;
  }
  return "PC437";
}

std::span<const std::uint8_t> table_selection(CodePage page) {
  switch (page) {
    case CodePage::pc850: return select_pc850;
    case CodePage::pc858: return select_pc858;
    case CodePage::pc437: break;
  }
  return select_pc437;
}

char32_t table_character(CodePage page, std::uint8_t byte) {
  return byte >= 0x80 ? upper_half(page)[byte - 0x80] : byte;
}

int encode_character(CodePage page, char32_t character, std::uint8_t out[4]) {
  if (const std::uint8_t byte = table_byte(page, character); byte != 0) {
    out[0] = byte;
    return 1;
  }
  if (is_combining(character) || is_zero_width(character)) return 0;
  const auto* stand = std::find_if(std::begin(stand_ins), std::end(stand_ins),
                                   [character](const Stand& s) { return s.character == character; });
  if (stand != std::end(stand_ins)) {
    for (char32_t choice : stand->choices) {
      if (choice == 0) break;
      if (const std::uint8_t byte = table_byte(page, choice); byte != 0) {
        out[0] = byte;
        return 1;
      }
    }
    return put_text(stand->text, out);
  }
  if (const char32_t base = base_letter(character); base != 0) {
    if (const std::uint8_t byte = table_byte(page, base); byte != 0) {
      out[0] = byte;
      return 1;
    }
  }
  out[0] = '?';
  return 1;
}

}  // namespace quarndel
