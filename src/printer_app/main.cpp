// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include "printer_app/app.h"

// Passes arguments and environment to run_printer_app and returns its result.
int main(int argc, char** argv) {
  return quarndel::printer_app::run_printer_app(argc, argv, environ);
}
