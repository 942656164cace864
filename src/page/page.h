// The page composer and the page header.
#pragma once

namespace quarndel {

struct RunState;

// Writes the sheet held in the page buffer: header, rows of margin, left column filled up to
// the column width, gap with the centre bar, right column, CR LF; a form feed after a short
// sheet. Then empties the buffer and moves the page number on.
void print_page(RunState& s);

// With a name: builds the header line for a new file (date and time read once, the name
// centred, page number p001). With nullptr: moves the page number on to the next sheet's.
void set_page_header(RunState& s, const char* name);

// The 24-character date text "Www Mmm dd hh:mm:ss yyyy".
void format_date(char out[24], int weekday, int month, int day, int hour, int minute, int second, int year);

}  // namespace quarndel
