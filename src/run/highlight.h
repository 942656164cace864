// SPDX-License-Identifier: Apache-2.0
// --highlight: a file's keywords printed struck twice (ESC G ... ESC H) and its comments in
// italics (ESC 4 ... ESC 5), the printer's own fonts, in front of the ordinary text path.
//
// The lexer reads the text's characters as the interpreter decodes them, without the ESC/P
// commands the text carries, and the mode commands go in between characters only, never inside
// a character or a command, so the bytes of the text are those of a plain printout. A mode the
// text switches on itself stays on: a character prints struck twice when the text or the
// lexer says so. Every input line ends with the modes the text itself left, so that line
// numbers and the next line start as in a plain printout; a line that wraps carries its modes
// over as any line does. A mode command goes in only where the column line it lands in has
// room for it and for everything the line can still bring, so no line ends sooner than in a
// plain printout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "run/lexer.h"
#include "run/line_numbers.h"

namespace quarndel {

struct RunState;

// What becomes of each byte of a file's text.
struct MarkedText {
  // One entry per byte of the text: BEGINS_CHARACTER for the first byte of each character that
  // the lexer reads, and the MARK_* bits the lexer gives it.
  std::vector<std::uint8_t> roles;
  std::size_t characters = 0;  // the bytes that begin a character
};

inline constexpr std::uint8_t BEGINS_CHARACTER = 0x80;

// The characters of the text as `t` will decode them (raw bytes as Latin-1, UTF-8, or the
// encoding `iconv_encoding` names), from where its escape collector and decoder stand, in UTF-8
// as the lexer reads them; `text` gets the bytes that begin them. (print_highlighted reads them
// so a piece at a time.)
std::string read_characters(const TextState& t, const std::string& iconv_encoding, const std::uint8_t* bytes,
                            std::size_t count, MarkedText& text);

// Gives the first byte of every character in the stretches its mark.
void mark_stretches(MarkedText& text, const std::vector<LexerStretch>& stretches);

// Hands the text to the interpreter with the mode commands its marks ask for.
void interpret_marked(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count,
                      const MarkedText& text);

// Lexes one file's text (`name` as the header shows it, `bytes` its whole text as DOS text
// reads it) and hands it to the interpreter with its marks, saying which lexer read it or that
// none claimed it. False when the lexer failed; that is then reported, and nothing is printed.
bool print_highlighted(RunState& s, LineNumbers& lines, const char* name, const std::uint8_t* bytes,
                       std::size_t count);

}  // namespace quarndel
