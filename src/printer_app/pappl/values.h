// SPDX-License-Identifier: Apache-2.0
// Values that PAPPL 1.3.1 must be given, because what it does without them is wrong.
#pragma once

namespace quarndel::printer_app {

// The web pages need a footer: PAPPL 1.3.1 fails on a page without one. Still needed while a
// printer's page ends in an error once papplSystemSetFooterHTML is left out.
inline constexpr const char* FOOTER_HTML = "quarndel-printer-app " QUARNDEL_VERSION;

// The id of the standalone printer. PAPPL 1.3.1 gives a printer made with id 0 (its own
// choice) the printer-id 0 until the next start; still needed while Get-Printer-Attributes on
// a fresh printer made with 0 reports printer-id 0.
inline constexpr int STANDALONE_PRINTER_ID = 1;

}  // namespace quarndel::printer_app
