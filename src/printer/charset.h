// SPDX-License-Identifier: Apache-2.0
// The printer's character tables, as the text's characters reach them: a character becomes the
// byte that prints it in the chosen table, or a few bytes that stand for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarndel {

// The tables an ESC/P 2 printer can assign as its graphics table. A printer's ROM need not hold
// them all.
enum class CodePage { pc437, pc850, pc858, pc860, pc861, pc863, pc865, pc852, pc857, pc866, pc851, pc855 };
inline constexpr int CODE_PAGE_COUNT = 12;

// The order in which --charset=auto tries the tables: the first that holds a text's characters
// is chosen.
inline constexpr std::array<CodePage, CODE_PAGE_COUNT> AUTO_ORDER = {
    CodePage::pc437, CodePage::pc850, CodePage::pc852, CodePage::pc866, CodePage::pc857, CodePage::pc851,
    CodePage::pc855, CodePage::pc860, CodePage::pc861, CodePage::pc863, CodePage::pc865, CodePage::pc858};

// "pc437", "cp850", "IBM858", "866" and the like, in any case.
std::optional<CodePage> code_page_named(std::string_view name);
const char* code_page_name(CodePage page);

// The commands that make `page` the printer's graphics table: ESC t 1 for PC437, which 9-pin
// printers understand too; for the others ESC ( t assigns the table to place 1 first. Once
// another table has been assigned to place 1 (`place_reassigned`), PC437 is assigned back there
// too, as place 1 no longer holds it.
std::span<const std::uint8_t> table_selection(CodePage page, bool place_reassigned = false);

// The table that ESC ( t registers under the numbers d2 d3, when it is one of these.
std::optional<CodePage> registered_code_page(int d2, int d3);

// The numbers under which ESC ( t registers `page`, as d2 + 256 x d3.
int table_registration(CodePage page);

// `character` as UTF-8 at the end of `out` (U+D800 to U+DFFF as their three bytes, as a text read
// with surrogates let through has them).
inline void append_utf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

// The character of a byte from 0x80 up in the table; 0 where the table has none.
char32_t table_character(CodePage page, std::uint8_t byte);

// Every character of every table lies below this, and a table's own bytes for them are looked up
// directly.
inline constexpr char32_t DIRECT_LIMIT = 0x2600;

// The byte of each character below DIRECT_LIMIT in each table, by CodePage; 0 where the table
// has none.
extern const std::array<std::array<std::uint8_t, DIRECT_LIMIT>, CODE_PAGE_COUNT> table_bytes;

// Whether the table has a byte of its own for `character` (ASCII included).
bool table_holds(CodePage page, char32_t character);

// What encode_character returns for a character that has no form in the table.
inline constexpr int NO_FORM = -1;

// The bytes that print `character` (not ASCII) with `page`: the table's own byte, else a form
// that stands for it (a box line the table has, quotes and dashes as ASCII, a letter without its
// accent). Every byte written is printable text (0x20 to 0x7E, 0x80 to 0xFF). Returns how many,
// at most 4; 0 for a character that prints nothing (a combining mark, a zero-width character);
// NO_FORM, writing nothing, when the table has no form for it.
int encode_character(CodePage page, char32_t character, std::uint8_t out[4]);

// How many characters of a text each table holds, for choosing one: every character that is not
// ASCII and prints something.
struct TableTally {
  std::array<long, CODE_PAGE_COUNT> held{};  // by CodePage
  long characters = 0;
};

void tally_character(TableTally& tally, char32_t character);

// The first table of AUTO_ORDER that holds every character counted, else the one that holds the
// most (the first of them on a tie).
CodePage best_code_page(const TableTally& tally);

// The characters beyond ASCII of a text that printed through a table, those that print something:
// how many, how many of them printed as a nearest form and how many as '?', how many each table
// would print as themselves, and the commonest of those that printed as a nearest form or as '?'.
struct CharacterTally {
  long long characters = 0;
  long long as_nearest_form = 0;
  long long as_question_mark = 0;
  std::array<long long, CODE_PAGE_COUNT> held_by{};  // by CodePage
  // The example of each kind: the character, and for a nearest form its bytes in the table.
  char32_t nearest_example = 0;  // 0: none
  std::array<std::uint8_t, 4> nearest_form{};
  int nearest_form_length = 0;
  long long nearest_example_count = 0;
  char32_t lost_example = 0;
  long long lost_example_count = 0;

  // Every character that did not print as itself.
  long long not_as_themselves() const { return as_nearest_form + as_question_mark; }
};

// Counts `count` times `character` (not ASCII) printed through `page`; a character that prints
// nothing is no character here.
void tally_printed(CharacterTally& tally, CodePage page, char32_t character, long long count);

// `more` added to `tally`, both of one table; the examples are the commonest of both.
void add_tally(CharacterTally& tally, const CharacterTally& more);

// The table that prints more of the tally's characters as themselves than `page` does: the one
// of AUTO_ORDER that prints the most (the first of them on a tie), when it prints more.
std::optional<CodePage> better_table(const CharacterTally& tally, CodePage page);

