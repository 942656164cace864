// SPDX-License-Identifier: Apache-2.0
#include "run/highlight.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "printer/charset.h"
#include "printer/control_codes.h"
#include "run/console.h"
#include "run/print_file.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

// Follows the ESC/P commands of the text with the collector's grammar, to tell the bytes of the
// text from those of its commands.
struct CommandScan {
  EscapeCollector grammar;
  std::uint8_t command = 0;    // of the command just ended; 0 for one of no known length
  std::uint8_t parameter = 0;  // its first parameter byte
};

enum class ByteRole { text, command, command_end };

CommandScan scan_from(const EscapeCollector& e) {
  CommandScan scan;
  scan.grammar = e;
  return scan;
}

ByteRole scan_byte(CommandScan& scan, std::uint8_t c) {
  switch (read_command_byte(scan.grammar, c)) {
    case CommandByte::text: return ByteRole::text;
    case CommandByte::part: return ByteRole::command;
    case CommandByte::unknown: scan.command = 0; return ByteRole::command_end;
    case CommandByte::end: break;
  }
  scan.command = scan.grammar.esc_buffer[1];
  scan.parameter = scan.grammar.esc_buffer[2];
  reset_collector(scan.grammar);
  return ByteRole::command_end;
}

bool in_command(const CommandScan& scan) {
  return scan.grammar.esc_count != -1;
}

// A byte that the decoding takes as no character stands for one the lexer reads as none.
constexpr char32_t NO_CHARACTER = 0xFFFD;
// The lexer gets the text in pieces of about this many bytes of UTF-8.
constexpr std::size_t PIECE_BYTES = 1 << 16;

// Reads a text's characters as the interpreter will decode them, a piece at a time: the first
// byte of each gets BEGINS_CHARACTER in the text's roles, and the character goes into the piece.
struct CharacterReader {
  CharacterReader(const TextState& text_state, const std::string& iconv_encoding,
                  const std::uint8_t* text_bytes, std::size_t byte_count, MarkedText& marked)
      : t(text_state),
        bytes(text_bytes),
        count(byte_count),
        text(marked),
        scan(scan_from(text_state.escape)) {
    if (encoded) open_decoder(decoder, iconv_encoding);
  }

  const TextState& t;
  const std::uint8_t* bytes;
  std::size_t count;
  MarkedText& text;
  CommandScan scan;
  Utf8Decoder utf8;
  std::size_t open_at = 0;  // where the open UTF-8 sequence began
  IconvDecoder decoder;
  std::size_t at = 0;
  bool ended = false;
  std::string piece;
  // Read through iconv (or its table), a run of printable bytes at a time.
  bool encoded = t.decoding == Decoding::iconv || t.decoding == Decoding::byte_table;
};

void add_character(CharacterReader& r, std::size_t at, char32_t code) {
  append_utf8(r.piece, code);
  r.text.roles[at] |= BEGINS_CHARACTER;
  ++r.text.characters;
}

// The printable bytes from `r.at` to `end` in an iconv encoding, a character at a time, until the
// piece is full: iconv given room for one character converts one, and says how many bytes it took.
void add_encoded(CharacterReader& r, std::size_t end) {
  const std::uint8_t* bytes = r.bytes;
  while (r.at < end && r.piece.size() < PIECE_BYTES) {
    char32_t out[2];
    std::size_t produced = 0;
    std::size_t taken = 0;
    for (std::size_t room = 1; room <= 2 && produced == 0; ++room) {
      char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes + r.at));
      std::size_t in_left = end - r.at;
      char* out_bytes = reinterpret_cast<char*>(out);
      std::size_t out_left = room * sizeof(char32_t);
      iconv(r.decoder.cd, &in, &in_left, &out_bytes, &out_left);
      produced = room - out_left / sizeof(char32_t);
      taken = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(in) - (bytes + r.at));
    }
    if (produced == 0 || taken == 0) {
      iconv(r.decoder.cd, nullptr, nullptr, nullptr, nullptr);
      add_character(r, r.at, NO_CHARACTER);
      ++r.at;
      continue;
    }
    add_character(r, r.at, out[0]);
    r.at += taken;
  }
}

