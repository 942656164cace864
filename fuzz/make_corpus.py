#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/print and fuzz/corpus/options.

The seeds are kept in the repository; this script shows what each one holds and writes them
again after a change of the input layout. Reproducers of findings are added by hand beside them
and are not written here.

print_fuzzer input: control byte (bit 0 plain text, bit 1 two files), option count byte
(bits 0-3 before the first file, bits 4-6 before the second, bit 7 one joined option string),
two bytes per option, one name byte per file, two split bytes (two files only), then the text.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Option letters of the print fuzzer (first byte of each option pair).
M, W, G, T, A4, LETTER, F, NO_BAR = 0, 1, 2, 3, 4, 5, 6, 7
M_DEFAULT, W_DEFAULT, G_DEFAULT, T_DEFAULT, F_DEFAULT, PRESET = 8, 9, 10, 11, 12, 13

# Names: 0 prog.c, 1 x.S, 2 readme, 3 a, 4 .c, 5 notes.txt, 6 Makefile, 7 main.C; from 0x80 up a
# generated name of (byte & 0x7F) * 2 + 1 characters.
PROG_C, X_S, README, ONE_LETTER, LONG_NAME = 0, 1, 2, 3, 0xFF

ESC, SO, DC4, BS, CAN, DEL, FF, VT, CR, CTRL_Z = 0x1B, 0x0E, 0x14, 0x08, 0x18, 0x7F, 0x0C, 0x0B, 0x0D, 0x1A


def b(*parts):
    out = bytearray()
    for part in parts:
        if isinstance(part, int):
            out.append(part)
        elif isinstance(part, str):
            out += part.encode("latin-1")
        else:
            out += bytes(part)
    return bytes(out)


def print_seed(text, plain=False, options=(), between=(), names=(PROG_C, README), split=None, joined=False):
    control = (1 if plain else 0) | (2 if split is not None else 0)
    counts = len(options) | (len(between) << 4) | (0x80 if joined else 0)
    assert len(options) < 16 and len(between) < 8
    head = bytearray([control, counts])
    for letter, value in list(options) + list(between):
        head += bytes([letter, value])
    head += bytes(names)
    if split is not None:
        head += bytes([split & 0xFF, split >> 8])
    return bytes(head) + text


LISTING = b(
    "/* word frequencies */\n#include <stdio.h>\n\nint main(void)\n{\n\tint c;\n",
    "\twhile ((c = getchar()) != EOF) {\n\t\tif (c == '\\n')\n\t\t\tlines++;\n\t}\n\treturn 0;\n}\n",
)
LONG_LINE = b("".join(chr(0x21 + (i % 94)) for i in range(230)), "\n")
BARS = b("a|b||c|||d\n", "|" * 90, "\n", "x" * 79, "|", "\n")

