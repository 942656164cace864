// SPDX-License-Identifier: Apache-2.0
#include "printer_app/symbol_binding.h"

#include <link.h>

#include <cstring>

namespace quarndel::printer_app {

namespace {

// The symbol index of a relocation, in the word size of this program.
template <typename Info>
std::size_t symbol_index(Info info) {
  // The size of the info field settles the branch at compile time, so the shift by 32 is never
  // compiled for a 32-bit field. The bits below the symbol index hold the relocation type and drop
  // out: 0x0000000500000007 gives 5 here, and 0x00000507 gives 5 in the other branch.
  if constexpr (sizeof(Info) == 8) {
    return static_cast<std::size_t>(info >> 32);  // ELF64_R_SYM
  } else {
    return static_cast<std::size_t>(info >> 8);  // ELF32_R_SYM
  }
}

// Carries the question into inspect() and the answer back, through the single void pointer that
// dl_iterate_phdr passes on. find_symbol_binding() fills it by position, so the order of the
// fields matters.
struct Search {
  const char* library;
  const char* symbol;
  const void* expected;
  SymbolBinding binding;
};

// The dynamic linker rewrites most pointers of a loaded object's dynamic section to run-time
// addresses; on the ports where that section is read-only they stay offsets from the base.
ElfW(Addr) run_time(const dl_phdr_info* object, ElfW(Addr) address) {
  // A value below the load base cannot be a run-time address in the object, so it must be an
  // offset. With a base of 0x7f0000000000, 0x3c8 becomes 0x7f00000003c8, while 0x7f00000003c8 is
  // returned as it is.
  return address < object->dlpi_addr ? address + object->dlpi_addr : address;
}

template <typename Relocation>
int count_of(const Relocation* relocations, std::size_t bytes, const ElfW(Sym) * symbols, const char* names,
             const char* symbol) {
  int found = 0;
  for (std::size_t i = 0; i < bytes / sizeof(Relocation); ++i) {
    const std::size_t index = symbol_index(relocations[i].r_info);
    // Index 0 is the reserved empty symbol; relocations that name no symbol, such as relative
    // ones, carry it.
    if (index != 0 && std::strcmp(names + symbols[index].st_name, symbol) == 0) ++found;
  }
  return found;
}

template <typename Relocation>
void look_at(const dl_phdr_info* object, const Relocation* relocations, std::size_t bytes,
             const ElfW(Sym) * symbols, const char* names, Search& search) {
  const std::size_t count = bytes / sizeof(Relocation);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = symbol_index(relocations[i].r_info);
    if (index == 0 || std::strcmp(names + symbols[index].st_name, search.symbol) != 0) continue;
    // r_offset counts from the load base, so the sum is the address of the pointer that the
    // dynamic linker filled in.
    const void* const* slot =
        reinterpret_cast<const void* const*>(object->dlpi_addr + relocations[i].r_offset);
    if (*slot == search.expected) {
      ++search.binding.to_expected;
    } else {
      ++search.binding.elsewhere;
    }
  }
}

// Called once for each loaded object: 0 moves on to the next one, and 1 ends the walk, so only the
// first match is examined.
int inspect(dl_phdr_info* object, std::size_t /*size*/, void* data) {
  Search& search = *static_cast<Search*>(data);
  if (!object->dlpi_name || !std::strstr(object->dlpi_name, search.library)) return 0;
  // Set before the tables are read, so an object that lacks them still counts as found, with zero
  // relocations.
  search.binding.library_found = true;
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    if (object->dlpi_phdr[i].p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + object->dlpi_phdr[i].p_vaddr);
    }
  }
  if (!dynamic) return 1;
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela)* rela = nullptr;
  const ElfW(Rel)* rel = nullptr;
  std::size_t rela_bytes = 0, rel_bytes = 0;
  ElfW(Addr) plt = 0;
  std::size_t plt_bytes = 0;
  ElfW(Sxword) plt_kind = DT_RELA;
  // The entries may come in any order, so addresses and sizes are only collected here and put
  // together after the loop.
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(run_time(object, entry->d_un.d_ptr));
        break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(run_time(object, entry->d_un.d_ptr)); break;
      case DT_RELA: rela = reinterpret_cast<const ElfW(Rela)*>(run_time(object, entry->d_un.d_ptr)); break;
      case DT_RELASZ: rela_bytes = entry->d_un.d_val; break;
      case DT_REL: rel = reinterpret_cast<const ElfW(Rel)*>(run_time(object, entry->d_un.d_ptr)); break;
      case DT_RELSZ: rel_bytes = entry->d_un.d_val; break;
      case DT_JMPREL: plt = run_time(object, entry->d_un.d_ptr); break;
      case DT_PLTRELSZ: plt_bytes = entry->d_un.d_val; break;
      case DT_PLTREL: plt_kind = static_cast<ElfW(Sxword)>(entry->d_un.d_val); break;
      default: break;
    }
  }
  if (!symbols || !names) return 1;
  // Some linkers count the PLT slots, which follow the data relocations, in their size too.
  const auto data_end = [plt](const void* start, std::size_t& bytes) {
    // With relocations at 0x1000, 0x600 bytes long, and the PLT table at 0x1480, the size shrinks
    // to 0x480. Otherwise look_at() would read PLT slots as data and count those not yet bound as
    // leading elsewhere.
    const auto first = reinterpret_cast<ElfW(Addr)>(start);
    if (start && plt >= first && plt < first + bytes) bytes = plt - first;
  };
  data_end(rela, rela_bytes);
  data_end(rel, rel_bytes);
  // Rela entries carry an addend and are longer than Rel entries, so the table must be stepped
  // through with the type that DT_PLTREL names.
  if (plt && plt_kind == DT_RELA) {
    search.binding.calls =
        count_of(reinterpret_cast<const ElfW(Rela)*>(plt), plt_bytes, symbols, names, search.symbol);
  } else if (plt) {
    search.binding.calls =
        count_of(reinterpret_cast<const ElfW(Rel)*>(plt), plt_bytes, symbols, names, search.symbol);
  }
  if (rela) look_at(object, rela, rela_bytes, symbols, names, search);
  if (rel) look_at(object, rel, rel_bytes, symbols, names, search);
  return 1;
}

}  // namespace

// When no object matches, the result keeps its defaults: library_found is false and the counts are
// zero.
SymbolBinding find_symbol_binding(const char* library, const char* symbol, const void* expected) {
  Search search{library, symbol, expected, {}};
  dl_iterate_phdr(inspect, &search);
  return search.binding;
}

}  // namespace quarndel::printer_app
