#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes src/printer/code_pages.h: the printer's character tables and the data that prints
characters they lack, from standard sources only, never typed by hand.

    make_code_pages.py [OUTPUT]          writes the header (default: code_pages.h beside this script)
    make_code_pages.py --check           fails when the checked-in header differs from a new one

Sources:
  - the upper halves (bytes 0x80 to 0xFF) of code pages 437, 850 and 858, from the system's
    charmaps (/usr/share/i18n/charmaps/IBM437.gz and so on, Debian's package locales); the lower
    halves are ASCII, which the script checks;
  - for Latin letters with diacritics, their base letters, and the ranges of combining marks
    (general categories Mn and Me), from Python's Unicode database (unicodedata).
"""

import gzip
import os
import re
import sys
import unicodedata

CHARMAPS = "/usr/share/i18n/charmaps"
TABLES = [("pc437", "IBM437"), ("pc850", "IBM850"), ("pc858", "IBM858")]
HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "code_pages.h")
# Every character of the tables lies below this code point, so the encoder can look them up
# directly.
DIRECT_LIMIT = 0x2600
LATIN_RANGES = [(0x00C0, 0x024F), (0x1E00, 0x1EFF)]

LINE = re.compile(r"^<U([0-9A-F]{4,8})>\s+/x([0-9a-f]{2})\s")


def read_charmap(name):
    path = os.path.join(CHARMAPS, name + ".gz")
    table = {}
    with gzip.open(path, "rt", encoding="ascii", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                table.setdefault(int(m.group(2), 16), int(m.group(1), 16))
    for byte in range(0x20, 0x7F):
        if table.get(byte) != byte:
            sys.exit("%s: byte 0x%02X is not ASCII" % (path, byte))
    missing = [b for b in range(0x80, 0x100) if b not in table]
    if missing:
        sys.exit("%s: no character for bytes %s" % (path, missing))
    if max(table[b] for b in range(0x80, 0x100)) >= DIRECT_LIMIT:
        sys.exit("%s: a character at U+%04X or above" % (path, DIRECT_LIMIT))
    return [table[b] for b in range(0x80, 0x100)]


def base_letters():
    pairs = []
    for first, last in LATIN_RANGES:
        for code in range(first, last + 1):
            decomposed = unicodedata.normalize("NFD", chr(code))
            if len(decomposed) < 2 or unicodedata.category(decomposed[0])[0] != "L":
                continue
            base = ord(decomposed[0])
            if base != code and all(unicodedata.category(c) == "Mn" for c in decomposed[1:]):
                pairs.append((code, base))
    return pairs


def combining_ranges():
    ranges = []
    for code in range(0x0300, 0x10000):
        if unicodedata.category(chr(code)) not in ("Mn", "Me"):
            continue
        if ranges and ranges[-1][1] == code - 1:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return ranges


def rows(items, per_line, width=100):
    out, line = [], "   "
    for i, item in enumerate(items):
        piece = " " + item + ","
        if i % per_line == 0 and i > 0 or len(line) + len(piece) > width:
            out.append(line)
            line = "   "
        line += piece
    out.append(line)
    return "\n".join(out)


def header():
    parts = ["""\
// SPDX-License-Identifier: Apache-2.0
// The printer's character tables and the data that prints what they lack.
//
// Written by src/printer/make_code_pages.py from the system's charmaps (IBM437, IBM850, IBM858)
// and Python's Unicode database %s; do not edit, run the script instead.
#pragma once

#include <array>

namespace quarndel {

// Every character of the tables below lies under this code point.
inline constexpr char32_t CODE_PAGE_LIMIT = 0x%X;
""" % (unicodedata.unidata_version, DIRECT_LIMIT)]
    for ident, charmap in TABLES:
        upper = read_charmap(charmap)
        parts.append("// Bytes 0x80 to 0xFF of %s, as Unicode code points; bytes 0x20 to 0x7E are ASCII.\n"
                     "inline constexpr std::array<char32_t, 128> %s_upper = {{\n%s\n}};\n"
                     % (charmap, ident, rows(["0x%04X" % c for c in upper], 8)))
    pairs = base_letters()
    parts.append("// Latin letters with diacritics and the letters they are based on, from their canonical\n"
                 "// decompositions, by code point.\n"
                 "struct BaseLetter {\n  char16_t letter;\n  char16_t base;\n};\n"
                 "inline constexpr BaseLetter base_letters[] = {\n%s\n};\n"
                 % rows(["{0x%04X, 0x%04X}" % p for p in pairs], 6))
    ranges = combining_ranges()
    parts.append("// Combining marks (general categories Mn and Me) below U+10000, as ranges.\n"
                 "struct CodeRange {\n  char32_t first;\n  char32_t last;\n};\n"
                 "inline constexpr CodeRange combining_marks[] = {\n%s\n};\n"
                 % rows(["{0x%04X, 0x%04X}" % tuple(r) for r in ranges], 6))
    parts.append("}  // namespace quarndel\n")
    return "\n".join(parts)


def main():
    args = sys.argv[1:]
    if not os.path.isdir(CHARMAPS):
        print("%s is missing (Debian: apt-get install locales)" % CHARMAPS)
        return 77
    text = header()
    if args == ["--check"]:
        with open(OUTPUT) as f:
            if f.read() != text:
                print("%s differs from what make_code_pages.py writes; run it and review the change" % OUTPUT)
                return 1
        print("%s agrees with make_code_pages.py" % OUTPUT)
        return 0
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit(__doc__)
    out = args[0] if args else OUTPUT
    with open(out, "w") as f:
        f.write(text)
    print("wrote", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
