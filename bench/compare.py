#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares the printer streams of two quarndel binaries: they must be byte-identical.

    compare.py OLD NEW [--corpus DIR] [--streams N] [--seed S] [--large] [--plain-commands] [--work DIR]
               [--ignore-lines REGEX]

Each run gives both binaries the same arguments, input files and environment (a fixed
SOURCE_DATE_EPOCH, the C locale unless an encoding is named) and compares the output file, the
messages and the exit status. Two kinds of input:

- the benchmark corpus (bench/inputs.py; the 10 MB inputs, and the 100 MB ones with --large),
  each printed raw, as UTF-8 and with option strings that move the geometry, and the inputs of
  the other roads (Russian prose in UTF-8 and in cp1251, plain text) with their roads' options;
- N random byte streams (default 300) from a seeded generator: runs of printable ASCII, tabs, line
  ends (LF, VT, FF, CR), BS, DEL, CAN, SO, DC4 and the other control bytes, ESC/P commands
  whole, cut off and with odd parameters (modes, colour, ESC e tab sizes, ESC f and ESC J feeds,
  line spacing, bit images and raster graphics), bytes from 0x80 up, UTF-8 sequences well-formed, malformed and split, long lines and
  long runs of one byte; printed with the option strings the print fuzzer draws (m, w, g, t, a,
  l, f, v and its geometry presets), raw, as UTF-8, in another encoding, with --charset=auto,
  --line-numbers, --pages and --count, one file or two. Streams are 1 byte to 300 KB, so that the 64 KiB
  read blocks end anywhere in them.

