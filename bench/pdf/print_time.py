#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The time a 24-pin printer of the LQ class takes over an ESC/P stream, modelled from its
passes and its paper feeds:

    print_time.py STREAM.prn...     seconds, passes, bit-image passes and inches fed, per stream

A pass is what the head prints between two moves of the paper: the characters and bit-image
columns of one line. It costs the width it spans at the head's speed (text by its quality, at
about 100 characters a second at 10 cpi in letter quality and 300 in draft; bit images at
180 dpi 8 inches a second, as the head prints them at that density), and a turn of the head;
the paper moves at 3 inches a second. The model reads the commands quarndel-pdf and the
bitmap path write (and skips the others by their length); it is the one the converter's
page decision uses (src/pdf/decision.cpp has the same figures).
"""

import sys

LETTER_INCHES_PER_SECOND = 10.0
DRAFT_INCHES_PER_SECOND = 30.0
IMAGE_INCHES_PER_SECOND = 8.0
TURN_SECONDS = 0.03
FEED_INCHES_PER_SECOND = 3.0

PITCH_INCHES = {"P": 1 / 10, "M": 1 / 12, "g": 1 / 15}
CONDENSED = {"P": 42 / 720, "M": 1 / 20}
FIXED = {  # total lengths of the fixed-length commands met here, ESC included
    **{c: 2 for c in "@EFGH45PMg01278<=>#TO"}, **{c: 3 for c in "!-3ACJNQRSUWtxkpl+ "}, **{c: 4 for c in "$\\c"},
}


class Model:
    def __init__(self):
        self.seconds = 0.0
        self.passes = 0
        self.image_passes = 0
        self.fed = 0.0
        self.letter = True
        self.unit = None  # ESC ( U, inches; None: the defaults
        self.pitch = "P"
        self.condensed = False
        self.motion = 0.0
        self.double = False
        self.x = 0.0
        self.left = None
        self.right = None
        self.image = False
        self.y = 0.0
        self.page_length = 11.0

    def advance(self):
        cell = self.motion or (CONDENSED[self.pitch] if self.condensed and self.pitch in CONDENSED
                               else PITCH_INCHES[self.pitch])
        return cell * (2 if self.double else 1)

    def mark(self, start, end):
        self.left = start if self.left is None else min(self.left, start)
        self.right = end if self.right is None else max(self.right, end)

    def end_pass(self):
        if self.left is None:
            return
        speed = IMAGE_INCHES_PER_SECOND if self.image else (
            LETTER_INCHES_PER_SECOND if self.letter else DRAFT_INCHES_PER_SECOND)
        self.seconds += (self.right - self.left) / speed + TURN_SECONDS
        self.passes += 1
        self.image_passes += self.image
        self.left = self.right = None
        self.image = False

    def feed(self, inches):
        self.end_pass()
        if inches > 0:
            self.seconds += inches / FEED_INCHES_PER_SECOND
            self.fed += inches
            self.y += inches

    def to(self, y):
        self.end_pass()
        if y > self.y:
            self.feed(y - self.y)
        self.y = y

    def form_feed(self):
        self.feed(max(0.0, self.page_length - self.y))
        self.y = 0.0


def u16(data, i):
    return data[i] | data[i + 1] << 8


def model(data):
    m = Model()
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if c == 0x1B and i + 1 < n:
            command = chr(data[i + 1])
            if command == "(":
                length = u16(data, i + 3)
                p = i + 5
                kind = chr(data[i + 2])
                if kind == "U":
                    m.unit = data[p] / 3600
                elif kind == "C":
                    m.page_length = u16(data, p) * (m.unit or 1 / 360)
                elif kind == "V":
                    m.to(u16(data, p) * (m.unit or 1 / 360))
                i = p + length
                continue
            if command == "*":
                density, columns = data[i + 2], u16(data, i + 3)
                dpi, per_column = (180, 3) if density >= 32 else ((120, 1) if density == 1 else (60, 1))
                m.mark(m.x, m.x + columns / dpi)
                m.image = True
                m.x += columns / dpi
                i += 5 + columns * per_column
                continue
            length = FIXED.get(command, 2)
            if command == "C" and data[i + 2] == 0:
                m.page_length = data[i + 3]
                i += 4
                continue
            if command in "PMg":
                m.pitch, m.motion = command, 0.0
            elif command == "c":
                m.motion = u16(data, i + 2) / 360
            elif command == "x":
                m.letter = data[i + 2] in (1, 0x31)
            elif command == "W":
                m.double = data[i + 2] in (1, 0x31)
            elif command == "$":
                m.x = u16(data, i + 2) * (m.unit or 1 / 60)
            elif command == "\\":
                step = m.unit or (1 / 180 if m.letter else 1 / 120)
                m.x += (u16(data, i + 2) - (65536 if data[i + 3] & 0x80 else 0)) * step
            elif command == "J":
                m.feed(data[i + 2] / 180)
            elif command == "3":
                m.line = data[i + 2] / 216
            elif command == "@":
                m.unit, m.pitch, m.condensed, m.motion, m.double, m.letter = None, "P", False, 0.0, False, True
            i += length
            continue
        if c == 0x0D:
            m.end_pass()
            m.x = 0.0
        elif c == 0x0C:
            m.form_feed()
        elif c == 0x0F:
            m.condensed = True
        elif c == 0x12:
            m.condensed = False
        elif c >= 0x20:
            start = m.x
            m.x += m.advance()
            if c != 0x20:
                m.mark(start, m.x)
        i += 1
    m.end_pass()
    return m


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            m = model(f.read())
        print(f"{path}: {m.seconds:.1f} s, {m.passes} passes ({m.image_passes} of bit images), {m.fed:.1f} in fed")


if __name__ == "__main__":
    main()
