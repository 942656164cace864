#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Makes doc/pdf-before-after.png, the README's picture of quarndel-pdf: the top of the fixture
invoice as the printer prints it from the bitmap path (left) and from quarndel-pdf (right), both
drawn by quarndel-view.

    doc/make_pdf_picture.py BUILD_FOLDER     (the build that holds quarndel-pdf and quarndel-view)

Run with Debian's python3 (PIL, and reportlab for the fixture).
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DPI = 110
# The part of the A4 page shown, in inches from its top left: the letterhead, the heading and the
# first rows of the table.
CROP = (0.35, 0.35, 6.0, 3.45)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    pdf = os.path.join(build, "src", "pdf", "quarndel-pdf")
    view = os.path.join(build, "src", "view", "quarndel-view")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "pdf", "make_fixtures.py"), work, "invoice"],
                       check=True)
        halves = []
        for mode in ("image", "auto"):
            stream = os.path.join(work, mode + ".prn")
            subprocess.run([pdf, f"--mode={mode}", "-o", stream, os.path.join(work, "invoice.pdf")], check=True)
            png = os.path.join(work, mode + ".png")
            subprocess.run([view, "--top-of-form=0", f"--dpi={DPI}", "-o", png, stream], check=True)
            page = Image.open(os.path.join(work, mode + "-001.png")).convert("L")
            halves.append(page.crop(tuple(int(v * DPI) for v in CROP)))
        width, height = halves[0].size
        picture = Image.new("L", (2 * width + 12, height), 0)
        picture.paste(halves[0], (0, 0))
        picture.paste(halves[1], (width + 12, 0))
        picture.save(os.path.join(HERE, "pdf-before-after.png"), optimize=True)


if __name__ == "__main__":
    main()