// The bytes of an open UTF-8 sequence that is not completed are characters of none.
void pass_open(CharacterReader& r) {
  for (int i = 0; i < r.utf8.count; ++i)
    add_character(r, r.open_at + static_cast<std::size_t>(i), NO_CHARACTER);
  r.utf8.count = 0;
}

// The next piece of the text's characters as UTF-8; empty at the end.
std::string_view read_piece(CharacterReader& r) {
  r.piece.clear();
  const TextState& t = r.t;
  const std::uint8_t* bytes = r.bytes;
  const std::size_t count = r.count;
  while (r.at < count && r.piece.size() < PIECE_BYTES) {
    const std::size_t at = r.at;
    if (!r.encoded && !in_command(r.scan) && r.utf8.count == 0) {
      // A run of ASCII text outside commands: each byte is the character of its code.
      const std::size_t limit = std::min(count, at + (PIECE_BYTES - r.piece.size()));
      std::size_t end = at;
      while (end < limit && bytes[end] < 0x80 && bytes[end] != ESC) ++end;
      if (end > at) {
        r.piece.append(reinterpret_cast<const char*>(bytes + at), end - at);
        std::memset(r.text.roles.data() + at, BEGINS_CHARACTER, end - at);
        r.text.characters += end - at;
        r.at = end;
        continue;
      }
    }
    const std::uint8_t c = bytes[at];
    const ByteRole role = scan_byte(r.scan, c);
    if (role != ByteRole::text) {
      pass_open(r);
      ++r.at;
      continue;
    }
    if (r.encoded && is_printable(c) && r.decoder.cd != reinterpret_cast<iconv_t>(-1)) {
      std::size_t end = at + 1;
      while (end < count && is_printable(bytes[end])) ++end;
      add_encoded(r, end);
      continue;
    }
    if (t.decoding == Decoding::utf8 && (r.utf8.count > 0 || c >= 0x80)) {
      if (r.utf8.count > 0) {
        if (utf8_continue(r.utf8, c)) {
          if (utf8_complete(r.utf8)) {
            r.utf8.count = 0;
            add_character(r, r.open_at, r.utf8.code);
          }
          ++r.at;
          continue;
        }
        pass_open(r);
      }
      if (c >= 0x80 && utf8_begin(r.utf8, c)) {
        r.open_at = r.at++;
        continue;
      }
    }
    add_character(r, at, t.decoding == Decoding::raw || c < 0x80 ? c : NO_CHARACTER);
    ++r.at;
  }
  if (r.at == count && !r.ended) {
    r.ended = true;
    pass_open(r);
  }
  return r.piece;
}

// Gives the first byte of each character in a stretch its mark, stretch after stretch, in order.
struct StretchMarker {
  MarkedText& text;
  std::size_t at = 0;         // the byte reached
  std::size_t character = 0;  // the character it begins, or the next one
};

void mark_stretch(StretchMarker& m, const LexerStretch& stretch) {
  std::uint8_t* const roles = m.text.roles.data();
  const std::size_t size = m.text.roles.size();
  // Eight characters of a byte each, not yet marked, all before the stretch or all within it.
  constexpr std::uint64_t EIGHT_CHARACTERS = 0x0101010101010101ULL * BEGINS_CHARACTER;
  while (m.at < size) {
    std::uint64_t eight = 0;
    if (m.at + 8 <= size) std::memcpy(&eight, roles + m.at, 8);
    if (eight == EIGHT_CHARACTERS) {
      const bool before = m.character + 8 <= stretch.first;
      if (before || (m.character >= stretch.first && m.character + 8 <= stretch.end)) {
        if (!before) {
          eight |= 0x0101010101010101ULL * stretch.mark;
          std::memcpy(roles + m.at, &eight, 8);
        }
        m.at += 8;
        m.character += 8;
        continue;
      }
    }
    if ((roles[m.at] & BEGINS_CHARACTER) != 0) {
      if (m.character >= stretch.end) return;
      if (m.character >= stretch.first) roles[m.at] |= stretch.mark;
      ++m.character;
    }
    ++m.at;
  }
}

