#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the end-to-end fixtures: tests/fixtures/NAME.txt (input) and NAME.expected.prn.

Nothing here runs quarndel or reads its source. Each expected stream is put together by hand
from the printer's layout rules:

  set-up      1B 41 06  1B 4D  0F  1B 53 01  1B 4E 08   ESC A 6, ESC M, SI, ESC S 1, ESC N 8
  page length 1B 43 6E 1B 4E 08 (letter, ESC C 110)  or  1B 43 75 1B 4E 08 (A4, ESC C 117)
  per sheet   header line: row_width bytes of spaces, the date at `margin`, the name centred at
              (row_width - len) // 2, "pNNN" at row_width - 2, then LF CR LF CR;
              then per row: margin spaces, left slot bytes, spaces up to column_width print
              columns, the gap (its '|' at gap // 2 unless -v), right slot bytes, CR LF;
              a form feed after a sheet of fewer than column_lines rows
  reset       1B 4E 0A  1B 41 0A  12  1B 50  1B 54         ESC N 10, ESC A 10, DC2, ESC P, ESC T

The slots of every sheet are written out below, one by one, with the bytes each line slot ends up
holding: the text, the printer commands it carries, and the mode switch-off bytes at its end and
switch-on bytes at its start. `rows` is the number of rows the sheet prints: every slot that a
line end started counts, an empty one included.

The runs use SOURCE_DATE_EPOCH=1700000000, which is "Tue Nov 14 22:13:20 2023" in UTC.

Run it from anywhere; it writes into tests/fixtures/ next to this directory. Check a result by
hand with `od -c tests/fixtures/NAME.expected.prn`.
"""

import sys
import tempfile
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"

DATE = b"Tue Nov 14 22:13:20 2023"

SETUP = bytes([0x1B, 0x41, 0x06,   # ESC A 6: 6/60 inch line spacing
               0x1B, 0x4D,         # ESC M: elite
               0x0F,               # SI: condensed
               0x1B, 0x53, 0x01,   # ESC S 1: subscript (half-height)
               0x1B, 0x4E, 0x08])  # ESC N 8: skip over perforation
LETTER = bytes([0x1B, 0x43, 0x6E, 0x1B, 0x4E, 0x08])  # ESC C 110, ESC N 8
A4 = bytes([0x1B, 0x43, 0x75, 0x1B, 0x4E, 0x08])      # ESC C 117, ESC N 8
LEGAL = bytes([0x1B, 0x43, 0x00, 0x0E, 0x1B, 0x4E, 0x08])  # ESC C NUL 14 (inches), ESC N 8
RESET = bytes([0x1B, 0x4E, 0x0A,   # ESC N 10
               0x1B, 0x41, 0x0A,   # ESC A 10
               0x12,               # DC2: condensed off
               0x1B, 0x50,         # ESC P: pica
               0x1B, 0x54])        # ESC T: subscript off


class Slot:
    """One line slot: the bytes it holds and the print columns they take."""

    def __init__(self, *pieces):
        self.data = b"".join(p[0] for p in pieces)
        self.columns = sum(p[1] for p in pieces)


def T(text):
    """Printable text: one byte and one column per character."""
    data = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    return (data, len(data))


def C(*values):
    """Printer command bytes: they take no column."""
    return (bytes(values), 0)


EMPTY = Slot()

# Mode switch sequences, as a slot ends (off) and the next one begins (on).
BOLD_ON = C(0x1B, 0x45)          # ESC E
BOLD_OFF = C(0x1B, 0x46)         # ESC F
UL_ON = C(0x1B, 0x2D, 0x01)      # ESC - 1
UL_OFF = C(0x1B, 0x2D, 0x00)     # ESC - 0
ITALIC_ON = C(0x1B, 0x34)        # ESC 4
ITALIC_OFF = C(0x1B, 0x35)       # ESC 5
TALL_ON = C(0x1B, 0x54)          # ESC T, for the text's ESC w 1
TALL_OFF = C(0x1B, 0x53, 0x01)   # ESC S 1, for the text's ESC w 0


class Layout:
    def __init__(self, margin=0, width=78, gap=1, lines=100, bar=True):
        self.margin, self.width, self.gap, self.lines, self.bar = margin, width, gap, lines, bar

    @property
    def row_width(self):
        return 2 * self.width + self.margin + self.gap


DEFAULT = Layout()


def page_text(page):
    """The four page-number columns: p001 to p999, then 1000 to 9999, then 0000, 0001 ..."""
    return b"p%03d" % page if page < 1000 else b"%04d" % (page % 10000)


def put(line, at, data):
    """Copies data into line from byte `at` on, cut off at the line's end."""
    data = data[:max(0, len(line) - at)]
    line[at:at + len(data)] = data


def header(name, page, layout):
    """`name` is text (Latin-1 for its bytes) or the bytes the header shows."""
    # The line is laid out for the row width w, held to 2 at least and 173 at most (the widest
    # line the header has room for); only the name is centred on the real w, and never starts
    # before byte 0. The page number takes the last four of the laid-out width + 2 columns.
    w = layout.row_width
    laid = min(max(w, 2), 173)
    line = bytearray(b" " * laid)
    put(line, layout.margin, DATE)
    n = name if isinstance(name, bytes) else name.encode("latin-1")
    put(line, max(0, (w - len(n)) // 2), n)
    return bytes(line[:laid - 2]) + page_text(page) + b"\n\r\n\r"


def gap_bytes(layout):
    return bytes(0x7C if layout.bar and i == layout.gap // 2 else 0x20 for i in range(layout.gap))


def sheet(name, page, left, right, layout=DEFAULT, rows=None):
    """A sheet: `left` and `right` are the slots of the two columns from row 0 down."""
    if rows is None:
        rows = max(len(left), len(right))
    assert 1 <= rows <= layout.lines and len(left) <= rows and len(right) <= rows
    out = header(name, page, layout)
    for r in range(rows):
        l = left[r] if r < len(left) else EMPTY
        rt = right[r] if r < len(right) else EMPTY
        out += b" " * layout.margin
        out += l.data + b" " * max(0, layout.width - l.columns)
        out += gap_bytes(layout)
        out += rt.data + b"\r\n"
    if rows != layout.lines:
        out += b"\x0c"
    return out


def stream(*sheets, page_length=LETTER, table=b""):
    """`table` selects the printer's character table after the set-up (UTF-8 text only)."""
    return SETUP + page_length + table + b"".join(sheets) + RESET


def text_slots(lines):
    return [Slot(T(s)) for s in lines]


FILES = {}


def fixture(name, data):
    FILES[name + ".txt"] = data


def expected(name, data):
    FILES[name + ".expected.prn"] = data


# --- Plain text ---------------------------------------------------------------------------

# One line without a line end: one row, and a form feed as the sheet is short.
fixture("one_line", b"Hello, world")
ONE_LINE_SHEET = sheet("one_line.txt", 1, [Slot(T("Hello, world"))], [])
expected("one_line", stream(ONE_LINE_SHEET))

# The same file read through "/proc/self/cwd/", an absolute name that begins with '/'.
expected("abs_path", stream(sheet("/proc/self/cwd/one_line.txt", 1, [Slot(T("Hello, world"))], [])))

# Exactly 200 lines: the sheet is printed at the last line feed, 100 rows, no form feed, and no
# further sheet follows.
full = ["L%03d" % i for i in range(1, 201)]
fixture("full_sheet", "".join(s + "\n" for s in full).encode())
expected("full_sheet", stream(sheet("full_sheet.txt", 1, text_slots(full[:100]), text_slots(full[100:]))))

# 210 lines: a full first sheet, then ten lines and the empty slot the last line feed started.
two = ["line %03d" % i for i in range(1, 211)]
fixture("two_sheets", "".join(s + "\n" for s in two).encode())
expected("two_sheets", stream(
    sheet("two_sheets.txt", 1, text_slots(two[:100]), text_slots(two[100:200])),
    sheet("two_sheets.txt", 2, text_slots(two[200:]) + [EMPTY], [])))

# A4 (-a): 107 rows per column; 110 lines leave three lines and an empty started slot in the
# right column. The left column's 107 rows make the sheet full, so no form feed.
a4 = ["a4 line %03d" % i for i in range(1, 111)]
fixture("a4", "".join(s + "\n" for s in a4).encode())
expected("a4", stream(
    sheet("a4.txt", 1, text_slots(a4[:107]), text_slots(a4[107:]) + [EMPTY], Layout(lines=107)),
    page_length=A4))

# Legal (--paper=legal): a 14-inch form of 140 lines, longer than ESC C counts, so it is set in
# inches; 130 rows per column fill it to the skip over the perforation. 262 lines: a full sheet,
# then two lines and an empty started slot.
legal = ["legal line %03d" % i for i in range(1, 263)]
fixture("legal", "".join(s + "\n" for s in legal).encode())
LEGAL_LAYOUT = Layout(lines=130)
expected("legal", stream(
    sheet("legal.txt", 1, text_slots(legal[:130]), text_slots(legal[130:260]), LEGAL_LAYOUT),
    sheet("legal.txt", 2, text_slots(legal[260:]) + [EMPTY], [], LEGAL_LAYOUT),
    page_length=LEGAL))

# Margin, gap and bar. A form feed sends "gamma" to row 0 of the right column; the last line
# feed starts row 2.
fixture("layout", b"alpha\nbeta\x0cgamma\ndelta\n")
LAYOUT_LEFT = text_slots(["alpha", "beta"])
LAYOUT_RIGHT = text_slots(["gamma", "delta", ""])
for case, layout in [
        ("layout", DEFAULT),
        ("layout_m", Layout(margin=6, width=75)),        # -m: margin 6, width 78 - 6/2
        ("layout_m10", Layout(margin=10, width=73)),     # -m10: width 78 - 10/2
        ("layout_g0", Layout(gap=0)),                    # no gap and no bar
        ("layout_g2", Layout(gap=2)),                    # space, bar
        # 8 spaces, bar, 7 spaces; the width is narrowed to 71 so that a full row, two slots of
        # width + 1 characters with the gap, stays within 160 columns (2 x 72 + 16).
        ("layout_g16", Layout(gap=16, width=71)),
        ("layout_v", Layout(bar=False))]:                # the gap is a space
    expected(case, stream(sheet("layout.txt", 1, LAYOUT_LEFT, LAYOUT_RIGHT, layout)))

# Wrap at the default width of 78: a slot takes 79 characters; the 80th starts the next slot.
# A 79-column slot gets no filler, so on its row the bar stands one column further right.
w79 = ("abcdefghij" * 8)[:79]
w80 = "0123456789" * 8
fixture("wrap", (w79 + "\n" + w80 + "\n").encode())
expected("wrap", stream(sheet("wrap.txt", 1, text_slots([w79, w80[:79], w80[79:], ""]), [])))

# Tabs. Stops at the multiples of the tab size; at least one space. The last line has 77
# characters: the tab stores spaces at columns 77 and 78, wraps, and goes on with tab-size
# spaces in the new slot.
fixture("tabs", b"\tA\nab\tB\n\t\tC\nabcdefghijklm\tD\n" + b"x" * 77 + b"\tE\n")


def tab_slots(size, spaces_after_13):
    return [
        Slot(T(" " * size + "A")),
        Slot(T("ab" + " " * (size - 2) + "B")),
        Slot(T(" " * (2 * size) + "C")),
        Slot(T("abcdefghijklm" + " " * spaces_after_13 + "D")),
        Slot(T("x" * 77 + "  ")),
        Slot(T(" " * size + "E")),
        EMPTY,
    ]


# Column 13 to the next stop: 16 for sizes 4 and 8, 24 for 12, 15 for 5.
expected("tabs_c", stream(sheet("tabs.c", 1, tab_slots(4, 3), [])))
expected("tabs_s", stream(sheet("tabs.s", 1, tab_slots(12, 11), [])))
expected("tabs_txt", stream(sheet("tabs.txt", 1, tab_slots(8, 3), [])))
expected("tabs_t5", stream(sheet("tabs.c", 1, tab_slots(5, 2), [])))

# Two files in one run: each starts a sheet numbered p001; the tab size chosen for one.c (4)
# holds for tabs.txt.
expected("two_files", stream(
    sheet("one.c", 1, [Slot(T("Hello, world"))], []),
    sheet("tabs.txt", 1, tab_slots(4, 3), [])))

# Form feeds: on the left column it moves to the right column; on the right column it prints
# the sheet at once. Two in a row from the left column print a sheet with an empty right column.
fixture("ff", b"left a\nleft b\x0cright a\x0csheet two\x0c\x0csheet three\n")
expected("ff", stream(
    sheet("ff.txt", 1, text_slots(["left a", "left b"]), text_slots(["right a"])),
    sheet("ff.txt", 2, text_slots(["sheet two"]), [EMPTY]),
    sheet("ff.txt", 3, text_slots(["sheet three", ""]), [])))

# DOS text: every CR is dropped (also the one inside "th\rree"), and Ctrl-Z ends the input.
fixture("crlf", b"one\r\ntwo\r\nth\rree\r\n\x1aignored\r\nmore\n")
expected("crlf", stream(sheet("crlf.txt", 1, text_slots(["one", "two", "three", ""]), [])))

# A run that opens the output but prints no sheet: set-up, page length, reset.
expected("no_sheet", stream())

# Line numbers (--line-numbers): every input line begins with its number in five columns and a
# space, which count as text. Line 2 fills the 79 columns of a slot exactly; line 3 is one
# character longer and wraps, and its continuation has no number; the tab of line 4 goes from
# column 6 to the stop at 8; on line 5 the 0x0A that is the parameter of ESC - ends no input line.
# The second file counts from 1 again.
L2 = "b" * 73
L3 = "c" * 74
fixture("numbers", ("short\n" + L2 + "\n" + L3 + "\n\tX\n").encode() + b"u\x1b-\x0aon\x1b-\x00\n")
fixture("numbers2", b"first\nsecond")
expected("line_numbers", stream(
    sheet("numbers.txt", 1, [
        Slot(T("    1 short")),
        Slot(T("    2 " + L2)),
        Slot(T("    3 " + L3[:73])),
        Slot(T(L3[73:])),
        Slot(T("    4   X")),
        Slot(T("    5 u"), C(0x1B, 0x2D, 0x0A), T("on"), C(0x1B, 0x2D, 0x00)),
        EMPTY], []),
    sheet("numbers2.txt", 1, text_slots(["    1 first", "    2 second"]), [])))

# UTF-8 text (--encoding=utf-8) prints through the printer's table, PC437 unless --charset
# says: the set-up is followed by ESC t 1 (1B 74 01), and every character is one byte and one
# column. The box of 79 columns fills its slots exactly; the line of 85 accented letters wraps
# after 79; ESC $ C3 A9, whose parameters look like UTF-8, stays a position (-22077 halved,
# -11038 = E2 D4); typography the table lacks is transliterated (the em dash as "--"). The
# header shows the name "cafés.txt" in the table too, 9 characters centred at (157 - 9) // 2 = 74.
SELECT_437 = bytes([0x1B, 0x74, 0x01])                                       # ESC t 1
SELECT_850 = bytes([0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x03, 0x00]) + SELECT_437  # ESC ( t 3 0 1 3 0
SELECT_858 = bytes([0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x2C, 0x00]) + SELECT_437  # ESC ( t 3 0 1 44 0
UTF8_NAME = "caf\u00e9s.txt"
UTF8_TEXT = ("\u250c" + "\u2500" * 77 + "\u2510\n"          # ┌───┐
             + "\u2502 caf\u00e9" + " " * 72 + "\u2502\n"  # │ café  │
             + "\u2514" + "\u2500" * 77 + "\u2518\n"         # └───┘
             + "\u00e9" * 85 + "\n"
             + "a\x1b$\u00e9b\n"
             + "\u201cq\u201d \u2014 \u2026\n").encode("utf-8")
# "a ESC $ C3 A9 b" in bytes: the parameters are the UTF-8 bytes of é.
assert b"a\x1b$\xc3\xa9b" in UTF8_TEXT
fixture("utf8", UTF8_TEXT)
expected("utf8", stream(sheet(b"caf\x82s.txt", 1, [
    Slot(T(b"\xda" + b"\xc4" * 77 + b"\xbf")),
    Slot(T(b"\xb3 caf\x82" + b" " * 72 + b"\xb3")),
    Slot(T(b"\xc0" + b"\xc4" * 77 + b"\xd9")),
    Slot(T(b"\x82" * 79)),
    Slot(T(b"\x82" * 6)),
    Slot(T("a"), C(0x1B, 0x24, 0xE2, 0xD4), T("b")),
    Slot(T('"q" -- ...')),
    EMPTY], []), table=SELECT_437))

# The same file as raw bytes (--encoding=raw): exactly what the file holds, each byte a column,
# so the box's 237 bytes take three slots and the header counts the name's 10 bytes.
def raw_slots_of(line):
    """Plain bytes, 79 to a slot."""
    return [Slot(T(line[i:i + 79])) for i in range(0, len(line), 79)]


raw_lines = UTF8_TEXT.split(b"\n")
raw_slots = (raw_slots_of(raw_lines[0]) + raw_slots_of(raw_lines[1]) + raw_slots_of(raw_lines[2])
             + raw_slots_of(raw_lines[3])
             # ESC $ C3 A9 is a position in raw text as well.
             + [Slot(T("a"), C(0x1B, 0x24, 0xE2, 0xD4), T("b"))]
             + raw_slots_of(raw_lines[5]))
assert [len(x.data) for x in raw_slots] == [79, 79, 79, 79, 5, 79, 79, 79, 79, 79, 12, 6, 15]
expected("utf8_raw", stream(sheet(UTF8_NAME.encode("utf-8"), 1, raw_slots + [EMPTY], [])))

# The euro sign: PC858 has it (0xD5), PC850 does not, so it is written out.
fixture("euro", "5 \u20ac\n".encode("utf-8"))
expected("euro_858", stream(sheet("euro.txt", 1, [Slot(T(b"5 \xd5")), EMPTY], []), table=SELECT_858))
expected("euro_850", stream(sheet("euro.txt", 1, [Slot(T(b"5 EUR")), EMPTY], []), table=SELECT_850))

# --charset=auto: each file's first block chooses the first table, in the order PC437, PC850,
# PC852, PC866, PC857, ..., that holds its characters, and the table goes out before the file's
# first sheet. "Привет, мир" is Russian: PC866 (ESC ( t 3 0 1 14 0), where П р и в е т are
# 8F E0 A8 A2 A5 E2 and м и р AC A8 E0. "Zażółć gęślą jaźń" is Polish: PC852 (ESC ( t 3 0 1 10 0),
# where ż ó ł ć ę ś ą ź ń are BE A2 88 86 A9 98 A5 AB E4; its check mark is in no table and prints
# as '?'.
SELECT_866 = bytes([0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0E, 0x00]) + SELECT_437  # ESC ( t 3 0 1 14 0
SELECT_852 = bytes([0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x0A, 0x00]) + SELECT_437  # ESC ( t 3 0 1 10 0
RUSSIAN_866 = b"\x8f\xe0\xa8\xa2\xa5\xe2, \xac\xa8\xe0"
fixture("auto_ru", "Привет, мир\n".encode("utf-8"))
fixture("auto_pl", "Zażółć gęślą jaźń \u2713\n".encode("utf-8"))
expected("auto", stream(
    SELECT_866 + sheet("ru.txt", 1, [Slot(T(RUSSIAN_866)), EMPTY], []),
    SELECT_852 + sheet("pl.txt", 1, [Slot(T(b"Za\xbe\xa2\x88\x86 g\xa9\x98l\xa5 ja\xab\xe4 ?")), EMPTY], [])))

# Text in another encoding (--encoding=koi8-r) prints through the table like UTF-8 text: the same
# Russian line in KOI8-R (F0 D2 C9 D7 C5 D4 2C 20 CD C9 D2). ESC $ C3 A9, whose parameters are
# letters of KOI8-R, stays a position as in the UTF-8 file above.
fixture("koi8r", b"\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2\n" + b"a\x1b$\xc3\xa9b\n")
expected("koi8r", stream(sheet("ru.txt", 1, [
    Slot(T(RUSSIAN_866)),
    Slot(T("a"), C(0x1B, 0x24, 0xE2, 0xD4), T("b")),
    EMPTY], []), table=SELECT_866))

# --- Embedded ESC/P commands ------------------------------------------------------------

# Underline and bold across a wrap. The first slot ends with the switch-off bytes (bit order:
# bold, then underline), the continuation slot begins with the switch-on bytes in the same
# order and ends with the switch-off bytes again; its filler spaces come after them. The next
# line switches both modes off right after the switch-on bytes.
long_text = ("The quick brown fox jumps over the lazy dog. " * 2)[:85]
fixture("esc_wrap",
        b"\x1b-\x01\x1bE" + long_text.encode() + b"\n"
        + b"\x1bF\x1b-\x00plain\n")
expected("esc_wrap", stream(sheet("esc_wrap.txt", 1, [
    Slot(UL_ON, BOLD_ON, T(long_text[:79]), BOLD_OFF, UL_OFF),
    Slot(BOLD_ON, UL_ON, T(long_text[79:]), BOLD_OFF, UL_OFF),
    Slot(BOLD_ON, UL_ON, C(0x1B, 0x46), C(0x1B, 0x2D, 0x00), T("plain")),
    EMPTY,
], [])))

# Modes left on across the column end and the sheet end. Line 100 (the left column's last row)
# switches underline on: that slot ends with ESC - 0 and its filler, and the right column's
# row 0 begins with ESC - 1. Line 199 switches italic on: the sheet's last slot ends with ESC 5,
# the full sheet is printed, and the next sheet's first slot begins with ESC 4.
lines = ["L%03d" % i for i in range(1, 203)]
raw = []
for i, s in enumerate(lines, start=1):
    prefix = {100: b"\x1b-\x01", 102: b"\x1b-\x00", 199: b"\x1b4", 202: b"\x1b5"}.get(i, b"")
    raw.append(prefix + s.encode() + b"\n")
fixture("esc_sheet", b"".join(raw))
left = text_slots(lines[:99]) + [Slot(UL_ON, T("L100"), UL_OFF)]
right = ([Slot(UL_ON, T("L101"), UL_OFF),
          Slot(UL_ON, C(0x1B, 0x2D, 0x00), T("L102"))]
         + text_slots(lines[102:198])
         + [Slot(ITALIC_ON, T("L199"), ITALIC_OFF),
            Slot(ITALIC_ON, T("L200"), ITALIC_OFF)])
expected("esc_sheet", stream(
    sheet("esc_sheet.txt", 1, left, right),
    sheet("esc_sheet.txt", 2, [
        Slot(ITALIC_ON, T("L201"), ITALIC_OFF),
        Slot(ITALIC_ON, C(0x1B, 0x35), T("L202")),
        EMPTY], [])))

# Two files: the first leaves underline on and ends in the middle of ESC !. Its last slot, ended
# by the end of the input, gets the switch-off bytes like any line end, so that the underline
# runs into neither the filler nor the next file's header. The second file's first slot switches
# the underline on again, and its first byte (0x08) is the parameter: ESC ! 08 goes out with the
# set-up's elite and condensed bits as ESC ! 0D. Its line ends then switch underline and master
# select off and on again (off: mode bits, then ESC ! 05, the set-up's pitch; on: ESC ! 0D,
# then the mode bits), and so does the end of its input.
fixture("esc_first", b"a\n\x1b-\x01under\ntail\x1b!")
fixture("esc_second", b"\x08second\nend\n")
MASTER_ON = C(0x1B, 0x21, 0x0D)
MASTER_OFF = C(0x1B, 0x21, 0x05)
expected("esc_files", stream(
    sheet("esc_first.txt", 1, [
        Slot(T("a")),
        Slot(C(0x1B, 0x2D, 0x01), T("under"), UL_OFF),
        Slot(UL_ON, T("tail"), UL_OFF)], []),
    sheet("esc_second.txt", 1, [
        Slot(UL_ON, C(0x1B, 0x21, 0x0D), T("second"), UL_OFF, MASTER_OFF),
        Slot(MASTER_ON, UL_ON, T("end"), UL_OFF, MASTER_OFF),
        Slot(MASTER_ON, UL_ON, UL_OFF, MASTER_OFF)], [])))

# ESC $ (absolute position) and ESC \ (relative position): the value is halved toward zero,
# and ESC $ on the right column gets 240 more.
#   ESC $ 2C 01 (300): left 150 = 96 00, right 390 = 86 01
#   ESC $ FD FF (-3):  left -1 = FF FF, right 239 = EF 00
#   ESC \ FD FF (-3):  -1 = FF FF in both columns
fixture("esc_dollar",
        b"a\x1b$\x2c\x01b\x1b\\\xfd\xffc\x1b$\xfd\xffd\x0c"
        b"e\x1b$\x2c\x01f\x1b\\\xfd\xffg\x1b$\xfd\xffh\n")
expected("esc_dollar", stream(sheet("esc_dollar.txt", 1, [
    Slot(T("a"), C(0x1B, 0x24, 0x96, 0x00), T("b"), C(0x1B, 0x5C, 0xFF, 0xFF),
         T("c"), C(0x1B, 0x24, 0xFF, 0xFF), T("d")),
], [
    Slot(T("e"), C(0x1B, 0x24, 0x86, 0x01), T("f"), C(0x1B, 0x5C, 0xFF, 0xFF),
         T("g"), C(0x1B, 0x24, 0xEF, 0x00), T("h")),
    EMPTY,
])))

# ESC w 1 reaches the printer as ESC T and ESC w 0 as ESC S 1; while it is on, every slot ends
# with ESC S 1 and the next begins with ESC T.
fixture("esc_w", b"\x1bw\x01tall\nstill\n\x1bw\x00short\n")
expected("esc_w", stream(sheet("esc_w.txt", 1, [
    Slot(C(0x1B, 0x54), T("tall"), TALL_OFF),
    Slot(TALL_ON, T("still"), TALL_OFF),
    Slot(TALL_ON, C(0x1B, 0x53, 0x01), T("short")),
    EMPTY,
], [])))

# ESC J and ESC f are dropped and feed line ends and spaces, with bold on: ESC J 18 is one line
# end; ESC f 00 05 five spaces; ESC f 01 03 three line ends; ESC f 01 00 and ESC f 00 80
# (-128) nothing. On the last line ESC f 00 05 after 76 characters stores three spaces, wraps,
# and stores two more in the new slot.
fixture("esc_feed",
        b"\x1bEa\x1bJ\x18b\x1bf\x00\x05c\x1bf\x01\x03d\x1bf\x01\x00\x1bf\x00\x80e\n"
        + b"x" * 76 + b"\x1bf\x00\x05f\x1bF\n")
expected("esc_feed", stream(sheet("esc_feed.txt", 1, [
    Slot(C(0x1B, 0x45), T("a"), BOLD_OFF),
    Slot(BOLD_ON, T("b     c"), BOLD_OFF),
    Slot(BOLD_ON, BOLD_OFF),
    Slot(BOLD_ON, BOLD_OFF),
    Slot(BOLD_ON, T("de"), BOLD_OFF),
    Slot(BOLD_ON, T("x" * 76 + "   "), BOLD_OFF),
    Slot(BOLD_ON, T("  f"), C(0x1B, 0x46)),
    EMPTY,
], [])))


# --- Limits of the layout ------------------------------------------------------------------

def rep(piece, count):
    """A piece repeated `count` times."""
    return (piece[0] * count, piece[1] * count)


OVERSTRUCK = (b"a\x08_", 1)      # a, BS, underscore: three bytes for one column
BS_FIRST = (b"\x08_", 1)         # BS at column 0 (the column stays 0), then the underscore
BOLD_PAIR = (b"\x1bE\x1bF", 0)   # ESC E ESC F: four bytes, no column


def wide(text):
    """Printable text in double width: two columns per character."""
    return (text.encode("latin-1"), 2 * len(text))


# Slot overflow. A slot holds at most 160 bytes, counting what it still needs when it is
# written: the switch-off bytes of the modes in force after the byte or command, and on the
# left column the filler spaces up to column_width and the NUL. A byte or command that does not
# fit with that room kept goes to the next slot after a line end, like the wrap.
#   Slot 0, 60 x "a BS _" at width 78: after k groups a slot holds 3k bytes and k columns. An
#   "a" fits while 3k+1 + (78-(k+1)) + 1 <= 160 (k <= 40), a BS while 3k+2 + (78-k) + 1 <= 160
#   (k <= 39): 40 groups and the 41st "a" (121 bytes, 41 columns); the rest, "BS _" and 19
#   groups, goes to slot 1 (the BS at column 0 leaves the column at 0).
#   Slot 2, underline on and 50 groups: ESC - 1 (3 bytes) and the 3 switch-off bytes ESC - 0
#   are kept as well: an "a" fits while 3+3k+1 + 3 + 77-k + 1 <= 160 (k <= 37), a BS while
#   3+3k+2 + 3 + 78-k + 1 <= 160 (k <= 36): 37 groups, the 38th "a", ESC - 0 from the line end.
#   Slot 3: ESC - 1, "BS _", the 12 groups left, the text's ESC - 0.
#   A form feed from slot 4, then on the right column (no filler, no NUL) "x" and 100 x
#   (ESC E ESC F): with j pairs stored, ESC E fits while 1+4j+2 + 2 <= 160 (j <= 38), counting
#   the ESC F that bold now needs: "x" and 39 pairs (157 bytes); then 4j+2+2 <= 160 (j <= 39):
#   40 pairs, exactly 160 bytes; then the other 21 pairs; the line feed starts row 3.
fixture("limit_slot",
        b"a\x08_" * 60 + b"\n"
        + b"\x1b-\x01" + b"a\x08_" * 50 + b"\x1b-\x00\n"
        + b"\x0cx" + b"\x1bE\x1bF" * 100 + b"\n")
expected("limit_slot", stream(sheet("limit_slot.txt", 1, [
    Slot(rep(OVERSTRUCK, 40), T("a")),
    Slot(BS_FIRST, rep(OVERSTRUCK, 19)),
    Slot(C(0x1B, 0x2D, 0x01), rep(OVERSTRUCK, 37), T("a"), UL_OFF),
    Slot(UL_ON, BS_FIRST, rep(OVERSTRUCK, 12), C(0x1B, 0x2D, 0x00)),
    EMPTY,
], [
    Slot(T("x"), rep(BOLD_PAIR, 39)),
    Slot(rep(BOLD_PAIR, 40)),
    Slot(rep(BOLD_PAIR, 21)),
    EMPTY,
])))

# Commands with no length: the ESC and the command byte are dropped. A printable command byte
# (0x20 up, 0x80 to 0xFF too) goes with it: ESC 1, ESC 0x8D (the length of CR), ESC `,
# ESC 0xA2, ESC 0x9B (the length of ESC) and ESC 0xFF leave "abcdefghijkl". A control byte is
# then taken as ordinary input: ESC NUL and ESC SI leave nothing, ESC LF and ESC VT end the line,
# ESC BS stores a BS, ESC DEL takes back the z, ESC HT is a tab (column 3 to 8: five spaces),
# ESC CAN starts the slot again, ESC ESC starts a new sequence (ESC ESC E is bold on) and
# ESC FF moves to the right column.
fixture("limit_esc0",
        b"ab\x1b1cd\x1b\x8def\x1b`g\x1b\xa2h\x1b\x9bi\x1b\x00j\x1b\x0fk\x1b\xffl\x1b\n"
        b"xy\x1b\x08_z\x1b\x7fw\x1b\tt\x1b\x0b"
        b"junk\x1b\x18ok\n"
        b"\x1b\x1bEbold\nmore\x1bF\x1b\x0c"
        b"right\n")
expected("limit_esc0", stream(sheet("limit_esc0.txt", 1, [
    Slot(T("abcdefghijkl")),
    Slot(T("xy"), (b"\x08", -1), T("_w"), T("     t")),
    Slot(T("ok")),
    Slot(C(0x1B, 0x45), T("bold"), BOLD_OFF),
    Slot(BOLD_ON, T("more"), C(0x1B, 0x46)),
], [
    Slot(T("right")),
    EMPTY,
])))

# Tab-stop lists longer than the 20-byte command buffer are read on to their closing 0x00 and
# dropped whole, whatever they hold: ESC D with 22 stops (LF, FF and ESC among them, 25 bytes),
# ESC B over text, a line feed, ESC E and a form feed, ESC b with channel 0x00 and 25 "A"s, ESC D
# whose 0x00 is its 21st byte, just past the buffer, ESC B whose 0x00 is its 20th. Only
# "abcdef" and the line feed remain.
fixture("limit_list",
        b"a\x1bD\x02\x04\x06\x08\x0a\x0c\x0e\x10\x12\x14\x16\x18\x1b\x1c\x1e\x20\x22\x24\x26\x28"
        b"\x2a\x2c\x00"
        b"b\x1bBnot printed\nnot \x1bE printed either\x0c\x00"
        b"c\x1bb\x00" + b"A" * 25 + b"\x00"
        b"d\x1bD" + b"\x02" * 18 + b"\x00"
        b"e\x1bB" + b"\x05" * 17 + b"\x00"
        b"f\n")
expected("limit_list", stream(sheet("limit_list.txt", 1, [Slot(T("abcdef")), EMPTY], [])))

# Tabs at -w10, where a slot takes 11 columns (0 to 10). ESC e sets the tab size from the text.
#   Size 0: every tab stores one space, after a wrap when the slot is full ("0123456789A" fills
#   slot 1, so the space opens slot 2).
#   Size 16, and -16: no stop within a slot. A tab ends where it would start a second new slot:
#   from column 0 it stores 11 spaces, wraps, stores 11 more; from column 5 it stores 6 and 11.
#   The next character then starts a slot of its own.
#   Size 4: a stop that can be reached; from column 10 one space, a wrap, and 4 spaces.
fixture("limit_tab",
        b"a\x1be\x00\x00\tb\t\tc\n"
        b"0123456789A\td\n"
        b"\x1be\x00\x10\tX\n"
        b"abcde\tY\n"
        b"\x1be\x00\xf0\tZ\n"
        b"\x1be\x00\x040123456789\te\n")
expected("limit_tab", stream(sheet("limit_tab.txt", 1, text_slots([
    "a b  c",
    "0123456789A", " d",
    " " * 11, " " * 11, "X",
    "abcde" + " " * 6, " " * 11, "Y",
    " " * 11, " " * 11, "Z",
    "0123456789 ", "    e",
    "",
]), [], Layout(width=10))))

# Rows that would pass 160 columns: a slot takes width + 1 characters, so a full row is
# 2 x (width + 1) + margin + gap columns. -w79 then -g16 then -m1 would make it 177; each option
# narrows the width to the widest that fits (79 to 78, to 71, to 70), and the full row takes
# 2 x 71 + 1 + 16 = 159 columns. An 80-character line fills a 71-character slot and goes on.
fixture("limit_wide", b"x" * 80 + b"\nleft\x0cright\n")
expected("limit_wide", stream(sheet("limit_wide.txt", 1,
                                    text_slots(["x" * 71, "x" * 9, "left"]), text_slots(["right", ""]),
                                    Layout(margin=1, width=70, gap=16))))

# Row width below 2: -w0 -g0 -m99 leaves column_width at 0 - 99/2 = -49 and the row width at
# 2 x -49 + 99 + 0 = 1. The header is laid out for 2: "p001" and its line ends. Every printable
# byte finds its column past the width and starts a slot of its own, so slot 0 stays empty; the
# tab's first space starts one slot and it ends before a second; no filler is written.
fixture("limit_narrow", b"ab\tc\nd")
expected("limit_narrow", stream(sheet("limit_narrow.txt", 1,
                                      text_slots(["", "a", "b", " ", "c", "", "d"]), [],
                                      Layout(margin=99, width=-49, gap=0))))

# A file name longer than the row: -w10 -g0 gives a row width of 20, the 35-character name
# starts at byte 0 and keeps its first 18 characters before p001. "Hello, world" wraps after
# 11 characters.
LONG_NAME = "a_file_name_longer_than_its_row.txt"
expected("limit_long_name", stream(sheet(LONG_NAME, 1, text_slots(["Hello, worl", "d"]), [],
                                         Layout(width=10, gap=0))))

# DEL at byte 0. In double width (ESC W 1) after CAN, a character takes two columns for one
# byte, so DEL can reach byte 0 with a column left: it takes the column back and no byte.
#   Line 1: CAN, "a" (byte 1, column 2), DEL (byte 0, column 1), DEL (byte 0, column 0), DEL
#   (nothing), "b" (byte 1, column 2), ESC W 0: "b" ESC W 0, 2 columns.
#   Line 2: ESC W 1, CAN, "ab" (byte 2, column 4), three DELs (byte 0, column 1), ESC W 0 over
#   the first bytes, "z" in single width (column 2): ESC W 0 "z", 2 columns, one of them left
#   by the DELs with no byte.
fixture("limit_del",
        b"\x1bW\x01xy\x18a\x7f\x7f\x7fb\x1bW\x00\n"
        b"\x1bW\x01\x18ab\x7f\x7f\x7f\x1bW\x00z\n")
expected("limit_del", stream(sheet("limit_del.txt", 1, [
    Slot(wide("b"), C(0x1B, 0x57, 0x00)),
    Slot((b"", 1), C(0x1B, 0x57, 0x00), T("z")),
    EMPTY,
], [])))

# Page numbers past p999. At -w0 -g0 the row width is 0: the header is "pNNN" and its line
# ends, and a row is just CR LF. Two form feeds from the left column print a sheet of one row
# and a form feed; 2000 of them print 1000 sheets, the last numbered 1000. The 2001st moves to
# the right column, so the end of the input finds current_line at 100 and prints sheet 1001.
fixture("limit_pages", b"\x0c" * 2001)
expected("limit_pages", stream(*[sheet("limit_pages.txt", page, [], [], Layout(width=0, gap=0), rows=1)
                                 for page in range(1, 1002)]))


# The contents (--toc): after the last file, a sheet of its own in the same layout, headed
# "Contents" with its own p001, lists every file with the sheets it took in the run's order, their
# count, the date of its header (minutes) and the characters that did not print as themselves,
# then the total. Columns of 78: the name in 34 (a longer one keeps its end after "..."), then
# the sheets right-aligned in 12, the count in 6, two spaces and the date in 16, the lost
# characters in 8. Every column begins with the heading and a rule. toc_bold.txt ends with bold
# on and no line end: its last slot switches it off, the next file's first slot on again, and so
# do that file's line end and the end of its input; the contents print plain, with no mode
# switched on. Ж, у and к are not in PC437: three '?'.
TOC_LONG = "a_rather_long_name_for_the_contents_sheet.txt"
fixture("toc_bold", b"plain\nbold \x1bEstays on")
fixture("toc_ru", "\u0416\u0443\u043a\n".encode("utf-8"))
TOC_ROWS = [
    "File                                    Sheets Count  Date                Lost",
    "-" * 78,
    "one_line.txt                                 1     1  2023-11-14 22:13       0",
    "toc_bold.txt                                 2     1  2023-11-14 22:13       0",
    "...name_for_the_contents_sheet.txt           3     1  2023-11-14 22:13       3",
    "-" * 78,
    "Total, 3 files                             1-3     3                         3",
]
assert all(len(row) == 78 for row in TOC_ROWS)
expected("toc", stream(
    ONE_LINE_SHEET,
    sheet("toc_bold.txt", 1, [Slot(T("plain")), Slot(T("bold "), BOLD_ON, T("stays on"), BOLD_OFF)], []),
    sheet(TOC_LONG, 1, [Slot(BOLD_ON, T("???"), BOLD_OFF), Slot(BOLD_ON, BOLD_OFF)], []),
    sheet("Contents", 1, text_slots(TOC_ROWS), []),
    table=SELECT_437))


def main():
    """make_fixtures.py [DIR]: writes the fixtures into DIR (default tests/fixtures/).
    make_fixtures.py --check: writes them into a temporary folder and compares them, byte for
    byte, with the stored ones; fails on any difference, so that neither can change alone."""
    args = sys.argv[1:]
    if args == ["--check"]:
        with tempfile.TemporaryDirectory() as scratch:
            write_all(Path(scratch))
            return check(Path(scratch))
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit(main.__doc__)
    out = Path(args[0]) if args else FIXTURES
    write_all(out)
    print("wrote %d files to %s" % (len(FILES), out))
    return 0


def write_all(out):
    out.mkdir(parents=True, exist_ok=True)
    for name, data in sorted(FILES.items()):
        (out / name).write_bytes(data)


def check(generated):
    stored = {p.name for p in FIXTURES.iterdir() if p.is_file()}
    made = set(FILES)
    problems = ["%s: stored, but not made by this script" % name for name in sorted(stored - made)]
    problems += ["%s: made by this script, but not stored" % name for name in sorted(made - stored)]
    for name in sorted(made & stored):
        if (generated / name).read_bytes() != (FIXTURES / name).read_bytes():
            problems.append("%s: the stored file differs from what this script makes" % name)
    for problem in problems:
        print(problem)
    if problems:
        print("run tests/e2e/make_fixtures.py to write them again, and review the change")
        return 1
    print("%d fixtures agree with make_fixtures.py" % len(made))
    return 0


if __name__ == "__main__":
    sys.exit(main())
