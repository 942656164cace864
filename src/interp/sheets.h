// SPDX-License-Identifier: Apache-2.0
// Which sheets of each file reach the output, and what the sheets left out would have left
// behind in the printer.
//
// A sheet that is left out is composed as usual, and the printer commands in it that change a
// setting (print modes, typeface, character table, international set, score lines, character
// spacing, the user-defined characters) are kept: before the next sheet that is sent, the
// printer gets them, the last of each kind in the order they came, so that it stands where the
// whole printout would have it. The sheet's bytes are read with the grammar that reads the
// text's commands, their data included, so a data byte is never taken for a command. Data that
// runs on past the end of a sheet left out is not sent again.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/escape.h"
#include "printer/stream.h"

namespace quarndel {

struct TextState;

// Sheets `first` to `last` of each file, as the header numbers them from 1.
struct SheetRange {
  int first = 1;
  int last = INT_MAX;
};

inline bool sheet_selected(const std::vector<SheetRange>& ranges, int number) {
  if (ranges.empty()) return true;
  for (const SheetRange& range : ranges) {
    if (number >= range.first && number <= range.last) return true;
  }
  return false;
}

// A settings command of a sheet left out. Commands of one kind overwrite each other's effect, so
// only the last of each kind is kept; the user-defined characters are kept whole.
struct KeptCommand {
  int kind;
  std::string bytes;
};

// The printer's reading of its stream, sheet after sheet.
struct PrinterReading {
  std::vector<KeptCommand> kept;  // since the last sheet sent
  EscapeCollector command;        // the command being read, which may run on past a sheet
  int quality = -1;               // the parameter of the last ESC x, which sets the unit of ESC SP; -1: none
};

// Reads a sheet's bytes as the printer does; with `keep`, its settings commands are kept.
void read_sheet(PrinterReading& reading, const std::uint8_t* bytes, std::size_t count, bool keep);

// Sends the kept commands and forgets them.
void send_kept(PrinterReading& reading, ByteStream& out);

struct SheetSelection {
  std::vector<SheetRange> ranges;  // empty: every sheet is sent
  bool counting = false;           // the sheets are counted, and none is composed or sent
  PrinterReading reading;
  std::string sheet;  // the sheet composed, while only some are sent
  ByteStream sheet_stream;
  int sent_in_file = 0;
};

// Writes the sheet held in the page buffer to `out` when it is one of the sheets sent; a sheet
// left out is composed all the same, and the settings it would have made are sent before the
// next sheet that is. A run that counts its sheets only counts it.
void print_sheet(TextState& t);

}  // namespace quarndel
