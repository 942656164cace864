// SPDX-License-Identifier: Apache-2.0
// The parts of PAPPL's printer page that the program's own page is made of.
//
// PAPPL 1.3.1's printer page carries out the actions of its buttons (pause, hold new jobs,
// print a test page, set as default) for anyone, without asking whether the client may; and
// it lists the jobs with "Aborted at 08:38" for a job that failed, without the reason, and a
// "Reprint Job" for the newest ended job whose document name it still holds (the document was
// removed, or was what could not be printed). So the program makes the page itself (web.cpp),
// from PAPPL's own parts for the printer's status and settings, which libpappl exports but
// does not declare: these call them. Still needed while a POST of action=pause-printer to the
// printer's page pauses it without the password.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace quarndel::printer_app {

// Empty when libpappl has the parts; otherwise which one it lacks.
std::string check_printer_page();

// The printer's state, its reasons, its buttons and its links (PAPPL's
// _papplPrinterWebIteratorCallback).
void put_printer_status(pappl_printer_t* printer, pappl_client_t* client);

// The printer's location, organization and contact (PAPPL's _papplClientHTMLInfo).
void put_printer_info(pappl_printer_t* printer, pappl_client_t* client);

// The system's settings, for a system of one printer (PAPPL's _papplSystemWebSettings).
void put_system_settings(pappl_client_t* client);

}  // namespace quarndel::printer_app
