// SPDX-License-Identifier: Apache-2.0
#include "printer/charset.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "printer/code_pages.h"

namespace quarndel {

namespace {

// Turns Unicode characters into the bytes that print them in one of twelve printer tables, builds
// the commands that select a table, and counts how a text fared in it. The upper halves are
// inverted at compile time into one direct lookup array per table, and encoding falls back from
// that array to listed substitute forms, then to printing nothing, then to NO_FORM. Characters
// without a byte of their own are cached in a CharacterLog, which tally_of later folds into a
// CharacterTally. From such counts better_table can name a table that suits the text better, while
// best_code_page chooses from a TableTally. Everything per table is indexed by the CodePage value,
// so all arrays must share the enum's order.
static_assert(CODE_PAGE_LIMIT == DIRECT_LIMIT, "the tables' characters are looked up directly");

using Upper = std::array<char32_t, 128>;

// The upper halves, by CodePage.
constexpr std::array<const Upper*, CODE_PAGE_COUNT> uppers = {
    &pc437_upper, &pc850_upper, &pc858_upper, &pc860_upper, &pc861_upper, &pc863_upper,
    &pc865_upper, &pc852_upper, &pc857_upper, &pc866_upper, &pc851_upper, &pc855_upper,
};

// The numbers under which ESC ( t 3 0 d1 d2 d3 registers each table, by CodePage, as printer
// manuals list them. The Seiko BP-6000 user manual (the control code summary of its FX mode) has
// all of these; the Compuprint MDP-30 FB user manual (ESC ( t) has the same numbers but for
// PC858 (12 0 there) and lacks PC861; the ESC/P 2 quick reference of the Output Solutions
// C.I-8060 manual (Epson PP-803) gives PC437, PC850, PC858, PC860, PC863 and PC865 with the
// same numbers. Of the Greek tables only PC851 has one number in two of them; PC869 (15 0 in the
// Seiko manual, where the Compuprint one has PC867) is left out.
struct Registration {
  const char* name;
  int number;  // the code page's number, as --charset takes it
  std::uint8_t d2;
  std::uint8_t d3;
};

// Rows stand in the order of CodePage, since index_of turns the enum value straight into a
// subscript and searches cast the subscript back. Swapped rows would still compile but would
// select the wrong table.
constexpr std::array<Registration, CODE_PAGE_COUNT> registrations = {{
    {"PC437", 437, 1, 0},
    {"PC850", 850, 3, 0},
    {"PC858", 858, 44, 0},
    {"PC860", 860, 7, 0},   // Portuguese
    {"PC861", 861, 24, 0},  // Icelandic
    {"PC863", 863, 8, 0},   // Canadian French
    {"PC865", 865, 9, 0},   // Nordic
    {"PC852", 852, 10, 0},  // Central European
    {"PC857", 857, 11, 0},  // Turkish
    {"PC866", 866, 14, 0},  // Cyrillic
    {"PC851", 851, 4, 0},   // Greek
    {"PC855", 855, 6, 0},   // Cyrillic, with the letters of Serbian and Macedonian
}};

using Selection = std::array<std::uint8_t, 11>;

// Joins both commands into one 11-byte sequence per table: assign the table to place 1, then make
// place 1 current. For PC858 the registration bytes are 44 and 0.
constexpr std::array<Selection, CODE_PAGE_COUNT> make_selections() {
  std::array<Selection, CODE_PAGE_COUNT> selections{};
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    selections[i] = {
        0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, registrations[i].d2, registrations[i].d3,  // ESC ( t: at place 1
        0x1B, 0x74, 0x01,                                                              // ESC t 1
    };
  }
  return selections;
}

constexpr std::array<Selection, CODE_PAGE_COUNT> selections = make_selections();
constexpr std::uint8_t select_pc437[] = {0x1B, 0x74, 0x01};  // ESC t 1

using Encoder = std::array<std::uint8_t, DIRECT_LIMIT>;

// Inverts each upper half, so that a character indexes its byte. A zero entry means the table has
// no byte, which is why control characters and 0x7F stay zero.
constexpr std::array<Encoder, CODE_PAGE_COUNT> make_encoders() {
  std::array<Encoder, CODE_PAGE_COUNT> encoders{};
  for (std::size_t page = 0; page < uppers.size(); ++page) {
    Encoder& encoder = encoders[page];
    for (char32_t c = 0x20; c < 0x7F; ++c) encoder[c] = static_cast<std::uint8_t>(c);
    const Upper& upper = *uppers[page];
    for (std::size_t i = 0; i < upper.size(); ++i) {
      // The first byte wins when a table lists a character twice, and an ASCII character keeps its
      // ASCII byte. Zeros in the upper half are unassigned bytes and are passed over.
      if (upper[i] != 0 && encoder[upper[i]] == 0) encoder[upper[i]] = static_cast<std::uint8_t>(0x80 + i);
    }
  }
  return encoders;
}

}  // namespace

