#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the benchmark inputs from text that every Debian machine has.

    inputs.py WORK_DIR [--quick] [--rebuild]

The base text is the C and C++ sources and headers under /usr/include and /usr/src, whole files
in sorted path order (bytes order), concatenated to SIZE bytes and started over from the first
file when they hold fewer. Files holding NUL, CR, Ctrl-Z or ESC are left out: a Ctrl-Z would end
the input early and an ESC would make the plain text an ESC/P text. From the base text come the
variants; each is built at 10 MB from the 10 MB base and, unless --quick, at 100 MB from the 100 MB
base:

    cN.c     the base text
    longN.c  the same text run together (LF as a space) and cut into lines of 500 characters
    tabsN.c  tabs instead of runs of spaces: tabs expanded at 8 and every run of blanks that
             reaches a tab stop of 4 turned into a tab (expand | unexpand -a -t 4), so that the
             .c name's tab size of 4 lays it out as the original
    escN.c   ESC/P commands on three lines of four: the first word bold (ESC E ... ESC F) and the
             rest of the line underlined (ESC - 1 ... ESC - 0); on every eighth line the underline
             is switched off only on the next line, so it carries over a line end
    utfN.c   UTF-8 text of the same size, not made from the base text: tables drawn with box
             characters (three bytes each) around accented prose in French, Spanish and German
             (two-byte letters), with typographic quotes and dashes; for quarndel --encoding=utf-8
    ruN.c    Russian prose in UTF-8 (two-byte letters between spaces and punctuation), of the same
             size, not made from the base text either; for --encoding=utf-8 with PC437, where every
             letter prints as '?', and with --charset=PC866
    cyrN.c   the same Russian prose in code page 1251, one byte a letter, as long as ruN.c in
             characters; for --encoding=cp1251 --charset=PC866
    textN.txt  plain English text: the system's licence texts and the packages' copyright files
             that are printable ASCII, whole files in sorted path order, started over when they
             hold fewer bytes
    empty.c  no bytes: the start-up cost alone

Sizes are decimal megabytes (10**6 bytes), cut at the end of a line. An existing input is kept
when the manifest says it was built the same way; --rebuild builds every input again.
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import threading

MB = 1000 * 1000
ROOTS = ("/usr/include", "/usr/src")
TEXT_ROOTS = ("/usr/share/common-licenses", "/usr/share/doc")
TEXT_NAMES = re.compile(r"^(copyright|[A-Z][A-Za-z0-9.+-]*)$")
EXTENSIONS = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".tcc")
EXCLUDED_BYTES = re.compile(rb"[\x00\r\x1a\x1b]")
LONG_LINE = 500
MANIFEST_VERSION = 2

ESC_BOLD_ON = b"\x1bE"  # ESC E: emphasized on
ESC_BOLD_OFF = b"\x1bF"  # ESC F: emphasized off
ESC_UNDERLINE_ON = b"\x1b-\x01"  # ESC - 1: underline on
ESC_UNDERLINE_OFF = b"\x1b-\x00"  # ESC - 0: underline off


def source_files():
    paths = []
    for root in ROOTS:
        for directory, subdirectories, names in os.walk(root):
            subdirectories.sort()
            for name in names:
                path = os.path.join(directory, name)
                if name.endswith(EXTENSIONS) and os.path.isfile(path) and not os.path.islink(path):
                    paths.append(os.fsencode(path))
    paths.sort()
    return paths


def text_files():
    """The licence texts and the copyright files: plain text on every Debian machine."""
    paths = []
    for root in TEXT_ROOTS:
        for directory, subdirectories, names in os.walk(root):
            subdirectories.sort()
            for name in names:
                path = os.path.join(directory, name)
                if TEXT_NAMES.match(name) and os.path.isfile(path) and not os.path.islink(path):
                    paths.append(os.fsencode(path))
    paths.sort()
    return paths


NOT_PLAIN_ASCII = re.compile(rb"[^\x20-\x7e\n\t]")


def concatenated(paths, size, excluded, what):
    """Whole files concatenated to `size` bytes, cut at a line end; started over from the first
    file when they hold fewer. A file that holds a byte of `excluded` is left out."""
    parts = []
    total = 0
    while total < size:
        before = total
        for path in paths:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if not data or excluded.search(data):
                continue
            if not data.endswith(b"\n"):
                data += b"\n"
            parts.append(data)
            total += len(data)
            if total >= size:
                break
        if total == before:
            sys.exit("inputs.py: no %s" % what)
    text = b"".join(parts)
    return text[: text.rindex(b"\n", 0, size) + 1]


def base_text(size):
    """The sources concatenated to `size` bytes, cut at a line end."""
    return concatenated(source_files(), size, EXCLUDED_BYTES, "C or C++ sources under " + " ".join(ROOTS))


def plain_text(text):
    return concatenated(text_files(), len(text), NOT_PLAIN_ASCII, "plain ASCII text under " + " ".join(TEXT_ROOTS))


def long_lines(text):
    flat = text.replace(b"\n", b" ")
    return b"".join(flat[i : i + LONG_LINE] + b"\n" for i in range(0, len(flat) - LONG_LINE + 1, LONG_LINE))


