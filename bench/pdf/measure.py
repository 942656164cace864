#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel-pdf on the fixture documents (tests/pdf/make_fixtures.py): pages a second, bytes
against the bitmap path, and the modelled print time (print_time.py) in letter quality and in
draft against the bitmap path's; writes a Markdown table.

    measure.py QUARNDEL_PDF WORK_FOLDER RESULTS.md [--runs N]

Run with Debian's python3, which has the fixtures' modules.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import print_time  # noqa: E402

DOCUMENTS = ("listing", "notes", "manpage", "invoice", "delivery", "pictures", "long-listing")
# The pages a second of text pages are measured on a long listing, where a process's start
# (mostly the dynamic linker's, with poppler's thousands of symbols bound at once) is spread
# over its pages: wordfreq.c 25 times over, by enscript and ps2pdf, as the listing fixture.
LONG_COPIES = 25
LISTINGS = ("listing", "notes")


def convert(pdf, source, out, *arguments):
    subprocess.run([pdf, *arguments, "-o", out, source], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def pages_of(source):
    info = subprocess.run(["pdfinfo", source], capture_output=True, check=True).stdout.decode()
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pdf")
    parser.add_argument("work")
    parser.add_argument("results")
    parser.add_argument("--runs", type=int, default=15)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "tests", "pdf", "make_fixtures.py"), options.work],
                   check=True)
    with open(os.path.join(HERE, "..", "..", "examples", "wordfreq.c"), "rb") as f:
        text = f.read()
    long_source = os.path.join(options.work, "long-listing.c")
    with open(long_source, "wb") as f:
        f.write(text * LONG_COPIES)
    postscript = os.path.join(options.work, "long-listing.ps")
    subprocess.run(["enscript", "--quiet", "--font=Courier10", "-p", postscript, long_source], check=True)
    subprocess.run(["ps2pdf", postscript, os.path.join(options.work, "long-listing.pdf")], check=True)
    rows = []
    text_pages = text_seconds = 0.0
    for name in DOCUMENTS:
        source = os.path.join(options.work, name + ".pdf")
        out = os.path.join(options.work, name + ".prn")
        pages = pages_of(source)
        times = []
        for _ in range(options.runs):
            start = time.perf_counter()
            letter = convert(options.pdf, source, out)
            times.append(time.perf_counter() - start)
        seconds = statistics.median(times)
        draft = convert(options.pdf, source, out + ".draft", "--quality=draft")
        bitmap = convert(options.pdf, source, out + ".bitmap", "--mode=image")
        t_letter, t_draft, t_bitmap = (print_time.model(d).seconds for d in (letter, draft, bitmap))
        if name == "long-listing":
            text_pages, text_seconds = pages, seconds
        rows.append((name, pages, pages / seconds, len(letter), len(bitmap), t_letter, t_draft, t_bitmap))
    lines = [
        "| document | pages | pages/s | bytes | bitmap bytes | share | print time LQ | draft | bitmap | LQ share | draft share |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for name, pages, rate, size, bitmap_size, t_letter, t_draft, t_bitmap in rows:
        lines.append(f"| {name} | {pages} | {rate:.0f} | {size:,} | {bitmap_size:,} | {100 * size / bitmap_size:.1f} % | "
                     f"{t_letter:.1f} s | {t_draft:.1f} s | {t_bitmap:.1f} s | {t_letter / t_bitmap:.2f} | "
                     f"{t_draft / t_bitmap:.2f} |")
    listing = [r for r in rows if r[0] in LISTINGS]
    lq = sum(r[5] for r in listing) / sum(r[7] for r in listing)
    dr = sum(r[6] for r in listing) / sum(r[7] for r in listing)
    summary = (f"Text pages: {text_pages / text_seconds:.0f} pages a second on the long listing ({text_pages} pages, "
               f"the median of {options.runs} runs, the process's start included; a short document pays the "
               f"start, 5 to 8 ms, once). Modelled print time of the listing fixtures (listing, notes) against "
               f"the bitmap path: {lq:.2f} in letter quality, {dr:.2f} in draft.")
    text = "\n".join(lines) + "\n\n" + summary + "\n"
    print(text)
    with open(options.results, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