// The modes that strike twice and italics among the printer's modes as the interpreter keeps
// them: its mode bits, and the master select that sets both.
std::uint8_t marks_in(const ModeState& modes) {
  constexpr int MASTER_DOUBLE_STRIKE = 0x10;
  constexpr int MASTER_ITALIC = 0x40;
  std::uint8_t marks = 0;
  if ((modes.mode_bits & MODE_DOUBLE_STRIKE) != 0 || (modes.master_select & MASTER_DOUBLE_STRIKE) != 0) {
    marks |= MARK_STRIKE;
  }
  if ((modes.mode_bits & MODE_ITALIC) != 0 || (modes.master_select & MASTER_ITALIC) != 0)
    marks |= MARK_ITALIC;
  return marks;
}

// The marks that one of the text's own commands sets on the printer, and the marks the text has
// chosen after it. ESC @ never reaches the printer: it is sent as the switch-off bytes of the
// mode bits, `bits_before`, so a mark that master select gives stays.
std::uint8_t marks_named(const CommandScan& scan) {
  switch (scan.command) {
    case 'G':
    case 'H': return MARK_STRIKE;
    case '4':
    case '5': return MARK_ITALIC;
    case '!':
    case '@': return MARK_STRIKE | MARK_ITALIC;
    default: return 0;
  }
}

std::uint8_t marks_after(std::uint8_t marks, const CommandScan& scan, std::uint16_t bits_before) {
  switch (scan.command) {
    case 'G': return marks | MARK_STRIKE;
    case 'H': return marks & ~MARK_STRIKE;
    case '4': return marks | MARK_ITALIC;
    case '5': return marks & ~MARK_ITALIC;
    case '!': return marks_in(ModeState{.master_select = static_cast<std::int8_t>(scan.parameter)});
    case '@': {
      std::uint8_t kept = marks;
      if ((bits_before & MODE_DOUBLE_STRIKE) != 0) kept &= ~MARK_STRIKE;
      if ((bits_before & MODE_ITALIC) != 0) kept &= ~MARK_ITALIC;
      return kept;
    }
    default: return marks;
  }
}

// Whether the command that begins with the ESC at `at` sets marks without the mode bits that the
// marks put in are recorded by: ESC ! and ESC @, after any ESC that it drops. Before them the
// marks put in are switched off, so that the printer and the interpreter's modes agree after
// them as in a plain printout. (ESC G, H, 4 and 5 switch the same bits as the marks do.) False
// when the text ends first.
bool names_marks(const std::uint8_t* bytes, std::size_t at, std::size_t count) {
  while (at < count && bytes[at] == ESC) ++at;
  return at < count && (bytes[at] == '!' || bytes[at] == '@');
}

bool ends_line(std::uint8_t c) {
  return c == LF || c == VT || c == FF;
}

// Feeding the text, with the modes the text itself has chosen and those the printer has.
struct MarkFeed {
  TextState& t;
  LineNumbers& lines;
  const std::uint8_t* bytes;
  std::size_t fed = 0;       // bytes handed on so far
  std::uint8_t own = 0;      // the marks the text's own commands have set
  std::uint8_t printer = 0;  // the marks in force, the text's own and those put in
  int own_bytes_left = 0;    // bytes of commands the text itself has in the rest of its line
};

void feed_to(MarkFeed& f, std::size_t at) {
  if (at > f.fed) interpret_text(f.t, f.lines, f.bytes + f.fed, at - f.fed);
  f.fed = std::max(f.fed, at);
}

