#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel-pdf on the fixture documents of make_fixtures.py, judged by quarndel-view: the
stream is rendered back to PDF (whose text the emulator keeps), and its words are read with
pdftotext -bbox and its baselines with pdfminer, and held against the source document's.

    pdf_test.py --group NAME --work FOLDER QUARNDEL_PDF QUARNDEL_VIEW BITMAP_PATH
    pdf_test.py --list-groups

Groups: text_pages (a listing by enscript, CUPS' texttopdf output, a manual page by groff: every
word and character kept, word centres p95 <= 0.5 mm and max <= 1 mm, column edges <= 1 mm,
baselines <= 0.3 mm, no collision, no '?', no bit image, at most 10 % of the bitmap path's bytes),
mixed_pages (an invoice by reportlab, a delivery note by Chromium: word centres p95 <= 0.5 mm, at
most half the bitmap path's bytes), pictures (pages that are not text-like print byte for byte
as the bitmap path prints them), command_line (the options, --pages, --explain and the errors).

Run with Debian's python3, which has reportlab, PIL and pdfminer (scripts/packages.sh, group
test). It needs the tools of the fixtures; CI sets QUARNDEL_REQUIRE_PDF_TOOLS so that none skips.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "loopback"))
import checks  # noqa: E402

PDF = VIEW = BITMAP = None
MM_PER_POINT = 25.4 / 72

# The ASCII forms the printer's tables give typographic punctuation.
FORMS = str.maketrans({"\u2018": "'", "\u2019": "'", "\u201a": ",", "\u201c": '"', "\u201d": '"', "\u201e": '"',
                       "\u2010": "-", "\u2011": "-", "\u2012": "-", "\u2013": "-", "\u2014": "-", "\u2212": "-",
                       "\u00a0": " ", "\u00ad": "-", "\u2015": "-", "\u2022": "\u2219",
                       "\u02c6": "^", "\u02dc": "~"})


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=300, **kwargs)


def fixtures(options, *names):
    tools = ["enscript", "ps2pdf", "groff", "chromium", "pdftotext", "pdftoppm"]
    missing = [t for t in tools if shutil.which(t) is None]
    if not os.path.exists("/usr/lib/cups/filter/texttopdf"):
        missing.append("texttopdf (cups-filters)")
    try:
        import pdfminer  # noqa: F401
        import PIL  # noqa: F401
        import reportlab  # noqa: F401
    except ImportError as error:
        missing.append(str(error))
    if missing:
        raise checks.Skip("missing: " + ", ".join(missing))
    run([sys.executable, os.path.join(HERE, "make_fixtures.py"), options.work, *names])
    return {name: os.path.join(options.work, name + ".pdf") for name in names}


def convert(source, *arguments):
    out = source[:-4] + "".join(a.replace("=", "-").strip("-") for a in arguments) + ".prn"
    result = run([PDF, "--explain", *arguments, "-o", out, source])
    return out, result.stderr.decode()


def render(stream):
    out = stream[:-4] + ".view.pdf"
    run([VIEW, "--top-of-form=0", "-o", out, stream])
    return out


class Glyph:
    def __init__(self, page, x0, x1, top, bottom, baseline, text):
        self.page, self.x0, self.x1, self.top, self.bottom, self.baseline, self.text = (
            page, x0, x1, top, bottom, baseline, text)


