// SPDX-License-Identifier: Apache-2.0
// Where a loaded shared library's references to a symbol lead: whether a definition in the
// program takes the place of the library's own. Read from the library's dynamic relocations,
// the way the dynamic linker bound them (ELF only).
#pragma once

namespace quarndel::printer_app {

struct SymbolBinding {
  bool library_found = false;  // a loaded object whose file name holds the library's name
  int to_expected = 0;         // relocations of the symbol that hold the expected address
  int elsewhere = 0;           // relocations of the symbol that hold another address
};

// The data relocations (GOT entries and pointers, not lazy PLT slots) of `symbol` in the first
// loaded object whose file name contains `library`, and whether each holds `expected`. A
// library that calls its own definition directly (linked with -Bsymbolic-functions, or with
// the symbol hidden) has none.
SymbolBinding find_symbol_binding(const char* library, const char* symbol, const void* expected);

}  // namespace quarndel::printer_app
