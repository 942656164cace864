#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes src/printer/code_pages.h: the printer's character tables and the data that prints
characters they lack, from standard sources only, never typed by hand.

    make_code_pages.py [OUTPUT]          writes the header (default: code_pages.h beside this script)
    make_code_pages.py --check           fails when the checked-in header differs from a new one

Sources:
  - the upper halves (bytes 0x80 to 0xFF) of the code pages, from the system's charmaps
    (/usr/share/i18n/charmaps/IBM437.gz and so on, Debian's package locales); the lower halves
    are ASCII, which the script checks;
  - what stands for a character that a table lacks: the transliterations of the GNU C library's
    locales (/usr/share/i18n/locales/translit_combining, translit_compat, translit_neutral and
    the files that translit_neutral includes), the canonical and compatibility decompositions of
    Python's Unicode database (unicodedata), and for box drawing the lines of the same shape that
    the characters' Unicode names describe (heavy, double, rounded and dashed lines as light or
    double ones);
  - the characters that print nothing (general categories Mn, Me and Cf, and those that the
    transliterations drop), from the same;
  - what each character is (a letter of a script, a mark, a symbol, a box line and its arms),
    for judging a reading of a text, from Python's Unicode database.
"""

import gzip
import os
import re
import sys
import unicodedata

CHARMAPS = "/usr/share/i18n/charmaps"
LOCALES = "/usr/share/i18n/locales"
# The tables: the name charset.cpp knows each by, and the charmap that describes it.
TABLES = [
    ("pc437", "IBM437"),
    ("pc850", "IBM850"),
    ("pc858", "IBM858"),
    ("pc860", "IBM860"),
    ("pc861", "IBM861"),
    ("pc863", "IBM863"),
    ("pc865", "IBM865"),
    ("pc852", "IBM852"),
    ("pc857", "IBM857"),
    ("pc866", "IBM866"),
    ("pc851", "IBM851"),
    ("pc855", "IBM855"),
]
# The transliteration files, in the order their forms are tried.
TRANSLIT = ["translit_combining", "translit_compat", "translit_neutral", "translit_font",
            "translit_fraction", "translit_circle", "translit_narrow", "translit_small", "translit_wide"]
HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "code_pages.h")
# Every character of the tables lies below this code point, so the encoder can look them up
# directly.
DIRECT_LIMIT = 0x2600
# A form takes at most this many characters (encode_character writes at most 4 bytes).
FORM_LIMIT = 4

CHARMAP_LINE = re.compile(r"^<U([0-9A-F]{4,8})>\s+/x([0-9a-f]{2})\s")
TRANSLIT_LINE = re.compile(r"^<U([0-9A-F]{4,8})>\s+(\S+)")
CODE = re.compile(r"<U([0-9A-F]{4,8})>")


def read_charmap(name):
    path = os.path.join(CHARMAPS, name + ".gz")
    table = {}
    with gzip.open(path, "rt", encoding="ascii", errors="replace") as f:
        for line in f:
            m = CHARMAP_LINE.match(line)
            if m:
                table.setdefault(int(m.group(2), 16), int(m.group(1), 16))
    for byte in range(0x20, 0x7F):
        if table.get(byte) != byte:
            sys.exit("%s: byte 0x%02X is not ASCII" % (path, byte))
    upper = [table.get(b, 0) for b in range(0x80, 0x100)]
    if max(upper) >= DIRECT_LIMIT:
        sys.exit("%s: a character at U+%04X or above" % (path, DIRECT_LIMIT))
    if any(0 < c < 0x20 or 0x7F <= c < 0xA0 for c in upper):
        sys.exit("%s: a control character in the upper half" % path)
    return upper


def read_translit(name):
    """The forms of each character in one file, in order; an empty form prints nothing."""
    forms = {}
    with open(os.path.join(LOCALES, name), encoding="utf-8") as f:
        for line in f:
            m = TRANSLIT_LINE.match(line)
            if not m:
                continue
            character = int(m.group(1), 16)
            for choice in m.group(2).split(";"):
                form = tuple(int(c, 16) for c in CODE.findall(choice))
                forms.setdefault(character, []).append(form)
    return forms


# Box drawing: each character's lines as a weight for each of the four arms.
ARMS = ("UP", "DOWN", "LEFT", "RIGHT")
DIRECTIONS = {"UP": ("UP",), "DOWN": ("DOWN",), "LEFT": ("LEFT",), "RIGHT": ("RIGHT",),
              "VERTICAL": ("UP", "DOWN"), "HORIZONTAL": ("LEFT", "RIGHT")}
WEIGHTS = {"LIGHT": "L", "SINGLE": "L", "HEAVY": "H", "DOUBLE": "D"}


def box_arms(name):
    """The arms of a BOX DRAWINGS character as (up, down, left, right) weights, '' for none, and
    whether it is a variant (rounded or dashed) of a plain line; None for one that is no lines."""
    words = name[len("BOX DRAWINGS "):].split()
    variant = False
    kept = []
    i = 0
    while i < len(words):
        if words[i] in ("DOUBLE", "TRIPLE", "QUADRUPLE") and i + 1 < len(words) and words[i + 1] == "DASH":
            variant = True
            i += 2
            continue
        if words[i] == "ARC":
            variant = True
        elif words[i] != "AND":
            kept.append(words[i])
        i += 1
    if any(w not in DIRECTIONS and w not in WEIGHTS for w in kept):
        return None  # the diagonals
    arms = dict.fromkeys(ARMS, "")
    if kept[0] in WEIGHTS:
        # "LIGHT DOWN AND RIGHT", "LIGHT LEFT AND HEAVY RIGHT": a weight, then its arms.
        weight = None
        for w in kept:
            if w in WEIGHTS:
                weight = WEIGHTS[w]
            else:
                for arm in DIRECTIONS[w]:
                    arms[arm] = weight
    else:
        # "DOWN SINGLE AND RIGHT DOUBLE": arms, then their weight.
        pending = []
        for w in kept:
            if w in WEIGHTS:
                for arm in pending:
                    arms[arm] = WEIGHTS[w]
                pending = []
            else:
                pending.extend(DIRECTIONS[w])
        if pending:
            return None
    return tuple(arms[a] for a in ARMS), variant


def box_fallbacks():
    """For every box-drawing character, the plain box characters that stand for it, best first:
    the same lines plain (a rounded corner as a square one), heavy lines as light ones, all
    light, all double; a half line as a whole one."""
    plain = {}
    shapes = {}
    for code in range(0x2500, 0x2580):
        parsed = box_arms(unicodedata.name(chr(code)))
        if parsed is None:
            continue
        arms, variant = parsed
        shapes[code] = arms
        if not variant:
            plain.setdefault(arms, code)

    def light_for_heavy(arms):
        return tuple("L" if a == "H" else a for a in arms)

    def all_of(weight):
        return lambda arms: tuple(weight if a else "" for a in arms)

    def whole(arms):
        # A line along one axis only, half of it or of two weights, as the whole line.
        up, down, left, right = arms
        if (up or down) and (left or right):
            return arms
        return (up or down, down or up, left or right, right or left)

    steps = [lambda a: a, light_for_heavy, all_of("L"), all_of("D")]
    steps += [lambda a, s=s: s(whole(a)) for s in steps]
    result = {}
    for code, arms in shapes.items():
        choices = []
        for step in steps:
            other = plain.get(step(arms))
            if other is not None and other != code and (other,) not in choices:
                choices.append((other,))
        if choices:
            result[code] = choices
    return result


def decomposition_form(code, compatibility):
    """The character's decomposition without its combining marks, or None."""
    text = unicodedata.normalize("NFKD" if compatibility else "NFD", chr(code))
    kept = tuple(ord(c) for c in text if unicodedata.category(c) not in ("Mn", "Me"))
    return kept if kept and kept != (code,) else None


