// SPDX-License-Identifier: Apache-2.0
// The printer's character tables, as the text's characters reach them: a character becomes the
// byte that prints it in the chosen table, or a few bytes that stand for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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
// printers understand too; for the others ESC ( t assigns the table to place 1 first.
std::span<const std::uint8_t> table_selection(CodePage page);

// The table that ESC ( t registers under the numbers d2 d3, when it is one of these.
std::optional<CodePage> registered_code_page(int d2, int d3);

// The numbers under which ESC ( t registers `page`, as d2 + 256 x d3.
int table_registration(CodePage page);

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

// The characters of a text that went through a table: those it holds and those it lacked, and
// how many of them printed as '?'.
struct CharacterLog {
  // The bytes from 0x80 up that printed one of them, by byte - 0x80: the table held those.
  std::array<bool, 128> held{};
  // The characters the table lacked, below DIRECT_LIMIT.
  std::array<std::uint64_t, DIRECT_LIMIT / 64> lacked{};
  // Those from DIRECT_LIMIT up that had no form, each once; more of them than this holds make no
  // table hold all.
  std::array<char32_t, 8> lost_beyond{};
  int lost_beyond_count = 0;  // one more than it holds when they were more
  long lost = 0;              // characters that printed as '?'
};

// encode_character for a character the table has no byte of its own for, recorded in the log.
int encode_lacking(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log);

// encode_character, with '?' for a character that has no form; the log records the character.
// The table's own bytes, the common case, are looked up here.
// The table's own byte for `character`, when it has one, written to `out` and logged; `bytes` is
// the table's row of table_bytes, which a loop over many characters looks up once.
inline bool encode_held(const std::array<std::uint8_t, DIRECT_LIMIT>& bytes, char32_t character, std::uint8_t& out,
                        CharacterLog& log) {
  if (character >= DIRECT_LIMIT) return false;
  const std::uint8_t byte = bytes[character];
  if (byte < 0x80) return false;
  out = byte;
  log.held[byte - 0x80] = true;
  return true;
}

inline int encode_logged(CodePage page, const std::array<std::uint8_t, DIRECT_LIMIT>& bytes, char32_t character,
                         std::uint8_t out[4], CharacterLog& log) {
  return encode_held(bytes, character, out[0], log) ? 1 : encode_lacking(page, character, out, log);
}

inline int encode_logged(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log) {
  return encode_logged(page, table_bytes[static_cast<std::size_t>(page)], character, out, log);
}

// The first table of AUTO_ORDER, other than `page`, that has a form for every character logged,
// when there is one.
std::optional<CodePage> table_for_all(const CharacterLog& log, CodePage page);

}  // namespace quarndel
