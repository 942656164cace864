// SPDX-License-Identifier: Apache-2.0
// Where a raw job's stream of printer commands is between two commands: the place where a raw
// job that is cancelled or stopped can end, so that the bytes that end it (the reset, a form
// feed, ESC @) are read by the printer as commands, not as the data of a bit image, a list or
// a downloaded character that was cut in two.
//
// The stream is read with the core's reader of the command grammar (read_command_byte), as the
// printer reads it: every command by its length, with the data of bit images, raster graphics
// and downloaded characters, the tab-stop lists up to their 0x00 and the ESC ( commands by their
// two-byte length; ESC C NUL n whole, and ESC & for the printer's pins. A command of no known
// length is taken as its ESC and command byte, as the core takes one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/escape.h"

namespace quarndel::printer_app {

struct RawStreamReader {
  RawStreamReader() { command.printer_stream = true; }
  EscapeCollector command;  // the command being read; its `pins` are the printer's
};

bool between_commands(const RawStreamReader& reader);

// Reads up to `count` bytes of the stream. With `to_boundary`, it stops at the first place
// where the stream is between commands (at once when it is there already). Returns the bytes
// read.
std::size_t read_raw_stream(RawStreamReader& reader, const std::uint8_t* bytes, std::size_t count,
                            bool to_boundary);

}  // namespace quarndel::printer_app