def is_control(code):
    return code < 0x20 or 0x7F <= code < 0xA0


def fallback_forms(held):
    """Every character's forms, best first, each a tuple of at most FORM_LIMIT characters that
    some table holds; and the characters that the transliterations drop."""
    translit = [read_translit(name) for name in TRANSLIT]
    boxes = box_fallbacks()
    dropped = set()
    candidates = set(boxes)
    for forms in translit:
        candidates.update(forms)
    for code in range(0xA0, 0x30000):
        if unicodedata.decomposition(chr(code)):
            candidates.add(code)

    raw = {}
    for code in sorted(candidates):
        if is_control(code) or 0x20 <= code < 0x7F:
            continue
        forms = list(boxes.get(code, []))
        for table in translit:
            for form in table.get(code, []):
                if not form:
                    dropped.add(code)
                elif form not in forms:
                    forms.append(form)
        for compatibility in (False, True):
            form = decomposition_form(code, compatibility)
            if form is not None and form not in forms:
                forms.append(form)
        raw[code] = forms

    def printable(c):
        return 0x20 <= c < 0x7F or c in held

    resolving = set()

    def ascii_form(code):
        """The first form of `code` made of ASCII alone, resolving the characters of its forms
        in turn; None when there is none."""
        if 0x20 <= code < 0x7F:
            return (code,)
        if code in resolving:
            return None
        resolving.add(code)
        try:
            for form in raw.get(code, []):
                parts = [ascii_form(c) for c in form]
                if all(p is not None for p in parts):
                    joined = tuple(c for p in parts for c in p)
                    if len(joined) <= FORM_LIMIT:
                        return joined
            return None
        finally:
            resolving.discard(code)

    result = {}
    for code, forms in raw.items():
        kept = [f for f in forms if len(f) <= FORM_LIMIT and all(printable(c) for c in f)]
        last = ascii_form(code)
        if last is not None and last not in kept:
            kept.append(last)
        if kept:
            result[code] = kept
    return result, dropped


