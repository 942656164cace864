// SPDX-License-Identifier: Apache-2.0
// The marks of --highlight placed in the text, with stretches given by hand: no lexer runs here.
#include "run/highlight.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "interp/sheets.h"
#include "scratch.h"

namespace quarndel::testing {
namespace {

using namespace std::string_literals;

// The slots filled so far, the current one included.
std::vector<Bytes> slots(Harness& h) {
  std::vector<Bytes> all;
  for (int i = 0; i <= h.page().current_line; ++i) all.push_back(h.slot(i));
  return all;
}

// Prints `text` with the marks of `stretches` (counted in characters of the text without its
// own commands) from the start of a file.
void print_marked(Harness& h, const std::string& text, const std::vector<LexerStretch>& stretches,
                  bool numbered = false) {
  const Bytes input = bytes(text);
  MarkedText marked;
  read_characters(h.text(), "", input.data(), input.size(), marked);
  mark_stretches(marked, stretches);
  LineNumbers lines;
  lines.numbered = numbered;
  interpret_marked(h.text(), lines, input.data(), input.size(), marked);
}

LexerStretch strike(std::size_t first, std::size_t end) {
  return {MARK_STRIKE, first, end};
}

LexerStretch italic(std::size_t first, std::size_t end) {
  return {MARK_ITALIC, first, end};
}

Bytes without_marks(const Bytes& slot) {
  Bytes kept;
  for (std::size_t i = 0; i < slot.size(); ++i) {
    const bool mark = slot[i] == 0x1B && i + 1 < slot.size() &&
                      (slot[i + 1] == 'G' || slot[i + 1] == 'H' || slot[i + 1] == '4' || slot[i + 1] == '5');
    if (mark) {
      ++i;
    } else {
      kept.push_back(slot[i]);
    }
  }
  return kept;
}

TEST(Highlight, ModeCommandsGoBetweenCharactersAndAroundTheTextsOwnCommands) {
  const struct {
    const char* label;
    std::string text;
    std::vector<LexerStretch> stretches;
    std::string slot;
  } cases[] = {
      // Blanks take the mode they stand in: the switch comes before the next character that differs.
      {"keywords", "if (a) return b;", {strike(0, 2), strike(7, 13)}, "\x1bGif \x1bH(a) \x1bGreturn \x1bHb;"},
      {"a comment to the end",
       "x; // c",
       {italic(3, 7)},
       "x; \x1b"
       "4// c\x1b"
       "5"},
      {"the text's own double-strike", "\x1bGint", {strike(0, 3)}, "\x1bGint"},
      {"ESC ESC: the second ESC begins the command", "\x1b\x1bGint x", {strike(0, 3)}, "\x1bGint x"},
      {"the text's own italics end inside a comment",
       "/* a \x1b"
       "5b */",
       {italic(0, 9)},
       "\x1b"
       "4/* a \x1b"
       "5\x1b"
       "4b */\x1b"
       "5"},
      // Sent with the set-up's pitch bits, elite and condensed.
      {"italics by master select", std::string("\x1b!\x40/* c */"), {italic(0, 7)}, "\x1b!\x45/* c */"},
      {"parameters are no text",
       std::string("\x1b-\x01if\x1b-\x00", 9),
       {strike(0, 2)},
       std::string("\x1b-\x01\x1bGif\x1b-\x00\x1bH", 12)},
      {"ESC @ is dropped, and the keyword's mode is switched off before it",
       "int\x1b@ x",
       {strike(0, 3)},
       "\x1bGint\x1bH x"},
      {"a tab-stop list is dropped whole",
       std::string("\x1b"
                   "D\x08\x10\x00int",
                   8),
       {strike(0, 3)},
       "\x1bGint\x1bH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.begin();
    print_marked(h, c.text, c.stretches);
    EXPECT_EQ(bytes(c.slot), h.slot(0));
  }
}

// The text's own ESC ! and ESC @ set double strike and italics apart from the mode bits that the
// marks are kept by: the marks put in are switched off before them, so that the next line does
// not take a mark on as a mode of the text, and a strike that master select gives stays on.
TEST(Highlight, TheTextsOwnMasterSelectAndInitialiseActOnItsOwnModes) {
  const struct {
    const char* label;
    std::string text;
    std::vector<LexerStretch> stretches;
    std::vector<Bytes> slots;
  } cases[] = {
      {"a keyword before ESC !",
       std::string("int\x1b!\x00 x\ny", 10),
       {strike(0, 3)},
       {bytes("\x1bGint\x1bH\x1b!\x05 x"), bytes("y")}},
      {"ESC @ after a strike of master select",
       "\x1b!\x10int\x1b@ x\ny",
       {strike(0, 3)},
       {bytes("\x1b!\x15int x\x1b!\x05"), bytes("\x1b!\x15y")}},
      {"ESC @ after the text's own ESC G",
       "\x1bGa\x1b@ if x",
       {strike(2, 4)},
       {bytes("\x1bGa\x1bH \x1bGif \x1bHx")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.begin();
    print_marked(h, c.text, c.stretches);
    EXPECT_EQ(c.slots, slots(h));
  }
}

TEST(Highlight, EveryLineEndsWithTheTextsOwnModesAndItsNumberStaysPlain) {
  Harness h;
  h.begin();
  print_marked(h, "/* a\n\nb */\nint", {italic(0, 10), strike(11, 14)}, true);
  const std::vector<Bytes> expected = {bytes("    1 \x1b"
                                             "4/* a\x1b"
                                             "5"),
                                       bytes("    2 "),
                                       bytes("    3 \x1b"
                                             "4b */\x1b"
                                             "5"),
                                       bytes("    4 \x1bGint\x1bH")};
  EXPECT_EQ(expected, slots(h));
}

TEST(Highlight, CharactersAsTheInterpreterDecodesThem) {
  const struct {
    Decoding decoding;
    std::string text;
    std::string characters;            // as the lexer gets them, in UTF-8
    std::vector<std::uint8_t> begins;  // 1 where a character begins
  } cases[] = {
      {Decoding::raw, "a\xe9\x1bW\x01z", "a\xc3\xa9z", {1, 1, 0, 0, 0, 1}},
      {Decoding::utf8,
       "\xc3\xa9\xff\xe2\x82x\n",
       "\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\n",
       {1, 0, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.text().decoding = c.decoding;
    const Bytes input = bytes(c.text);
    MarkedText marked;
    EXPECT_EQ(c.characters, read_characters(h.text(), "", input.data(), input.size(), marked));
    EXPECT_EQ(static_cast<std::size_t>(std::count(c.begins.begin(), c.begins.end(), 1)), marked.characters);
    std::vector<std::uint8_t> begins;
    for (std::uint8_t role : marked.roles) begins.push_back((role & BEGINS_CHARACTER) != 0 ? 1 : 0);
    EXPECT_EQ(c.begins, begins);
  }
}

TEST(Highlight, AMarkGoesInOnlyWhereTheLineKeepsItsPlainLayout) {
  // A line of keywords two letters apart would overflow its column lines with mode commands,
  // on the left column and on the right.
  std::string dense;
  std::vector<LexerStretch> stretches;
  for (int i = 0; i < 120; ++i) {
    stretches.push_back(strike(static_cast<std::size_t>(dense.size()), dense.size() + 2));
    dense += "if(";
  }
  for (const int lines_before : {0, 100}) {
    SCOPED_TRACE(lines_before);
    const std::string text = std::string(static_cast<std::size_t>(lines_before), '\n') + dense + "\n";
    for (LexerStretch& s : stretches) {
      s.first += static_cast<std::size_t>(lines_before);
      s.end += static_cast<std::size_t>(lines_before);
    }
    Harness plain;
    plain.begin();
    plain.feed(text);
    Harness marked;
    marked.begin();
    print_marked(marked, text, stretches);
    const std::vector<Bytes> plain_slots = slots(plain);
    const std::vector<Bytes> marked_slots = slots(marked);
    ASSERT_EQ(plain_slots.size(), marked_slots.size());
    int marks = 0;
    for (std::size_t i = 0; i < plain_slots.size(); ++i) {
      EXPECT_EQ(plain_slots[i], without_marks(marked_slots[i])) << "slot " << i;
      EXPECT_EQ(plain.page().line_columns[i], marked.page().line_columns[i]) << "slot " << i;
      marks += static_cast<int>(marked_slots[i].size() - plain_slots[i].size());
    }
    EXPECT_GT(marks, 4 * 40);  // most keywords are marked all the same
    for (LexerStretch& s : stretches) {
      s.first -= static_cast<std::size_t>(lines_before);
      s.end -= static_cast<std::size_t>(lines_before);
    }
  }
}

// Random text with the text's own commands among its characters, and random marks: the stream,
// with the double-strike and italics commands taken out, is the plain stream, sheets and all.
// The text's own commands are none of those, and none has an ESC as its parameter, so every ESC
// G, H, 4 or 5 in the stream stands for a mark.
TEST(Highlight, RandomTextPrintsAsPlainOnceTheMarksAreTakenOut) {
  // Text, control bytes, UTF-8 and bytes that are none, GB18030 (where a lead byte takes a
  // letter too), and commands: known, dropped whole, unknown, and ESC ESC.
  // clang-format off
  const std::vector<std::string> pieces = {
      "if"s, "x"s, " "s, "\t"s, "\n"s, "\n"s, "\f"s, "\b"s, "\r"s, "\x7f"s, "\x0e"s, "\x14"s, "\0"s,
      "\xc3\xa9"s, "\xe2\x94\x80"s, "\xff"s, "\xe2\x82"s, "\xd6\xd0"s, "\xd6"s, "\x81\x30\x81\x30"s,
      "\033E"s, "\033F"s, "\033-\001"s, "\033-\000"s, "\033W\001"s, "\033!\020"s, "\033!\100"s,
      "\033!\000"s, "\033J\020"s, "\033$,\001"s, "\033D\010\000"s, "\033\033E"s, "\033z"s, "\033\n"s,
      "\033@"s, "\033k\002"s, "\033w\001"s, "\033w\000"s};
  // clang-format on
  std::mt19937 random(24);
  int rounds_marked = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = 20 + static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) {
      // Long lines and dense marks now and then, to reach the end of a slot's room.
      text += random() % 4 == 0 ? pieces[random() % pieces.size()] : std::string(1 + random() % 12, 'a');
    }
    std::vector<LexerStretch> stretches;
    for (std::size_t at = random() % 5; at < text.size(); at += 1 + random() % 9) {
      const std::size_t end = at + 1 + random() % 6;
      stretches.push_back({random() % 2 == 0 ? MARK_STRIKE : MARK_ITALIC, at, end});
      at = end;
    }
    const Decoding decodings[] = {Decoding::raw, Decoding::utf8, Decoding::iconv};
    const Decoding decoding = decodings[round % 3];
    const auto printed = [&](bool marked) {
      Harness h;
      h.s().settings.column_lines = 3;  // many sheets
      h.begin();
      h.text().decoding = decoding;
      if (decoding == Decoding::iconv) open_decoder(h.text().decoder, "GB18030");
      if (marked) {
        const Bytes input = bytes(text);
        MarkedText characters;
        read_characters(h.text(), "GB18030", input.data(), input.size(), characters);
        std::vector<LexerStretch> within;
        for (const LexerStretch& s : stretches) {
          if (s.end <= characters.characters) within.push_back(s);
        }
        mark_stretches(characters, within);
        LineNumbers lines;
        interpret_marked(h.text(), lines, input.data(), input.size(), characters);
      } else {
        interpret_chars(h.text(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      }
      end_text(h.text());
      close_slot(h.page());
      print_sheet(h.text());
      return h.flushed_output();
    };
    const std::string plain = printed(false);
    const std::string marked = printed(true);
    std::string taken_out;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      if (marked[i] == '\x1b' && i + 1 < marked.size() &&
          std::string("GH45").find(marked[i + 1]) != std::string::npos) {
        ++i;
      } else {
        taken_out += marked[i];
      }
    }
    ASSERT_EQ(plain, taken_out) << "round " << round;
    if (marked.size() > plain.size()) ++rounds_marked;
  }
  EXPECT_GT(rounds_marked, 250);
}

// The stream with every ESC G, H, 4 and 5 taken out.
std::string without_mode_commands(const std::string& stream) {
  std::string kept;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\x1b' && i + 1 < stream.size() &&
        std::string("GH45").find(stream[i + 1]) != std::string::npos) {
      ++i;
    } else {
      kept += stream[i];
    }
  }
  return kept;
}

// Hostile streams: the text's own double strike and italics, master select and ESC @ among the
// marks, ESC ( commands and bit images with data that looks like commands, lines dense with
// commands, and files that end inside a command, which the next file completes. Taken out of
// both streams, the mode commands leave the same bytes: the marks are the only difference.
TEST(Highlight, HostileStreamsPrintAsPlainOnceTheMarksAreTakenOut) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "if"s, "int"s, "x"s, " "s, "\t"s, "\n"s, "\n"s, "\f"s, "\b"s, "\r"s, "\x0e"s, "\x14"s, "\xc3\xa9"s,
      "\033G"s, "\033H"s, "\0334"s, "\0335"s, "\033E"s, "\033F"s, "\033!\020"s, "\033!\100"s, "\033!\000"s,
      "\033!\x58"s, "\033@"s, "\033W\001"s, "\033W\000"s, "\033-\001"s, "\033-\000"s, "\033k\002"s,
      "\033w\001"s, "\033\033G"s, "\033\n"s, "\033z"s, "\033\x0e"s, "\033t\003"s, "\033\xc5"s,
      "\033(t\003\000\001\016\000"s, "\033(-\003\000\001\001\001"s, "\033(^\004\000a\033G\n"s,
      "\033(B\003\000\033""4\n"s, "\033(V\002\000\012\000"s, "\033K\002\000\033""5"s,
      "\033*\047\001\000\033H\n\f"s, "\033D\010\000"s, "\033$,\001"s, "\033J\020"s, "\033f\000\005"s};
  // Commands left open at the end of a file: the next file's first bytes complete them.
  const std::vector<std::string> open_ends = {
      "\033"s, "\033!"s, "\033W"s, "\033$"s, "\033$,"s, "\033*\047"s, "\033("s, "\033(^\003"s,
      "\033(^\003\000ab"s, "\033(t\003\000"s, "\033D\010"s, "\033K\004\000ab"s};
  // clang-format on
  std::mt19937 random(33);
  int rounds_marked = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> files(round % 2 == 0 ? 1 : 2);
    for (std::string& text : files) {
      const int length = 10 + static_cast<int>(random() % 300);
      for (int i = 0; i < length; ++i) {
        // Dense stretches of commands now and then, to reach the end of a slot's room.
        text += random() % 3 == 0 ? pieces[random() % pieces.size()] : std::string(1 + random() % 8, 'a');
      }
      if (random() % 2 == 0) text += open_ends[random() % open_ends.size()];
    }
    std::vector<std::vector<LexerStretch>> stretches(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
      for (std::size_t at = random() % 5; at < files[f].size(); at += 1 + random() % 9) {
        const std::size_t end = at + 1 + random() % 6;
        stretches[f].push_back({random() % 2 == 0 ? MARK_STRIKE : MARK_ITALIC, at, end});
        at = end;
      }
    }
    const Decoding decoding = round % 3 == 0 ? Decoding::raw : Decoding::utf8;
    const auto printed = [&](bool marked) {
      Harness h;
      h.s().settings.column_lines = 3;  // many sheets
      h.open();
      h.s().settings.tab_size = 8;
      for (std::size_t f = 0; f < files.size(); ++f) {
        begin_text(h.text());
        h.header("t.c");
        h.text().decoding = decoding;
        const Bytes input = bytes(files[f]);
        if (marked) {
          MarkedText characters;
          read_characters(h.text(), "", input.data(), input.size(), characters);
          std::vector<LexerStretch> within;
          for (const LexerStretch& s : stretches[f]) {
            if (s.end <= characters.characters) within.push_back(s);
          }
          mark_stretches(characters, within);
          LineNumbers lines;
          interpret_marked(h.text(), lines, input.data(), input.size(), characters);
        } else {
          interpret_chars(h.text(), input.data(), input.size());
        }
        end_text(h.text());
        print_last_sheet(h.text());
      }
      return h.flushed_output();
    };
    const std::string plain = printed(false);
    const std::string marked = printed(true);
    ASSERT_EQ(without_mode_commands(plain), without_mode_commands(marked)) << "round " << round;
    if (marked.size() > plain.size()) ++rounds_marked;
  }
  EXPECT_GT(rounds_marked, 300);
}

// A lexer that ends without reading its text, while the text is more than a pipe holds: the
// write fails, and the SIGPIPE it raises neither ends this process nor stays pending.
TEST(Lexer, AChildThatReadsNothingFailsWithItsOwnMessage) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quarndel-lexer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    std::ofstream script(folder / "python3");
    script << "#!/bin/sh\necho ready\necho 'Traceback (most recent call last):' >&2\necho 'SyntaxError: no' "
              ">&2\nexit 1\n";
  }
  std::filesystem::permissions(folder / "python3", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  ::setenv("PATH", folder.c_str(), 1);
  Lexer lexer;
  const std::string started = start_lexer(lexer, "--highlight", "");
  const std::string text(1 << 20, 'x');
  bool fed = false;
  const std::size_t characters = text.size();
  LexerAnswer answer;
  const std::string failure = run_lexer(
      lexer, "a.c",
      [&]() -> std::string_view {
        if (fed) return {};
        fed = true;
        return text;
      },
      characters, answer, [](const LexerStretch&) {});
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(folder);
  EXPECT_EQ("", started);
  EXPECT_EQ("python3 failed with status 1: SyntaxError: no", failure);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
}

