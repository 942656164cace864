// SPDX-License-Identifier: Apache-2.0
#include "run/print_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "printer/control_codes.h"
#include "run/console.h"
#include "run/contents.h"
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
  bool guess_encoding = false;  // UTF-8 from the locale: the first block tells
  bool choose_table = false;    // --charset=auto: the first block chooses, and the header waits
  std::string header_name;      // the name in the header, before it is converted to the table
  std::tm date{};               // the header's date
};

FileText file_text(const RunState& s) {
  FileText file;
  file.lines.numbered = s.options.line_numbers;
  file.guess_encoding = s.options.encoding == Encoding::utf8 && s.options.encoding_from_locale;
  return file;
}

Decoding decoding_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8: return Decoding::utf8;
    case Encoding::iconv: return Decoding::iconv;
    case Encoding::raw: break;
  }
  return Decoding::raw;
}

void set_header(RunState& s, const FileText& file) {
  std::string name = file.header_name;
  if (s.options.encoding != Encoding::raw) name = to_code_page(name, s.text.code_page);
  set_page_header(s.text.page, s.settings, name.c_str(), file.date);
}

// The first block of a file's text: when the encoding came from the locale, whether it is UTF-8
// at all; with --charset=auto, the table that holds its characters, selected before the file's
// first sheet. A file read as its bytes prints through the first table.
void read_first_block(RunState& s, FileText& file, const std::uint8_t* bytes, std::size_t count) {
  TextState& t = s.text;
  file.first_block = false;
  if (file.guess_encoding && !looks_like_utf8(bytes, count)) t.decoding = Decoding::raw;
  if (!file.choose_table) return;
  file.choose_table = false;
  TableTally tally;
  if (t.decoding == Decoding::utf8) tally_utf8(tally, bytes, count);
  if (t.decoding == Decoding::iconv) tally_encoded(t.decoder, tally, bytes, count);
  t.code_page = best_code_page(tally);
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
  clear_page(s.text.page, s.settings);
  if (s.settings.tab_size == 0) choose_tab_size(s, name);
  FileText file = file_text(s);
  file.header_name = s.options.title_given ? s.options.title : name;
  file.date = date;
  TextState& t = s.text;
  t.sheets.sent_in_file = 0;
  t.decoding = decoding_of(s.options.encoding);
  if (t.decoding == Decoding::iconv) open_decoder(t.decoder, s.options.iconv_encoding);
  t.code_page = s.options.code_page;
  t.characters = CharacterLog{};
  t.sheets.sent_in_file = 0;
  file.choose_table = s.options.choose_code_page && t.decoding != Decoding::raw;
  if (!file.choose_table) set_header(s, file);
  return file;
}

// The last sheet is printed when its slot or column has moved; its slot gets no switch-off
// bytes, as the input ended inside it.
void end_file(RunState& s, FileText& file) {
  end_text(s.text);
  if (file.choose_table) set_header(s, file);  // no text came to choose a table
  PageBuffer& page = s.text.page;
  if (page.current_line != 0 || page.current_column != 0) {
    close_slot(page);
    print_sheet(s.text);
  }
}

// After a file whose characters printed as '?' where the table had no form for them: how many,
// and which table would print them all.
void report_lost_characters(RunState& s, const char* name) {
  const CharacterLog& log = s.text.characters;
  if (log.lost == 0) return;
  const bool one = log.lost == 1;
  std::string line = std::to_string(log.lost) + (one ? " character of " : " characters of ") +
                     printable_name(name) + (one ? " is not in " : " are not in ") +
                     code_page_name(s.text.code_page) + (one ? " and prints as '?'" : " and print as '?'");
  if (const std::optional<CodePage> other = table_for_all(log, s.text.code_page)) {
    line += std::string("; --charset=") + code_page_name(*other) + (one ? " holds it" : " holds them");
  }
  write_line(s, line);
}

// Text up to the first Ctrl-Z.
std::size_t text_length(const std::uint8_t* bytes, std::size_t count) {
  const auto* ctrl_z = static_cast<const std::uint8_t*>(std::memchr(bytes, CTRL_Z, count));
  return ctrl_z != nullptr ? static_cast<std::size_t>(ctrl_z - bytes) : count;
}

// Drops every CR, wherever it stands; returns where the first block of the text ends, the
// `first_block` bytes that the reader's first read takes.
std::size_t drop_carriage_returns(std::vector<std::uint8_t>& text, std::size_t first_block) {
  std::size_t kept = 0;
  std::size_t first_kept = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (at == first_block) first_kept = kept;
    if (text[at] != CR) text[kept++] = text[at];
  }
  if (first_block >= text.size()) first_kept = kept;
  text.resize(kept);
  return first_kept;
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
  report_lost_characters(s, name);
  if (s.options.toc) add_to_contents(s, name, date);
}

namespace {

// Reads the whole input as DOS text, up to its end or its first Ctrl-Z. What was read before a
// failed read has been interpreted.
ReadEnd read_text(RunState& s, FileText& file, int fd) {
  TextState& t = s.text;
  ReadEnd end;
  std::uint8_t block[READ_BLOCK_BYTES];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      end.error = errno;
      return end;
    }
    if (got == 0) return end;
    end.bytes += got;
    const auto count = static_cast<std::size_t>(got);
    const std::size_t length = text_length(block, count);
    interpret_block(s, file, block, length);
    if (length < count) return end;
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
  report_lost_characters(s, name);
  const int sheets = s.text.page.sheets_printed;
  s.sheets_printed += s.text.sheets.sent_in_file;
  if (s.options.count && read.error == 0) {
    write_result_line(s, printable_name(name) + ": " + sheets_text(s.text.sheets.sent_in_file));
  }
  if (s.options.toc && read.error == 0) add_to_contents(s, name, date);
  if (read.error == 0) return;

  // The printout stops where the read failed; that is an error, not the end of the file. A
  // printer job is then dropped whole; a file keeps what was written, to be looked at.
  s.input_cut = true;
  std::string message = "Cannot read file " + printable_name(name) + " (" + std::strerror(read.error) + ")";
  if (read.bytes > 0) message += " after " + std::to_string(read.bytes) + " bytes";
  if (s.options.count) {
    // Nothing was to be printed.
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
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    // A directory is no text file, as on DOS, where it cannot be opened as one.
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    report_error(s, "Cannot open file " + printable_name(name));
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