// A character the table lacks, as it printed: its bytes, and how often.
struct LackedCharacter {
  char32_t character = 0;  // 0: the place is free
  std::uint8_t bytes[4]{};
  int length = 0;  // 0: it prints nothing
  std::uint64_t count = 0;
};

// The characters of a text that went through a table, counted as they print. Those the table
// holds are counted by the byte that printed them; those it lacks keep their bytes in `lacked`,
// a small open-addressed cache, so that a lacking character costs its search in the table's
// forms only once; one for which the cache has no place any more is counted in `spilled`, exactly,
// at the search's cost each time. A log serves one table: a new table needs a new log.
struct CharacterLog {
  static constexpr std::size_t LACKED_PLACES = 512;
  static constexpr int LACKED_LIMIT = 384;  // places used at most, so that a search ends soon

  std::array<std::uint64_t, 128> held{};  // by the byte from 0x80 up that printed one, byte - 0x80
  std::array<LackedCharacter, LACKED_PLACES> lacked{};
  int lacked_used = 0;
  CharacterTally spilled;

  // The characters of two UTF-8 bytes (U+0080 to U+07FF, the letters of most alphabets), looked
  // up once each and then counted here rather than above, at two_byte_place: the one byte that
  // prints each, NOT_LOOKED_UP before it is looked up, ONE_OF_MANY where a form of another length
  // prints it (counted above); the places of U+0000 to U+007F hold NO_CHARACTER.
  static constexpr char32_t TWO_BYTE_FIRST = 0x80;
  static constexpr std::size_t TWO_BYTE_COUNT = 0x800;
  static constexpr std::uint16_t ONE_OF_MANY = 0x100;
  static constexpr std::uint16_t NO_CHARACTER = 0x101;
  static constexpr std::uint16_t NOT_LOOKED_UP = 0x102;
  std::array<std::uint16_t, TWO_BYTE_COUNT> two_byte = [] {
    std::array<std::uint16_t, TWO_BYTE_COUNT> places{};
    places.fill(NOT_LOOKED_UP);
    for (char32_t c = 0; c < TWO_BYTE_FIRST; ++c) places[c ^ 0x80u] = NO_CHARACTER;
    return places;
  }();
  std::array<std::uint64_t, TWO_BYTE_COUNT> two_byte_counts{};
};

// Where CharacterLog keeps a character below U+0800: its code point with bit 7 flipped, what the
// two bytes of its UTF-8 give at once.
inline std::size_t two_byte_place(char32_t character) {
  return character ^ 0x80u;
}

// Looks a character from U+0080 to U+07FF up for `two_byte`: what it holds for it now.
std::uint16_t look_up_two_byte(CodePage page, char32_t character, CharacterLog& log);

// The place of `character` in the cache.
inline std::size_t lacked_place(char32_t character) {
  return (static_cast<std::uint32_t>(character) * 2654435761u) >> (32 - 9);
}
static_assert(CharacterLog::LACKED_PLACES == 1 << 9, "lacked_place gives 9 bits");

// encode_character for a character the table has no byte of its own for, with '?' for one that
// has no form, recorded in the log; the first time it is looked up in the table's forms.
int encode_new_lacking(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log);

// The same, `out` with room for 4 bytes whatever the form's length.
inline int encode_lacking(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log) {
  for (std::size_t place = lacked_place(character);; place = (place + 1) % CharacterLog::LACKED_PLACES) {
    LackedCharacter& entry = log.lacked[place];
    if (entry.character == character) {
      ++entry.count;
      std::memcpy(out, entry.bytes, 4);
      return entry.length;
    }
    if (entry.character == 0) break;
  }
  return encode_new_lacking(page, character, out, log);
}

// The table's own byte for `character`, when it has one, written to `out` and logged; `bytes` is
// the table's row of table_bytes, which a loop over many characters looks up once.
inline bool encode_held(const std::array<std::uint8_t, DIRECT_LIMIT>& bytes, char32_t character,
                        std::uint8_t& out, CharacterLog& log) {
  if (character >= DIRECT_LIMIT) return false;
  const std::uint8_t byte = bytes[character];
  if (byte < 0x80) return false;
  out = byte;
  ++log.held[byte - 0x80];
  return true;
}

// encode_character, with '?' for a character that has no form, recorded in the log; `out` with
// room for 4 bytes. The table's own bytes, the common case, are looked up here.
inline int encode_logged(CodePage page, const std::array<std::uint8_t, DIRECT_LIMIT>& bytes,
                         char32_t character, std::uint8_t out[4], CharacterLog& log) {
  return encode_held(bytes, character, out[0], log) ? 1 : encode_lacking(page, character, out, log);
}

inline int encode_logged(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log) {
  return encode_logged(page, table_bytes[static_cast<std::size_t>(page)], character, out, log);
}

// What the log of a text printed through `page` counted.
CharacterTally tally_of(const CharacterLog& log, CodePage page);

}  // namespace quarndel
