// SPDX-License-Identifier: Apache-2.0
#include "run/print_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "interp/sheets.h"
#include "page/header.h"
#include "printer/charset.h"
#include "printer/control_codes.h"
#include "run/console.h"
#include "run/contents.h"
#include "run/encoding_guess.h"
#include "run/highlight.h"
#include "run/line_numbers.h"
#include "run/output.h"
#include "run/run_state.h"

namespace quarndel {

namespace {

constexpr std::size_t READ_BLOCK_BYTES = 1 << 16;

// The tab size a file name chooses while none is set: .C files 4, .S files 12, others 8.
void choose_tab_size(RunState& s, const char* name) {
  const std::size_t length = std::strlen(name);
  int size = 8;
  if (length >= 2 && name[length - 2] == '.') {
    const char last = name[length - 1];
    if (last == 'C' || last == 'c') size = 4;
    if (last == 'S' || last == 's') size = 12;
  }
  s.settings.tab_size = size;
  write_line(s, "Default " + std::to_string(size) + " character tabs");
}

// How one file's text reaches the interpreter, and where its input lines begin when they are
// numbered.
struct FileText {
  LineNumbers lines;
  bool first_block = true;
  std::string name;             // as the messages show it
  bool guess_encoding = false;  // UTF-8 from the locale: the first block tells
  // Read as its bytes by the locale's choice (the C locale, or a UTF-8 locale and a first block
  // that is no UTF-8): a line says what the text looks like, where that is not code page 437.
  bool say_encoding = false;
  bool detect_encoding = false;  // --encoding=auto: the first block's encoding reads the file
  bool choose_table = false;     // --charset=auto: the first block chooses, and the header waits
  std::string header_name;       // the name in the header, before it is converted to the table
  std::tm date{};                // the header's date
};

FileText file_text(const RunState& s) {
  FileText file;
  file.lines.numbered = s.options.line_numbers;
  file.guess_encoding = s.options.encoding == Encoding::utf8 && s.options.encoding_from_locale;
  file.say_encoding =
      file.guess_encoding || (s.options.encoding == Encoding::raw && !s.options.encoding_given);
  file.detect_encoding = s.options.encoding == Encoding::detected;
  return file;
}

Decoding decoding_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
    case Encoding::detected: return Decoding::utf8;
    case Encoding::iconv: return Decoding::iconv;
    case Encoding::raw: break;
  }
  return Decoding::raw;
}

// Opens the decoder on `encoding`: through its table where it has one byte a character.
void read_as(TextState& t, const std::string& encoding) {
  open_decoder(t.decoder, encoding);
  t.decoding = t.decoder.single_byte ? Decoding::byte_table : Decoding::iconv;
  set_code_page(t, t.code_page);
}

void set_header(RunState& s, const FileText& file) {
  std::string name = file.header_name;
  if (s.options.encoding != Encoding::raw) name = to_code_page(name, s.text.code_page);
  set_page_header(s.text.page, s.settings, name.c_str(), file.date);
}

void write_notice(RunState& s, const std::string& line) {
  s.notices.push_back(line);
  write_line(s, line);
}

// A table's name as the run's lines name --charset's value.
std::string charset_words(const RunState& s, CodePage page) {
  std::string name = code_page_name(page);
  if (s.setting_words.tables_in_lower_case) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s.setting_words.charset + name;
}

// The table that prints more of a first block read as `encoding` (iconv's name, or "utf-8") as
// themselves than `page` does; none where `page` prints as many.
std::optional<CodePage> table_for_reading(const std::string& encoding, CodePage page,
                                          const std::uint8_t* bytes, std::size_t count) {
  TableTally tally;
  if (encoding == "utf-8") {
    tally_utf8(tally, bytes, count);
  } else {
    IconvDecoder decoder;
    if (!open_decoder(decoder, encoding)) return std::nullopt;
    tally_encoded(decoder, tally, bytes, count);
  }
  const CodePage best = best_code_page(tally);
  if (tally.held[static_cast<std::size_t>(best)] <= tally.held[static_cast<std::size_t>(page)])
    return std::nullopt;
  return best;
}

