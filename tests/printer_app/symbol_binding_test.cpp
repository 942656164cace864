// SPDX-License-Identifier: Apache-2.0
#include "printer_app/symbol_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

// The program's own definition, which takes the place of the probe library's where the library
// lets it (the test program exports its symbols).
extern "C" int probe_entry() {
  return 2;
}

extern "C" int probe_called() {
  return 2;
}

namespace quarndel::printer_app {
namespace {

struct Probe {
  const char* path;
  const char* name;  // part of the file name, as the check looks for it
  int reached;       // what probe_start returns: 2 when it reaches the program's definition
};

TEST(SymbolBinding, SeesWhetherTheProgramsDefinitionTakesTheLibrarysPlace) {
  const Probe probes[] = {
      {PROBE_INTERPOSABLE, "libprobe_interposable.so", 2},
      {PROBE_SYMBOLIC, "libprobe_symbolic.so", 1},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    void* library = dlopen(probe.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto start = reinterpret_cast<int (*)()>(dlsym(library, "probe_start"));
    auto call = reinterpret_cast<int (*)()>(dlsym(library, "probe_call"));
    ASSERT_NE(nullptr, start);
    ASSERT_NE(nullptr, call);
    EXPECT_EQ(probe.reached, start());
    EXPECT_EQ(probe.reached, call());

    const SymbolBinding binding =
        find_symbol_binding(probe.name, "probe_entry", reinterpret_cast<const void*>(&probe_entry));
    EXPECT_TRUE(binding.library_found);
    EXPECT_EQ(0, binding.elsewhere);
    if (probe.reached == 2) {
      EXPECT_GE(binding.to_expected, 1);
    } else {
      EXPECT_EQ(0, binding.to_expected);
    }
    // The function it only calls: one lazy PLT slot when the program's definition may take its
    // place, none when the library calls its own.
    const SymbolBinding called =
        find_symbol_binding(probe.name, "probe_called", reinterpret_cast<const void*>(&probe_called));
    EXPECT_EQ(probe.reached == 2 ? 1 : 0, called.calls);
    dlclose(library);
  }
  EXPECT_FALSE(find_symbol_binding("libnot-loaded.so", "probe_entry", nullptr).library_found);
}

}  // namespace
}  // namespace quarndel::printer_app