--plain-commands draws only the commands that print as they always did, whole, never followed by
a DEL, with no -f typeface option, and ends every stream with the commands that switch its modes
off: a change to how the other commands print (pitch and width commands, ESC ( commands, bit
images, the table of ESC t, ESC @, a DEL after a command, modes left on at a file's end) is then
checked to leave everything else as it was.

--ignore-lines leaves the message lines that match REGEX out of both sides, for a change that
adds or rewords a message on purpose while every byte printed must stay the same.

Exits 1 at the first difference, with the arguments and the input kept in the work directory
to run again; 0 when every run agreed.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from inputs import input_name

ENV_FIXED = {"SOURCE_DATE_EPOCH": "1700000000", "LC_ALL": "C"}

# The inputs of the roads beyond the corpus (bench/roads.py), each with the options of its roads
# and a few that move the geometry or count.
ROAD_INPUTS = [
    ("ru", ["--encoding=utf-8"]),
    ("ru", ["--encoding=utf-8", "--charset=PC866"]),
    ("ru", ["--encoding=utf-8", "--charset=PC866", "--line-numbers", "-t3", "-w40"]),
    ("ru", ["--encoding=utf-8", "--charset=auto", "--pages=3-9"]),
    ("ru", ["--count", "--encoding=utf-8", "--charset=PC866"]),
    ("cyr", ["--encoding=cp1251", "--charset=PC866"]),
    ("cyr", ["--encoding=cp1251", "-w", "-g0", "-m0"]),
    ("text", []),
    ("text", ["--line-numbers", "-m"]),
]

# The print fuzzer's geometry presets: layouts at the limits that the options reach in order.
GEOMETRY_PRESETS = [
    ["-w79", "-g16", "-m1"], ["-w79", "-g16"], ["-w79", "-g15"], ["-w0", "-m99"],
    ["-m99", "-w29", "-m0"], ["-g0", "-w0"], ["-g0", "-w0", "-m1"], ["-w1", "-g0"], ["-w0", "-g2"],
    ["-w0", "-m2", "-g0"], ["-m99", "-w0"], ["-g16", "-w71", "-m99"], ["-m98", "-w30", "-g0", "-m0"],
    ["-w79", "-m1", "-g1"],
]

# ESC/P commands as the text may carry them, whole.
COMMANDS = [
    b"\x1bE", b"\x1bF", b"\x1bG", b"\x1bH", b"\x1b4", b"\x1b5", b"\x1b-\x01", b"\x1b-\x00",
    b"\x1bW\x01", b"\x1bW\x00", b"\x1bp\x01", b"\x1bp\x00", b"\x1b>", b"\x1b=", b"\x1b#",
    b"\x1b%\x01", b"\x1b%\x00", b"\x1bT", b"\x1bS\x00", b"\x1bS\x01", b"\x1bk\x01", b"\x1bk\x00",
    b"\x1b!\x08", b"\x1b!\x24", b"\x1b!\x00", b"\x1bR\x02", b"\x1bR\x00", b"\x1bt\x01", b"\x1bx\x01",
    b"\x1be\x00\x04", b"\x1be\x00\x00", b"\x1be\x00\xfd", b"\x1be\x00\x03", b"\x1bf\x00\x05",
    b"\x1bf\x01\x03", b"\x1bJ\x18", b"\x1bJ\x00", b"\x1bK\x03\x00abc", b"\x1b*\x00\x02\x00\x0a\x1b",
    b"\x1bL\x01\x00\x0d", b"\x1b$\x10\x00", b"\x1b\\\x10\x00", b"\x1bC\x10", b"\x1bN\x04", b"\x1bO",
    b"\x1bQ\x50", b"\x1bl\x05", b"\x1bD\x04\x08\x00", b"\x1bB\x02\x00", b"\x1b@", b"\x1b\x0e",
    b"\x1b\x0f", b"\x1bM", b"\x1bP", b"\x1bg", b"\x1b ", b"\x1b\x01", b"\x1b\xff", b"\x1b\x1b",
    b"\x1b(t\x03\x00\x01\x0e\x00", b"\x1b(-\x03\x00\x01\x01\x01", b"\x1b&\x00AB\x00\x01\x00\x00\x00",
    b"\x1b+\x30", b"\x1b1", b"\x1bj\x0a", b"\x1bh\x01", b"\x1bI\x01", b"\x1bm\x00", b"\x1br\x05",
    b"\x1br\x00", b"\x1b^\x00\x01\x00\x1b\x0a", b"\x1b.\x01\x14\x14\x01\x18\x00\xfe\x0a",
]

CONTROL = b"\x00\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x12\x14\x18\x1a\x1c\x1f\x7f"

# For --plain-commands: the commands whose bytes a change to the others leaves alone, the control
# bytes but Ctrl-Z, which would end a stream before the commands that switch its modes off, and
# those commands.
PLAIN_COMMANDS = [
    b"\x1bE", b"\x1bF", b"\x1bG", b"\x1bH", b"\x1b4", b"\x1b5", b"\x1b-\x01", b"\x1b-\x00",
    b"\x1bW\x01", b"\x1bW\x00", b"\x1b>", b"\x1b=", b"\x1b#", b"\x1b%\x01", b"\x1b%\x00", b"\x1bT",
    b"\x1bS\x00", b"\x1bS\x01", b"\x1bk\x01", b"\x1bk\x00", b"\x1bR\x02", b"\x1bR\x00", b"\x1bt\x01",
    b"\x1bx\x01", b"\x1bw\x01", b"\x1bw\x00", b"\x1be\x00\x04", b"\x1be\x00\x00", b"\x1be\x00\xfd",
    b"\x1be\x00\x03", b"\x1bf\x00\x05", b"\x1bf\x01\x03", b"\x1bJ\x18", b"\x1bJ\x00", b"\x1b$\x10\x00",
    b"\x1b\\\x10\x00", b"\x1bC\x10", b"\x1bN\x04", b"\x1bO", b"\x1bQ\x50", b"\x1bl\x05",
    b"\x1bD\x04\x08\x00", b"\x1bB\x02\x00", b"\x1bM", b"\x1bP", b"\x1bg", b"\x1b\x0f", b"\x1b\x01",
    b"\x1b\xff", b"\x1b/\x01", b"\x1bU\x01", b"\x1bq\x01", b"\x1b6", b"\x1b:\x00\x00\x00",
]
PLAIN_CONTROL = CONTROL.replace(b"\x1a", b"")
MODES_OFF = b"\x1bF\x1bW\x00\x1b#\x1bH\x1b-\x00\x1b5\x1b%\x00\x1bw\x00\x1bk\x00\x1bR\x00\x14"

UTF8_CHARACTERS = [c.encode() for c in "éèàüöäßçñłśżğışЖДяΩ─│┌┐└┘├┤┬┴┼═║╔╗━┃€“”–—…•½¼"] + [
    "😀".encode(), "\u00a0".encode(), "\ufeff".encode(), b"\xc3", b"\xe2\x94", b"\xf0\x9f\x98",
    b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x80", b"\xbf", b"\xfe", b"\xff",
    b"\xe0\xa4\x85", b"\xe0\x9f\xbf", b"\xed\x9f\xbf", b"\xef\xbf\xbd", b"\xe2\x94\x80\x80",
]

WORDS = [b"int", b"return", b"static", b"const", b"char", b"for", b"while", b"x", b"foo_bar", b"{", b"}",
         b"(", b")", b";", b"=", b"==", b"/*", b"*/", b"//", b"#include", b"<stdio.h>", b"0x1F", b"\"s\""]


def random_text(rng, size, plain_commands=False):
    """A byte stream of about `size` bytes, its mix of pieces drawn anew for each stream."""
    commands = PLAIN_COMMANDS if plain_commands else COMMANDS
    control = PLAIN_CONTROL if plain_commands else CONTROL
    weights = [rng.random() ** 2 for _ in range(9)]
    pieces = []
    total = 0
    while total < size:
        kind = rng.choices(range(9), weights)[0]
        if kind == 0:
            piece = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 12)))
        elif kind == 1:
            piece = bytes(rng.randint(0x20, 0x7E) for _ in range(rng.randint(1, 200)))
        elif kind == 2:
            piece = rng.choice([b"\n", b"\n", b"\n", b"\t", b"\t", b"\r\n", b"\x0b", b"\x0c"])
        elif kind == 3:
            piece = bytes([rng.choice(control)])
            if plain_commands and piece == b"\x7f":
                piece = b"x\x7f"  # a DEL right after a command (or a byte that leaves no trace) no longer cuts it
        elif kind == 4:
            command = rng.choice(commands)
            cut = rng.random() < 0.1 and not plain_commands
            piece = command[: rng.randint(1, len(command))] if cut else command
        elif kind == 5:
            piece = b"".join(rng.choice(UTF8_CHARACTERS) for _ in range(rng.randint(1, 20)))
        elif kind == 6:
            piece = bytes(rng.randint(0x80, 0xFF) for _ in range(rng.randint(1, 20)))
        elif kind == 7:
            piece = bytes([rng.randint(0x20, 0x7E)]) * rng.randint(60, 700)
        else:
            piece = b"\t" * rng.randint(1, 30) + b" " * rng.randint(0, 30)
        pieces.append(piece)
        total += len(piece)
    text = b"".join(pieces)[:size]
    if plain_commands:
        # Whole commands only: a stream cut inside one would take the switch-off as its parameters.
        while text and command_open_at_end(text):
            text = text[:-1]
        text += MODES_OFF
    return text


