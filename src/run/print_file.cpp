// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/interp.h"
#include "page/page.h"
#include "printer/control_codes.h"
#include "run/run.h"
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
  bool numbered = false;
  long line_number = 0;
  bool at_line_start = true;
  bool first_block = true;
  bool guess_encoding = false;  // UTF-8 from the locale: the first block tells
};

FileText file_text(const RunState& s) {
  FileText file;
  file.numbered = s.options.line_numbers;
  file.guess_encoding = s.options.encoding == Encoding::utf8 && s.options.encoding_from_locale;
  return file;
}

// The text of a numbered line begins with its number, right-aligned in five columns or more,
// and a space: it counts as text of the column, and a wrapped line's continuation gets none.
// A line feed that is a parameter of an ESC/P command ends no input line.
void interpret_numbered(TextState& t, FileText& file, const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    if (file.at_line_start) {
      char number[24];
      const int length = std::snprintf(number, sizeof number, "%5ld ", ++file.line_number);
      interpret_chars(t, reinterpret_cast<const std::uint8_t*>(number), static_cast<std::size_t>(length));
      file.at_line_start = false;
    }
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(bytes, LF, static_cast<std::size_t>(end - bytes)));
    if (lf == nullptr) {
      interpret_chars(t, bytes, static_cast<std::size_t>(end - bytes));
      return;
    }
    interpret_chars(t, bytes, static_cast<std::size_t>(lf - bytes));
    const bool ends_line = t.escape.esc_count == -1 || t.escape.esc_count == 1;
    interpret_char(t, LF);
    file.at_line_start = ends_line;
    bytes = lf + 1;
  }
}

// Hands a block to the interpreter as DOS text: every CR is dropped wherever it stands. The
// block is compacted in place.
void interpret_block(TextState& t, FileText& file, std::uint8_t* bytes, std::size_t count) {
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
  if (file.first_block) {
    file.first_block = false;
    if (file.guess_encoding && !looks_like_utf8(bytes, count)) t.decode_utf8 = false;
  }
  if (file.numbered) {
    interpret_numbered(t, file, bytes, count);
  } else {
    interpret_chars(t, bytes, count);
  }
}

void begin_file(RunState& s, const char* name, const std::tm& date) {
  if (!s.options.count) write_text(s, "\nPrinting \"" + printable_name(name) + "\"\n");
  clear_page(s.text.page, s.settings);
  if (s.settings.tab_size == 0) choose_tab_size(s, name);
  std::string header_name = s.options.title_given ? s.options.title : name;
  if (s.options.encoding == Encoding::utf8) header_name = to_code_page(header_name, s.options.code_page);
  set_page_header(s.text.page, s.settings, header_name.c_str(), date);
  s.text.sheets.sent_in_file = 0;
  s.text.decode_utf8 = s.options.encoding == Encoding::utf8;
  s.text.code_page = s.options.code_page;
}

// The last sheet is printed when its slot or column has moved; its slot gets no switch-off
// bytes, as the input ended inside it.
void end_file(RunState& s) {
  end_text(s.text);
  PageBuffer& page = s.text.page;
  if (page.current_line != 0 || page.current_column != 0) {
    close_slot(page);
    print_sheet(s.text);
  }
}

// Text up to the first Ctrl-Z.
std::size_t text_length(const std::uint8_t* bytes, std::size_t count) {
  const auto* ctrl_z = static_cast<const std::uint8_t*>(std::memchr(bytes, CTRL_Z, count));
  return ctrl_z != nullptr ? static_cast<std::size_t>(ctrl_z - bytes) : count;
}

}  // namespace

void print_buffer(RunState& s, const char* name, const std::uint8_t* bytes, std::size_t count) {
  begin_file(s, name, read_clock(s.clock));
  TextState& t = s.text;
  FileText file = file_text(s);
  std::uint8_t block[READ_BLOCK_BYTES];
  const std::size_t length = count > 0 ? text_length(bytes, count) : 0;
  for (std::size_t done = 0; done < length;) {
    const std::size_t part = std::min(length - done, sizeof block);
    std::memcpy(block, bytes + done, part);
    interpret_block(t, file, block, part);
    done += part;
  }
  end_file(s);
}

// Reads the whole input as DOS text, up to its end or its first Ctrl-Z. What was read before a
// failed read has been interpreted.
ReadEnd read_dos_text(RunState& s, int fd) {
  TextState& t = s.text;
  FileText file = file_text(s);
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
    interpret_block(t, file, block, length);
    if (length < count) return end;
    // Once the output cannot be written, reading on would only be lost work.
    if (t.out != nullptr && t.out->failed()) return end;
  }
}

namespace {

void print_opened(RunState& s, const char* name, int fd, const std::tm& date) {
  begin_file(s, name, date);
  const ReadEnd read = read_dos_text(s, fd);
  end_file(s);
  const int sheets = s.text.page.sheets_printed;
  s.sheets_printed += s.text.sheets.sent_in_file;
  if (s.options.count && read.error == 0) {
    write_line(s, printable_name(name) + ": " + sheets_text(s.text.sheets.sent_in_file));
  }
  if (read.error == 0) return;

  // The printout stops where the read failed; that is an error, not the end of the file. A
  // printer job is then dropped whole; a file keeps what was written, to be looked at.
  s.input_cut = true;
  std::string message =
      "ERROR: Cannot read file " + printable_name(name) + " (" + std::strerror(read.error) + ")";
  if (read.bytes > 0) message += " after " + std::to_string(read.bytes) + " bytes";
  if (s.options.count) {
    // Nothing was to be printed.
  } else if (s.channel.kind == OutputKind::printer) {
    message += "; nothing is sent to the printer";
  } else if (sheets > 0) {
    message += "; its printout stops there, on sheet " + std::to_string(sheets);
  }
  write_error_line(s, message);
  s.settings.error_flag = true;
}

}  // namespace

std::string sheets_text(int sheets) {
  return std::to_string(sheets) + (sheets == 1 ? " sheet" : " sheets");
}

void print_file(RunState& s, const char* name) {
  if (std::strcmp(name, "-") == 0) {
    if (s.standard_input_read) {
      write_error_line(s, "ERROR: Standard input can be printed only once in a run");
      s.settings.error_flag = true;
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
    write_error_text(s, "ERROR: Cannot open file " + printable_name(name) + "\n");
    s.settings.error_flag = true;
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
