#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel's long options, its sheet selection, its header date, its encodings and the bash
completion, run as a user runs them: every case is a row of a table.

    cli_options_test.py [--group CLASS] QUARNDEL [COMPLETION_SCRIPT [QUARNDEL_VIEW]]
    cli_options_test.py --list-groups

The harness is cli_test.py's: each case runs the built program in a fresh folder of its own,
with SOURCE_DATE_EPOCH fixed and a fake lp where it needs one.
"""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time
import unittest

import cli_test
from cli_test import BANNER, HEADER_END, Case, Folder

class LongOptions(Case):
    def test_help_and_version(self):
        for option in ("--help", "--version"):
            with self.subTest(option):
                result = self.folder.run([option, "-pout.prn", "x.txt"])
                self.assertEqual(0, result.returncode)
                self.assertNotIn(BANNER, result.stdout)
                self.assertFalse(self.folder.exists("out.prn"))
        help_text = self.folder.run(["--help"]).stdout
        self.assertTrue(help_text.startswith(b"Usage: quarndel [--OPTION...] [-vtmwalgfp] FILE"), help_text)
        # One list: every option once, the environment and the exit statuses, in 80 columns.
        for option in (b"  -v ", b"  -tN ", b"  -mN ", b"  -wN ", b"  -a ", b"  -l ", b"  -gN ", b"  -fN ",
                       b"  -pNAME ", b"  - ", b"--printer=NAME", b"--copies=N", b"--title=TEXT", b"--line-numbers",
                       b"--encoding=E", b"--charset=NAME", b"--paper=PAPER", b"--pages=RANGE", b"--count",
                       b"--date=WHEN", b"--quiet", b"--help", b"--version", b"  -- ", b"\n  QDELOPTS ",
                       b"\n  SOURCE_DATE_EPOCH ", b"Exit status: 0", b"255"):
            self.assertEqual(1, help_text.count(option), option)
        self.assertNotIn(b"Options are as follows", help_text)
        self.assertTrue(all(len(line) < 80 for line in help_text.split(b"\n")), help_text)
        version = self.folder.run(["--version"]).stdout.split(b"\n")
        self.assertTrue(version[0].startswith(b"quarndel "), version)

    def test_unknown_or_malformed_long_options(self):
        self.folder.file("a.txt", b"a\n")
        rows = [(["--frobnicate", "a.txt"], b"ERROR: unknown option --frobnicate"),
                (["a.txt", "--color=always"], b"ERROR: unknown option --color"),
                (["--quiet=yes", "a.txt"], b"ERROR: --quiet takes no value"),
                (["a.txt", "--printer"], b"ERROR: --printer needs a value"),
                (["--printer", "--", "a.txt"], b"ERROR: --printer needs a value"),
                (["--c", "a.txt"], b"ERROR: --c is ambiguous: --copies, --charset, --count"),
                (["--pa=legal", "a.txt"], b"ERROR: --pa is ambiguous: --paper, --pages"),
                (["--paper=b5", "a.txt"],
                 b'ERROR: --paper is letter, a4, legal, fanfold12 or a length (12in, 305mm), not "b5"'),
                (["a.txt", "--paper=17in"], b"ERROR: --paper=17in: a form is 1.1 to 16 inches long (28 to 406 mm)")]
        for arguments, message in rows:
            with self.subTest(arguments):
                result = self.folder.run(["-pout.prn"] + arguments)
                self.assertEqual(255, result.returncode)
                self.assertEqual(BANNER + message + b"\n\a", result.stdout)
                self.assertFalse(self.folder.exists("out.prn"))

    def test_long_options_among_option_strings_and_files(self):
        # getopt_long reads the long options, abbreviated where that is unambiguous; the option
        # strings between them keep their own grammar, and a value may be the next argument.
        expected = self.reference("a.txt", b"a\tb\n", ["-t4", "--line-numbers", "--title=T -v"])
        result = self.folder.run(["--line", "-t4", "--tit", "T -v", "-pother.prn", "a.txt"])
        self.assertEqual(0, result.returncode, result.stdout)
        self.assertEqual(expected, self.folder.read("other.prn"))
        self.assertNotIn(b"Vertical centre line off", result.stdout)

    def test_double_dash_makes_every_later_argument_a_file(self):
        expected = self.reference("-v", b"dash\n", ["--"])
        result = self.folder.run(["-pout.prn", "--", "-v"])
        self.assertEqual(0, result.returncode, result.stdout)
        self.assertEqual(expected, self.folder.read("out.prn"))
        self.assertNotIn(b"Vertical centre line off", result.stdout)

    def test_quiet_writes_only_errors(self):
        self.folder.file("a.txt", b"a\n")
        quiet = self.folder.run(["--quiet", "-pout.prn", "-v", "a.txt"])
        self.assertEqual(0, quiet.returncode)
        self.assertEqual(b"", quiet.stdout)
        failing = self.folder.run(["--quiet", "-pout.prn", "a.txt", "missing.txt"])
        self.assertEqual(b"ERROR: Cannot open file missing.txt\n\a", failing.stdout)
        # The counts are what --count is asked for.
        counted = self.folder.run(["--quiet", "--count", "-v", "a.txt", "a.txt"])
        self.assertEqual(0, counted.returncode)
        self.assertEqual(b"a.txt: 1 sheet\na.txt: 1 sheet\nTotal: 2 sheets\n", counted.stdout)

    def test_title_names_every_file_in_the_header(self):
        self.folder.file("a.txt", b"a\n")
        self.folder.file("b.txt", b"b\n")
        result = self.folder.run(["-pout.prn", "--title=My listing", "a.txt", "b.txt"])
        self.assertEqual(0, result.returncode)
        stream = self.folder.read("out.prn")
        self.assertEqual(2, stream.count(b"My listing"))
        self.assertNotIn(b"a.txt", stream)


class SheetSelection(Case):
    """--pages sends some sheets of each file, --count counts them without printing."""

    FILES = [("empty.txt", b""), ("one.txt", b"one line\n"),
             ("full.txt", b"".join(b"line %d\n" % i for i in range(200))),
             ("over.txt", b"".join(b"line %d\n" % i for i in range(201))),
             ("long.txt", b"".join(b"line %d of a longer file\n" % i for i in range(1000))),
             ("ff.txt", b"a\x0c\x0cb\x0c\x0cc\x0cd")]

    def sheets_in_stream(self, stream):
        """The sheets of each file in a printout, and of its contents: its headers, by the name they
        carry."""
        counts = {}
        at = stream.find(HEADER_END)
        while at >= 0:
            header = stream[max(0, at - 170):at]
            names = [n for n, _ in self.FILES] + ["Contents"]
            name = max(names, key=lambda n: header.rfind(n.encode()))
            counts[name] = counts.get(name, 0) + 1
            at = stream.find(HEADER_END, at + 1)
        return counts

    def test_count_gives_the_sheets_of_the_real_run(self):
        for name, data in self.FILES:
            self.folder.file(name, data)
        names = [n for n, _ in self.FILES]
        # The contents of a short form take a sheet for every six files, whatever --pages says.
        for options in ([], ["-a"], ["--paper=legal"], ["--paper=fanfold12"], ["--pages=2-3"],
                        ["-a", "--pages=1,3-"], ["--toc"], ["--toc", "--paper=1.5in", "--pages=2-"]):
            with self.subTest(options):
                printed = self.folder.run(["-pout.prn"] + options + names)
                self.assertEqual(0, printed.returncode, printed.stdout)
                sheets = self.sheets_in_stream(self.folder.read("out.prn"))
                os.remove(os.path.join(self.folder.path, "out.prn"))
                counted = self.folder.run(["--count", "-pout.prn"] + options + names)
                self.assertEqual(0, counted.returncode, counted.stdout)
                self.assertFalse(self.folder.exists("out.prn"))
                listed = names + (["Contents"] if "--toc" in options else [])
                expected = b"".join(b"%s: %d sheet%s\n" % (n.encode(), sheets.get(n, 0),
                                                             b"" if sheets.get(n, 0) == 1 else b"s") for n in listed)
                total = sum(sheets.values())
                self.assertTrue(counted.stdout.endswith(expected + b"Total: %d sheets\n" % total), counted.stdout)
                self.assertNotIn(b"Printing", counted.stdout)
        # The headers tell the sheets of each file apart.
        self.assertEqual(0, self.folder.run(["-pout.prn"] + names).returncode)
        self.assertEqual({"one.txt": 1, "full.txt": 1, "over.txt": 2, "long.txt": 5, "ff.txt": 3},
                         self.sheets_in_stream(self.folder.read("out.prn")))
        self.assertEqual(0, self.folder.run(["-pout.prn", "--toc", "--paper=1.5in"] + names).returncode)
        self.assertEqual(2, self.sheets_in_stream(self.folder.read("out.prn"))["Contents"])

    def test_count_opens_nothing(self):
        self.folder.file("a.txt", b"text\n")
        self.folder.fake_lp(default=None)
        for output in ([], ["-pCON:"], ["-pout.prn"]):
            with self.subTest(output):
                result = self.folder.run(["--count"] + output + ["a.txt"])
                self.assertEqual(0, result.returncode, result.stdout)
                self.assertTrue(result.stdout.endswith(b"Default 8 character tabs\na.txt: 1 sheet\nTotal: 1 sheet\n"),
                                result.stdout)
                self.assertEqual(b"", result.stderr)
                self.assertIsNone(self.folder.lp_record("args"))
                self.assertFalse(self.folder.exists("out.prn"))

    def test_a_range_that_selects_nothing_prints_nothing(self):
        self.folder.file("a.txt", b"text\n" * 300)
        self.folder.fake_lp()
        nothing = b"Nothing printed: no sheet is in --pages=3-9\n"
        result = self.folder.run(["--pages=3-9", "a.txt"])
        self.assertEqual(0, result.returncode, result.stdout)
        self.assertTrue(result.stdout.endswith(nothing), result.stdout)
        self.assertIsNone(self.folder.lp_record("args"))
        result = self.folder.run(["--pages=3-9", "-pout.prn", "a.txt"])
        self.assertTrue(result.stdout.endswith(nothing), result.stdout)
        setup = b"\x1b\x41\x06\x1b\x4d\x0f\x1b\x53\x01\x1b\x4e\x08\x1b\x43\x6e\x1b\x4e\x08"
        reset = b"\x1b\x4e\x0a\x1b\x41\x0a\x12\x1b\x50\x1b\x54"
        self.assertEqual(setup + reset, self.folder.read("out.prn"))
        # A range that selects a sheet sends just that one.
        result = self.folder.run(["--pages=2", "a.txt"])
        self.assertEqual(0, result.returncode, result.stdout)
        job = self.folder.lp_record("job")
        self.assertEqual(1, job.count(HEADER_END))
        self.assertIn(b"p002" + HEADER_END, job)

    def test_ranges(self):
        self.folder.file("a.txt", b"text\n")
        for good in ("3", "3-", "-3", "1-1", "3-4,9", "9,1-2"):
            with self.subTest(good):
                self.assertEqual(0, self.folder.run(["--count", "--pages=" + good, "a.txt"]).returncode)
        for bad in ("", "0", "3-2", "a", "1-2-3", ",", "2,", "-", "1--2", " 1", "1.5", "9999999999"):
            with self.subTest(bad):
                result = self.folder.run(["--count", "--pages=" + bad, "a.txt"])
                self.assertEqual(255, result.returncode)
                self.assertEqual(BANNER + b"ERROR: --pages takes sheets A-B, A, A- or -B, or a list of them "
                                 b'(3-4,9), not "' + bad.encode() + b'"\n\a', result.stdout)


class HeaderDate(Case):
    """--date=modified: the header shows the file's modification time, clamped to
    SOURCE_DATE_EPOCH when that is set; standard input shows the printing time."""

    def header(self, result):
        self.assertEqual(0, result.returncode, result.stdout)
        stream = self.folder.read("out.prn")
        return stream[18:stream.index(HEADER_END)]

    def test_dates_in_the_header(self):
        self.folder.file("a.txt", b"text\n")
        os.utime(os.path.join(self.folder.path, "a.txt"), (1600000000, 1600000000))  # touch -d
        self.folder.file("late.txt", b"text\n")
        os.utime(os.path.join(self.folder.path, "late.txt"), (1800000000, 1800000000))
        printed = b"Tue Nov 14 22:13:20 2023"  # SOURCE_DATE_EPOCH, 1700000000
        rows = [
            ("the default", ["a.txt"], {}, printed),
            ("printed", ["--date=printed", "a.txt"], {}, printed),
            ("modified", ["--date=modified", "a.txt"], {}, b"Sun Sep 13 12:26:40 2020"),
            ("modified after SOURCE_DATE_EPOCH", ["--date=modified", "late.txt"], {}, printed),
            ("local time without SOURCE_DATE_EPOCH", ["--date=modified", "a.txt"],
             {"SOURCE_DATE_EPOCH": None, "TZ": "EST5"}, b"Sun Sep 13 07:26:40 2020"),
            ("later than the present, without SOURCE_DATE_EPOCH", ["--date=modified", "late.txt"],
             {"SOURCE_DATE_EPOCH": None, "TZ": "UTC0"}, b"Fri Jan 15 08:00:00 2027"),
        ]
        for label, arguments, extra, date in rows:
            with self.subTest(label):
                result = self.folder.run(["-pout.prn"] + arguments, env=self.folder.environment(**extra))
                self.assertEqual(date, self.header(result)[:24])

    def test_standard_input_shows_the_printing_time(self):
        self.folder.file("a.txt", b"text\n")
        os.utime(os.path.join(self.folder.path, "a.txt"), (1600000000, 1600000000))
        with open(os.path.join(self.folder.path, "a.txt"), "rb") as redirect:
            result = self.folder.run(["-pout.prn", "--date=modified", "-"], stdin=redirect)
        self.assertEqual(b"Tue Nov 14 22:13:20 2023", self.header(result)[:24])

    def test_unknown_date(self):
        self.folder.file("a.txt", b"text\n")
        result = self.folder.run(["-pout.prn", "--date=now", "a.txt"])
        self.assertEqual(255, result.returncode)
        self.assertEqual(BANNER + b'ERROR: --date is printed or modified, not "now"\n\a', result.stdout)
        self.assertFalse(self.folder.exists("out.prn"))


class Encodings(Case):
    """In a UTF-8 locale text is UTF-8, unless a file's first block shows it is not."""

    def test_the_locale_chooses_and_pc437_listings_print_as_before(self):
        utf8 = "\u250c\u2500\u2510 caf\u00e9\n".encode("utf-8")
        pc437 = b"\xda\xc4\xbf caf\x82\n"  # the same text in code page 437
        self.folder.file("u.txt", utf8)
        self.folder.file("d.txt", pc437)
        decoded = self.reference("u.txt", utf8, ["--encoding=utf-8"])
        raw_pc437 = self.reference("d.txt", pc437, ["--encoding=raw"])
        rows = [("C.UTF-8", "u.txt", decoded), ("C.UTF-8", "d.txt", None), ("C", "u.txt", None)]
        for locale, name, wanted in rows:
            with self.subTest(locale=locale, name=name):
                result = self.folder.run(["-pout.prn", name], env=self.folder.environment(LC_ALL=locale))
                self.assertEqual(0, result.returncode)
                stream = self.folder.read("out.prn")
                if wanted is not None:
                    self.assertEqual(wanted, stream)
                elif name == "d.txt":
                    # Read raw, after the table selection that UTF-8 text brings.
                    self.assertEqual(raw_pc437[:18] + b"\x1bt\x01" + raw_pc437[18:], stream)
                else:
                    self.assertEqual(self.reference("u.txt", utf8, ["--encoding=raw"]), stream)
        self.assertIn(b"\xda\xc4\xbf caf\x82", decoded)

    # An invoice in Russian, written for the test.
    RUSSIAN = ("Счёт на оплату выставлен покупателю после отгрузки товара со склада.\n"
               "Поставщик обязуется доставить заказ в течение пяти рабочих дней.\n"
               "Все цены указаны в рублях с учётом налога на добавленную стоимость.\n")
    # A listing in code page 437 with box lines and accents, as an MS-DOS program left it.
    LISTING_437 = ("/* ┌──────────────────────────────┐\n"
                   "   │ KUNDEN.C - Kundenverwaltung  │\n"
                   "   │ für MS-DOS, Jürgen Müller    │\n"
                   "   └──────────────────────────────┘ */\n"
                   "printf(\"╔════════╗\\n║ Größe  ║\\n╚════════╝\\n\");\n").encode("cp437")

    def test_a_file_read_as_its_bytes_says_what_it_looks_like(self):
        """Where the locale reads a file as its bytes (the C locale, or a UTF-8 locale and a file that
        is no UTF-8), one line says what it looks like and the option that reads it so; a listing
        in code page 437 prints as before, and says nothing."""
        russian = self.RUSSIAN.encode("utf-8")
        russian_1251 = self.RUSSIAN.encode("cp1251")
        self.folder.file("ru.txt", russian_1251)
        self.folder.file("ru.utf8", russian)
        self.folder.file("kunden.c", self.LISTING_437)
        rows = [
            # The default table lacks Cyrillic: the line also names the table that prints it.
            ("C.UTF-8", ["ru.txt"],
             b"ru.txt looks like windows-1251; --encoding=cp1251 --charset=PC866 reads and prints it so\n"),
            ("C", ["ru.txt"],
             b"ru.txt looks like windows-1251; --encoding=cp1251 --charset=PC866 reads and prints it so\n"),
            ("C", ["ru.utf8"], b"ru.utf8 looks like utf-8; --encoding=utf-8 --charset=PC866 reads and prints it so\n"),
            # A table that holds them, or one the run chooses itself, needs no word.
            ("C", ["--charset=PC866", "ru.utf8"], b"ru.utf8 looks like utf-8; --encoding=utf-8 reads it so\n"),
            ("C", ["--charset=auto", "ru.utf8"], b"ru.utf8 looks like utf-8; --encoding=utf-8 reads it so\n"),
            ("C.UTF-8", ["kunden.c"], b""),
            ("C", ["kunden.c"], b""),
            ("C.UTF-8", ["--encoding=raw", "ru.txt"], b""),  # the user's own choice
            ("C.UTF-8", ["--encoding=auto", "ru.txt"], b"Reading ru.txt as windows-1251\n"),
            ("C.UTF-8", ["--encoding=auto", "kunden.c"], b"Reading kunden.c as cp437\n"),
        ]
        for locale, arguments, line in rows:
            with self.subTest(locale=locale, arguments=arguments):
                result = self.folder.run(["-pout.prn"] + arguments, env=self.folder.environment(LC_ALL=locale))
                self.assertEqual(0, result.returncode, result.stdout)
                tabs = result.stdout.index(b" character tabs\n") + len(b" character tabs\n")
                after = result.stdout[tabs:]
                self.assertEqual(line, after[:len(line)], result.stdout)
                if not line:
                    self.assertEqual(b"", after, result.stdout)
        # The listing in code page 437 prints byte for byte as raw text does, and read as cp437 with
        # --encoding=auto, the same.
        raw = self.reference("kunden.c", self.LISTING_437, ["--encoding=raw"])
        self.folder.run(["-pout.prn", "kunden.c"], env=self.folder.environment(LC_ALL="C.UTF-8"))
        self.assertEqual(raw[:18] + b"\x1bt\x01" + raw[18:], self.folder.read("out.prn"))
        self.folder.run(["-pauto.prn", "--encoding=auto", "kunden.c"])
        self.assertEqual(raw[:18] + b"\x1bt\x01" + raw[18:], self.folder.read("auto.prn"))

    def test_charset_where_the_text_is_read_as_its_bytes(self):
        """--charset where the text is read as its bytes, with --encoding=raw or in the C locale,
        cannot apply: a line says why, and the bytes print as they are."""
        russian = self.RUSSIAN.encode("utf-8")
        raw = self.reference("ru.txt", russian, ["--encoding=raw"])
        rows = [(["--encoding=raw", "--charset=PC866"],
                 b"--charset=PC866 does not apply with --encoding=raw, which prints the text's bytes as they are, "
                 b"through the printer's own table\n"),
                (["--charset=auto"],
                 b"--charset=auto does not apply: the locale reads the text as its bytes (--encoding=utf-8, or "
                 b"another encoding, reads it as characters)\n")]
        for options, line in rows:
            with self.subTest(options):
                result = self.folder.run(options + ["-pout.prn", "ru.txt"])
                self.assertEqual(0, result.returncode)
                self.assertIn(line, result.stdout)
                self.assertEqual(raw, self.folder.read("out.prn"))

    def test_the_first_block_is_the_first_64_kb_of_a_pipe(self):
        """A pipe that delivers the text in pieces is judged by its first 64 KB as a file is:
        --charset=auto chooses PC866 for Russian that comes after a pause."""
        script = "printf 'abc\\n'; sleep 0.3; printf '%s'" % self.RUSSIAN.replace("\n", "\\n")
        writer = subprocess.Popen(["sh", "-c", script], stdout=subprocess.PIPE)
        result = self.folder.run(["--encoding=utf-8", "--charset=auto", "-pCON:", "-"], stdin=writer.stdout)
        writer.wait()
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"\x1b(t\x03\x00\x01\x0e\x00\x1bt\x01", result.stdout)  # ESC ( t: PC866 at place 1

    def test_bad_encoding_or_table_names(self):
        self.folder.file("a.txt", b"a\n")
        for option, message in (
                ("--encoding=klingon",
                 b'ERROR: --encoding is utf-8, raw, auto or an encoding that iconv knows (iconv -l lists them), '
                 b'not "klingon"\n'),
                # Their line ends are no single bytes, or ESC shifts their state.
                ("--encoding=UTF-16", b'ERROR: --encoding takes no "UTF-16": its line ends and ESC/P commands '
                                      b'are not bytes of their own\n'),
                ("--encoding=ISO-2022-JP", b'ERROR: --encoding takes no "ISO-2022-JP"'),
                ("--charset=koi8", b'ERROR: --charset is auto or one of PC437, PC850, PC852, PC866, PC857, '
                                   b'PC851, PC855, PC860, PC861, PC863, PC865, PC858, not "koi8"\n')):
            with self.subTest(option):
                result = self.folder.run([option, "-pout.prn", "a.txt"])
                self.assertEqual(255, result.returncode)
                self.assertIn(message, result.stdout)
                self.assertFalse(self.folder.exists("out.prn"))


BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Readline as the tests need it: every match of an ambiguous completion listed at the first TAB,
# one to a line, without a question or a pager.
INPUTRC = b"""set show-all-if-ambiguous on
set completion-query-items -1
set page-completions off
set completion-display-width 0
set bell-style none
set enable-bracketed-paste off
"""


class Bash:
    """An interactive bash in a terminal of its own, with bash-completion and the completion script
    loaded, in `folder`: a line is typed, then a TAB, and bash completes it as for a user."""

    PROMPT = b"@@PROMPT@@ "
    DONE = b"@@DONE@@"

    def __init__(self, folder):
        if not os.path.exists(BASH_COMPLETION):
            raise AssertionError(BASH_COMPLETION + " is missing (Debian: bash-completion, scripts/packages.sh test)")
        with open(os.path.join(folder, ".inputrc"), "wb") as f:
            f.write(INPUTRC)
        programs = [os.path.dirname(os.path.abspath(p)) for p in (cli_test.QUARNDEL, cli_test.VIEW, cli_test.PDF) if p]
        path = os.pathsep.join(programs + [os.environ.get("PATH", "/usr/bin:/bin")])
        env = {"HOME": folder, "INPUTRC": os.path.join(folder, ".inputrc"), "TERM": "dumb", "PATH": path,
               "LC_ALL": "C.UTF-8"}
        self.output = b""
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        self.process = subprocess.Popen(["bash", "--noprofile", "--norc", "-i"], cwd=folder, env=env, stdin=slave,
                                        stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        # The marker is typed with quotes inside, so that only its echo matches it.
        self.type(b"source %s && source %s && PS1='%s' && echo @@\"\"DONE@@\n" % (
            BASH_COMPLETION.encode(), cli_test.COMPLETION.encode(), self.PROMPT))
        self.read_to_done()

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.master)

    def type(self, keys):
        os.write(self.master, keys)

    def read_until(self, marker):
        """The output up to `marker`, which is taken too; what came after it is kept for the next read."""
        deadline = time.monotonic() + 60
        while marker not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError("bash did not answer: %r" % self.output)
            ready, _, _ = select.select([self.master], [], [], 1)
            if ready:
                self.output += os.read(self.master, 65536)
        at = self.output.index(marker)
        taken, self.output = self.output[:at], self.output[at + len(marker):]
        return taken

    def read_to_done(self):
        """The output up to the marker; then the next prompt, before which readline has set the
        terminal up: keys typed earlier would be echoed by the terminal besides."""
        taken = self.read_until(self.DONE + b"\r\n")
        self.read_until(self.PROMPT)
        return taken

    def complete(self, line):
        """The words of `line` after a TAB, and what bash listed, if anything. The keys after the
        TAB wait in the terminal while the completion runs: they turn the line into a printf of
        its words."""
        self.type(line.encode() + b"\t\x01printf '<%s>\\n' \x05; echo @@\"\"DONE@@\n")
        # The line as typed, the matches listed one to a line, the prompt and line again, ...
        lines = self.read_to_done().split(b"\r\n")
        words = [l[1:-1].decode() for l in lines if l.startswith(b"<") and l.endswith(b">")]
        listed = []
        for l in lines[1:]:
            if l.startswith(self.PROMPT) or l.startswith(b"<"):
                break
            listed.append(l.decode())
        return words, listed