def prints_nothing_ranges(dropped):
    codes = set(dropped)
    for code in range(0x0300, 0x30000):
        if unicodedata.category(chr(code)) in ("Mn", "Me", "Cf"):
            codes.add(code)
    ranges = []
    for code in sorted(codes):
        if ranges and ranges[-1][1] == code - 1:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return ranges


# What a character is, for telling a reading of a text in some encoding that makes sense from
# one that does not: letters by script, the marks that stand beside letters, symbols, box lines
# with the weights of their left and right arms, and what is no text at all.
KINDS = ["LATIN", "GREEK", "CYRILLIC", "LETTER", "SCRIPT", "MARK", "MATH", "ACCENT", "SYMBOL",
         "BLOCK", "BOX", "NOT_TEXT"]
ARM_WEIGHTS = {"": 0, "L": 1, "H": 2, "D": 3}


def character_kind(code):
    c = chr(code)
    if 0x2500 <= code < 0x2580:
        parsed = box_arms(unicodedata.name(c))
        if parsed is not None:
            (up, down, left, right), _ = parsed
            return KINDS.index("BOX") | ARM_WEIGHTS[left] << 4 | ARM_WEIGHTS[right] << 6
    if 0x2580 <= code <= 0x25A0:
        return KINDS.index("BLOCK")
    category = unicodedata.category(c)
    if category[0] == "L":
        name = unicodedata.name(c, "")
        for script in ("LATIN", "GREEK", "CYRILLIC"):
            if name.startswith(script):
                return KINDS.index(script)
        # Letters named for no script (MICRO SIGN, FEMININE ORDINAL INDICATOR) stand with any;
        # those of another script only with their own.
        return KINDS.index("SCRIPT") if " LETTER " in name and name.split()[0] not in ("MODIFIER", "SUPERSCRIPT") \
            else KINDS.index("LETTER")
    if category in ("Cc", "Cf", "Co", "Cn", "Cs"):
        return KINDS.index("NOT_TEXT")
    if category[0] in "PNZ" or category == "Sc":
        return KINDS.index("MARK")
    if category == "Sm":
        return KINDS.index("MATH")
    if category == "Sk":
        return KINDS.index("ACCENT")
    return KINDS.index("SYMBOL")


