// SPDX-License-Identifier: Apache-2.0
// The lexer of --highlight: Pygments, in a python3 process of its own, which tells the stretches
// of a text that print struck twice (keywords, and the names of functions where they are
// defined) or in italics (comments).
//
// python3 is found in PATH's absolute folders and runs isolated (`python3 -I`: no PYTHON*
// variable, no user site folder and no file of the current folder changes what runs); the script
// it runs is part of the program (`python3 -I -c`), so the program finds it wherever it is
// installed or built. One process serves a whole run: it is started once, and each file is sent
// to it and answered in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "printer/child.h"

namespace quarndel {

inline constexpr std::uint8_t MARK_STRIKE = 0x01;  // double-strike: keywords, type and function names
inline constexpr std::uint8_t MARK_ITALIC = 0x02;  // italics: comments

// Characters `first` to `end` (exclusive), counted from 0, print with `mark`.
struct LexerStretch {
  std::uint8_t mark = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

// What chose the lexer of a text: --highlight=LANG, an editor's mode line, the file name, the #!
// line's interpreter, or the content, where a lexer is sure of it.
enum class LexerChoice { none, given, mode_line, name, interpreter, content };

struct LexerAnswer {
  std::string lexer_name;  // as Pygments names it ("C", "Python"); empty when no lexer claims the text
  LexerChoice choice = LexerChoice::none;
};

// The python3 of a run, once started.
struct Lexer {
  Child child;
  bool started = false;
  std::string failure;  // why it no longer serves, once it failed
  std::string language;
};

// Empty when python3 is found, imports Pygments, and Pygments knows `language` (empty: any
// language will do); otherwise why not, after the name of the option that asked for it
// ("--highlight needs Pygments ...", "--highlight=x: Pygments has no lexer of that name ...").
std::string check_lexer(const std::string& option, const std::string& language);

// As check_lexer, and the python3 stays, to serve the run. `stops`, when set, is asked at least
// every tenth of a second whenever the program waits for it, and once it says so python3 is
// killed.
std::string start_lexer(Lexer& lexer, const std::string& option, const std::string& language,
                        const StopRequest& stops = {});

// Gives the next piece of the text, as UTF-8 (a character U+D800 to U+DFFF as its three bytes);
// empty at its end.
using LexerFeeder = std::function<std::string_view()>;
// Takes each stretch, in order, none overlapping, as it comes.
using StretchTaker = std::function<void(const LexerStretch&)>;

// Lexes one text: with the lexer the started one names, or else the one that a mode line, the
// file name `name` (empty: none), the #! line or the content choose. `characters_fed` is the
// number of characters `feed` has given so far; no stretch reaches past it, and an answer that
// does (or is no list of stretches, or never ends) stops python3. Empty when it worked; otherwise
// why not, a sentence of its own, and the lexer serves no more.
std::string run_lexer(Lexer& lexer, const std::string& name, const LexerFeeder& feed,
                      const std::size_t& characters_fed, LexerAnswer& answer, const StretchTaker& take);

// Ends the python3 of a run, once its work is done.
void end_lexer(Lexer& lexer);

}  // namespace quarndel