// What the first block says of the encoding: whether a text the locale reads as UTF-8 is UTF-8
// at all (a file that is not is read as its bytes); for a text read as its bytes by the
// locale's choice, what it looks like, and the option that reads it so; with --encoding=auto,
// the encoding that reads the file.
void choose_encoding(RunState& s, FileText& file, const std::uint8_t* bytes, std::size_t count) {
  TextState& t = s.text;
  const bool utf8_to_check = file.guess_encoding || file.detect_encoding;
  if (!(utf8_to_check || file.say_encoding) || !beyond_ascii(bytes, count)) return;
  if (utf8_to_check && looks_like_utf8(bytes, count)) return;
  const EncodingGuess guess = guess_encoding(bytes, count);
  if (file.detect_encoding) {
    switch (guess.kind) {
      case EncodingGuess::Kind::utf8: break;
      case EncodingGuess::Kind::code_page_437:
      case EncodingGuess::Kind::named:
        read_as(t, guess.option);
        write_notice(s, "Reading " + file.name + " as " + guess.name);
        break;
      case EncodingGuess::Kind::unknown:
        t.decoding = Decoding::raw;
        write_notice(s, file.name + " is no UTF-8, and no encoding reads it well: it prints as its bytes");
        break;
    }
    return;
  }
  if (guess.kind != EncodingGuess::Kind::utf8) t.decoding = Decoding::raw;
  if (guess.kind == EncodingGuess::Kind::named ||
      (guess.kind == EncodingGuess::Kind::utf8 && !file.guess_encoding)) {
    const std::string name = guess.kind == EncodingGuess::Kind::utf8 ? "utf-8" : guess.name;
    const std::string option = guess.kind == EncodingGuess::Kind::utf8 ? "utf-8" : guess.option;
    // Read so through a table that lacks its characters, the text would still print wrong: the
    // line names the table that holds them, unless --charset=auto chooses one anyway.
    const std::optional<CodePage> table =
        s.options.choose_code_page ? std::nullopt : table_for_reading(option, t.code_page, bytes, count);
    std::string line = file.name + " looks like " + name + "; " + s.setting_words.encoding + option;
    if (table) {
      line.append(" ").append(charset_words(s, *table)).append(" reads and prints it so");
    } else {
      line.append(" reads it so");
    }
    write_notice(s, line);
  }
}

// The first block of a file's text: its encoding (choose_encoding); with --charset=auto, the table
// that holds its characters, selected before the file's first sheet. A file read as its bytes
// prints through the first table.
void read_first_block(RunState& s, FileText& file, const std::uint8_t* bytes, std::size_t count) {
  TextState& t = s.text;
  file.first_block = false;
  choose_encoding(s, file, bytes, count);
  if (!file.choose_table) return;
  file.choose_table = false;
  TableTally tally;
  if (t.decoding == Decoding::utf8) tally_utf8(tally, bytes, count);
  if (t.decoding == Decoding::iconv || t.decoding == Decoding::byte_table) {
    tally_encoded(t.decoder, tally, bytes, count);
  }
  set_code_page(t, best_code_page(tally));
  select_code_page(s, t.code_page);
  set_header(s, file);
}

// Hands a block to the interpreter as DOS text: every CR is dropped wherever it stands. The
// block is compacted in place.
void interpret_block(RunState& s, FileText& file, std::uint8_t* bytes, std::size_t count) {
  TextState& t = s.text;
  std::uint8_t* const end = bytes + count;
  std::uint8_t* cr = static_cast<std::uint8_t*>(std::memchr(bytes, CR, count));
  if (cr != nullptr) {
    std::uint8_t* kept = cr;
    for (std::uint8_t* next = cr + 1; next < end;) {
      std::uint8_t* stop =
          static_cast<std::uint8_t*>(std::memchr(next, CR, static_cast<std::size_t>(end - next)));
      if (stop == nullptr) stop = end;
      std::memmove(kept, next, static_cast<std::size_t>(stop - next));
      kept += stop - next;
      next = stop + 1;
    }
    count = static_cast<std::size_t>(kept - bytes);
  }
  if (file.first_block && count > 0) read_first_block(s, file, bytes, count);
  interpret_text(t, file.lines, bytes, count);
}

