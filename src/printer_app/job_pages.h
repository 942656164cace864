// SPDX-License-Identifier: Apache-2.0
// The printer's page and its job list, in place of PAPPL's (PAPPL 1.3.1 carries out the printer
// page's buttons for anyone, and lists jobs without the reason of an aborted one and with a
// "Reprint" that cannot work; see pappl/printer_page.h). Every action on these pages is the
// administrator's, as every page that changes something.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// For a printer that is made (from the printer-made callback).
void add_job_pages(pappl_printer_t* printer);

}  // namespace quarndel::printer_app