def command_open_at_end(text):
    """Whether one of PLAIN_COMMANDS is cut off by the end of `text`."""
    at = text.rfind(b"\x1b")
    return at >= 0 and not any(text[at:] == command for command in PLAIN_COMMANDS) and not any(
        text[at:].startswith(command) for command in PLAIN_COMMANDS)


def random_options(rng, plain_commands=False):
    """Option strings as the print fuzzer draws them, and now and then one that joins them."""
    texts = []
    for _ in range(rng.randint(0, 4)):
        letter = rng.randrange(16)
        if plain_commands and letter in (6, 12):
            continue  # a typeface that is not 0 is a mode in force at the end of every file
        value = rng.randrange(256)
        texts += {
            0: lambda: ["-m%d" % (value % 100)], 1: lambda: ["-w%d" % (value % 100)],
            2: lambda: ["-g%d" % (value % 17)], 3: lambda: ["-t%d" % (2 + value % 15)],
            4: lambda: ["-a"], 5: lambda: ["-l"], 6: lambda: ["-f%d" % (value % 100)], 7: lambda: ["-v"],
            8: lambda: ["-m"], 9: lambda: ["-w"], 10: lambda: ["-g"], 11: lambda: ["-t"], 12: lambda: ["-f"],
            13: lambda: list(GEOMETRY_PRESETS[value % len(GEOMETRY_PRESETS)]),
            14: lambda: ["-w%d" % (value % 100)], 15: lambda: ["-m%d" % (value % 100)],
        }[letter]()
    if len(texts) > 1 and rng.random() < 0.3:
        texts = ["-" + "".join(t[1:] for t in texts)]
    return texts


def random_long_options(rng):
    options = []
    encoding = rng.choice(["raw", "raw", "utf-8", "utf-8", "utf-8", "latin1", "cp1251", "koi8-r", None])
    if encoding:
        options.append("--encoding=" + encoding)
    if rng.random() < 0.2:
        options.append("--charset=" + rng.choice(["auto", "PC850", "PC866", "PC852"]))
    if rng.random() < 0.15:
        options.append("--line-numbers")
    if rng.random() < 0.1:
        options.append("--pages=" + rng.choice(["2-3", "1", "2-", "-1", "1,3"]))
    if rng.random() < 0.15:
        options.append("--count")
    return options