FileText begin_file(RunState& s, const char* name, const std::tm& date) {
  if (!s.options.count) write_text(s, "\nPrinting \"" + printable_name(name) + "\"\n");
  begin_text(s.text);
  if (s.settings.tab_size == 0) choose_tab_size(s, name);
  FileText file = file_text(s);
  file.name = printable_name(name);
  file.header_name = s.options.title_given ? s.options.title : name;
  file.date = date;
  TextState& t = s.text;
  t.sheets.sent_in_file = 0;
  t.decoding = decoding_of(s.options.encoding);
  if (t.decoding == Decoding::iconv && open_decoder(t.decoder, s.options.iconv_encoding) &&
      t.decoder.single_byte) {
    t.decoding = Decoding::byte_table;
  }
  set_code_page(t, s.options.code_page);
  file.choose_table = s.options.choose_code_page && t.decoding != Decoding::raw;
  if (!file.choose_table) set_header(s, file);
  return file;
}

// The last sheet is printed when its slot or column has moved.
void end_file(RunState& s, FileText& file) {
  end_text(s.text);
  if (file.choose_table) set_header(s, file);  // no text came to choose a table
  print_last_sheet(s.text);
}

// A count as the messages give it, its thousands apart: "6", "1 551", "16 901".
std::string count_text(long long count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// A character as a message shows it: itself in UTF-8, or its number where it would be a control
// or nothing on the terminal.
std::string character_text(char32_t c) {
  if (c < 0xA0) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
    return number;
  }
  std::string out;
  append_utf8(out, c);
  return out;
}

// The bytes of a nearest form in `page`, as the characters they print.
std::string form_text(const CharacterTally& tally, CodePage page) {
  std::string out;
  for (int i = 0; i < tally.nearest_form_length; ++i) {
    const std::uint8_t byte = tally.nearest_form[static_cast<std::size_t>(i)];
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      out += character_text(table_character(page, byte));
    }
  }
  return out;
}

// After a file of which characters did not print as themselves: how many, as what (a nearest
// form, '?'), with the commonest of each, and the table that would print more of them as
// themselves, with how many it would still not.
void report_lost_characters(RunState& s, const char* name, const CharacterTally& tally) {
  const long long lost = tally.not_as_themselves();
  if (lost == 0) return;
  const CodePage page = s.text.code_page;
  const bool one = lost == 1;
  const std::string table = code_page_name(page);
  const std::string nearest = std::string("(")
                                  .append(character_text(tally.nearest_example))
                                  .append(" as ")
                                  .append(form_text(tally, page))
                                  .append(")");
  const std::string question = std::string("(").append(character_text(tally.lost_example)).append(")");
  std::string line = count_text(lost) + (one ? " character of " : " characters of ") + printable_name(name);
  if (tally.as_question_mark == 0) {
    line += (one ? " prints as a nearest form in " : " print as a nearest form in ") + table + " " + nearest;
  } else if (tally.as_nearest_form == 0) {
    line += (one ? " is not in " : " are not in ") + table +
            (one ? " and prints as '?' " : " and print as '?' ") + question;
  } else {
    line += " do not print as themselves in " + table + ": " + count_text(tally.as_nearest_form) +
            " as a nearest form " + nearest + ", " + count_text(tally.as_question_mark) + " as '?' " +
            question;
  }
  if (const std::optional<CodePage> other = better_table(tally, page)) {
    const long long still = tally.characters - tally.held_by[static_cast<std::size_t>(*other)];
    line += "; " + charset_words(s, *other) +
            (still == 0 ? (one ? " holds it" : " holds them all") : " holds all but " + count_text(still));
  }
  write_notice(s, line);
}

