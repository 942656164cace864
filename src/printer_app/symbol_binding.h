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
  int calls = 0;               // PLT slots of the symbol: calls through the symbol table
};

// The data relocations (GOT entries and pointers) of `symbol` in the first loaded object whose
// file name contains `library`, and whether each holds `expected`; and its PLT slots, which the
// dynamic linker binds to the first definition in the program's scope, on the first call when
// binding is lazy (so what a slot holds is not looked at). A library that calls its own
// definition directly (linked with -Bsymbolic-functions, or with the symbol hidden) has none
// of either.
SymbolBinding find_symbol_binding(const char* library, const char* symbol, const void* expected);

}  // namespace quarndel::printer_app