class Comparer:
    def __init__(self, old, new, work, ignore_lines=None):
        self.old = old
        self.new = new
        self.work = work
        self.ignore = re.compile(ignore_lines.encode()) if ignore_lines else None
        self.runs = 0
        self.printed = 0  # runs that ended with status 0

    def output_of(self, binary, arguments, env):
        out = os.path.join(self.work, "out.prn")  # one name: the messages quote it
        if os.path.exists(out):
            os.remove(out)
        result = subprocess.run([binary, "-p" + out] + arguments, cwd=self.work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        digest = hashlib.sha256()
        size = 0
        if os.path.exists(out):
            with open(out, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    digest.update(block)
                    size += len(block)
        return (result.returncode, self.kept(result.stdout), self.kept(result.stderr), size, digest.hexdigest())

    def kept(self, messages):
        if self.ignore is None:
            return messages
        return b"".join(line for line in messages.splitlines(keepends=True) if not self.ignore.search(line))

    def compare(self, arguments, what, locale=None):
        env = dict(os.environ, **ENV_FIXED)
        env.pop("QDELOPTS", None)
        if locale:
            env["LC_ALL"] = locale
        old = self.output_of(self.old, arguments, env)
        new = self.output_of(self.new, arguments, env)
        self.runs += 1
        self.printed += old[0] == 0
        if old != new:
            names = ("exit status", "messages", "standard error", "output bytes", "output sha256")
            differing = [n for n, a, b in zip(names, old, new) if a != b]
            sys.exit("compare.py: %s: %s differ\n  arguments: %s (in %s, kept)\n  old: %s\n  new: %s" % (
                what, ", ".join(differing), " ".join(arguments), self.work,
                [old[i] for i in range(5) if names[i] in differing],
                [new[i] for i in range(5) if names[i] in differing]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs"))
    parser.add_argument("--streams", type=int, default=300)
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--plain-commands", action="store_true")
    parser.add_argument("--work")
    parser.add_argument("--ignore-lines")
    args = parser.parse_args()
    old = os.path.abspath(args.old)
    new = os.path.abspath(args.new)
    work = args.work or tempfile.mkdtemp(prefix="quarndel-compare.")
    os.makedirs(work, exist_ok=True)
    comparer = Comparer(old, new, work, args.ignore_lines)

    sizes = ["10", "100"] if args.large else ["10"]
    corpus = [os.path.join(args.corpus, kind + size + ".c") for size in sizes
              for kind in ("c", "tabs", "esc", "long", "utf")]
    missing = [path for path in corpus if not os.path.exists(path)]
    if missing:
        sys.exit("compare.py: %s missing: build the inputs with bench/inputs.py" % ", ".join(missing))
    corpus_options = [[], ["--encoding=utf-8"], ["-va", "-m10w70g3"], ["-t3", "-w40"], ["-w", "-g0", "-m0"],
                      ["--encoding=utf-8", "--line-numbers", "-t5"], ["--encoding=latin1"],
                      ["--encoding=utf-8", "--charset=auto", "--pages=3-9"], ["--line-numbers", "-m"],
                      ["--encoding=cp1251", "--line-numbers"], ["--count"], ["--count", "--line-numbers", "-a"],
                      ["--count", "--encoding=utf-8", "--pages=3-9"]]
    for path in corpus:
        for options in corpus_options:
            comparer.compare(options + [path], os.path.basename(path))
    # The other roads' own inputs, with the options of their roads.
    for kind, options in ROAD_INPUTS:
        for size in sizes:
            path = os.path.join(args.corpus, input_name(kind, int(size)))
            if not os.path.exists(path):
                sys.exit("compare.py: %s missing: build the inputs with bench/inputs.py" % path)
            comparer.compare(options + [path], os.path.basename(path))
    print("corpus: %d runs agree" % comparer.runs, flush=True)

    rng = random.Random(args.seed)
    for number in range(args.streams):
        size = int(rng.choice([1, 50, 2000, 20000, 70000, 300000]) * rng.uniform(0.5, 1.0)) or 1
        names = []
        for part in range(1 if rng.random() < 0.8 else 2):
            name = os.path.join(work, "stream%d%s" % (part, rng.choice([".c", ".S", ".txt", ""])))
            with open(name, "wb") as f:
                f.write(random_text(rng, size, args.plain_commands))
            names.append(name)
        arguments = random_long_options(rng) + random_options(rng, args.plain_commands) + [names[0]]
        if len(names) > 1:
            arguments += random_options(rng, args.plain_commands) + [names[1]]
        locale = "C.UTF-8" if rng.random() < 0.3 else None
        comparer.compare(arguments, "random stream %d (seed %d)" % (number, args.seed), locale)
    print("random streams: %d streams, %d runs in all agree (%d of them printed without an error)" % (
        args.streams, comparer.runs, comparer.printed))
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