def tabbed(text):
    expand = subprocess.Popen(["expand", "-t", "8"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    unexpand = subprocess.Popen(["unexpand", "-a", "-t", "4"], stdin=expand.stdout, stdout=subprocess.PIPE)
    expand.stdout.close()
    # A thread feeds the pipe while the result is read, so that neither end waits on a full pipe.
    feeder = threading.Thread(target=lambda: (expand.stdin.write(text), expand.stdin.close()))
    feeder.start()
    result = unexpand.stdout.read()
    feeder.join()
    if expand.wait() != 0 or unexpand.wait() != 0:
        sys.exit("inputs.py: expand | unexpand failed")
    return result


FIRST_WORD = re.compile(rb"^(\s*)(\S+)(.*)$", re.S)


def with_escapes(text):
    lines = text.split(b"\n")
    trailing = lines.pop() if lines and lines[-1] == b"" else None
    out = []
    carried = False
    for number, line in enumerate(lines):
        prefix = b""
        if carried:
            prefix = ESC_UNDERLINE_OFF
            carried = False
        match = FIRST_WORD.match(line) if number % 4 != 3 else None
        if match is None:
            out.append(prefix + line)
            continue
        indent, word, rest = match.groups()
        marked = prefix + indent + ESC_BOLD_ON + word + ESC_BOLD_OFF
        if rest.strip():
            marked += ESC_UNDERLINE_ON + rest
            if number % 8 == 0:
                carried = True
            else:
                marked += ESC_UNDERLINE_OFF
        else:
            marked += rest
        out.append(marked)
    result = b"\n".join(out)
    if trailing is not None:
        result += b"\n"
    return result


PROSE = [
    "Le café crème coûte deux euros à côté de la gare, où l’on déjeune très tôt.",
    "El niño pequeño comió piña y jamón en la montaña, según su abuela española.",
    "Über die Brücke gehen große Männer mit schönen Hüten in der Kälte spazieren.",
    "« Déjà vu », dit-elle — puis elle a souri… et l’élève a répondu « voilà ».",
]


def utf8_text(text):
    """Box-drawn tables of accented prose, as long as the base text."""
    rows = []
    width = 76
    for i in range(64):
        sentence = PROSE[i % len(PROSE)]
        rows.append("\u2502 " + sentence[:width - 2].ljust(width - 2) + " \u2502")
    table = ("\u250c" + "\u2500" * width + "\u2510\n"
             + ("\u251c" + "\u2500" * width + "\u2524\n").join(r + "\n" for r in rows)
             + "\u2514" + "\u2500" * width + "\u2518\n").encode("utf-8")
    count = len(text) // len(table) + 1
    data = table * count
    return data[:data.rfind(b"\n", 0, len(text)) + 1]


RUSSIAN = [
    "Счёт на оплату выставлен покупателю после отгрузки товара со склада в пятницу.",
    "Поставщик обязуется доставить заказ в течение пяти рабочих дней, включая выходные.",
    "Все цены указаны в рублях с учётом налога; скидка действует до конца месяца.",
    "При задержке оплаты начисляется пеня, а договор может быть расторгнут досрочно.",
]


def russian_text(text):
    """Russian prose, a sentence a line, as long as the base text in bytes."""
    line = "\n".join(RUSSIAN).encode("utf-8") + b"\n"
    data = line * (len(text) // len(line) + 1)
    return data[:data.rfind(b"\n", 0, len(text)) + 1]


def russian_1251(text):
    return russian_text(text).decode("utf-8").encode("cp1251")


# The file name of each variant, with N for its size, and how it is made from the base text.
VARIANTS = {
    "c": ("cN.c", lambda text: text),
    "long": ("longN.c", long_lines),
    "tabs": ("tabsN.c", tabbed),
    "esc": ("escN.c", with_escapes),
    "utf": ("utfN.c", utf8_text),
    "ru": ("ruN.c", russian_text),
    "cyr": ("cyrN.c", russian_1251),
    "text": ("textN.txt", plain_text),
}


def input_name(variant, size):
    """The file name of a variant at `size` MB: input_name("text", 10) is "text10.txt"."""
    return VARIANTS[variant][0].replace("N", str(size), 1)


def describe(data):
    lines = data.count(b"\n")
    return {
        "bytes": len(data),
        "lines": lines,
        "mean_line": round(len(data) / lines, 1) if lines else 0,
        "tabs": data.count(b"\t"),
        "escapes": data.count(b"\x1b"),
        "sha256": hashlib.sha256(data).hexdigest()[:16],
    }


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    if len(args) != 1 or not flags <= {"--quick", "--rebuild"}:
        sys.exit(__doc__)
    work = args[0]
    os.makedirs(work, exist_ok=True)
    sizes = [10] if "--quick" in flags else [10, 100]

    manifest_path = os.path.join(work, "inputs.json")
    manifest = {}
    if "--rebuild" not in flags and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        if manifest.get("version") != MANIFEST_VERSION:
            manifest = {}
    manifest["version"] = MANIFEST_VERSION
    files = manifest.setdefault("files", {})

    def present(name):
        path = os.path.join(work, name)
        return name in files and os.path.exists(path) and os.path.getsize(path) == files[name]["bytes"]

    with open(os.path.join(work, "empty.c"), "wb"):
        pass
    files["empty.c"] = describe(b"")

    for size in sizes:
        names = {variant: input_name(variant, size) for variant in VARIANTS}
        if all(present(name) for name in names.values()):
            continue
        print("building the %d MB inputs" % size, flush=True)
        base = base_text(size * MB)
        for variant, (_, make) in VARIANTS.items():
            name = names[variant]
            if present(name):
                continue
            data = make(base)
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            files[name] = describe(data)
            print("  %-10s %11d bytes" % (name, len(data)), flush=True)

    made = {"empty.c"} | {input_name(variant, size) for variant in VARIANTS for size in (10, 100)}
    for name in [name for name in files if name not in made]:
        del files[name]
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
