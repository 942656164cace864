// SPDX-License-Identifier: Apache-2.0
#include "interp/sheets.h"

#include <algorithm>
#include <cstring>

#include "interp/escape.h"
#include "interp/interp.h"
#include "page/composer.h"
#include "printer/control_codes.h"

namespace quarndel {

namespace {

// Kinds of kept commands beyond the command bytes: ESC ? per image command it reassigns.
constexpr int REASSIGNED_IMAGE = 0x100;

// Bytes per column of bit-image data at an ESC/P density: 8, 24 or 48 dots high; 0 for a density
// the printer does not know, whose command takes no data.
int bytes_per_column(int density) {
  switch (density) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return 1;
    case 32:
    case 33:
    case 38:
    case 39:
    case 40: return 3;
    case 71:
    case 72:
    case 73: return 6;
    default: return 0;
  }
}

int image_slot(std::uint8_t command) {
  switch (command) {
    case 'K': return 0;
    case 'L': return 1;
    case 'Y': return 2;
    case 'Z': return 3;
    default: return -1;
  }
}

// Commands that set something the printer keeps until it is set again: the print modes (ESC E,
// F, G, H, 4, 5, -, W, p, !, and ESC T and ESC S that stand for ESC w), typeface, character
// table and set, the eighth bit, character spacing, quality, justification, direction and speed,
// the vertical tab channel.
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

// The user-defined characters of ESC & NUL n m, each a0 a1 a2 and 3 x a1 bytes of shape (24-pin
// printers). Returns the length of the whole command from `at`, or 0 when it runs past `count`.
std::size_t definition_length(const std::uint8_t* bytes, std::size_t at, std::size_t count) {
  std::size_t end = at + 5;
  for (int c = bytes[at + 3]; c <= bytes[at + 4]; ++c) {
    if (end + 3 > count) return 0;
    end += 3 + 3u * bytes[end + 1];
  }
  return end <= count ? end - at : 0;
}

}  // namespace

void read_sheet(PrinterReading& r, const std::uint8_t* bytes, std::size_t count, bool keeping) {
  std::size_t at = std::min(r.data_left, count);
  r.data_left -= at;
  while (at < count) {
    const auto* esc = static_cast<const std::uint8_t*>(std::memchr(bytes + at, ESC, count - at));
    if (esc == nullptr || esc + 1 == bytes + count) return;
    at = static_cast<std::size_t>(esc - bytes);
    const std::uint8_t command = bytes[at + 1];
    // Every command in a sheet was stored whole, by its length in the text's table.
    const std::size_t length =
        std::max<std::size_t>(2, static_cast<std::size_t>(esc_length_table[command & 0x7F]));
    if (at + length > count) return;
    const std::uint8_t* c = bytes + at;
    const std::string whole(reinterpret_cast<const char*>(c), length);
    std::size_t data = 0;
    if (const int slot = image_slot(command); slot >= 0) {
      data = static_cast<std::size_t>(c[2] | c[3] << 8) *
             static_cast<std::size_t>(bytes_per_column(r.image_densities[static_cast<std::size_t>(slot)]));
    } else if (command == '*') {
      data = static_cast<std::size_t>(c[3] | c[4] << 8) * static_cast<std::size_t>(bytes_per_column(c[2]));
    } else if (command == '?') {
      if (const int reassigned = image_slot(c[2]); reassigned >= 0) {
        r.image_densities[static_cast<std::size_t>(reassigned)] = c[3];
        if (keeping) keep(r, REASSIGNED_IMAGE + c[2], whole);
      }
    } else if (command == '&') {
      const std::size_t defined = definition_length(bytes, at, count);
      if (defined == 0) return;  // runs past the sheet
      if (keeping) r.kept.push_back({'&', std::string(reinterpret_cast<const char*>(c), defined)});
      at += defined;
      continue;
    } else if (command == ':') {
      // The built-in characters copied over the user-defined ones: earlier definitions are gone.
      if (keeping) {
        std::erase_if(r.kept, [](const KeptCommand& k) { return k.kind == '&'; });
        keep(r, ':', whole);
      }
    } else if (command == ' ') {
      // The unit of the spacing is that of the quality in force when it came.
      if (keeping)
        keep(r, ' ',
             r.quality >= 0 ? std::string{static_cast<char>(ESC), 'x', static_cast<char>(r.quality)} + whole
                            : whole);
    } else if (is_setting(command)) {
      if (command == 'x') r.quality = c[2];
      if (keeping) keep(r, command, whole);
    }
    at += length;
    if (data > count - at) {
      r.data_left = data - (count - at);
      return;
    }
    at += data;
  }
}

void send_kept(PrinterReading& r, ByteStream& out) {
  for (const KeptCommand& k : r.kept) out.write(k.bytes);
  r.kept.clear();
}

void print_sheet(TextState& t) {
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