// Text up to the first Ctrl-Z.
std::size_t text_length(const std::uint8_t* bytes, std::size_t count) {
  const auto* ctrl_z = static_cast<const std::uint8_t*>(std::memchr(bytes, CTRL_Z, count));
  return ctrl_z != nullptr ? static_cast<std::size_t>(ctrl_z - bytes) : count;
}

// Drops every CR, wherever it stands; returns where the first block of the text ends, the
// `first_block` bytes that the reader's first read takes.
std::size_t drop_carriage_returns(std::vector<std::uint8_t>& text, std::size_t first_block) {
  std::uint8_t* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t kept = 0;
  std::size_t first_kept = first_block;
  for (std::size_t at = 0; at < size;) {
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(bytes + at, CR, size - at));
    const std::size_t end = cr != nullptr ? static_cast<std::size_t>(cr - bytes) : size;
    if (kept != at) std::memmove(bytes + kept, bytes + at, end - at);
    kept += end - at;
    if (end < first_block) --first_kept;
    at = end + 1;
  }
  text.resize(kept);
  return first_block >= size ? kept : first_kept;
}

// The whole text of a file, up to its first Ctrl-Z, lexed and printed with its marks.
void print_whole_text(RunState& s, FileText& file, const char* name, std::vector<std::uint8_t>& text) {
  const std::size_t first_block = drop_carriage_returns(text, std::min(text.size(), READ_BLOCK_BYTES));
  if (text.empty()) return;
  read_first_block(s, file, text.data(),
                   first_block > 0 ? first_block : std::min(text.size(), READ_BLOCK_BYTES));
  print_highlighted(s, file.lines, name, text.data(), text.size());
}

bool highlighting(const RunState& s) {
  return s.options.highlight && !s.options.count;
}

}  // namespace

void print_buffer(RunState& s, const char* name, const std::uint8_t* bytes, std::size_t count) {
  const std::tm date = read_clock(s.clock);
  FileText file = begin_file(s, name, date);
  const std::size_t length = count > 0 ? text_length(bytes, count) : 0;
  if (highlighting(s)) {
    std::vector<std::uint8_t> text(bytes, bytes + length);
    print_whole_text(s, file, name, text);
  } else {
    std::uint8_t block[READ_BLOCK_BYTES];
    for (std::size_t done = 0; done < length;) {
      const std::size_t part = std::min(length - done, sizeof block);
      std::memcpy(block, bytes + done, part);
      interpret_block(s, file, block, part);
      done += part;
    }
  }
  end_file(s, file);
  s.file_characters = text_characters(s.text);
  report_lost_characters(s, name, s.file_characters);
  if (s.options.toc) add_to_contents(s, name, date);
}

namespace {

// Reads the whole input as DOS text, up to its end or its first Ctrl-Z. What was read before a
// failed read has been interpreted. The first block is the input's first READ_BLOCK_BYTES (or all
// of a shorter one) however a pipe delivers them, so that what it tells of the encoding and the
// table does not hang on the writer's pace.
ReadEnd read_text(RunState& s, FileText& file, int fd) {
  TextState& t = s.text;
  ReadEnd end;
  std::uint8_t block[READ_BLOCK_BYTES];
  for (;;) {
    std::size_t count = 0;
    bool input_ended = false;
    do {
      const ssize_t got = ::read(fd, block + count, sizeof block - count);
      if (got < 0) {
        if (errno == EINTR) continue;
        end.error = errno;
        input_ended = true;
        break;
      }
      if (got == 0) {
        input_ended = true;
        break;
      }
      end.bytes += got;
      count += static_cast<std::size_t>(got);
      if (!file.first_block || count == sizeof block) break;
      if (std::memchr(block + count - static_cast<std::size_t>(got), CTRL_Z, static_cast<std::size_t>(got)) !=
          nullptr) {
        break;  // the text ends there
      }
    } while (true);
    const std::size_t length = text_length(block, count);
    if (length > 0) interpret_block(s, file, block, length);
    if (input_ended || length < count) return end;
    // Once the output cannot be written, reading on would only be lost work.
    if (t.out != nullptr && t.out->failed()) return end;
    if (s.stop_requested && s.stop_requested()) return end;
  }
}

// Reads the whole input, up to its end or its first Ctrl-Z, and prints it highlighted: the
// lexer needs all of it. What was read before a failed read is printed.
ReadEnd read_highlighted(RunState& s, FileText& file, int fd, const char* name) {
  ReadEnd end;
  std::vector<std::uint8_t> text;
  // A regular file's text is held in one block of its size (and one read block more, for the
  // read that finds the end): growing the block as it fills would hold the text twice at times.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(static_cast<std::size_t>(info.st_size) + READ_BLOCK_BYTES);
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + READ_BLOCK_BYTES);
    const ssize_t got = ::read(fd, text.data() + had, READ_BLOCK_BYTES);
    text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR) continue;
      end.error = errno;
      break;
    }
    if (got == 0) break;
    end.bytes += got;
    const std::size_t length = text_length(text.data() + had, static_cast<std::size_t>(got));
    if (length < static_cast<std::size_t>(got)) {
      text.resize(had + length);
      break;
    }
  }
  print_whole_text(s, file, name, text);
  return end;
}

