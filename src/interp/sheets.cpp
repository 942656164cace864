// SPDX-License-Identifier: Apache-2.0
#include "interp/sheets.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "interp/escape.h"
#include "interp/interp.h"
#include "page/composer.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// Kinds of kept commands beyond the command bytes: ESC ? per image command it reassigns, ESC ( t
// per place, ESC ( - per score line.
constexpr int REASSIGNED_IMAGE = 0x100;
constexpr int ASSIGNED_TABLE = 0x200;
constexpr int SCORE_LINE = 0x300;

// Commands that set something the printer keeps until it is set again: the print modes (ESC E,
// F, G, H, 4, 5, -, W, p, !, SO, and ESC T and ESC S that stand for ESC w), typeface, character
// table and set, colour, the eighth bit, character spacing, quality, justification, direction and
// speed, the vertical tab channel.
bool is_setting(std::uint8_t command) {
  switch (command) {
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case '4':
    case '5':
    case '-':
    case 'W':
    case 'p':
    case '!':
    case 'k':
    case 'R':
    case 'r':
    case 't':
    case '%':
    case '>':
    case '=':
    case '#':
    case '6':
    case '7':
    case 'x':
    case 'a':
    case 'U':
    case 'q':
    case 's':
    case 'T':
    case 'S':
    case '/': return true;
    default: return false;
  }
}

void keep(PrinterReading& r, int kind, std::string bytes) {
  std::erase_if(r.kept, [kind](const KeptCommand& k) { return k.kind == kind; });
  r.kept.push_back({kind, std::move(bytes)});
}

int place_of(std::uint8_t d1) {
  return d1 >= 0x30 && d1 <= 0x33 ? d1 - 0x30 : d1;
}

// A complete command, `whole` its bytes.
void read_command(PrinterReading& r, const std::uint8_t* c, std::string whole, bool keeping) {
  const std::uint8_t command = c[1];
  if (command == 'x') r.quality = c[2];
  if (!keeping) return;
  switch (command) {
    case '?':
      if (c[2] == 'K' || c[2] == 'L' || c[2] == 'Y' || c[2] == 'Z') keep(r, REASSIGNED_IMAGE + c[2], whole);
      break;
    case '&': r.kept.push_back({'&', std::move(whole)}); break;
    case ':':
      // The built-in characters copied over the user-defined ones: earlier definitions are gone.
      std::erase_if(r.kept, [](const KeptCommand& k) { return k.kind == '&'; });
      keep(r, ':', whole);
      break;
    case ' ':
      // The unit of the spacing is that of the quality in force when it came.
      keep(r, ' ',
           r.quality >= 0 ? std::string{static_cast<char>(ESC), 'x', static_cast<char>(r.quality)} + whole
                          : whole);
      break;
    case '(':
      if (c[2] == 't') keep(r, ASSIGNED_TABLE + place_of(c[5]), whole);
      if (c[2] == '-') keep(r, SCORE_LINE + c[6], whole);
      break;
    default:
      if (is_setting(command)) keep(r, command, whole);
      break;
  }
}

}  // namespace

void read_sheet(PrinterReading& r, const std::uint8_t* bytes, std::size_t count, bool keeping) {
  EscapeCollector& e = r.command;
  // Where the command being read began in this sheet; none when it began in an earlier one.
  std::optional<std::size_t> start;
  std::size_t at = 0;
  while (at < count) {
    if (e.esc_count == -1) {
      const auto* esc = static_cast<const std::uint8_t*>(std::memchr(bytes + at, ESC, count - at));
      if (esc == nullptr) return;
      at = static_cast<std::size_t>(esc - bytes);
    }
    const CommandByte role = read_command_byte(e, bytes[at]);
    ++at;
    if (e.esc_count == 1) start = at - 1;
    if (role != CommandByte::end) continue;
    const auto length = static_cast<std::size_t>(e.esc_count);
    if (length <= ESC_BUFFER_BYTES) {
      read_command(r, e.esc_buffer.data(),
                   std::string(reinterpret_cast<const char*>(e.esc_buffer.data()), length), keeping);
    } else if (start) {
      read_command(r, e.esc_buffer.data(), std::string(reinterpret_cast<const char*>(bytes + *start), length),
                   keeping);
    }
    reset_collector(e);
    start.reset();
  }
}

void send_kept(PrinterReading& r, ByteStream& out) {
  for (const KeptCommand& k : r.kept) out.write(k.bytes);
  r.kept.clear();
}

void print_sheet(TextState& t) {
  t.command_byte = -1;
  SheetSelection& sheets = t.sheets;
  if (sheets.counting) {
    if (sheet_selected(sheets.ranges, t.page.sheets_printed + 1)) ++sheets.sent_in_file;
    finish_page(t.page, t.settings);
    return;
  }
  if (sheets.ranges.empty()) {
    print_page(t.page, t.settings, *t.out);
    ++sheets.sent_in_file;
    return;
  }
  const bool sent = sheet_selected(sheets.ranges, t.page.sheets_printed + 1);
  sheets.sheet.clear();
  sheets.sheet_stream.attach_memory(&sheets.sheet);
  print_page(t.page, t.settings, sheets.sheet_stream);
  sheets.sheet_stream.flush();
  read_sheet(sheets.reading, reinterpret_cast<const std::uint8_t*>(sheets.sheet.data()), sheets.sheet.size(),
             !sent);
  if (!sent) return;
  send_kept(sheets.reading, *t.out);
  t.out->write(sheets.sheet);
  ++sheets.sent_in_file;
}

}  // namespace quarndel
