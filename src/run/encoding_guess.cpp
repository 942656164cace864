// SPDX-License-Identifier: Apache-2.0
// The charset detector is uchardet (Debian's libuchardet, 0.0.7 in Debian 12): Mozilla's
// detector, kept as a library, with models of the languages and their 8-bit encodings, the DOS
// code pages 852 and 866 among them, which ICU's detector lacks.
//
// uchardet 0.0.7 has no model of code page 437 (it names box-drawn listings EUC-JP, UHC or
// WINDOWS-1252) nor of Icelandic (it names Icelandic in ISO-8859-1 IBM852). So its answer is
// checked against the text, here and nowhere else: a reading that puts box lines or symbols inside
// words, or letters of two scripts in one word, is not the text's. Code page 437 is tried first,
// as the oldest input of all; then the detector's answer; where that reads worse than one of the
// common 8-bit encodings, the first of those that reads best. The tests of guess_encoding (the
// listings in code page 437, Icelandic in ISO-8859-1) show whether a later uchardet still needs
// this: with one that knows both, the detector's answer would always stand.
#include "run/encoding_guess.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <vector>

#include "interp/escape.h"
#include "interp/iconv_decoder.h"
#include "interp/utf8.h"
#include "printer/code_pages.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// The encodings tried when the detector's answer reads badly, in the order of preference on a
// tie: the 8-bit encodings of the languages of the printer's tables, as the detector names them,
// with the names --encoding takes.
struct Candidate {
  const char* name;
  const char* option;
};
constexpr Candidate CANDIDATES[] = {
    {"windows-1252", "cp1252"},   {"windows-1250", "cp1250"},   {"windows-1251", "cp1251"},
    {"koi8-r", "koi8-r"},         {"iso-8859-7", "iso-8859-7"}, {"iso-8859-9", "iso-8859-9"},
    {"ibm866", "cp866"},          {"ibm852", "cp852"},          {"iso-8859-2", "iso-8859-2"},
    {"iso-8859-5", "iso-8859-5"},
};

// Where the detector names a rarer encoding of the same letters, the common one comes first and
// is taken when it reads as well: uchardet calls a short text in CP1251 MAC-CYRILLIC, whose
// letters are the same but for a few; ISO-8859-1 is read as CP1252, which prints the same and
// more.
struct Preferred {
  const char* detected;
  Candidate instead;
};
constexpr Preferred PREFERRED[] = {
    {"mac-cyrillic", {"windows-1251", "cp1251"}},
    {"mac-centraleurope", {"windows-1250", "cp1250"}},
    {"iso-8859-1", {"windows-1252", "cp1252"}},
};

// A reading with more misplaced characters than one in ten is not the text's.
bool reads_well(const ReadingScore& score) {
  return score.characters > 0 && score.misplaced * 10 <= score.characters;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The name --encoding takes for the detector's name: cp1251 for WINDOWS-1251, cp866 for IBM866.
std::string option_for(const std::string& name) {
  for (std::string_view prefix : {"windows-", "ibm"}) {
    if (name.starts_with(prefix)) return "cp" + name.substr(prefix.size());
  }
  return name;
}

// The text of the block without its ESC/P commands, whose parameters are no text: each command
// stands as a space.
std::string text_of(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t at = 0; at < count;) {
    if (bytes[at] == ESC) {
      at += command_span(bytes + at, count - at);
      text += ' ';
      continue;
    }
    text += static_cast<char>(bytes[at++]);
  }
  return text;
}

constexpr char32_t NOT_A_CHARACTER = 0xFFFD;

// The text decoded, a byte that is none as NOT_A_CHARACTER.
std::u32string decoded(const std::string& text, const std::string& encoding) {
  std::u32string out;
  const iconv_t cd =
      iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  out.resize(text.size() + 1);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to = reinterpret_cast<char*>(out.data());
  std::size_t to_left = out.size() * sizeof(char32_t);
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG || to_left < sizeof(char32_t)) break;
    // A byte that begins no character, or a sequence cut off at the end.
    const char32_t none = NOT_A_CHARACTER;
    std::memcpy(to, &none, sizeof none);
    to += sizeof none;
    to_left -= sizeof none;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(out.size() - to_left / sizeof(char32_t));
  return out;
}

std::uint8_t kind_of(char32_t c) {
  if (c < 0x80) {
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return KIND_LATIN;
    return KIND_MARK;  // digits, punctuation, spaces and the line ends between words
  }
  if (c < CODE_PAGE_LIMIT) {
    const auto* run = std::upper_bound(std::begin(character_kinds), std::end(character_kinds), c,
                                       [](char32_t value, const KindRun& r) { return value < r.first; });
    return std::prev(run)->kind;
  }
  if (c == NOT_A_CHARACTER || (c >= 0xD800 && c < 0xF900)) return KIND_NOT_TEXT;  // surrogates, private use
  // The ideographs, syllables and kana of East Asian text, and the full-width forms, stand with any.
  if ((c >= 0x2E80 && c < 0xA4D0) || (c >= 0xAC00 && c < 0xD7B0) || (c >= 0xF900 && c < 0xFB00) ||
      (c >= 0xFF00 && c < 0xFFF0) || c >= 0x20000) {
    return KIND_LETTER;
  }
  return KIND_SYMBOL;
}