// Stands outside the unnamed namespace because the header declares it extern for its inline
// lookups. It takes 12 x 9728 bytes, one for each character below DIRECT_LIMIT in each table.
constexpr std::array<Encoder, CODE_PAGE_COUNT> table_bytes = make_encoders();

namespace {

std::size_t index_of(CodePage page) {
  return static_cast<std::size_t>(page);
}

// The range check must come first, as characters from DIRECT_LIMIT up would index past the row;
// they count as not held.
std::uint8_t table_byte(CodePage page, char32_t character) {
  return character < DIRECT_LIMIT ? table_bytes[index_of(page)][character] : 0;
}

// Finds the first range whose last character is not below `c`, then checks that the range has
// begun by `c`. This needs the ranges sorted and free of overlap.
bool prints_nothing_at_all(char32_t c) {
  const auto* end = std::end(prints_nothing);
  const auto* range = std::lower_bound(std::begin(prints_nothing), end, c,
                                       [](const CodeRange& r, char32_t value) { return r.last < value; });
  return range != end && range->first <= c;
}

// The first of the character's forms that the table can print, written to `out`: its length,
// or -1 when it has none.
int write_form(CodePage page, char32_t character, std::uint8_t out[4]) {
  const auto* end = std::end(fallbacks);
  const auto* entry = std::lower_bound(std::begin(fallbacks), end, character,
                                       [](const Fallback& f, char32_t value) { return f.character < value; });
  if (entry == end || entry->character != character) return -1;
  // Forms lie one after another, each a length followed by that many characters, and a length of 0
  // ends the list. After a form of 2 characters the pointer moves on by 3.
  for (const char32_t* form = fallback_data + entry->first; *form != 0; form += *form + 1) {
    const int length = static_cast<int>(*form);
    int i = 0;
    for (; i < length; ++i) {
      const std::uint8_t byte = table_byte(page, form[1 + i]);
      // A form counts only when the table has every character of it; the next form then overwrites
      // `out` from its start.
      if (byte == 0) break;
      out[i] = byte;
    }
    if (i == length) return length;
  }
  return -1;
}

}  // namespace

// Lowers ASCII letters, drops at most one prefix and compares the rest as text: "IBM858" becomes
// "858" and gives PC858, while "0858" matches nothing.
std::optional<CodePage> code_page_named(std::string_view name) {
  std::string key;
  for (char c : name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view prefix : {"pc", "cp", "ibm"}) {
    if (key.starts_with(prefix)) {
      key.erase(0, prefix.size());
      break;
    }
  }
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    if (key == std::to_string(registrations[i].number)) return static_cast<CodePage>(i);
  }
  return std::nullopt;
}

const char* code_page_name(CodePage page) {
  return registrations[index_of(page)].name;
}

// The span points at constants with static storage, so it stays valid for the whole run. It covers
// 3 bytes for PC437 in its original place and 11 otherwise.
std::span<const std::uint8_t> table_selection(CodePage page, bool place_reassigned) {
  if (page == CodePage::pc437 && !place_reassigned) return select_pc437;
  return selections[index_of(page)];
}

