#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Inputs and measurements for bench/view/run.sh.

  pages.py image DENSITY COLUMNS FILE   one page of solid bit image: ESC * DENSITY, 75 bands
                                        of 24 dot rows (10 inches), COLUMNS columns each
  pages.py grey FILE DPI X0 Y0 X1 Y1    mean grey (0 black, 255 white) of a binary PGM or an
                                        8-bit grey PNG in the rectangle given in inches from
                                        the sheet's top left
"""
import struct
import sys
import zlib

ESC = 0x1B
BANDS = 75


def image_page(density, columns, path):
    band = bytes([ESC, ord("*"), density, columns & 0xFF, columns >> 8]) + b"\xff" * (3 * columns)
    # ESC @ resets; ESC 3 24: 24/180-inch lines, so that the bands touch.
    stream = bytes([ESC, ord("@"), ESC, ord("3"), 24]) + (band + b"\r\n") * BANDS + b"\f"
    with open(path, "wb") as out:
        out.write(stream)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        if data[pos : pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or int(fields[3]) > 255:
        raise SystemExit(f"{path}: not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1 : pos + 1 + width * height]


def read_png(path):
    """An 8-bit grey, non-interlaced PNG, as quarndel-view writes them."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 0 or interlace != 0:
                raise SystemExit(f"{path}: not an 8-bit grey PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + width])
        for x in range(width):
            left = line[x - 1] if x else 0
            up = previous[x]
            upleft = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else upleft)) & 0xFF
        pixels += line
        previous = line
    return width, height, bytes(pixels)


def mean_grey(path, dpi, x0, y0, x1, y1):
    width, height, pixels = read_png(path) if path.endswith(".png") else read_pgm(path)
    left, right = int(x0 * dpi), min(width, int(x1 * dpi))
    top, bottom = int(y0 * dpi), min(height, int(y1 * dpi))
    total = 0
    for y in range(top, bottom):
        total += sum(pixels[y * width + left : y * width + right])
    return total / ((right - left) * (bottom - top))


def main(argv):
    if len(argv) == 5 and argv[1] == "image":
        image_page(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 8 and argv[1] == "grey":
        x0, y0, x1, y1 = (float(v) for v in argv[4:8])
        print(f"{mean_grey(argv[2], int(argv[3]), x0, y0, x1, y1):.1f}")
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
