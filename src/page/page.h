// SPDX-License-Identifier: Apache-2.0
// The page composer and the page header.
#pragma once

#include <ctime>

#include "page/page_buffer.h"
#include "page/settings.h"
#include "printer/stream.h"

namespace quarndel {

// Writes the sheet held in the page buffer: header, rows of margin, left column filled up to
// the column width, gap with the centre bar, right column, CR LF; a form feed after a short
// sheet. Then empties the buffer and moves the page number on.
void print_page(PageBuffer& page, const PrintSettings& settings, ByteStream& out);

// A file's first header: the date and time `now`, the name centred, page number p001; no sheet
// of the file printed yet.
void set_page_header(PageBuffer& page, const PrintSettings& settings, const char* name, const std::tm& now);

// The next sheet's header: the page number moves on, the date and name stay.
void next_page_header(PageBuffer& page, const PrintSettings& settings);

// The 24-character date text "Www Mmm dd hh:mm:ss yyyy".
void format_date(char out[24], int weekday, int month, int day, int hour, int minute, int second, int year);

}  // namespace quarndel
