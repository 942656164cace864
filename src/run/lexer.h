// SPDX-License-Identifier: Apache-2.0
// The lexer of --highlight: Pygments, in a python3 process of its own, which tells the stretches
// of a text that print struck twice (keywords) or in italics (comments).
//
// python3 is found on PATH, and the script it runs is part of the program (`python3 -c`), so the
// program finds it wherever it is installed or built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarndel {

inline constexpr std::uint8_t MARK_STRIKE = 0x01;  // double-strike: keywords and type names
inline constexpr std::uint8_t MARK_ITALIC = 0x02;  // italics: comments

// Characters `first` to `end` (exclusive), counted from 0, print with `mark`.
struct LexerStretch {
  std::uint8_t mark = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

struct LexerAnswer {
  std::string lexer_name;  // as Pygments names it ("C", "Python"); empty when no lexer claims the text
  std::vector<LexerStretch> stretches;  // in order, none overlapping
};

// Empty when python3 is on PATH, imports Pygments, and Pygments knows `language` (empty: any
// language will do); otherwise why not, after the name of the option that asked for it
// ("--highlight needs Pygments ...", "--highlight=x: Pygments has no lexer of that name ...").
std::string check_lexer(const std::string& option, const std::string& language);

// Whether a run that takes its time is to stop where it is; an empty one never says so.
using StopRequest = std::function<bool()>;

// Lexes `text`: with the lexer named `language`, or when that is empty the one that the file name
// `name` (empty: none) and then the content suggest. Empty when it worked; otherwise why not, a
// sentence of its own. `stops`, when set, is asked at least every tenth of a second while python3
// works, and once it says so python3 is killed: the answer is then a failure.
std::string run_lexer(const std::string& language, const std::string& name, const std::u32string& text,
                      LexerAnswer& answer, const StopRequest& stops = {});

}  // namespace quarndel
