// SPDX-License-Identifier: Apache-2.0
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <new>
#include <string_view>

#include "run/process.h"
#include "run/run.h"
#include "run/run_state.h"

// Prepares the process, ties two streams to descriptors 1 and 2, hands the state to run and
// returns its status, or 255 if the preparation fails.
extern char** environ;

int main(int argc, char** argv) {
  if (!quarndel::prepare_process()) return 255;

  quarndel::ByteStream console;
  console.attach_fd(1);
  quarndel::ByteStream errors;
  errors.attach_fd(2);
  quarndel::RunState state(console, quarndel::clock_from_environment(environ));
  state.error_console = &errors;
  // Text is UTF-8 where the locale's character set is.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    state.options.encoding = quarndel::Encoding::utf8;
    state.options.encoding_from_locale = true;
  }
  int status = 255;
  try {
    status = quarndel::run(state, argc, argv, environ);
  } catch (const std::bad_alloc&) {
    // Before the first file or after the output is closed: nothing is left open to close.
    state.memory_reserve.reset();
    state.messages->write(std::string_view("ERROR: Out of memory\n\a"));
  }
  console.flush();
  errors.flush();
  return status;
}