void print_opened(RunState& s, const char* name, int fd, const std::tm& date) {
  FileText file = begin_file(s, name, date);
  const ReadEnd read = highlighting(s) ? read_highlighted(s, file, fd, name) : read_text(s, file, fd);
  end_file(s, file);
  s.file_characters = text_characters(s.text);
  report_lost_characters(s, name, s.file_characters);
  const int sheets = s.text.page.sheets_printed;
  s.sheets_printed += s.text.sheets.sent_in_file;
  if (s.options.count && read.error == 0) {
    write_result_line(s, printable_name(name) + ": " + sheets_text(s.text.sheets.sent_in_file));
  }
  if (s.options.toc && read.error == 0) add_to_contents(s, name, date);
  if (read.error == 0) return;

  // The printout stops where the read failed; that is an error, not the end of the file. A
  // printer job is then dropped whole, and so is the printout to a regular file (which is left as
  // it was, as the run's last line says); a device, a FIFO or the console keeps what was written.
  s.input_cut = true;
  std::string message = "Cannot read file " + printable_name(name) + " (" + std::strerror(read.error) + ")";
  if (read.bytes > 0) message += " after " + std::to_string(read.bytes) + " bytes";
  if (s.options.count || (s.channel.kind == OutputKind::file && s.channel.file.replaces)) {
    // Nothing was to be printed, or nothing of it is kept.
  } else if (s.channel.kind == OutputKind::printer) {
    message += "; nothing is sent to the printer";
  } else if (sheets > 0) {
    message += "; its printout stops there, on sheet " + std::to_string(sheets);
  }
  report_error(s, message);
}

}  // namespace

ReadEnd read_dos_text(RunState& s, int fd) {
  FileText file = file_text(s);
  return read_text(s, file, fd);
}

std::string sheets_text(int sheets) {
  return std::to_string(sheets) + (sheets == 1 ? " sheet" : " sheets");
}

void print_file(RunState& s, const char* name) {
  if (std::strcmp(name, "-") == 0) {
    if (s.standard_input_read) {
      report_error(s, "Standard input can be printed only once in a run");
      return;
    }
    s.standard_input_read = true;
    print_stream(s, STANDARD_INPUT_NAME, STDIN_FILENO);
    return;
  }

  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    // A directory is no text file, as on DOS, where it cannot be opened as one.
    error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // A file that is not there is the common case, said as it always was; any other reason (no
    // permission, no descriptor left, a directory) is given.
    std::string message = "Cannot open file " + printable_name(name);
    if (error != ENOENT) message += std::string(" (") + std::strerror(error) + ")";
    report_error(s, message);
    return;
  }
  const bool modified = s.options.header_date == HeaderDate::modified;
  print_opened(s, name, fd, modified ? clock_time(s.clock, info.st_mtime) : read_clock(s.clock));
  ::close(fd);
}

void print_stream(RunState& s, const char* name, int fd) {
  print_opened(s, name, fd, read_clock(s.clock));
}

}  // namespace quarndel
