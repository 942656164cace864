#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The built programs carry the hardening of cmake/Hardening.cmake, read from their ELF headers
with readelf (binutils), as Debian's hardening-check and lintian read them.

    hardening_test.py --fortify yes|no PROGRAM...

Each program must be a position-independent executable (type DYN with the PIE flag), with a
GNU_RELRO segment, bound at start (BIND_NOW), and call the stack protector's __stack_chk_fail;
with --fortify yes it must also call at least one fortified libc function (__*_chk, or glibc's
__open_2 and the like, the checked open of a call whose flags the compiler could not see).
"""

import argparse
import re
import shutil
import subprocess
import sys


def readelf(option, program):
    return subprocess.run(["readelf", "-W", option, program], check=True, stdout=subprocess.PIPE,
                          timeout=60).stdout.decode("utf-8", "replace")


def findings(program, fortify):
    """What the program lacks, as words."""
    lacks = []
    if not re.search(r"^\s*Type:\s+DYN\b", readelf("--file-header", program), re.MULTILINE):
        lacks.append("PIE (its ELF type is not DYN)")
    dynamic = readelf("--dynamic", program)
    flags_1 = re.search(r"\(FLAGS_1\)\s+Flags:(.*)", dynamic)
    if not flags_1 or "PIE" not in flags_1.group(1).split():
        lacks.append("PIE (no PIE in FLAGS_1)")
    flags = re.search(r"\(FLAGS\)\s+(.*)", dynamic)
    if not ((flags and "BIND_NOW" in flags.group(1).split()) or (flags_1 and "NOW" in flags_1.group(1).split())):
        lacks.append("BIND_NOW")
    if not re.search(r"^\s*GNU_RELRO\b", readelf("--program-headers", program), re.MULTILINE):
        lacks.append("RELRO (no GNU_RELRO segment)")
    imports = set(re.findall(r"\bUND\s+([^\s@]+)", readelf("--dyn-syms", program)))
    if "__stack_chk_fail" not in imports:
        lacks.append("the stack protector (no call of __stack_chk_fail)")
    fortified = sorted(name for name in imports
                       if (re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail")
                       or re.fullmatch(r"__(open|open64|openat|openat64|mq_open)_2", name))
    if fortify and not fortified:
        lacks.append("fortified calls (no __*_chk or __open_2 function)")
    return lacks, fortified


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fortify", choices=("yes", "no"), required=True)
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    if shutil.which("readelf") is None:
        print("FAIL: readelf not found (Debian package binutils)")
        return 1
    failed = False
    for program in options.programs:
        lacks, fortified = findings(program, options.fortify == "yes")
        if lacks:
            failed = True
            print(f"FAIL: {program} lacks " + "; ".join(lacks))
        else:
            print(f"ok: {program}: PIE, RELRO, BIND_NOW, stack protector"
                  + (f", fortified: {' '.join(fortified)}" if options.fortify == "yes" else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
