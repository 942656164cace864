// SPDX-License-Identifier: Apache-2.0
// The page header: date and time, the file name centred, the page number.
#pragma once

#include <ctime>

#include "page/page_buffer.h"
#include "page/settings.h"

namespace quarndel {

// A file's first header: the date and time `now`, the name centred, page number p001; no sheet
// of the file printed yet.
void set_page_header(PageBuffer& page, const PrintSettings& settings, const char* name, const std::tm& now);

// The next sheet's header: the page number moves on, the date and name stay.
void next_page_header(PageBuffer& page, const PrintSettings& settings);

// The 24-character date text "Www Mmm dd hh:mm:ss yyyy".
void format_date(char out[24], int weekday, int month, int day, int hour, int minute, int second, int year);

}  // namespace quarndel