def kind_ranges():
    """The kinds of the characters from U+0080 to CODE_PAGE_LIMIT as (first, kind) runs."""
    ranges = []
    for code in range(0x80, DIRECT_LIMIT):
        kind = character_kind(code)
        if not ranges or ranges[-1][1] != kind:
            ranges.append((code, kind))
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
    charmaps = ", ".join(charmap for _, charmap in TABLES)
    parts = ["""\
// SPDX-License-Identifier: Apache-2.0
// The printer's character tables and the data that prints what they lack.
//
// Written by src/printer/make_code_pages.py from the system's charmaps (%s),
// the GNU C library's transliterations and Python's Unicode database %s; do not edit, run the
// script instead.
#pragma once

#include <array>
#include <cstdint>

namespace quarndel {

// Every character of the tables below lies under this code point.
inline constexpr char32_t CODE_PAGE_LIMIT = 0x%X;
""" % (charmaps, unicodedata.unidata_version, DIRECT_LIMIT)]
    held = set()
    for ident, charmap in TABLES:
        upper = read_charmap(charmap)
        held.update(c for c in upper if c)
        parts.append("// Bytes 0x80 to 0xFF of %s, as Unicode code points (0: the byte has none); bytes\n"
                     "// 0x20 to 0x7E are ASCII.\n"
                     "inline constexpr std::array<char32_t, 128> %s_upper = {{\n%s\n}};\n"
                     % (charmap, ident, rows(["0x%04X" % c for c in upper], 8)))

    forms, dropped = fallback_forms(held)
    data = []
    entries = []
    for code in sorted(forms):
        entries.append("{0x%04X, %d}" % (code, len(data)))
        for form in forms[code]:
            data.append(len(form))
            data.extend(form)
        data.append(0)
    parts.append("// What stands for characters that a table may lack: for each character its forms, best first,\n"
                 "// each a count and that many characters; a 0 ends the character's list. Every character of\n"
                 "// a form is ASCII or held by one of the tables.\n"
                 "inline constexpr char32_t fallback_data[] = {\n%s\n};\n"
                 % rows(["0x%X" % c if c > 9 else str(c) for c in data], 16))
    parts.append("// The characters that have forms, by code point, and where their list begins.\n"
                 "struct Fallback {\n  char32_t character;\n  std::uint32_t first;\n};\n"
                 "inline constexpr Fallback fallbacks[] = {\n%s\n};\n"
                 % rows(entries, 5))
    ranges = prints_nothing_ranges(dropped)
    parts.append("// Characters that print nothing, as ranges: combining marks and format characters (general\n"
                 "// categories Mn, Me and Cf), and those that the transliterations drop.\n"
                 "struct CodeRange {\n  char32_t first;\n  char32_t last;\n};\n"
                 "inline constexpr CodeRange prints_nothing[] = {\n%s\n};\n"
                 % rows(["{0x%04X, 0x%04X}" % tuple(r) for r in ranges], 6))
    kinds = kind_ranges()
    parts.append("// What each character from U+0080 up to CODE_PAGE_LIMIT is, for judging a reading of a text:\n"
                 "// its kind in the low four bits (letters by script; LETTER stands with any script, SCRIPT\n"
                 "// is one of another script; MARK the punctuation, digits, spaces and currency signs that\n"
                 "// stand beside letters; ACCENT a spacing accent; NOT_TEXT a control, format, private or\n"
                 "// unassigned one), and for a box line the weights of its left and right arms (0 none, 1\n"
                 "// light, 2 heavy, 3 double) in bits 4-5 and 6-7. From Python's Unicode database, as runs\n"
                 "// that begin at `first`.\n"
                 "enum CharacterKind : std::uint8_t {\n%s\n};\n"
                 "struct KindRun {\n  char32_t first;\n  std::uint8_t kind;\n};\n"
                 "inline constexpr KindRun character_kinds[] = {\n%s\n};\n"
                 % ("\n".join("  KIND_%s = %d," % (k, i) for i, k in enumerate(KINDS)),
                    rows(["{0x%04X, %d}" % r for r in kinds], 6)))
    parts.append("}  // namespace quarndel\n")
    return "\n".join(parts)


def main():
    args = sys.argv[1:]
    for folder, package in ((CHARMAPS, "locales"), (LOCALES, "locales")):
        if not os.path.isdir(folder):
            print("%s is missing (Debian: apt-get install %s)" % (folder, package))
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