int kind(std::uint8_t k) {
  return k & 0x0F;
}

bool is_letter(std::uint8_t k) {
  return kind(k) <= KIND_SCRIPT;
}

// Symbols that stand beside letters only where the text is wrong.
bool is_symbol(std::uint8_t k) {
  return kind(k) == KIND_MATH || kind(k) == KIND_ACCENT || kind(k) == KIND_SYMBOL;
}

int left_arm(std::uint8_t k) {
  return k >> 4 & 3;
}

int right_arm(std::uint8_t k) {
  return k >> 6 & 3;
}

bool same_script(std::uint8_t a, std::uint8_t b) {
  return kind(a) == KIND_LETTER || kind(b) == KIND_LETTER || kind(a) == kind(b);
}

// Whether the character of kind `k`, between `before` and `after`, stands where no text puts it.
bool misplaced(std::uint8_t before, std::uint8_t k, std::uint8_t after) {
  const int letters = is_letter(before) + is_letter(after);
  switch (kind(k)) {
    case KIND_NOT_TEXT: return true;
    case KIND_MARK: return false;
    case KIND_BLOCK: return letters > 0;
    case KIND_BOX:
      // A box line meets letters nowhere, and its arms meet those of the box lines beside it.
      if (letters > 0 || is_symbol(before) || is_symbol(after)) return true;
      if (kind(before) == KIND_BOX && right_arm(before) != left_arm(k)) return true;
      return kind(after) == KIND_BOX && right_arm(k) != left_arm(after);
    default: break;
  }
  if (is_letter(k)) {
    for (std::uint8_t side : {before, after}) {
      if ((is_letter(side) && !same_script(side, k)) || is_symbol(side) || kind(side) == KIND_BOX ||
          kind(side) == KIND_BLOCK) {
        return true;
      }
    }
    return false;
  }
  // A symbol or an accent: not inside a word, nor beside another symbol or a box line.
  if (letters == 2 || (kind(k) == KIND_ACCENT && letters > 0)) return true;
  return is_symbol(before) || is_symbol(after) || kind(before) == KIND_BOX || kind(after) == KIND_BOX;
}

ReadingScore score_text(const std::u32string& text) {
  ReadingScore score;
  std::uint8_t before = KIND_MARK;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t k = kind_of(text[i]);
    const std::uint8_t after = i + 1 < text.size() ? kind_of(text[i + 1]) : std::uint8_t{KIND_MARK};
    if (text[i] >= 0x80) {
      ++score.characters;
      score.misplaced += misplaced(before, k, after);
    }
    before = k;
  }
  return score;
}

// What the detector names the text: its name in lower case, or an empty string.
std::string detected(const std::string& text) {
  uchardet_t detector = uchardet_new();
  if (detector == nullptr) return "";
  std::string name;
  if (uchardet_handle_data(detector, text.data(), text.size()) == 0) {
    uchardet_data_end(detector);
    const char* charset = uchardet_get_charset(detector);
    if (charset != nullptr) name = lower(charset);
  }
  uchardet_delete(detector);
  return name;
}

}  // namespace

bool beyond_ascii(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count;) {
    if (bytes[at] == ESC) {
      at += command_span(bytes + at, count - at);
    } else if (bytes[at++] >= 0x80) {
      return true;
    }
  }
  return false;
}

ReadingScore score_reading(const std::uint8_t* bytes, std::size_t count, const std::string& encoding) {
  return score_text(decoded(text_of(bytes, count), encoding));
}

EncodingGuess guess_encoding(const std::uint8_t* bytes, std::size_t count) {
  EncodingGuess guess;
  if (looks_like_utf8(bytes, count)) {
    guess.kind = EncodingGuess::Kind::utf8;
    return guess;
  }
  const std::string text = text_of(bytes, count);
  if (reads_well(score_text(decoded(text, "CP437")))) {
    guess.kind = EncodingGuess::Kind::code_page_437;
    guess.name = "cp437";
    guess.option = "cp437";
    return guess;
  }
  // The detector's answer, when --encoding can read it, and then the candidates; the first that
  // reads best, the detector's on a tie.
  std::vector<Candidate> tried;
  const std::string name = detected(text);
  const std::string option = option_for(name);
  if (!name.empty() && name != "ascii" && name != "utf-8" &&
      check_encoding(option) == EncodingCheck::usable) {
    for (const Preferred& preferred : PREFERRED) {
      if (name == preferred.detected) tried.push_back(preferred.instead);
    }
    tried.push_back({name.c_str(), option.c_str()});
  }
  ReadingScore best;
  for (std::size_t i = 0; i < tried.size() + std::size(CANDIDATES); ++i) {
    const Candidate& candidate = i < tried.size() ? tried[i] : CANDIDATES[i - tried.size()];
    const ReadingScore score = score_text(decoded(text, candidate.option));
    if (!reads_well(score) ||
        (guess.kind == EncodingGuess::Kind::named && score.misplaced >= best.misplaced)) {
      continue;
    }
    best = score;
    guess.kind = EncodingGuess::Kind::named;
    guess.name = candidate.name;
    guess.option = candidate.option;
    if (score.misplaced == 0) break;
  }
  return guess;
}

}  // namespace quarndel