PRINT_SEEDS = {
    "plain_listing": print_seed(LISTING, plain=True),
    "plain_long_lines": print_seed(LONG_LINE * 3 + b("short\n") + LONG_LINE, plain=True, names=(README, README)),
    "plain_tabs": print_seed(b("\ta\tbb\tccc\t\n", "x" * 77, "\tend\n", "\t" * 30, "\n"), plain=True,
                             options=[(T, 14), (W, 40)]),
    "plain_tab2_wide": print_seed(b("\t|\t|\t\n", "y" * 70, "\t\t\t\n"), plain=True, options=[(T, 0), (G, 0)]),
    "plain_full_sheet": print_seed(b("".join("line %d\n" % i for i in range(201))), plain=True),
    "plain_form_feeds": print_seed(b("left\n", FF, "right\n", FF, FF, "next sheet\n", FF, "last", FF), plain=True),
    "plain_two_files_a4": print_seed(LISTING + b(FF) + LISTING, plain=True, between=[(A4, 0), (M, 10)],
                                     names=(PROG_C, X_S), split=len(LISTING) + 1),
    "plain_widest_row": print_seed(LONG_LINE * 2, plain=True, options=[(PRESET, 0)]),
    "plain_row_173": print_seed(LONG_LINE + b("abc\tdef\n"), plain=True, options=[(PRESET, 2)]),
    "plain_negative_width": print_seed(b("abc\tdef\nxy\n"), plain=True, options=[(PRESET, 3)]),
    "plain_row_width_0": print_seed(b("ab\n\tc\n"), plain=True, options=[(PRESET, 5), (NO_BAR, 0)]),
    "plain_row_width_2": print_seed(b("wrap me\n"), plain=True, options=[(PRESET, 7)]),
    "plain_long_name": print_seed(b("text under a long name\n"), plain=True, options=[(W, 20)],
                                  names=(LONG_NAME, README)),
    "plain_font_13": print_seed(b("one\ntwo\n", FF, "three\n"), plain=True, options=[(F, 13), (G, 0)]),
    "plain_cr_ctrl_z": print_seed(b("dos\r\nline\rs\r\n", CTRL_Z, "after the end\n"), plain=True),
    "plain_bars_as_text": print_seed(BARS, plain=True),
    "plain_bars_gap_0": print_seed(BARS, plain=True, options=[(G, 0), (W, 79), (M, 1)], joined=True),
    "plain_high_bytes": print_seed(b(bytes(range(0x80, 0x100)), "\n", 0, 7, 0x0F, 0x12, "x\n"), plain=True),
    "raw_modes": print_seed(b("plain ", ESC, "E", "bold", ESC, "F ", ESC, "-", 1, "under\nstill under",
                              ESC, "-", 0, "\n", SO, "wide", DC4, " ", ESC, "W", 1, "double\n", ESC, "W", 0,
                              ESC, "w", 1, "tall\n", ESC, "w", 0, ESC, "k", 3, "font\n", ESC, "!", 8,
                              ESC, "R", 2, "set\n", ESC, "@", "reset\n"), options=[(F, 2)]),
    # ESC $ 0x1B 0x14 stores 1B 24 0D 0A on the left: CR LF inside a slot, on a full sheet. On the
    # right of the next sheet, a cut-off 1B 24 (two DELs) ends a slot just before the row's CR LF.
    "raw_positions": print_seed(b(ESC, "$", 0x1B, 0x14, "cr lf inside\n", "\n" * 198, ESC, "$", 0x2C, 0x01, "left\n", FF,
                                  ESC, "$", 0x2C, 0x01, "right\n", ESC, "\\", 0xFD, 0xFF, "back\n",
                                  "x", ESC, "$", 1, 2, DEL, DEL, "\n")),
    "raw_tab_lists": print_seed(b(ESC, "B", bytes(range(1, 30)), 0, "after B\n", ESC, "D", 8, 16, 0,
                                  ESC, "b", 1, 2, 3, 0, "after b\n", ESC, "D", 0, "A", 0, "x\n")),
    "raw_unknown_commands": print_seed(b(ESC, "1", "a", ESC, ESC, "E", "b", ESC, "\n", "c", ESC, 0x0F, "d",
                                         ESC, 0xC5, "e", ESC, "C", 0, VT, "f\n")),
    "raw_overstrike": print_seed(b(b"a\b_" * 80, "\n", b"\x1bE\x1bF" * 50, "x\n"), options=[(W, 79)]),
    "raw_tab_sizes": print_seed(b(ESC, "e", 0, 0, "\t", "a\n", ESC, "e", 0, 0x7F, "\tb\n", ESC, "e", 0, 0x80,
                                  "\tc\n", ESC, "W", 1, ESC, "e", 0, 3, "\td\n"), options=[(W, 5)]),
    "raw_delete_cancel": print_seed(b(DEL, "abc", DEL, "d\n", SO, "ww", CR, DEL, DEL, DEL, "x\nabc", CAN,
                                      "z", BS, BS, "\n")),
    "raw_skips": print_seed(b(ESC, "f", 1, 0x7F, ESC, "f", 0, 0x7F, ESC, "J", 0x18, "x", ESC, "f", 1, 0x80)),
    "raw_file_boundary": print_seed(b("one\n", ESC, "!", "two\n"), names=(PROG_C, X_S), split=6,
                                    between=[(W, 30), (G, 16)]),
    "raw_page_numbers": print_seed(b(FF) * 2006),
    "raw_geometry_mix": print_seed(b(ESC, "E", "x" * 100, "\t", ESC, "-", 1, "y" * 50, "\n"),
                                   options=[(PRESET, 0), (PRESET, 3)], between=[(PRESET, 9)], split=40),
}


def options_seed(*strings, dashes=0):
    assert 1 <= len(strings) <= 4
    out = bytearray([(len(strings) - 1) | (dashes << 2)])
    for i, text in enumerate(strings):
        data = text.encode("latin-1")
        if i + 1 < len(strings):
            out.append(len(data))
        out += data
    return bytes(out)


OPTIONS_SEEDS = {
    "geometry": options_seed("-m10w70g2"),
    "flags": options_seed("-va", "/l", "-v"),
    "three_digits": options_seed("/m100"),
    "leading_zero": options_seed("-t05", "-t", "-t0", "-t17"),
    "too_wide": options_seed("-w80", "-w79g16m1"),
    "negative_width": options_seed("-w0", "-m99", "-m"),
    "output": options_seed("-vpCON:", "-pother"),
    "empty_output": options_seed("-vp"),
    "blank_inside": options_seed("-v -a"),
    "upper_case": options_seed("-X", "-W60M2G3F12"),
    "not_an_option": options_seed("x", ""),
    "nul_and_high": options_seed("-m1\x00w2\xc9g\xff"),
    "fonts": options_seed("-f12", "-f", "-f99x"),
    "gaps": options_seed("-g0", "-g16", "-g17", "-g"),
    "dash_bits": options_seed("w", "m", dashes=0b11),
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("print", PRINT_SEEDS)
    write("options", OPTIONS_SEEDS)
