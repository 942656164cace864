// SPDX-License-Identifier: Apache-2.0
// The page composer: a sheet of the page buffer as two columns of rows.
#pragma once

#include "page/page_buffer.h"
#include "page/settings.h"
#include "printer/stream.h"

namespace quarndel {

// Writes the sheet held in the page buffer: header, rows of margin, left column filled up to
// the column width, gap with the centre bar, right column, CR LF; a form feed after a short
// sheet. Then empties the buffer and moves the page number on.
void print_page(PageBuffer& page, const PrintSettings& settings, ByteStream& out);

// What print_page does once the sheet is written, and all that a run that only counts its sheets
// does at the end of one: the sheet counted, the buffer emptied, the page number moved on.
void finish_page(PageBuffer& page, const PrintSettings& settings);

}  // namespace quarndel
