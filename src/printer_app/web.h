// SPDX-License-Identifier: Apache-2.0
// The printer's own web pages, in place of PAPPL's: the printing defaults, whose listing layout
// the form checks by the rule that IPP requests meet and labels in words, and the supplies, the
// ribbon's level being unknown; and a link to the job list on every printer page.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// For a printer that is made (from the printer-made callback). PAPPL 1.3.1's defaults page
// saves any number its form takes and shows vendor settings by their attribute names; its
// supplies page draws a level it does not know as an empty bar.
void add_web_pages(pappl_printer_t* printer);

// Puts `page` where PAPPL serves the printer's page `name` ("" for the printer's own, "jobs"),
// in place of PAPPL's.
void replace_page(pappl_printer_t* printer, const char* name, pappl_resource_cb_t page);

// For a system, before it runs: the security page, in place of PAPPL's, whose check of the
// current password never matches (PAPPL 1.3.1; see pappl/password.h), so that a password once
// set cannot be changed there.
void add_system_pages(pappl_system_t* system);

}  // namespace quarndel::printer_app
