// SPDX-License-Identifier: Apache-2.0
// quarndel-pdf: the command line, and the conversion of a PDF into one ESC/P stream, page after
// page as text in the printer's fonts or as the bit images the printer application prints.
#pragma once

#include <string>
#include <vector>

#include "interp/sheets.h"
#include "pdf/decision.h"
#include "pdf/page_stream.h"
#include "printer/bit_image.h"

namespace quarndel::pdf {

struct PdfOptions {
  std::string input;
  std::string output = "-";       // "-": standard output
  std::vector<SheetRange> pages;  // empty: every page
  Mode mode = Mode::automatic;
  Quality quality = Quality::letter;
  BitImageMode printer = ESCP2_24_PIN;
  bool explain = false;
  bool frames = false;  // each page after "page N LENGTH\n", without the job's ESC @
  bool help = false;
  bool version = false;
};

// False, with the message (without the program's name), for a command line that is no use.
bool read_pdf_options(int argc, char** argv, PdfOptions& options, std::string& error);
std::string pdf_usage();

// The whole program: returns its exit status (0; 1 when the document or the output fails;
// 2 for the command line).
int run_pdf(int argc, char** argv);

}  // namespace quarndel::pdf