// An answer that is no list of stretches, however long it would go on, stops python3: every line
// is bounded, and every stretch takes characters of the text beyond the last.
TEST(Lexer, AnAnswerThatIsNoListOfStretchesStopsIt) {
  const struct {
    const char* label;
    const char* answer;  // what the fake python3 writes after its first request's line
  } cases[] = {
      {"the same stretch without end", "echo 'name C'\nwhile :; do echo 'S 0 1'; done"},
      {"a line without end", "echo 'name C'\nwhile :; do printf 'SSSSSSSSSSSSSSSS'; done"},
      {"a stretch past the text", "echo 'name C'\necho 'S 0 5'\necho E"},
      {"no lexer's name", "echo 'S 0 1'\necho E"},
  };
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch scratch;
    const std::string python =
        scratch.write("python3", std::string("#!/bin/sh\necho ready\nread request\n") + c.answer);
    std::filesystem::permissions(python, std::filesystem::perms::owner_all);
    ::setenv("PATH", scratch.dir.c_str(), 1);
    Lexer lexer;
    EXPECT_EQ("", start_lexer(lexer, "--highlight", ""));
    bool fed = false;
    const std::size_t characters = 4;
    LexerAnswer answer;
    std::size_t taken = 0;
    EXPECT_EQ("python3 gave an answer that is no list of stretches",
              run_lexer(
                  lexer, "a.c",
                  [&]() -> std::string_view {
                    if (fed) return {};
                    fed = true;
                    return "int\n";
                  },
                  characters, answer, [&](const LexerStretch&) { ++taken; }));
    EXPECT_LE(taken, characters);
    EXPECT_FALSE(lexer.started);
    ::setenv("PATH", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace quarndel::testing
