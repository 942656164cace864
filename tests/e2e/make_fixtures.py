#!/usr/bin/env python3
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


def header(name, page, layout):
    w = layout.row_width
    line = bytearray(b" " * w)
    line[layout.margin:layout.margin + 24] = DATE
    n = name.encode("latin-1")
    start = (w - len(n)) // 2
    line[start:start + len(n)] = n
    return bytes(line[:w - 2]) + b"p%03d" % page + b"\n\r\n\r"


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


def stream(*sheets, page_length=LETTER):
    return SETUP + page_length + b"".join(sheets) + RESET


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
        ("layout_g16", Layout(gap=16)),                  # 8 spaces, bar, 7 spaces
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

# The printout on the console (-pCON:): set-up and page length when the output opens, then the
# file's messages, its sheet and the reset.
FILES["con.expected.con"] = (
    b"QUARNDEL       160 column print program   Version number: 00.060c\n"
    b"Alternative printer output \"CON:\" selected\n"
    + SETUP + LETTER
    + b"\nPrinting \"one_line.txt\"\n"
    + b"Default 8 character tabs\n"
    + ONE_LINE_SHEET
    + RESET)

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

# Two files: the first leaves underline on and ends in the middle of ESC !. The second file's
# first byte (0x08) is the parameter: ESC ! 08 goes to the start of its first slot, which has
# no switch-on bytes. Its line ends then switch underline and master select off and on again
# (off: mode bits, then ESC ! 0; on: ESC ! 08, then the mode bits). The first file's last slot,
# ended by the end of the input, gets no switch-off bytes.
fixture("esc_first", b"a\n\x1b-\x01under\ntail\x1b!")
fixture("esc_second", b"\x08second\nend\n")
MASTER_ON = C(0x1B, 0x21, 0x08)
MASTER_OFF = C(0x1B, 0x21, 0x00)
expected("esc_files", stream(
    sheet("esc_first.txt", 1, [
        Slot(T("a")),
        Slot(C(0x1B, 0x2D, 0x01), T("under"), UL_OFF),
        Slot(UL_ON, T("tail"))], []),
    sheet("esc_second.txt", 1, [
        Slot(C(0x1B, 0x21, 0x08), T("second"), UL_OFF, MASTER_OFF),
        Slot(MASTER_ON, UL_ON, T("end"), UL_OFF, MASTER_OFF),
        Slot(MASTER_ON, UL_ON)], [])))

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


def main():
    FIXTURES.mkdir(parents=True, exist_ok=True)
    for name, data in sorted(FILES.items()):
        (FIXTURES / name).write_bytes(data)
    print("wrote %d files to %s" % (len(FILES), FIXTURES))


if __name__ == "__main__":
    main()
