// SPDX-License-Identifier: Apache-2.0
// What a text that is not UTF-8 looks like: the encoding a charset detector names for its first
// block, checked against the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarndel {

struct EncodingGuess {
  enum class Kind {
    utf8,           // the block reads as UTF-8 (ASCII too)
    code_page_437,  // a listing in code page 437, which the printer's first table prints as it is
    named,          // another encoding, named in `name` and `option`
    unknown         // none that reads it well
  };
  Kind kind = Kind::unknown;
  std::string name;    // as the detector names it, in lower case: "windows-1251", "koi8-r"
  std::string option;  // as --encoding takes it: "cp1251", "koi8-r"
};

// Whether the text of the block has bytes beyond ASCII; ESC/P commands, whose parameters are no
// text, are left out.
bool beyond_ascii(const std::uint8_t* bytes, std::size_t count);

// The encoding of a file's first block. ESC/P commands are no text and are left out.
EncodingGuess guess_encoding(const std::uint8_t* bytes, std::size_t count);

// How well the block reads in `encoding` (an iconv name): of its characters beyond ASCII, how
// many stand where no text puts them (a box line or a symbol inside a word, letters of two
// scripts in one word, a control or undefined character). For the tests of the guess.
struct ReadingScore {
  long characters = 0;
  long misplaced = 0;
};
ReadingScore score_reading(const std::uint8_t* bytes, std::size_t count, const std::string& encoding);

}  // namespace quarndel
