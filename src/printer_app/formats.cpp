// SPDX-License-Identifier: Apache-2.0
#include "printer_app/formats.h"

#include <cctype>
#include <string>

namespace quarndel::printer_app {

namespace {

// Control bytes that listings and their embedded printer codes use; sniff_document counts the
// other ones below 0x20, NUL and BEL among them, as odd.
bool listing_control(std::uint8_t byte) {
  switch (byte) {
    case 0x08:  // BS
    case 0x09:  // TAB
    case 0x0A:  // LF
    case 0x0C:  // FF
    case 0x0D:  // CR
    case 0x0E:  // SO
    case 0x0F:  // SI
    case 0x12:  // DC2
    case 0x14:  // DC4
    case 0x1A:  // Ctrl-Z
    case 0x1B:  // ESC
      return true;
    default: return false;
  }
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The value of KEY in "KEY:value;KEY:value;", keys compared without case.
std::string_view id_field(std::string_view id, std::string_view key) {
  // The first matching key wins and only its first colon splits the pair, so a value may hold
  // colons. The result is a view into id and lives no longer than that text; a missing key and an
  // empty value both come back empty.
  std::size_t at = 0;
  while (at < id.size()) {
    std::size_t end = id.find(';', at);
    if (end == std::string_view::npos) end = id.size();
    const std::string_view pair = id.substr(at, end - at);
    const std::size_t colon = pair.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = pair.substr(0, colon);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      if (upper(name) == upper(key)) return pair.substr(colon + 1);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

// A leading ESC decides for ESC/P before anything is counted. Bytes from 0x80 up are never odd, so
// UTF-8 and 8-bit code pages pass as text, and so does an empty head. With one odd byte, 64 bytes
// are text but 63 are unknown.
DocumentKind sniff_document(const std::uint8_t* head, std::size_t size) {
  if (size > 0 && head[0] == 0x1B) return DocumentKind::escp;
  std::size_t odd = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = head[i];
    if ((byte < 0x20 && !listing_control(byte)) || byte == 0x7F) ++odd;
  }
  // One stray control byte in 64 is still text (a listing's NUL in an ESC parameter, a bell).
  return odd * 64 <= size ? DocumentKind::text : DocumentKind::unknown;
}

const char* driver_for_device_id(std::string_view device_id) {
  std::string_view commands = id_field(device_id, "CMD");
  if (commands.empty()) commands = id_field(device_id, "COMMAND SET");
  bool nine_pin = false;
  bool escp = false;
  std::size_t at = 0;
  while (at <= commands.size()) {
    std::size_t end = commands.find(',', at);
    if (end == std::string_view::npos) end = commands.size();
    std::string name = upper(commands.substr(at, end - at));
    // Spaces and slashes are dropped so that spellings meet: "ESC/P 2" becomes ESCP2.
    std::string squeezed;
    for (char c : name) {
      if (c != ' ' && c != '/') squeezed += c;
    }
    if (squeezed == "ESCP9") {
      nine_pin = true;
    } else if (squeezed == "ESCPL2" || squeezed == "ESCP2" || squeezed == "ESCP" || squeezed == "ESCP24") {
      escp = true;
    }
    at = end + 1;
  }
  // Nine-pin wins wherever it stands in the list: "ESCPL2,ESCP9" gives the 9-pin driver.
  if (nine_pin) return DRIVER_9_PIN;
  if (escp) return DRIVER_24_PIN;
  return nullptr;
}

}  // namespace quarndel::printer_app