std::optional<CodePage> registered_code_page(int d2, int d3) {
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    if (registrations[i].d2 == d2 && registrations[i].d3 == d3) return static_cast<CodePage>(i);
  }
  return std::nullopt;
}

int table_registration(CodePage page) {
  const Registration& r = registrations[index_of(page)];
  return r.d2 | r.d3 << 8;
}

// Bytes below 0x80 come back unchanged as ASCII.
char32_t table_character(CodePage page, std::uint8_t byte) {
  return byte >= 0x80 ? (*uppers[index_of(page)])[byte - 0x80] : byte;
}

bool table_holds(CodePage page, char32_t character) {
  return table_byte(page, character) != 0;
}

int encode_character(CodePage page, char32_t character, std::uint8_t out[4]) {
  if (const std::uint8_t byte = table_byte(page, character); byte != 0) {
    out[0] = byte;
    return 1;
  }
  // Forms are tried before the check for characters that print nothing, so a character with a
  // usable form prints it even if it also lies in one of those ranges.
  if (const int length = write_form(page, character, out); length > 0) return length;
  if (prints_nothing_at_all(character)) return 0;
  return NO_FORM;
}

void tally_character(TableTally& tally, char32_t character) {
  if (character < 0x80 || prints_nothing_at_all(character)) return;
  ++tally.characters;
  for (std::size_t i = 0; i < tally.held.size(); ++i) {
    if (table_byte(static_cast<CodePage>(i), character) != 0) ++tally.held[i];
  }
}

CodePage best_code_page(const TableTally& tally) {
  CodePage best = AUTO_ORDER[0];
  for (CodePage page : AUTO_ORDER) {
    const long held = tally.held[index_of(page)];
    // A text with nothing to count ends here at once with the first table, as 0 equals 0.
    if (held == tally.characters) return page;
    if (held > tally.held[index_of(best)]) best = page;
  }
  return best;
}

// Expects a character that encode_lacking has just failed to find, since it takes a free place
// without looking for an existing entry.
int encode_new_lacking(CodePage page, char32_t character, std::uint8_t out[4], CharacterLog& log) {
  int count = encode_character(page, character, out);
  if (count == NO_FORM) {
    out[0] = '?';
    count = 1;
  }
  // Capping the used places at 384 of 512 keeps free ones in the cache, without which the probing
  // here and in encode_lacking might not end.
  if (log.lacked_used < CharacterLog::LACKED_LIMIT) {
    std::size_t place = lacked_place(character);
    while (log.lacked[place].character != 0) place = (place + 1) % CharacterLog::LACKED_PLACES;
    LackedCharacter& entry = log.lacked[place];
    entry.character = character;
    // Only `count` bytes are copied; the others keep their initial zeros, so encode_lacking can
    // copy all 4. A length of 0 is cached as well, which spares characters that print nothing a
    // second search.
    std::memcpy(entry.bytes, out, static_cast<std::size_t>(count));
    entry.length = count;
    entry.count = 1;
    ++log.lacked_used;
  } else {
    tally_printed(log.spilled, page, character, 1);
  }
  return count;
}

std::uint16_t look_up_two_byte(CodePage page, char32_t character, CharacterLog& log) {
  std::uint8_t out[4];
  int length = encode_character(page, character, out);
  if (length == NO_FORM) {
    out[0] = '?';
    length = 1;
  }
  // Only a single byte fits in the entry, '?' included. Lengths of 0 or of 2 to 4 become
  // ONE_OF_MANY, which at 0x100 lies just beyond any byte value.
  const std::uint16_t single = length == 1 ? out[0] : CharacterLog::ONE_OF_MANY;
  log.two_byte[two_byte_place(character)] = single;
  return single;
}