class Completion(unittest.TestCase):
    """The completion as bash runs it: typed in an interactive bash with bash-completion loaded,
    where bash splits the words at '=' and ':' before the completion sees them."""

    @classmethod
    def setUpClass(cls):
        if cli_test.COMPLETION is None:
            raise unittest.SkipTest("no completion script given")
        cls.folder = Folder()
        for name in ("prog.c", "notes.txt", "sub/inner.c", "src/main.c"):
            os.makedirs(os.path.dirname(os.path.join(cls.folder.path, name)), exist_ok=True)
            cls.folder.file(name, b"text\n")
        try:
            cls.bash = Bash(cls.folder.path)
        except AssertionError:
            cls.folder.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bash.close()
        cls.folder.remove()

    def assert_completes(self, rows):
        """Each row: the line typed, and the words it then holds, or (None) what bash lists."""
        for line, words, listed in rows:
            with self.subTest(line):
                got_words, got_listed = self.bash.complete(line)
                if words is not None:
                    self.assertEqual(words, got_words)
                    self.assertEqual([], got_listed)
                if listed is not None:
                    self.assertEqual(sorted(listed), sorted(got_listed))

    def test_options_and_their_values_in_both_spellings(self):
        q = ["quarndel"]
        self.assert_completes([
            ("quarndel --line", q + ["--line-numbers"], None),
            ("quarndel --to", q + ["--toc"], None),
            ("quarndel --enc", q + ["--encoding="], None),  # no space after the '='
            ("quarndel --paper=leg", q + ["--paper=legal"], None),
            ("quarndel --paper leg", q + ["--paper", "legal"], None),
            ("quarndel --date=m", q + ["--date=modified"], None),
            ("quarndel --date m", q + ["--date", "modified"], None),
            ("quarndel --charset=PC86", None, ["PC866", "PC860", "PC861", "PC863", "PC865"]),
            ("quarndel --charset PC86", None, ["PC866", "PC860", "PC861", "PC863", "PC865"]),
            ("quarndel --encoding=maccy", q + ["--encoding=maccyrillic"], None),
            ("quarndel --encoding MACCY", q + ["--encoding", "MACCYRILLIC"], None),
            # A name with a colon: bash makes a word of what follows it.
            ("quarndel --encoding=ISO_8859-1:19", q + ["--encoding=ISO_8859-1:1987"], None),
            ("quarndel -v --encoding=ra", q + ["-v", "--encoding=raw"], None),
            ("quarndel --title=x --quiet --cop", q + ["--title=x", "--quiet", "--copies="], None),
        ])
        # A language only after '=': "--highlight prog.c" highlights prog.c.
        self.assert_completes([("quarndel --highlight pro", q + ["--highlight", "prog.c"], None)])
        if subprocess.run(["python3", "-I", "-c", "import pygments"], stderr=subprocess.DEVNULL).returncode == 0:
            _, languages = self.bash.complete("quarndel --highlight=pyth")
            self.assertIn("python", languages)
            self.assertTrue(all(name.startswith("pyth") for name in languages), languages)
        if cli_test.VIEW is not None:
            self.assert_completes([
                ("quarndel-view --pap", ["quarndel-view", "--paper="], None),
                ("quarndel-view --paper=", None, ["a4", "letter"]),
                ("quarndel-view --paper l", ["quarndel-view", "--paper", "letter"], None),
                ("quarndel-view --output=su", ["quarndel-view", "--output=sub/"], None),
            ])
        if cli_test.PDF is not None:
            self.assert_completes([
                ("quarndel-pdf --mode=i", ["quarndel-pdf", "--mode=image"], None),
                ("quarndel-pdf --mode i", ["quarndel-pdf", "--mode", "image"], None),
                ("quarndel-pdf --driver=escp-", ["quarndel-pdf", "--driver=escp-9pin"], None),
                ("quarndel-pdf --quality=", None, ["letter", "draft"]),
                ("quarndel-pdf --output=su", ["quarndel-pdf", "--output=sub/"], None),
            ])

    def test_encodings_as_iconv_spells_them_and_in_lower_case(self):
        names = subprocess.run(["iconv", "-l"], stdout=subprocess.PIPE, check=True).stdout.decode().split()
        names = [n.rstrip(",").rstrip("/") for n in names]
        koi = sorted(n for n in names if n.startswith("KOI8-"))
        self.assertIn("KOI8-R", koi)
        _, upper = self.bash.complete("quarndel --encoding=KOI8-")
        _, lower = self.bash.complete("quarndel --encoding=koi8-")
        self.assertEqual(koi, sorted(upper))
        self.assertEqual([n.lower() for n in koi], sorted(lower))

    def test_output_and_files(self):
        q = ["quarndel"]
        self.assert_completes([
            ("quarndel -pCO", q + ["-pCON:"], None),
            ("quarndel /pPR", q + ["/pPRN:"], None),
            ("quarndel -pno", q + ["-pnotes.txt"], None),
            ("quarndel -psu", q + ["-psub/"], None),  # one slash, and no space after it
            ("quarndel -psub/in", q + ["-psub/inner.c"], None),
            ("quarndel su", q + ["sub/"], None),
            ("quarndel s", None, ["src/", "sub/"]),
            ("quarndel -ps", None, ["-psrc/", "-psub/"]),
            ("quarndel sub/", q + ["sub/inner.c"], None),
            ("quarndel -- --li", q + ["--", "--li"], None),  # a file name after --
            # After a file name the output is open: -p is an error and is not offered.
            ("quarndel prog.c -p", q + ["prog.c", "-p"], None),
            ("quarndel prog.c -", None, ["-v", "-t", "-m", "-w", "-a", "-l", "-g", "-f", "-"]),
            ("quarndel -", None, ["-v", "-t", "-m", "-w", "-a", "-l", "-g", "-f", "-p", "-"]),
            # The value of --title is no file name.
            ("quarndel --title prog.c -pC", q + ["--title", "prog.c", "-pCON:"], None),
            ("quarndel - -pC", q + ["-", "-pC"], None),
        ])

    def test_every_long_option_of_both_programs(self):
        programs = [("quarndel", cli_test.QUARNDEL)]
        if cli_test.VIEW is not None:
            programs.append(("quarndel-view", cli_test.VIEW))
        if cli_test.PDF is not None:
            programs.append(("quarndel-pdf", cli_test.PDF))
        for name, program in programs:
            with self.subTest(name):
                help_text = subprocess.run([program, "--help"], stdout=subprocess.PIPE, timeout=30).stdout.decode()
                in_help = set(re.findall(r"(?m)^ +(?:-[a-zA-Z], )?(--[a-z][a-z-]*=?)", help_text))
                _, listed = self.bash.complete(name + " --")
                offered = {w for w in listed if w != "--"}
                self.assertEqual(in_help, offered)
                self.assertGreater(len(offered), 6)

    def test_the_values_the_program_takes(self):
        folder = Folder()
        try:
            def refusal(option):
                return folder.run([option + "=?", "x"]).stdout.decode()
            charsets = refusal("--charset").split("one of ")[1].split(", not")[0].split(", ")
            papers = refusal("--paper").split("--paper is ")[1].split(" or a length")[0].split(", ")
            dates = refusal("--date").split("--date is ")[1].split(", not")[0].split(" or ")
        finally:
            folder.remove()
        for option, values in (("--charset=", ["auto"] + charsets), ("--paper=", papers), ("--date=", dates)):
            with self.subTest(option):
                self.assertEqual(sorted(values), sorted(self.bash.complete("quarndel " + option)[1]))


if __name__ == "__main__":
    cli_test.main(sys.modules[__name__])
