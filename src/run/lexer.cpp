// SPDX-License-Identifier: Apache-2.0
#include "run/lexer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "run/highlight_script.h"

namespace quarndel {

namespace {

constexpr char PYTHON[] = "python3";
// The script's exit statuses of its own.
constexpr int NO_PYGMENTS = 3;
constexpr int NO_SUCH_LEXER = 4;
// The longest line of an answer: the lexer's name, or a stretch ("S FIRST END").
constexpr std::size_t MAX_ANSWER_LINE = 512;
constexpr char READY[] = "ready";
constexpr char NO_STRETCHES[] = "python3 gave an answer that is no list of stretches";

// The last line the child wrote to standard error: the exception of a Python traceback.
std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const std::size_t newline = text.rfind('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(begin, end + 1 - begin);
}

// Why the child did not do its work, or an empty string when it ended well.
std::string failure_of(const ChildEnd& end, const std::string& language) {
  switch (end.kind) {
    case ChildEndKind::not_started:
      if (end.error == ENOENT) {
        return "needs python3 with Pygments (Debian: python3-pygments), and no python3 is on PATH";
      }
      return std::string("cannot start python3 (") + std::strerror(end.error) + ")";
    case ChildEndKind::stopped: return "stopped while python3 lexed it";
    case ChildEndKind::lost: return std::string("lost python3's answer (") + std::strerror(end.error) + ")";
    case ChildEndKind::signalled: return "python3 was ended by signal " + std::to_string(end.status);
    case ChildEndKind::timed_out:
    case ChildEndKind::out_of_memory: return "python3 " + child_end_text(end);
    case ChildEndKind::exited: break;
  }
  if (end.status == 0) return "";
  if (end.status == NO_PYGMENTS)
    return "needs Pygments (Debian: python3-pygments), which python3 cannot import";
  if (end.status == NO_SUCH_LEXER) {
    return "=" + language + ": Pygments has no lexer of that name (python3 -m pygments -L lexers lists them)";
  }
  const std::string line = last_line(end.messages);
  return "python3 failed with status " + std::to_string(end.status) + (line.empty() ? "" : ": " + line);
}

std::string after_option(const std::string& option, const std::string& failure) {
  if (failure[0] == '=') return option + failure;
  return option + (failure.starts_with("needs ") ? " " : ": ") + failure;
}

// Reads an answer line by line as it comes. Every line is bounded, and every stretch takes at
// least one character of the text beyond the last, so the answer is bounded by the text.
struct AnswerReader {
  const std::size_t& characters;
  LexerAnswer& answer;
  const StretchTaker& take;
  std::string line;
  bool named = false;  // the first line has been read
  bool ended = false;
  bool wrong = false;
  std::size_t last_end = 0;
};

LexerChoice choice_named(std::string_view how) {
  if (how == "given") return LexerChoice::given;
  if (how == "mode") return LexerChoice::mode_line;
  if (how == "name") return LexerChoice::name;
  if (how == "interpreter") return LexerChoice::interpreter;
  if (how == "content") return LexerChoice::content;
  return LexerChoice::none;
}

bool read_number(const char*& at, std::size_t& number) {
  if (*at < '0' || *at > '9') return false;
  char* after = nullptr;
  errno = 0;
  number = std::strtoull(at, &after, 10);
  at = after;
  return errno == 0;
}

// One line of the answer; false when it is wrong.
bool read_answer_line(AnswerReader& r) {
  const std::string& line = r.line;
  if (!r.named) {
    r.named = true;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    if (line.compare(0, space, "-") == 0) return space + 1 == line.size();
    r.answer.choice = choice_named(std::string_view(line).substr(0, space));
    r.answer.lexer_name = line.substr(space + 1);
    return r.answer.choice != LexerChoice::none && !r.answer.lexer_name.empty();
  }
  if (line == "E") {
    r.ended = true;
    return true;
  }
  if (line.size() < 5 || (line[0] != 'S' && line[0] != 'I') || line[1] != ' ') return false;
  LexerStretch stretch;
  stretch.mark = line[0] == 'S' ? MARK_STRIKE : MARK_ITALIC;
  const char* at = line.c_str() + 2;
  if (!read_number(at, stretch.first) || *at++ != ' ' || !read_number(at, stretch.end) || *at != '\0')
    return false;
  if (stretch.first < r.last_end || stretch.end <= stretch.first || stretch.end > r.characters) return false;
  r.last_end = stretch.end;
  r.take(stretch);
  return true;
}

ChildTaken take_answer(AnswerReader& r, std::string_view bytes) {
  while (!bytes.empty()) {
    if (r.ended) {
      r.wrong = true;  // more after the end
      return ChildTaken::refuse;
    }
    const std::size_t newline = bytes.find('\n');
    const std::string_view part = bytes.substr(0, newline);
    if (r.line.size() + part.size() > MAX_ANSWER_LINE) {
      r.wrong = true;
      return ChildTaken::refuse;
    }
    r.line.append(part);
    if (newline == std::string_view::npos) return ChildTaken::more;
    bytes.remove_prefix(newline + 1);
    if (!read_answer_line(r)) {
      r.wrong = true;
      return ChildTaken::refuse;
    }
    r.line.clear();
  }
  return r.ended ? ChildTaken::enough : ChildTaken::more;
}

// The lexer fails: python3 is ended, and why is kept.
std::string fail(Lexer& lexer, const std::string& failure) {
  finish_child(lexer.child);
  lexer.started = false;
  lexer.failure = failure;
  return failure;
}

}  // namespace

std::string start_lexer(Lexer& lexer, const std::string& option, const std::string& language,
                        const StopRequest& stops) {
  end_lexer(lexer);
  lexer.failure.clear();
  lexer.language = language;
  ChildSetup setup;
  setup.arguments = {PYTHON, "-I", "-c", HIGHLIGHT_SCRIPT, language};
  setup.input = ChildStream::pipe;
  setup.output = ChildStream::pipe;
  setup.messages = ChildStream::pipe;
  // The stopping signals act in the lexer as in any program, also while the run holds them back
  // for a thread of its own (the one that removes the output's temporary file).
  setup.unblocked_signals = {SIGINT, SIGTERM, SIGHUP};
  setup.stops = stops;
  if (!start_child(lexer.child, setup)) {
    lexer.failure = after_option(option, failure_of(lexer.child.end, language));
    return lexer.failure;
  }
  std::string ready;
  const bool answered = exchange_with_child(lexer.child, {}, [&](std::string_view bytes) {
    ready.append(bytes);
    if (ready.size() > MAX_ANSWER_LINE) return ChildTaken::refuse;
    return ready.ends_with('\n') ? ChildTaken::enough : ChildTaken::more;
  });
  if (answered && ready == std::string(READY) + "\n") {
    lexer.started = true;
    return "";
  }
  const std::string failure = failure_of(finish_child(lexer.child), language);
  lexer.failure = after_option(option, failure.empty() ? NO_STRETCHES : failure);
  return lexer.failure;
}

std::string check_lexer(const std::string& option, const std::string& language) {
  Lexer lexer;
  const std::string failure = start_lexer(lexer, option, language);
  end_lexer(lexer);
  return failure;
}

std::string run_lexer(Lexer& lexer, const std::string& name, const LexerFeeder& feed,
                      const std::size_t& characters_fed, LexerAnswer& answer, const StretchTaker& take) {
  answer = LexerAnswer{};
  if (!lexer.started) return lexer.failure.empty() ? "python3 is not started" : lexer.failure;
  // The request: "L N" and the name's N bytes, then each piece of the text after its size, and a
  // size of 0 at the end.
  const std::string request = "L " + std::to_string(name.size()) + "\n" + name;
  bool requested = false;
  bool fed = false;
  std::string piece_size;
  std::string_view piece;
  const ChildFeeder framed = [&]() -> std::string_view {
    if (!requested) {
      requested = true;
      return request;
    }
    if (!piece.empty()) {
      const std::string_view next = piece;
      piece = {};
      return next;
    }
    if (fed) return {};
    piece = feed();
    if (piece.empty()) {
      fed = true;
      return "0\n";
    }
    piece_size = std::to_string(piece.size()) + "\n";
    return piece_size;
  };
  AnswerReader reader{characters_fed, answer, take, {}};
  if (exchange_with_child(lexer.child, framed,
                          [&](std::string_view bytes) { return take_answer(reader, bytes); }))
    return "";
  answer = LexerAnswer{};
  if (reader.wrong) return fail(lexer, NO_STRETCHES);
  const std::string failure = failure_of(finish_child(lexer.child), lexer.language);
  return fail(lexer, failure.empty() ? NO_STRETCHES : failure);
}

void end_lexer(Lexer& lexer) {
  if (lexer.started) finish_child(lexer.child);
  lexer.started = false;
}

}  // namespace quarndel
