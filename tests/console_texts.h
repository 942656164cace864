// SPDX-License-Identifier: Apache-2.0
// The program's own texts as the console shows them, written out once for the tests that
// compare a whole console output (in-process in run_test.cpp, the built program in
// e2e/e2e_test.cpp).
#pragma once

#include <string>

namespace quarndel::testing {

inline const std::string BANNER = "QUARNDEL       160 column print program   Version number: 00.060c\n";

// What a run without arguments writes after the banner, but for the empty line that ends it.
inline const std::string USAGE =
    "Usage:\n"
    "\n"
    "quarndel [-vtmwalgfp] <filename> [[-vtmwalgp] <filename> [...]]\n"
    "\n"
    "Prints files to an Epson compatible printer in 160 column\n"
    "mode. Limited ESC/P commands supported. Options are as follows:\n"
    "\n"
    "-v: Suppress vertical bar down page centre\n"
    "-t: Set tab size            ( default  8 )\n"
    "-m: Set margin on left side ( default  6 )\n"
    "-w: Set column width        ( default 78 )\n"
    "-a: Select A4 paper\n"
    "-l: Select letter length paper ( default )\n"
    "-g: Set gap between columns ( default  1 )\n"
    "-f: Set default font number ( default  0 )\n"
    "-p: Redirect output eg -pCON: for console output. See documentation.\n"
    "\n"
    "If no tab width is specified, a default is used: 4 characters\n"
    "for .C files, 12 characters for .S files, and 8 characters for\n"
    "everything else. A -t option with no argument forces this to 8.\n";

}  // namespace quarndel::testing
