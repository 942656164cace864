// SPDX-License-Identifier: Apache-2.0
// A shared library that starts work at a function of its own, as libpappl starts its job
// threads (through the function's address) and prints a streamed raster job (by a call).
// Built twice, once as libraries are and once with -Bsymbolic-functions, for the symbol
// binding test.

extern "C" int probe_entry() {
  return 1;
}

extern "C" int probe_start() {
  int (*volatile entry)() = probe_entry;
  return entry();
}

// A function the library only calls, so that the call goes through a PLT slot of its own.
extern "C" int probe_called() {
  return 1;
}

extern "C" int probe_call() {
  return probe_called();
}
