# SPDX-License-Identifier: Apache-2.0
# The hardening that Debian's dpkg-buildflags gives a package (its "hardening=+all" on gcc):
# stack protection, fortified libc calls, read-only relocations bound at start, and
# position-independent executables. Every program, test and benchmark is built so, so that the
# tests and the benchmark run the code the package holds.
#
#   -fstack-protector-strong               a canary in every function with an array or a local
#                                          whose address is taken
#   -Wformat -Werror=format-security       no format string that is not a literal, unchecked
#   -D_FORTIFY_SOURCE=2                    the __*_chk forms of memcpy, snprintf, read ..., which
#                                          check sizes the compiler knows; needs the optimizer, so
#                                          only in the optimized configurations, and not under
#                                          AddressSanitizer, which checks those calls itself
#   -z relro -z now                        the relocated data made read-only, every symbol bound
#                                          at start (BIND_NOW)
#   -fPIE -pie                             executables loaded at a random address
#
# A _FORTIFY_SOURCE of the caller's own in CMAKE_CXX_FLAGS is kept as given.
option(QUARNDEL_HARDEN "Build with the hardening flags of Debian's dpkg-buildflags" ON)
if(NOT QUARNDEL_HARDEN)
  return()
endif()

include(CheckLinkerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

set(QUARNDEL_FORTIFY_CONFIGS Release,RelWithDebInfo,MinSizeRel)
if(QUARNDEL_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  set(QUARNDEL_FORTIFY OFF)
else()
  set(QUARNDEL_FORTIFY ON)
  # -U first: some compilers define a level of their own, which a second definition would warn of.
  add_compile_options("$<$<CONFIG:${QUARNDEL_FORTIFY_CONFIGS}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Static libraries are linked into the executables, so they are position independent as those
# are (-fPIE, the compiler's default on Debian); shared libraries keep CMake's -fPIC.
add_compile_options("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,EXECUTABLE;STATIC_LIBRARY>:-fPIE>")
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

check_linker_flag(CXX "LINKER:-z,relro,-z,now" QUARNDEL_LINKER_HAS_RELRO_NOW)
if(QUARNDEL_LINKER_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()