class Word:
    """A word of the source: its text and its glyphs (the source's), and what printed them."""

    def __init__(self, page, text, glyphs):
        self.page, self.text, self.glyphs = page, text, glyphs
        self.printed = []

    @staticmethod
    def extent(glyphs):
        return min(g.x0 for g in glyphs), max(g.x1 for g in glyphs)

    @staticmethod
    def baseline(glyphs):
        values = sorted(g.baseline for g in glyphs)
        return values[len(values) // 2]


def pdfminer_glyphs(pdf):
    """Every glyph that draws a character, page by page, top down, a ligature cut into its
    characters; spaces left out."""
    import pdfminer.pdffont
    from pdfminer.high_level import extract_pages
    from pdfminer.layout import LTChar

    # pdfminer 20221105 stops at a TrueType character map of format 12 (groff's fonts have one);
    # only the glyphs' places are read of such a font, so its map is left empty.
    original = pdfminer.pdffont.TrueTypeFont.create_unicode_map

    def tolerant(self):
        try:
            return original(self)
        except AssertionError:
            return pdfminer.pdffont.FileUnicodeMap()

    pdfminer.pdffont.TrueTypeFont.create_unicode_map = tolerant

    def chars(item):
        if isinstance(item, LTChar):
            yield item
        elif hasattr(item, "__iter__"):
            for child in item:
                yield from chars(child)

    glyphs = []
    for number, page in enumerate(extract_pages(pdf), 1):
        h = page.height
        for c in chars(page):
            text = c.get_text().translate(FORMS)
            if not text.strip():
                continue
            # From the glyph's origin over its advance: the box of a slanted glyph is wider.
            x0 = c.matrix[4]
            share = c.adv * c.matrix[0] / c.size * c.size / len(text) if c.size else (c.x1 - c.x0) / len(text)
            for k, character in enumerate(text):
                glyphs.append(Glyph(number, x0 + k * share, x0 + (k + 1) * share, h - c.y1, h - c.y0,
                                    h - c.matrix[5], character))
    return glyphs


def words_of(pdf):
    """The source's words as pdftotext -bbox finds them, each character a glyph spread evenly over
    the word's box, on the baseline pdfminer finds there. (pdfminer reads a glyph's height well
    but not always its place along the line: the fonts of groff's PDF defeat it.)"""
    xml = run(["pdftotext", "-bbox", pdf, "-"]).stdout.decode()
    by_page = {}
    for g in pdfminer_glyphs(pdf):
        by_page.setdefault(g.page, []).append(g)
    glyphs, words, page = [], [], 0
    for line in xml.splitlines():
        if "<page " in line:
            page += 1
        found = re.search(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>', line)
        if not found:
            continue
        x0, y0, x1, y1 = map(float, found.groups()[:4])
        text = found.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace(
            "&quot;", '"').replace("&apos;", "'").translate(FORMS)
        text = "".join(text.split())
        if not text:
            continue
        centre = (x0 + x1) / 2
        heights = sorted(g.baseline for g in by_page.get(page, ())
                         if y0 <= g.baseline <= y1 + 0.5 and abs((g.x0 + g.x1) / 2 - centre) <= (x1 - x0) / 2 + 30)
        baseline = heights[len(heights) // 2] if heights else y1
        share = (x1 - x0) / len(text)
        word = Word(page, text, [Glyph(page, x0 + k * share, x0 + (k + 1) * share, y0, y1, baseline, c)
                                 for k, c in enumerate(text)])
        glyphs += word.glyphs
        words.append(word)
    return glyphs, words


def text_glyphs(pdf, text):
    """The glyphs of a PDF whose fonts have no map of their characters (CUPS' texttopdf), with the
    characters of the text it was made of: its glyphs, in the order drawn, are the text's
    characters but the line ends and the spaces that indent a line."""
    drawn = pdfminer_glyphs_all(pdf)
    characters = "".join(line.lstrip(" ") for line in text.split("\n"))
    if len(drawn) != len(characters):
        raise checks.Failure(f"{pdf}: {len(drawn)} glyphs for {len(characters)} characters")
    glyphs, words, current = [], [], None
    for g, c in zip(drawn, characters):
        if c == " " or (current and abs(g.baseline - current.glyphs[0].baseline) > 1):
            current = None
        if c == " ":
            continue
        g.text = c.translate(FORMS)
        glyphs.append(g)
        if current is None:
            current = Word(g.page, "", [])
            words.append(current)
        current.glyphs.append(g)
        current.text += g.text
    return glyphs, words


def pdfminer_glyphs_all(pdf):
    """pdfminer's glyphs, spaces and unmapped ones included (for text_glyphs)."""
    from pdfminer.high_level import extract_pages
    from pdfminer.layout import LTChar

    def chars(item):
        if isinstance(item, LTChar):
            yield item
        elif hasattr(item, "__iter__"):
            for child in item:
                yield from chars(child)

    out = []
    for number, page in enumerate(extract_pages(pdf), 1):
        h = page.height
        out += [Glyph(number, c.x0, c.x1, h - c.y1, h - c.y0, h - c.matrix[5], c.get_text()) for c in chars(page)]
    return out


def reading_order(glyphs):
    """The glyphs of each page line by line (baselines within 1.5 points), left to right; and the
    page's text in that order, a line end between lines."""
    pages = {}
    for g in glyphs:
        pages.setdefault(g.page, []).append(g)
    result = {}
    for page, items in pages.items():
        items.sort(key=lambda g: (g.baseline, g.x0))
        lines, start = [], None
        for g in items:
            if start is None or g.baseline - start > 1.5:
                lines.append([])
                start = g.baseline
            lines[-1].append(g)
        ordered = []
        for line in lines:
            line.sort(key=lambda g: g.x0)
            ordered += line + [None]
        result[page] = (ordered, "".join("\n" if g is None else g.text for g in ordered))
    return result


def align(source, printed):
    """The printed glyph of each source glyph: the two pages' texts matched in reading order."""
    import difflib

    pairs = {}
    printed_pages = reading_order(printed)
    for page, (glyphs, text) in reading_order(source).items():
        other, other_text = printed_pages.get(page, ([], ""))
        matcher = difflib.SequenceMatcher(None, text, other_text, autojunk=False)
        for a, b, size in matcher.get_matching_blocks():
            for k in range(size):
                if glyphs[a + k] is not None:
                    pairs[id(glyphs[a + k])] = other[b + k]
    return pairs


def p95(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(math.ceil(0.95 * len(values))) - 1)] if values else 0.0


def page_bytes(stream):
    with open(stream, "rb") as f:
        return f.read()


class Figures:
    """The source's words against what the printer printed of them."""

    def __init__(self, source, stream):
        self.view = render(stream)
        text = source[:-4] + ".txt"
        if os.path.exists(text):
            self.glyphs, self.words = text_glyphs(source, open(text, encoding="utf-8").read())
        else:
            self.glyphs, self.words = words_of(source)
        self.printed = pdfminer_glyphs(self.view)
        pairs = align(self.glyphs, self.printed)
        self.lost_characters = sum(1 for g in self.glyphs if id(g) not in pairs)
        self.lost = []
        self.centres, self.baselines, self.kept = [], [], []
        for w in self.words:
            w.printed = [pairs[id(g)] for g in w.glyphs if id(g) in pairs]
            if len(w.printed) < len(w.glyphs):
                self.lost.append(w)
                continue
            self.kept.append(w)
            (a0, a1), (b0, b1) = Word.extent(w.glyphs), Word.extent(w.printed)
            self.centres.append(abs((a0 + a1) / 2 - (b0 + b1) / 2) * MM_PER_POINT)
            self.baselines.append(abs(Word.baseline(w.glyphs) - Word.baseline(w.printed)) * MM_PER_POINT)
        self.question_marks = sum(g.text == "?" for g in self.printed) - sum(g.text == "?" for g in self.glyphs)

    def column_edges(self):
        """The edge errors (mm) of words whose left or right edge lines up with a word's on another line."""
        errors = []
        extents = [(w, Word.extent(w.glyphs), Word.baseline(w.glyphs)) for w in self.kept]
        for w, (x0, x1), base in extents:
            printed = Word.extent(w.printed)
            for k, edge in ((0, x0), (1, x1)):
                if any(o is not w and o.page == w.page and abs(b - base) > 2 and abs(e[k] - edge) <= 0.5
                       for o, e, b in extents):
                    errors.append(abs(printed[k] - edge) * MM_PER_POINT)
        return errors

    def collisions(self):
        """Printed words that reach into the next word of their line."""
        count = 0
        lines = {}
        for w in self.kept:
            lines.setdefault((w.page, round(Word.baseline(w.glyphs))), []).append(Word.extent(w.printed))
        for extents in lines.values():
            extents.sort()
            count += sum(1 for a, b in zip(extents, extents[1:]) if a[1] > b[0] + 0.3)
        return count

    def summary(self, name):
        return (f"{name}: {len(self.kept)} of {len(self.words)} words, {self.lost_characters} characters lost, "
                f"centres p95 {p95(self.centres):.2f} mm max {max(self.centres, default=0):.2f} mm, "
                f"baselines max {max(self.baselines, default=0):.2f} mm")


def check_text_pages(options):
    docs = fixtures(options, "listing", "notes", "manpage")
    for name, source in docs.items():
        stream, explain = convert(source)
        bitmap, _ = convert(source, "--mode=image")
        page_count = int(re.search(r"Pages:\s+(\d+)", run(["pdfinfo", source]).stdout.decode()).group(1))
        if explain.count(": text:") != page_count:
            raise checks.Failure(f"{name}: not every page printed as text:\n{explain}")
        f = Figures(source, stream)
        edges = f.column_edges()
        data = page_bytes(stream)
        ratio = len(data) / len(page_bytes(bitmap))
        line = (f.summary(name) + f", column edges max {max(edges, default=0):.2f} mm ({len(edges)}), "
                f"{len(data)} bytes, {100 * ratio:.1f} % of the bitmap path's")
        print(line)
        failures = []
        if f.lost or f.lost_characters:
            failures.append(f"{len(f.lost)} words lost (" + ", ".join(repr(w.text) for w in f.lost[:6]) + ")")
        if f.question_marks > 0:
            failures.append(f"{f.question_marks} '?' printed")
        if p95(f.centres) > 0.5 or max(f.centres) > 1.0:
            failures.append("word centres")
        if max(edges, default=0) > 1.0:
            failures.append("column edges")
        if max(f.baselines) > 0.3:
            failures.append("baselines")
        if f.collisions():
            failures.append(f"{f.collisions()} collisions")
        # A page that draws nothing but text has no bit image: the listing's and the notes' pages,
        # and the manual's but where groff draws a rule.
        pages = data.split(b"\x1b(C\x02\x00")[1:]
        explained = [line for line in explain.splitlines() if ": text:" in line]
        for number, (page, why) in enumerate(zip(pages, explained), 1):
            pictured = " band" in why
            if (pictured and name != "manpage") or (not pictured and b"\x1b*" in page):
                failures.append(f"a bit image on page {number} ({why})")
        if ratio > 0.10:
            failures.append("bytes")
        if failures:
            raise checks.Failure(f"{name}: " + ", ".join(failures) + " beyond the figures: " + line)


def check_mixed_pages(options):
    docs = fixtures(options, "invoice", "delivery")
    for name, source in docs.items():
        stream, explain = convert(source)
        if ": text:" not in explain:
            raise checks.Failure(f"{name}: printed as a picture: {explain}")
        bitmap, _ = convert(source, "--mode=image")
        f = Figures(source, stream)
        ratio = len(page_bytes(stream)) / len(page_bytes(bitmap))
        line = f.summary(name) + f", {100 * ratio:.1f} % of the bitmap path's bytes"
        print(line)
        if f.lost or f.lost_characters or f.question_marks > 0:
            raise checks.Failure(f"{name}: words lost: " + ", ".join(repr(w.text) for w in f.lost[:8]) + "; " + line)
        if p95(f.centres) > 0.5 or ratio > 0.5 or f.collisions():
            raise checks.Failure(f"{name}: beyond the figures: {line}")
        if b"\x1b*" not in page_bytes(stream):
            raise checks.Failure(f"{name}: the logo and the rules are not printed")


def bitmap_path(source, pages, work, driver="escp2-24pin"):
    """The printer application's path: pdftoppm for each page, the PGM pages as bit images."""
    x_dpi, y_dpi = (180, 180) if driver == "escp2-24pin" else (120, 72)
    files = []
    for page in pages:
        root = os.path.join(work, f"page-{page}")
        run(["pdftoppm", "-gray", "-rx", str(x_dpi), "-ry", str(y_dpi), "-W", str(16 * x_dpi), "-H", str(24 * y_dpi),
             "-f", str(page), "-l", str(page), "-singlefile", source, root])
        files.append(root + ".pgm")
    out = os.path.join(work, "bitmap.prn")
    run([BITMAP, driver, out, *files])
    return page_bytes(out)


def check_pictures(options):
    source = fixtures(options, "pictures")["pictures"]
    stream, explain = convert(source)
    expected_reasons = ["a picture covers", "only 0 %", "only 0 %", "only 0 %"]
    lines = [line for line in explain.splitlines() if line.strip()]
    for number, (line, reason) in enumerate(zip(lines, expected_reasons), 1):
        if f"page {number}: picture: {reason}" not in line:
            raise checks.Failure(f"page {number}: {line!r}, not a picture because {reason!r}")
    if len(lines) != 4:
        raise checks.Failure(f"{len(lines)} pages explained: {explain}")
    for driver in ("escp2-24pin", "escp-9pin"):
        stream, _ = convert(source, f"--driver={driver}")
        if page_bytes(stream) != bitmap_path(source, [1, 2, 3, 4], options.work, driver):
            raise checks.Failure(f"the pictures with {driver} are not the bitmap path's bytes")
        selected, _ = convert(source, f"--driver={driver}", "--pages=2,4")
        if page_bytes(selected) != bitmap_path(source, [2, 4], options.work, driver):
            raise checks.Failure(f"--pages=2,4 with {driver} are not the bitmap path's pages 2 and 4")
    print("pictures: 4 pages, byte for byte the bitmap path's, on both drivers and with --pages")


def check_command_line(options):
    docs = fixtures(options, "notes", "pictures")
    notes = docs["notes"]

    def status(*arguments):
        result = subprocess.run([PDF, *arguments], capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stdout, result.stderr.decode()

    cases = [
        (["--help"], 0, "Usage: quarndel-pdf"),
        (["--version"], 0, "quarndel-pdf "),
        ([], 2, "a PDF file is needed"),
        ([notes, notes], 2, "only one PDF file at a time"),
        (["--mode=fast", notes], 2, '--mode takes auto, text or image, not "fast"'),
        (["--pages=3-1", notes], 2, "--pages takes"),
        (["--quality=best", notes], 2, "--quality takes letter or draft"),
        (["--bogus", notes], 2, "unknown option --bogus"),
        ([os.path.join(options.work, "missing.pdf")], 1, "missing.pdf cannot be opened"),
        ([os.path.join(HERE, "make_fixtures.py")], 1, "is no PDF that poppler can read"),
        (["-o", os.path.join(options.work, "no", "such", "folder.prn"), notes], 1, "cannot open"),
    ]
    for arguments, expected, text in cases:
        code, out, err = status(*arguments)
        said = out.decode(errors="replace") + err
        if code != expected or text not in said:
            raise checks.Failure(f"quarndel-pdf {' '.join(arguments)}: status {code}, said {said!r}; "
                                 f"expected {expected} and {text!r}")
    # An output that is the document, by another spelling, a link or standard output appended to
    # it, is refused and leaves the document as it was.
    with open(notes, "rb") as f:
        document = f.read()
    link = os.path.join(options.work, "notes-link.pdf")
    os.link(notes, link)
    for arguments, stdout in ((["-o", "./" + os.path.relpath(notes)], None), (["-o", link], None),
                              ([], "append")):
        if stdout:
            with open(notes, "ab") as out:
                result = subprocess.run([PDF, *arguments, notes], stdout=out, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, timeout=60)
        else:
            result = subprocess.run([PDF, *arguments, notes], capture_output=True, stdin=subprocess.DEVNULL,
                                    timeout=60)
        with open(notes, "rb") as f:
            kept = f.read() == document
        if result.returncode != 2 or b"would overwrite the input" not in result.stderr or not kept:
            raise checks.Failure(f"quarndel-pdf {arguments} {stdout or ''} onto its input: status "
                                 f"{result.returncode}, {result.stderr!r}, document kept: {kept}")
    # Standard output is the stream; --quality=draft selects draft (ESC x 0) once.
    code, out, _ = status("--quality=draft", notes)
    if code != 0 or not out.startswith(b"\x1b@\x1b(U\x01\x00\x0a") or out.count(b"\x1bx\x00") != 1:
        raise checks.Failure(f"draft: status {code}, begins {out[:24]!r}")
    # Standard input is a document too.
    with open(notes, "rb") as f:
        piped = subprocess.run([PDF, "-"], stdin=f, capture_output=True, timeout=60)
    if piped.returncode != 0 or piped.stdout != status(notes)[1]:
        raise checks.Failure(f"quarndel-pdf - < notes.pdf: status {piped.returncode}, {piped.stderr!r}")
    # --pages selects pages as they are numbered in the document.
    code, out, err = status("--explain", "--pages=3", docs["pictures"])
    if code != 0 or "page 3: picture" not in err or "page 1" in err or "page 2" in err or "page 4" in err:
        raise checks.Failure(f"--pages=3: status {code}, {err!r}")
    # A page the planner cannot fill still prints as text when asked, and as a picture when asked.
    code, out, err = status("--explain", "--mode=text", "--pages=2", docs["pictures"])
    if code != 0 or "page 2: text: --mode=text" not in err:
        raise checks.Failure(f"--mode=text: {err!r}")
    code, out, err = status("--explain", "--mode=image", notes)
    if code != 0 or "page 1: picture: --mode=image" not in err or b"\x1b*" not in out:
        raise checks.Failure(f"--mode=image: {err!r}")
    # A full output device is reported, with status 1.
    if os.path.exists("/dev/full"):
        code, _, err = status("-o", "/dev/full", notes)
        if code != 1 or "cannot write to /dev/full" not in err:
            raise checks.Failure(f"/dev/full: status {code}, {err!r}")
    print(f"command line: {len(cases) + 9} cases")


GROUPS = {
    "text_pages": check_text_pages,
    "mixed_pages": check_mixed_pages,
    "pictures": check_pictures,
    "command_line": check_command_line,
}


def main():
    global PDF, VIEW, BITMAP
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default="pdf-work")
    parser.add_argument("pdf")
    parser.add_argument("view")
    parser.add_argument("bitmap")
    if sys.argv[1:] != ["--list-groups"]:
        programs = argparse.ArgumentParser()
        programs.add_argument("--group")
        programs.add_argument("--work")
        programs.add_argument("programs", nargs=3)
        PDF, VIEW, BITMAP = programs.parse_args().programs

    def prepare(options):
        shutil.rmtree(options.work, ignore_errors=True)
        os.makedirs(options.work)

    return checks.main(GROUPS, parser, prepare, "QUARNDEL_REQUIRE_PDF_TOOLS")


if __name__ == "__main__":
    sys.exit(main())
