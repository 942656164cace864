#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel --highlight run as a user runs it, with the system's python3 and Pygments.

    highlight_test.py QUARNDEL COMPLETION_SCRIPT [QUARNDEL_VIEW]

The stream must hold the mode commands around keywords and comments and, with them taken out,
be the stream of the same run without --highlight; with quarndel-view, the rendered text and
the sheets are the same too. Skipped (77) where python3 cannot import Pygments.
"""

import glob
import os
import re
import subprocess
import sys
import unittest

import cli_options_test
import cli_test
from cli_test import Case

VIEW = None
MODE_COMMANDS = re.compile(rb"\x1b[GH45]")

C_SOURCE = b"""#include <stdio.h>

/* Counts to three,
   one line at a time. */
int main(void)
{
    for (int i = 0; i < 3; i++) printf("%d\\n", i);  // the count
    return 0;
}
"""

PYTHON_SOURCE = b'''import sys

# the first argument, if any
def first(args):
    """A string stays plain."""
    if args and not sys.stdin:
        return args[0]
    return None
'''

SHELL_SOURCE = b"""#!/bin/sh
# greets everyone named
for name in "$@"; do
    echo "hello $name"
done
"""


def without_modes(stream):
    return MODE_COMMANDS.sub(b"", stream)


class Highlight(Case):
    def highlighted_and_plain(self, name, data, options=()):
        self.folder.file(name, data)
        plain = self.folder.run(["-pplain.prn"] + list(options) + [name])
        self.assertEqual(0, plain.returncode, plain.stdout)
        result = self.folder.run(["--highlight", "-pout.prn"] + list(options) + [name])
        self.assertEqual(0, result.returncode, result.stdout)
        return result, self.folder.read("out.prn"), self.folder.read("plain.prn")

    def rendered(self, stream_name):
        """The text and the number of pages of the stream as quarndel-view renders it: the words of
        every line, in order. How many blanks pdftotext puts between them depends on the fonts
        (double-strike glyphs are a font of their own) more than on where the words are."""
        pdf = stream_name + ".pdf"
        subprocess.run([VIEW, "-o", pdf, stream_name], cwd=self.folder.path, check=True, timeout=60)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], cwd=self.folder.path, check=True,
                              stdout=subprocess.PIPE, timeout=60).stdout
        info = subprocess.run(["pdfinfo", pdf], cwd=self.folder.path, check=True, stdout=subprocess.PIPE,
                              timeout=60).stdout
        return re.sub(rb" +", b" ", text), re.search(rb"Pages: +(\d+)", info).group(1)

    def test_keywords_and_comments_in_c_python_and_shell(self):
        rows = [
            ("count.c", C_SOURCE, b"C",
             [b"\x1bGint main\x1bH(\x1bGvoid\x1bH)", b"\x1b4/* Counts to three,\x1b5",
              b"\x1b4one line at a time. */\x1b5", b"\x1b4// the count\x1b5", b"\x1bGreturn \x1bH0;"],
             [b"\x1bG#include", b'\x1bG"%d']),
            ("first.py", PYTHON_SOURCE, b"Python",
             [b"\x1bGimport \x1bHsys", b"\x1b4# the first argument, if any\x1b5", b"\x1bGdef first\x1bH(args)",
              b"\x1bGif \x1bHargs \x1bGand not \x1bHsys"],
             [b'\x1bG"""', b'\x1b4"""']),
            # A function's name is struck where the function is defined, not where it is declared.
            ("twice.c", b"int twice(int x);\nint twice(int x)\n{\n  return 2 * x;\n}\n", b"C",
             [b"\x1bGint \x1bHtwice(\x1bGint \x1bHx);", b"\x1bGint twice\x1bH(\x1bGint \x1bHx)"], []),
            ("greet.sh", SHELL_SOURCE, b"Bash",
             [b"\x1b4#!/bin/sh\x1b5", b"\x1b4# greets everyone named\x1b5", b"\x1bGfor \x1bHname \x1bGin \x1bH",
              b"\x1bGdone"],
             [b"\x1bGecho", b'\x1bG"hello']),
        ]
        for name, data, language, present, absent in rows:
            with self.subTest(name):
                result, stream, plain = self.highlighted_and_plain(name, data)
                self.assertIn(b"Highlighting as " + language + b"\n", result.stdout)
                for part in present:
                    self.assertIn(part, stream)
                for part in absent:
                    self.assertNotIn(part, stream)
                self.assertEqual(without_modes(plain), without_modes(stream))
                if VIEW is not None:
                    self.assertEqual(self.rendered("plain.prn"), self.rendered("out.prn"))

    def test_a_comment_that_crosses_a_sheet_stays_italic(self):
        # 199 lines fill a sheet but its last row, where the comment begins.
        data = b"x = 1;\n" * 199 + b"/* begins on the first sheet\n   ends on the second */\nint y;\n"
        _, stream, plain = self.highlighted_and_plain("long.c", data)
        self.assertIn(b"\x1b4/* begins on the first sheet\x1b5", stream)
        self.assertIn(b"p002\n\r\n\r   \x1b4ends on the second */\x1b5", stream)
        self.assertEqual(without_modes(plain), without_modes(stream))
        if VIEW is not None:
            self.assertEqual(self.rendered("plain.prn"), self.rendered("out.prn"))

    def test_text_and_layout_as_without_highlighting(self):
        """Line numbers, wraps, encodings, the text's own commands, and a file large enough to
        fill both pipes of the lexer at once."""
        big = b"".join(b"static int f%d(int a) { return a * %d; }  /* %s */\n" % (i, i, b"w" * (i % 90))
                       for i in range(20000))
        rows = [
            ("numbered.c", C_SOURCE, ["--line-numbers"], "C.UTF-8", b"    3 \x1b4/* Counts"),
            ("wrapped.c", b"int " + b"x" * 200 + b"; /* " + b"y" * 200 + b" */\n", ["-w40"], "C", b"\x1bGint"),
            ("utf8.c", "/* Grüße, ├── */ int ä;\n".encode(), [], "C.UTF-8", b"\x1b4/* Gr\x81\xe1e, \xc3\xc4\xc4 */"),
            ("cp1251.c", "// Привет\nint x;\n".encode("cp1251"), ["--encoding=cp1251", "--charset=PC866"], "C",
             b"\x1b4// \x8f\xe0\xa8\xa2\xa5\xe2\x1b5"),
            ("own.c", b"\x1bG/* heading */\x1bH\nint a;\x1b4 int b;\x1b5\n", [], "C",
             [b"\x1bG\x1b4/* heading */\x1bH\x1b5", b"\x1b4 \x1bGint \x1bHb;\x1b5"]),
            ("big.c", big, [], "C", b"\x1bGstatic int f19999\x1bH(\x1bGint"),
        ]
        for name, data, options, locale, parts in rows:
            with self.subTest(name):
                env = self.folder.environment(LC_ALL=locale)
                self.folder.file(name, data)
                plain = self.folder.run(["-pplain.prn"] + options + [name], env=env)
                result = self.folder.run(["--highlight", "-pout.prn"] + options + [name], env=env, timeout=300)
                self.assertEqual((0, 0), (plain.returncode, result.returncode), result.stdout)
                stream = self.folder.read("out.prn")
                for part in parts if isinstance(parts, list) else [parts]:
                    self.assertIn(part, stream)
                self.assertEqual(without_modes(self.folder.read("plain.prn")), without_modes(stream))

    def test_standard_input_a_named_language_and_a_text_no_lexer_claims(self):
        result = self.folder.run(["--highlight", "-pCON:", "-"], stdin=SHELL_SOURCE)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"Highlighting as Bash\n", result.stderr)
        self.assertIn(b"\x1bGfor ", result.stdout)

        self.folder.file("script", PYTHON_SOURCE)
        result = self.folder.run(["--highlight=python", "-pout.prn", "script"])
        self.assertIn(b"Highlighting as Python\n", result.stdout)
        self.assertIn(b"\x1bGdef ", self.folder.read("out.prn"))

        notes = b"Shopping list\n\nbread, milk and eggs\n"
        _, stream, plain = self.highlighted_and_plain("notes.txt", notes)
        self.assertEqual(plain, stream)
        result = self.folder.run(["--highlight", "-pout.prn", "notes.txt"])
        self.assertIn(b"No lexer claims notes.txt: it prints without highlighting\n", result.stdout)

    def test_the_language_comes_from_a_mode_line_the_name_a_script_line_or_a_sure_guess(self):
        """Files without a suffix, written for the test with the traits of the system's own, print
        as their language where something names it, and plain otherwise, with a line saying so."""
        rows = [
            ("vector", b"// <vector> -*- C++ -*-\n#include <bits/stl_vector.h>\nnamespace std {\n"
             b"  template <typename T> class vector;\n}\n", b"C++", b"\x1bGnamespace"),
            ("defs.h", b"/* -*- mode: c++; tab-width: 4 -*- */\nnamespace n { }\n", b"C++", b"\x1bGnamespace"),
            ("settings", b"if true; then\n  x=1\nfi\n# vim: ft=sh\n", b"Bash", b"\x1bGif "),
            ("install", b"#!/bin/dash\nset -e\nfor f in *; do echo \"$f\"; done\n", b"Bash", b"\x1bGfor "),
            ("tool", b"#!/usr/bin/env python3\nimport sys\nprint(sys.argv)\n", b"Python", b"\x1bGimport "),
            ("zconf", b"#ifndef ZCONF_H\n#define ZCONF_H\n/* the compile-time settings */\n"
             b"#define MAX_WBITS 15\ntypedef unsigned char Byte;\nextern int deflate(int level);\n#endif\n",
             None, None),
            ("profile", b"if [ \"$(id -u)\" -eq 0 ]; then\n  PATH=\"/usr/local/sbin:/usr/sbin\"\nelse\n"
             b"  PATH=\"/usr/local/bin:/usr/bin\"\nfi\nexport PATH\n", None, None),
            ("ssh_config", b"Host *\n    ForwardAgent no\n    SendEnv LANG LC_*\n    HashKnownHosts yes\n",
             None, None),
            ("README", b"quarndel\n========\n\nPrints program listings two-up on dot-matrix printers.\n"
             b"See the manual for its options.\n", None, None),
            ("passwd", b"root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
             None, None),
        ]
        for name, data, language, part in rows:
            with self.subTest(name):
                result, stream, plain = self.highlighted_and_plain(name, data)
                if language is None:
                    self.assertIn(b"No lexer claims " + name.encode() + b": it prints without highlighting\n",
                                  result.stdout)
                    self.assertEqual(plain, stream)
                else:
                    self.assertIn(b"Highlighting as " + language + b"\n", result.stdout)
                    self.assertIn(part, stream)

        # Standard input has no name: a lexer sure of its content reads it.
        result = self.folder.run(["--highlight", "-pCON:", "-"], stdin=b"import os\nimport sys\n\n"
                                 b"def main():\n    return os.getcwd()\n")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"Highlighting as Python\n", result.stderr)

    def test_the_systems_own_files_print_plain_or_as_their_language(self):
        rows = [
            ("/usr/include/zlib.h", {b"C", None}),
            ("/etc/profile", {b"Bash", None}),
            ("/etc/bash.bashrc", {b"Bash", None}),
            ("/etc/ssh/ssh_config", {None}),
            ("/etc/passwd", {None}),
        ] + [(path, {b"C++"}) for path in sorted(glob.glob("/usr/include/c++/*/vector"))[:1]]
        found = 0
        for path, languages in rows:
            if not os.path.isfile(path):
                continue
            found += 1
            with self.subTest(path):
                # On standard input, so that no name helps.
                with open(path, "rb") as f:
                    result = self.folder.run(["--highlight", "-pout.prn", "-"], stdin=f.read())
                self.assertEqual(0, result.returncode, result.stdout)
                chosen = re.search(rb"Highlighting as ([^\n]+)\n", result.stdout)
                self.assertIn(chosen.group(1) if chosen else None, languages, result.stdout)
        if found == 0:
            self.skipTest("none of the system's files is here")

    def test_the_lexer_runs_isolated(self):
        """Neither the current folder's files nor the environment's PYTHON* variables change what
        the lexer runs: each hostile module leaves a mark when it is imported."""
        mark = os.path.join(self.folder.path, "HOSTILE-RAN")
        hostile = b"open(%r, 'w').write(__name__)\nraise SystemExit(9)\n" % mark.encode()
        version = subprocess.run(["python3", "-c", "import sys; print('python%d.%d' % sys.version_info[:2])"],
                                 env=self.folder.environment(), stdout=subprocess.PIPE, check=True).stdout.strip()
        untrusted = os.path.join(self.folder.path, "untrusted")
        elsewhere = os.path.join(self.folder.path, "elsewhere")
        user_site = os.path.join(elsewhere, "lib", version.decode(), "site-packages")
        for folder in (untrusted, elsewhere):
            os.makedirs(os.path.join(folder, "pygments"))
            for module in ("token.py", "pygments/__init__.py", "re.py", "collections.py"):
                with open(os.path.join(folder, module), "wb") as f:
                    f.write(hostile)
        os.makedirs(user_site)
        with open(os.path.join(user_site, "usercustomize.py"), "wb") as f:
            f.write(hostile)
        with open(os.path.join(untrusted, "a.c"), "wb") as f:
            f.write(C_SOURCE)
        self.folder.file("a.c", C_SOURCE)
        rows = [
            # label, the folder it runs in, the environment
            ("the current folder's files", untrusted, {}),
            ("PYTHONPATH with an empty entry", untrusted, {"PYTHONPATH": "/nonexistent:"}),
            ("PYTHONPATH naming another folder", self.folder.path, {"PYTHONPATH": elsewhere}),
            ("PYTHONHOME", self.folder.path, {"PYTHONHOME": elsewhere}),
            ("PYTHONUSERBASE", self.folder.path, {"PYTHONUSERBASE": elsewhere}),
        ]
        for label, folder, environment in rows:
            with self.subTest(label):
                if os.path.exists(mark):
                    os.remove(mark)
                result = subprocess.run([cli_test.QUARNDEL, "--highlight", "-pout.prn", "a.c"], cwd=folder,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=self.folder.environment(**environment), timeout=60)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                self.assertIn(b"Highlighting as C\n", result.stdout)
                self.assertFalse(os.path.exists(mark), "a hostile module ran")

    def test_errors(self):
        """Without python3 or Pygments, or with an unknown language, nothing is printed; a lexer
        that fails is an error of its file."""
        self.folder.file("a.c", C_SOURCE)
        without_pygments = os.path.join(self.folder.bin, "python3")
        rows = [
            ("no python3", [], {"PATH": self.folder.bin},
             b"ERROR: --highlight needs python3 with Pygments (Debian: python3-pygments), and no python3 is on "
             b"PATH\n"),
            ("no Pygments", [], {"python3": "exec /usr/bin/python3 -S \"$@\""},
             b"ERROR: --highlight needs Pygments (Debian: python3-pygments), which python3 cannot import\n"),
            ("unknown language", ["--highlight=nosuchlanguage"], {},
             b"ERROR: --highlight=nosuchlanguage: Pygments has no lexer of that name (python3 -m pygments -L "
             b"lexers lists them)\n"),
            ("empty language", ["--highlight="], {},
             b"ERROR: --highlight= needs the name of a language (c, python, ...)\n"),
        ]
        for label, options, setting, message in rows:
            with self.subTest(label):
                if "python3" in setting:
                    with open(without_pygments, "w") as f:
                        f.write("#!/bin/sh\n" + setting["python3"] + "\n")
                    os.chmod(without_pygments, 0o755)
                env = self.folder.environment(PATH=setting.get("PATH"))
                if "PATH" not in setting:
                    env = self.folder.environment()
                result = self.folder.run((options or ["--highlight"]) + ["-pout.prn", "a.c"], env=env)
                self.assertEqual(255, result.returncode)
                self.assertIn(message, result.stdout)
                self.assertNotIn(b"Printing", result.stdout)
                self.assertFalse(self.folder.exists("out.prn"))
                if os.path.exists(without_pygments):
                    os.remove(without_pygments)

        with open(without_pygments, "w") as f:
            # Ready, as the lexer says once Pygments is imported; then the first text fails.
            f.write("#!/bin/sh\necho ready\nread request\n"
                    "echo 'Traceback (most recent call last):' >&2\necho 'ValueError: broken lexer' >&2\nexit 1\n")
        os.chmod(without_pygments, 0o755)
        self.folder.file("b.c", C_SOURCE)
        result = self.folder.run(["--highlight", "-pout.prn", "a.c", "b.c"])
        self.assertEqual(255, result.returncode)
        self.assertIn(b"ERROR: Cannot highlight a.c: python3 failed with status 1: ValueError: broken lexer; "
                      b"nothing of it is printed\n", result.stdout)
        self.assertNotIn(b'Printing "b.c"', result.stdout)
        # A file that does not print whole leaves no printout.
        self.assertTrue(result.stdout.endswith(b"out.prn is not made\n\a"), result.stdout)
        self.assertFalse(self.folder.exists("out.prn"))


class Completion(unittest.TestCase):
    """The languages after --highlight= are Pygments' lexers, as bash completes them."""

    def test_languages(self):
        folder = cli_test.Folder()
        bash = cli_options_test.Bash(folder.path)
        try:
            self.assertIn("python", bash.complete("quarndel --highlight=pyth")[1])
            self.assertEqual((["quarndel", "--highlight"], []), bash.complete("quarndel --highl"))
        finally:
            bash.close()
            folder.remove()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli_test.QUARNDEL = os.path.abspath(sys.argv[1])
    cli_test.COMPLETION = os.path.abspath(sys.argv[2])
    VIEW = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    if subprocess.run(["/usr/bin/env", "python3", "-c", "import pygments"], env={"PATH": "/usr/bin:/bin"}).returncode:
        print("python3 cannot import Pygments (Debian: python3-pygments): skipped")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
