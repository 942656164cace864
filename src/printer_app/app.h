// SPDX-License-Identifier: Apache-2.0
// quarndel-printer-app: the dot-matrix printer as a driverless IPP Everywhere printer, on
// PAPPL. Listings print two-up exactly as `quarndel -pFILE` prints them; raster pages, JPEG
// and PNG pictures as bit images; raw ESC/P streams unchanged.
#pragma once

namespace quarndel::printer_app {

// The whole program: the `standalone` command, or PAPPL's main loop with its sub-commands.
int run_printer_app(int argc, char** argv, char** environment);

}  // namespace quarndel::printer_app