struct ModeCommand {
  std::uint8_t mark;
  std::uint16_t bit;
  std::uint8_t on[2];
  std::uint8_t off[2];
};

constexpr ModeCommand mode_commands[] = {
    {MARK_STRIKE, MODE_DOUBLE_STRIKE, {0x1B, 0x47}, {0x1B, 0x48}},  // ESC G / ESC H: double strike
    {MARK_ITALIC, MODE_ITALIC, {0x1B, 0x34}, {0x1B, 0x35}},         // ESC 4 / ESC 5: italics
};

// Whether a mode may be switched on here: the slot must keep room for its switch-off bytes and
// for what the rest of the line can still put into it, the text up to the wrap (which the left
// column's filler reserves already) and, twice over, the bytes of the line's own commands.
bool room_to_switch_on(const TextState& t, const ModeCommand& mode, int own_bytes_left) {
  ModeState after = t.modes;
  after.mode_bits |= mode.bit;
  const PageBuffer& page = t.page;
  const bool right_column = page.current_line >= t.settings.column_lines;
  const int text_left = right_column ? std::max(0, t.settings.column_width + 1 - page.current_column) : 0;
  return slot_has_room(t, 2 + text_left + 2 * own_bytes_left, 0, after);
}

// Switches the printer's marks to `wanted` before byte `at`; a mode goes on only where it has room.
void switch_marks(MarkFeed& f, std::size_t at, std::uint8_t wanted) {
  if (wanted == f.printer) return;
  feed_to(f, at);
  for (const bool on : {false, true}) {
    for (const ModeCommand& mode : mode_commands) {
      if (on != ((wanted & mode.mark) != 0) || on == ((f.printer & mode.mark) != 0)) continue;
      if (on && !room_to_switch_on(f.t, mode, f.own_bytes_left)) continue;
      interpret_text(f.t, f.lines, on ? mode.on : mode.off, 2);
      f.printer = static_cast<std::uint8_t>(f.printer ^ mode.mark);
    }
  }
}

// The bytes of the text's own commands from `at` to the end of its line, control bytes that
// take room in a slot but no column (BS, SO, DC4) counted with them.
int own_bytes_in_line(CommandScan scan, const std::uint8_t* bytes, std::size_t at, std::size_t count) {
  int own = 0;
  for (; at < count; ++at) {
    const std::uint8_t c = bytes[at];
    const ByteRole role = scan_byte(scan, c);
    if (role == ByteRole::text && ends_line(c)) break;
    if (role != ByteRole::text || c == BS || c == SO || c == DC4) ++own;
  }
  return own;
}

}  // namespace

std::string read_characters(const TextState& t, const std::string& iconv_encoding, const std::uint8_t* bytes,
                            std::size_t count, MarkedText& text) {
  text.roles.assign(count, 0);
  text.characters = 0;
  CharacterReader reader(t, iconv_encoding, bytes, count, text);
  std::string characters;
  for (std::string_view piece = read_piece(reader); !piece.empty(); piece = read_piece(reader))
    characters += piece;
  return characters;
}

void mark_stretches(MarkedText& text, const std::vector<LexerStretch>& stretches) {
  StretchMarker marker{text};
  for (const LexerStretch& stretch : stretches) mark_stretch(marker, stretch);
}