// Encodes the character anew to sort it into one of three kinds: printed as itself, as a nearest
// form or as '?'. The first kind adds only to `characters` and `held_by`.
void tally_printed(CharacterTally& tally, CodePage page, char32_t character, long long count) {
  std::uint8_t form[4];
  const int length = encode_character(page, character, form);
  if (length == 0 || count == 0) return;
  tally.characters += count;
  for (std::size_t i = 0; i < tally.held_by.size(); ++i) {
    if (table_holds(static_cast<CodePage>(i), character)) tally.held_by[i] += count;
  }
  if (table_holds(page, character)) return;
  if (length == NO_FORM) {
    tally.as_question_mark += count;
    // On equal counts the lower code point wins, so the example doesn't depend on the order in
    // which characters are tallied.
    if (count > tally.lost_example_count ||
        (count == tally.lost_example_count && character < tally.lost_example)) {
      tally.lost_example = character;
      tally.lost_example_count = count;
    }
    return;
  }
  tally.as_nearest_form += count;
  if (count > tally.nearest_example_count ||
      (count == tally.nearest_example_count && character < tally.nearest_example)) {
    tally.nearest_example = character;
    std::copy(form, form + length, tally.nearest_form.begin());
    tally.nearest_form_length = length;
    tally.nearest_example_count = count;
  }
}

// Sums the counts and applies the tie rule of tally_printed to the examples. An example's
// character, form, length and count move together, as the form belongs to that character alone.
void add_tally(CharacterTally& tally, const CharacterTally& more) {
  tally.characters += more.characters;
  tally.as_nearest_form += more.as_nearest_form;
  tally.as_question_mark += more.as_question_mark;
  for (std::size_t i = 0; i < tally.held_by.size(); ++i) tally.held_by[i] += more.held_by[i];
  if (more.nearest_example_count > tally.nearest_example_count ||
      (more.nearest_example_count == tally.nearest_example_count && more.nearest_example_count > 0 &&
       more.nearest_example < tally.nearest_example)) {
    tally.nearest_example = more.nearest_example;
    tally.nearest_form = more.nearest_form;
    tally.nearest_form_length = more.nearest_form_length;
    tally.nearest_example_count = more.nearest_example_count;
  }
  if (more.lost_example_count > tally.lost_example_count ||
      (more.lost_example_count == tally.lost_example_count && more.lost_example_count > 0 &&
       more.lost_example < tally.lost_example)) {
    tally.lost_example = more.lost_example;
    tally.lost_example_count = more.lost_example_count;
  }
}

std::optional<CodePage> better_table(const CharacterTally& tally, CodePage page) {
  std::optional<CodePage> best;
  // Starting from the page's own count and asking for strictly more means `page` is never
  // returned. With 90 for the page and 95 for two others, the earlier of those in AUTO_ORDER is
  // chosen.
  long long most = tally.held_by[index_of(page)];
  for (CodePage other : AUTO_ORDER) {
    if (tally.held_by[index_of(other)] > most) {
      best = other;
      most = tally.held_by[index_of(other)];
    }
  }
  return best;
}

// `page` must be the table the log was filled with, because held bytes are turned back into
// characters through it: held[5] stands for byte 0x85 of that table.
CharacterTally tally_of(const CharacterLog& log, CodePage page) {
  CharacterTally tally;
  for (std::size_t byte = 0; byte < log.held.size(); ++byte) {
    if (log.held[byte] != 0) {
      tally_printed(tally, page, table_character(page, static_cast<std::uint8_t>(0x80 + byte)),
                    static_cast<long long>(log.held[byte]));
    }
  }
  for (char32_t c = CharacterLog::TWO_BYTE_FIRST; c < CharacterLog::TWO_BYTE_COUNT; ++c) {
    if (const std::uint64_t count = log.two_byte_counts[two_byte_place(c)]; count != 0) {
      tally_printed(tally, page, c, static_cast<long long>(count));
    }
  }
  for (const LackedCharacter& entry : log.lacked) {
    if (entry.character != 0)
      tally_printed(tally, page, entry.character, static_cast<long long>(entry.count));
  }
  // The spilled characters were already sorted by kind when they were logged, so their tally is
  // merged rather than counted again.
  add_tally(tally, log.spilled);
  return tally;
}

}  // namespace quarndel
