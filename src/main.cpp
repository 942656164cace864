#include "run/run.h"
#include "run/run_state.h"

extern char** environ;

int main(int argc, char** argv) {
  quarndel::ByteStream console;
  console.attach_fd(1);
  quarndel::RunState state(console, quarndel::clock_from_environment(environ));
  const int status = quarndel::run(state, argc, argv, environ);
  console.flush();
  return status;
}