void interpret_marked(TextState& t, LineNumbers& lines, const std::uint8_t* bytes, std::size_t count,
                      const MarkedText& text) {
  MarkFeed f{t, lines, bytes};
  f.own = f.printer = marks_in(t.modes);
  CommandScan scan = scan_from(t.escape);
  // Where the command being read began; NOT_HERE while it began before this text.
  constexpr std::size_t NOT_HERE = static_cast<std::size_t>(-1);
  std::size_t command_start = NOT_HERE;
  f.own_bytes_left = own_bytes_in_line(scan, bytes, 0, count);
  for (std::size_t at = 0; at < count; ++at) {
    const std::uint8_t c = bytes[at];
    const bool idle = !in_command(scan);
    const ByteRole role = scan_byte(scan, c);
    if (role != ByteRole::text || c == BS || c == SO || c == DC4) --f.own_bytes_left;
    if (idle && role == ByteRole::command) {
      command_start = at;
      if (names_marks(bytes, at + 1, count)) switch_marks(f, at, f.own);
    }
    if (role == ByteRole::command_end) {
      // The text's own command sets the modes it names, on the printer too.
      std::uint16_t bits_before = 0;
      if (scan.command == '@' && command_start != NOT_HERE) {
        feed_to(f, command_start);
        bits_before = t.modes.mode_bits;
      }
      f.own = marks_after(f.own, scan, bits_before);
      const std::uint8_t named = marks_named(scan);
      f.printer = static_cast<std::uint8_t>((f.printer & ~named) | (f.own & named));
      command_start = NOT_HERE;
      continue;
    }
    if (role != ByteRole::text) continue;
    if (ends_line(c)) {
      // The line ends with the modes the text left; the next begins with those the
      // interpreter carries over.
      switch_marks(f, at, f.own);
      feed_to(f, at + 1);
      f.own = f.printer = marks_in(t.modes);
      f.own_bytes_left = own_bytes_in_line(scan, bytes, at + 1, count);
      continue;
    }
    const bool blank = c == SPACE || !is_printable(c);
    if (blank || (text.roles[at] & BEGINS_CHARACTER) == 0) continue;
    switch_marks(f, at, static_cast<std::uint8_t>(f.own | (text.roles[at] & (MARK_STRIKE | MARK_ITALIC))));
  }
  // A command that the text leaves open takes the next file's bytes: the marks go back before
  // it, where nothing can take them as its parameters. One that began before this text has had
  // no mark put in since.
  if (!in_command(scan)) {
    switch_marks(f, count, f.own);
  } else if (command_start != NOT_HERE) {
    switch_marks(f, command_start, f.own);
  }
  feed_to(f, count);
}

bool print_highlighted(RunState& s, LineNumbers& lines, const char* name, const std::uint8_t* bytes,
                       std::size_t count) {
  TextState& t = s.text;
  std::string failure;
  if (!s.lexer.started && s.lexer.failure.empty())
    failure = start_lexer(s.lexer, "--highlight", s.options.highlight_language, s.stop_requested);
  // The text goes to the lexer a piece at a time, and its marks come back onto the roles as the
  // lexer finds them: the program holds the text and one byte for each of its bytes.
  MarkedText text;
  text.roles.assign(count, 0);
  CharacterReader reader(t, t.decoder.encoding, bytes, count, text);
  StretchMarker marker{text};
  LexerAnswer answer;
  const bool standard_input = std::string(name) == STANDARD_INPUT_NAME;
  if (failure.empty()) {
    failure = run_lexer(
        s.lexer, standard_input ? "" : name, [&] { return read_piece(reader); }, text.characters, answer,
        [&](const LexerStretch& stretch) { mark_stretch(marker, stretch); });
  }
  if (!failure.empty()) {
    // As for an input cut short: a printer job is dropped whole.
    s.input_cut = true;
    const bool job = s.channel.kind == OutputKind::printer;
    report_error(s, "Cannot highlight " + printable_name(name) + ": " + printable_name(failure) +
                        (job ? "; nothing is sent to the printer" : "; nothing of it is printed"));
    return false;
  }
  if (answer.lexer_name.empty()) {
    write_line(s, "No lexer claims " + printable_name(name) + ": it prints without highlighting");
    std::vector<std::uint8_t>().swap(text.roles);
    interpret_text(t, lines, bytes, count);
    return true;
  }
  write_line(s, "Highlighting as " + printable_name(answer.lexer_name));
  interpret_marked(t, lines, bytes, count, text);
  return true;
}

}  // namespace quarndel
