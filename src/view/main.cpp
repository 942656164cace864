// SPDX-License-Identifier: Apache-2.0
#include "view/view.h"

// Hands the command line to run_view, whose result becomes the exit status.
int main(int argc, char** argv) {
  return quarndel::view::run_view(argc, argv);
}
