// SPDX-License-Identifier: Apache-2.0
#include "pdf/convert.h"

// Hands the command line to run_pdf, whose result becomes the exit status.
int main(int argc, char** argv) {
  return quarndel::pdf::run_pdf(argc, argv);
}
