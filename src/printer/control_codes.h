// SPDX-License-Identifier: Apache-2.0
// The control bytes of the printer's command language, by their ASCII names. Shared by the
// text interpreter, which acts on them in the text, and by the printer emulator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarndel {

inline constexpr std::uint8_t NUL = 0x00;
inline constexpr std::uint8_t BEL = 0x07;
inline constexpr std::uint8_t BS = 0x08;      // backspace
inline constexpr std::uint8_t HT = 0x09;      // horizontal tab
inline constexpr std::uint8_t LF = 0x0A;      // line feed
inline constexpr std::uint8_t VT = 0x0B;      // vertical tab
inline constexpr std::uint8_t FF = 0x0C;      // form feed
inline constexpr std::uint8_t CR = 0x0D;      // carriage return
inline constexpr std::uint8_t SO = 0x0E;      // double width for one line
inline constexpr std::uint8_t SI = 0x0F;      // condensed
inline constexpr std::uint8_t DC2 = 0x12;     // condensed off
inline constexpr std::uint8_t DC4 = 0x14;     // one-line double width off
inline constexpr std::uint8_t CAN = 0x18;     // cancel the line
inline constexpr std::uint8_t EM = 0x19;      // cut-sheet feeder control
inline constexpr std::uint8_t CTRL_Z = 0x1A;  // end of a DOS text file
inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t SPACE = 0x20;
inline constexpr std::uint8_t DEL = 0x7F;  // delete the last character

// A name (a file name, a value from the command line) as the header and the messages show it:
// every control byte, below 0x20 and DEL, as '?'. A control byte would reach the printer or the
// terminal as a command: ESC @ resets the printer mid-sheet, ESC [ 2 J clears the screen, CR
// writes over what the message said.
inline std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < SPACE || static_cast<unsigned char>(c) == DEL) c = '?';
  }
  return shown;
}

}  // namespace quarndel
