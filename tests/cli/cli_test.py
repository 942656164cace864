#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel run as a user runs it, with faults injected: every case is a row of a table.

    cli_test.py [--group CLASS] QUARNDEL [COMPLETION_SCRIPT [QUARNDEL_VIEW [QUARNDEL_PDF]]]
    cli_test.py --list-groups

The test classes are the groups of checks, each a CTest entry of its own (--list-groups names
them, --group runs one).

Each case runs the built program in a fresh folder of its own, with SOURCE_DATE_EPOCH fixed and a
PATH whose lp, where the case needs one, is a fake that records its arguments and the job it
reads. Nothing here talks to a real spooler or leaves the machine.
"""

import array
import errno
import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

QUARNDEL = None
COMPLETION = None
VIEW = None
PDF = None

BANNER = b"QUARNDEL       160 column print program   Version number: 00.060c\n"
EPOCH = "1700000000"
HEADER_END = b"\n\r\n\r"  # LF CR LF CR after every header line


def printing(name):
    return b'\nPrinting "' + name + b'"\n'


class Folder:
    """A scratch folder with the case's files, and a fake lp."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="quarndel-cli-")
        self.bin = os.path.join(self.path, "bin")
        os.mkdir(self.bin)
        self.tmp = os.path.join(self.path, "tmp")
        os.mkdir(self.tmp)
        self.lp_dir = os.path.join(self.path, "lp")
        os.mkdir(self.lp_dir)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(os.path.join(self.path, name))

    def fake_lp(self, after_reading="", default="epson", reading="cat"):
        """An lp that writes its arguments to lp/args and what `reading` takes of its standard
        input to lp/job, and an lpstat whose -d reports `default` as the default destination, or
        none, whose -p knows the printers epson and lan, and whose -r says the scheduler runs
        unless FAKE_SCHEDULER=down (then -d reports no default, as lpstat does); its words are
        English only in the C locale, as lpstat's are."""
        script = os.path.join(self.bin, "lp")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "printf '%%s\\n' \"$@\" > '%s/args'\n"
                    "%s > '%s/job'\n"
                    "%s\n" % (self.lp_dir, reading, self.lp_dir, after_reading))
        os.chmod(script, 0o755)
        report = "system default destination: " + default if default else "no system default destination"
        script = os.path.join(self.bin, "lpstat")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "[ \"$LC_ALL\" = C ] || { echo 'Standardziel: ?'; exit 0; }\n"
                    "case \"$1 $FAKE_SCHEDULER\" in\n"
                    "'-r down') echo 'scheduler is not running' ;;\n"
                    "-r*) echo 'scheduler is running' ;;\n"
                    "'-d down') echo 'no system default destination' ;;\n"
                    "-d*) echo '%s' ;;\n"
                    "'-p down') exit 1 ;;\n"
                    "-p*) case \"$2\" in epson|lan) echo \"printer $2 is idle.\" ;;\n"
                    "     *) echo \"lpstat: Invalid destination name in list \\\"$2\\\".\" >&2; exit 1 ;; esac ;;\n"
                    "-e*) printf 'epson\\nlan\\noffice\\n' ;;\n"
                    "*) exit 1 ;;\n"
                    "esac\n" % report)
        os.chmod(script, 0o755)

    def lp_record(self, name):
        path = os.path.join(self.lp_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def environment(self, **extra):
        env = {"PATH": self.bin + os.pathsep + "/usr/bin:/bin", "HOME": self.path, "TMPDIR": self.tmp,
               "SOURCE_DATE_EPOCH": EPOCH, "LC_ALL": "C"}
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run(self, arguments, stdin=None, env=None, timeout=60, stdout=None, preexec_fn=None, argv=None):
        return subprocess.run((argv or [QUARNDEL]) + arguments, cwd=self.path, input=stdin if isinstance(stdin, bytes) else None,
                              stdin=None if isinstance(stdin, bytes) else stdin, stdout=stdout or subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env or self.environment(), timeout=timeout,
                              preexec_fn=preexec_fn)

    def start(self, arguments, env=None, stdin=subprocess.DEVNULL, preexec_fn=None):
        return subprocess.Popen([QUARNDEL] + arguments, cwd=self.path, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env or self.environment(), preexec_fn=preexec_fn)

    def wait_for_lp_record(self, name, seconds=10):
        deadline = time.time() + seconds
        while self.lp_record(name) is None and time.time() < deadline:
            time.sleep(0.02)
        return self.lp_record(name)


def process_ended(pid, seconds=5):
    """Whether the process `pid` is gone (or a zombie) within `seconds`."""
    deadline = time.time() + seconds
    while True:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        if time.time() > deadline:
            return False
        time.sleep(0.02)


class Case(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()

    def tearDown(self):
        self.folder.remove()

    def reference(self, name, data, options=()):
        """What `quarndel -pFILE` writes for the file `name` holding `data`."""
        self.folder.file(name, data)
        result = self.folder.run(["-pref.prn"] + list(options) + [name])
        self.assertEqual(0, result.returncode, result.stdout)
        return self.folder.read("ref.prn")


class OutputThatIsAnInput(Case):
    """The output is compared with the inputs, by file and not by name, before it is emptied."""

    def test_same_file_is_refused_and_left_as_it_is(self):
        text = b"int main(void) { return 0; }\n"
        rows = [
            ("direct", lambda f: [], ["-pa.c", "a.c"], "a.c"),
            ("symbolic link", lambda f: os.symlink("a.c", os.path.join(f.path, "link.c")),
             ["-plink.c", "a.c"], "link.c"),
            ("hard link", lambda f: os.link(os.path.join(f.path, "a.c"), os.path.join(f.path, "hard.c")),
             ["-phard.c", "b.c", "a.c"], "hard.c"),
            ("input named through a link", lambda f: os.symlink("a.c", os.path.join(f.path, "in.c")),
             ["-pa.c", "in.c"], "a.c"),
        ]
        for label, prepare, arguments, output in rows:
            with self.subTest(label):
                self.folder.remove()
                self.folder = Folder()
                self.folder.file("a.c", text)
                self.folder.file("b.c", b"other\n")
                prepare(self.folder)
                result = self.folder.run(arguments)
                self.assertEqual(255, result.returncode)
                self.assertEqual(text, self.folder.read("a.c"))
                self.assertIn(b"\aERROR: Cannot open " + output.encode() + b" for output (it is also an input)\n",
                              result.stdout)
                self.assertNotIn(b"Printing", result.stdout)

    def test_console_redirected_onto_an_input(self):
        text = b"line\n" * 50
        self.folder.file("m.c", text)
        with open(os.path.join(self.folder.path, "m.c"), "ab") as out:
            result = self.folder.run(["-pCON:", "m.c"], stdout=out)
        self.assertEqual(255, result.returncode)
        self.assertEqual(text, self.folder.read("m.c"))
        self.assertIn(b"ERROR: Cannot open CON: for output (it is also an input)", result.stderr)

    def test_an_output_made_for_the_check_is_removed(self):
        result = self.folder.run(["-pnew.c", "new.c"])
        self.assertEqual(255, result.returncode)
        self.assertFalse(self.folder.exists("new.c"))

    def test_an_existing_output_is_replaced_whole(self):
        # The same bytes as in a new file, whether the old one was longer or empty.
        self.folder.file("a.c", b"int x;\n")
        self.assertEqual(0, self.folder.run(["-pnew.prn", "a.c"]).returncode)
        expected = self.folder.read("new.prn")
        for label, old in (("longer", b"x" * 300000), ("empty", b"")):
            with self.subTest(label):
                self.folder.file("old.prn", old)
                result = self.folder.run(["-pold.prn", "a.c"])
                self.assertEqual(0, result.returncode, result.stdout)
                self.assertEqual(expected, self.folder.read("old.prn"))

    def test_devices_are_never_compared(self):
        self.folder.file("a.txt", b"text\n")
        result = self.folder.run(["-p/dev/null", "a.txt", "/dev/null"])
        self.assertEqual(0, result.returncode, result.stdout)


def unread_bytes(fd):
    """The bytes in the pipe whose end `fd` is that its reader has not taken yet."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def wait_for(condition, seconds=20):
    """Polls `condition` until it holds; whether it did within `seconds`."""
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.005)
    return True


def open_for_writing(fifo, seconds=20):
    """The FIFO opened for writing once its reader has opened it (None if none does in time)."""
    opened = []

    def try_open():
        try:
            opened.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
        return bool(opened)

    if not wait_for(try_open, seconds):
        return None
    fcntl.fcntl(opened[0], fcntl.F_SETFL, fcntl.fcntl(opened[0], fcntl.F_GETFL) & ~os.O_NONBLOCK)
    return opened[0]


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.endswith(".quarndel-part")]


def as_another_user(folder):
    """Run as root, a permission test runs the program as nobody, in a folder nobody may enter;
    the preexec function that does so (None when the tests do not run as root)."""
    if os.geteuid() != 0:
        return None
    os.chmod(folder, 0o755)

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)

    return drop


def sanitized():
    """Whether the program under test is built with the sanitizers, which cannot run under a limit
    of its address space, nor without descriptors to spare."""
    with open(QUARNDEL, "rb") as f:
        return b"__asan_init" in f.read()


class MessagesBesideThePrintout(Case):
    """The printout and the messages never share a channel: where the output is what standard output
    reaches (by device and inode: a file, a pipe), the messages go to standard error; where standard
    error reaches it too, the run is refused before it writes anything."""

    def test_fault_table(self):
        for name, text in (("a.c", b"int a;\n" * 150), ("b.c", b"int b;\n" * 250), ("c.txt", b"c\n")):
            self.folder.file(name, text)
        result = self.folder.run(["-pref.prn", "a.c", "b.c", "c.txt"])
        self.assertEqual(0, result.returncode)
        printout = self.folder.read("ref.prn")
        files = "a.c b.c c.txt"
        rows = [
            # label, shell command, status, the file and what it holds after, where the messages go
            ("/dev/stdout onto a file", "Q -p/dev/stdout %s > out.prn" % files, 0, "out.prn", printout, "stderr"),
            ("the file standard output is on", "Q -pout.prn %s > out.prn" % files, 0, "out.prn", printout, "stderr"),
            ("/dev/stdout into a pipe", "Q -p/dev/stdout %s | cat > out.prn" % files, 0, "out.prn", printout,
             "stderr"),
            ("/dev/fd/1 into a pipe", "Q -p/dev/fd/1 %s | cat > out.prn" % files, 0, "out.prn", printout, "stderr"),
            ("the file standard error is on", "Q -pout.prn %s 2> out.prn" % files, 0, "out.prn", printout, "stdout"),
            # Refused: nothing reaches the file, not even the refusal.
            ("both onto the file", "Q -p/dev/stdout a.c >> out.prn 2>&1", 255, "out.prn", b"old\n", None),
            ("the console, both onto the file", "Q -pCON: a.c >> out.prn 2>&1", 255, "out.prn", b"old\n", None),
            ("both into a pipe", "Q -p/dev/stdout a.c 2>&1 | cat >> out.prn", 255, "out.prn", b"old\n", None),
            ("standard output onto an input", "Q -p/dev/stdout a.c >> a.c", 255, "a.c", b"int a;\n" * 150,
             "stderr"),
        ]
        for label, command, status, name, held, channel in rows:
            with self.subTest(label):
                self.folder.file("out.prn", b"old\n")
                result = subprocess.run(["bash", "-c", "set -o pipefail; " + command.replace("Q", "'%s'" % QUARNDEL, 1)],
                                        cwd=self.folder.path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=self.folder.environment())
                self.assertEqual(status, result.returncode, result.stderr)
                self.assertEqual(held, self.folder.read(name))
                if channel is None:
                    self.assertEqual((b"", b""), (result.stdout, result.stderr))
                else:
                    messages = getattr(result, channel)
                    self.assertTrue(messages.startswith(BANNER), messages)
                    if status == 0:
                        self.assertIn(printing(b"c.txt"), messages)
                    else:
                        self.assertIn(b"(it is also an input)", messages)
                self.assertEqual([], temporaries(self.folder.path))


class WholeFiles(Case):
    """A regular file gets a whole printout or stays as it was: the printout goes to a temporary
    beside it, which takes its place when complete and is removed by an error or a signal. Devices
    and FIFOs are written in place."""

    TEXT = b"".join(b"line %d of a listing read from a pipe\n" % i for i in range(12000))

    def test_a_stopped_run_leaves_the_old_file(self):
        expected = self.reference("text.txt", self.TEXT, ["--title=listing"])
        ignore_hangup = lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN)
        rows = [
            # label, -p, the file before (None: none; "link": a symbolic link to target.prn), the
            # signal, ignored, status, the file after, the message
            ("a new file", "out.prn", None, signal.SIGTERM, False, -signal.SIGTERM, None,
             b"Stopped (Terminated): out.prn is not made\n"),
            ("an old file", "out.prn", b"old\n", signal.SIGINT, False, -signal.SIGINT, b"old\n",
             b"Stopped (Interrupt): out.prn is left as it was\n"),
            ("through a symbolic link", "link.prn", "link", signal.SIGHUP, False, -signal.SIGHUP, b"old\n",
             b"Stopped (Hangup): link.prn is left as it was\n"),
            ("a hangup under nohup", "out.prn", b"old\n", signal.SIGHUP, True, 0, expected, None),
        ]
        for label, output, before, number, ignored, status, after, message in rows:
            with self.subTest(label):
                self.folder.remove()
                self.folder = Folder()
                if before == "link":
                    self.folder.file("target.prn", b"old\n")
                    os.symlink("target.prn", os.path.join(self.folder.path, "link.prn"))
                elif before is not None:
                    self.folder.file(output, before)
                process = self.folder.start(["-p" + output, "--title=listing", "-"], stdin=subprocess.PIPE,
                                            preexec_fn=ignore_hangup if ignored else None)
                # The signal comes once the run has read half of the text, and waits for the rest.
                half = len(self.TEXT) // 2
                process.stdin.write(self.TEXT[:half])
                process.stdin.flush()
                self.assertTrue(wait_for(lambda: unread_bytes(process.stdin.fileno()) == 0))
                process.send_signal(number)
                out, _ = process.communicate(self.TEXT[half:] if ignored else b"", timeout=20)
                self.assertEqual(status, process.returncode, out)
                final = "target.prn" if before == "link" else output
                self.assertEqual(after, self.folder.read(final) if self.folder.exists(final) else None)
                if before == "link":
                    self.assertTrue(os.path.islink(os.path.join(self.folder.path, "link.prn")))
                if message is not None:
                    self.assertTrue(out.endswith(message), out)
                self.assertEqual([], temporaries(self.folder.path))

    def test_what_a_file_keeps_of_the_old_one(self):
        expected = self.reference("a.c", b"int main(void) { return 0; }\n")
        os.mkdir(os.path.join(self.folder.path, "sub"))
        self.folder.file("sub/target.prn", b"old\n")
        os.symlink("sub/target.prn", os.path.join(self.folder.path, "link.prn"))
        self.folder.file("old.prn", b"old\n")
        os.chmod(os.path.join(self.folder.path, "old.prn"), 0o640)
        self.folder.file("hard.prn", b"old\n")
        os.link(os.path.join(self.folder.path, "hard.prn"), os.path.join(self.folder.path, "other.prn"))
        # A killed run's temporary is taken over.
        self.folder.file("left.prn", b"old\n")
        self.folder.file("left.prn.quarndel-part", b"half a printout")
        rows = [
            # label, -p, the files and what they hold after
            ("its permissions", "old.prn", {"old.prn": expected}),
            ("a symbolic link's target, the link kept", "link.prn", {"sub/target.prn": expected}),
            ("a hard link: the other name keeps the old file", "hard.prn", {"hard.prn": expected, "other.prn": b"old\n"}),
            ("a killed run's temporary", "left.prn", {"left.prn": expected}),
        ]
        for label, output, after in rows:
            with self.subTest(label):
                result = self.folder.run(["-p" + output, "a.c"])
                self.assertEqual(0, result.returncode, result.stdout)
                for name, held in after.items():
                    self.assertEqual(held, self.folder.read(name))
                    self.assertFalse(self.folder.exists(name + ".quarndel-part"))
        self.assertEqual(0o640, os.stat(os.path.join(self.folder.path, "old.prn")).st_mode & 0o777)
        self.assertTrue(os.path.islink(os.path.join(self.folder.path, "link.prn")))

    def test_what_stands_at_the_temporarys_name_is_never_taken(self):
        self.folder.file("a.c", b"a\n")
        self.folder.file("out.prn", b"old\n")
        os.mkdir(os.path.join(self.folder.path, "out.prn.quarndel-part"))
        result = self.folder.run(["-pout.prn", "a.c"])
        self.assertEqual(255, result.returncode)
        self.assertIn(b"\aERROR: Cannot open out.prn for output (" + self.folder.path.encode() +
                      b"/out.prn.quarndel-part, which is not a temporary file of quarndel's, is in the way)\n",
                      result.stdout)
        self.assertEqual(b"old\n", self.folder.read("out.prn"))
        self.assertTrue(os.path.isdir(os.path.join(self.folder.path, "out.prn.quarndel-part")))

    def test_a_symbolic_link_to_nothing_is_not_followed(self):
        self.folder.file("a.c", b"a\n")
        os.symlink("new.prn", os.path.join(self.folder.path, "link.prn"))
        result = self.folder.run(["-plink.prn", "a.c"])
        self.assertEqual(255, result.returncode)
        self.assertIn(b"\aERROR: Cannot open link.prn for output (a symbolic link to new.prn, which is not there; "
                      b"no file is made through it)\n", result.stdout)
        self.assertFalse(self.folder.exists("new.prn"))
        self.assertEqual([], temporaries(self.folder.path))

    def test_a_fifo_is_written_in_place(self):
        expected = self.reference("a.c", b"int a;\n" * 500)
        fifo = os.path.join(self.folder.path, "printer.fifo")
        os.mkfifo(fifo)
        process = self.folder.start(["-pprinter.fifo", "a.c"])
        with open(fifo, "rb") as reader:
            received = reader.read()
        self.assertEqual(0, process.wait(timeout=20))
        self.assertEqual(expected, received)
        self.assertEqual([], temporaries(self.folder.path))


class OneWriter(Case):
    """A run holds the file it writes, and its temporary, under an exclusive lock: a second run for
    the same file, however named, is refused at once with the reason, and the first one's printout
    is whole. The second run is refused rather than kept waiting: the first can hold the file as
    long as its input takes (a pipe, a terminal), and its printout would be replaced anyway."""

    def test_a_second_run_is_refused(self):
        text = b"".join(b"line %d\n" % i for i in range(3000))
        expected = self.reference("in.txt", text, ["--title=in"])
        self.folder.file("b.c", b"other\n")
        rows = [
            # label, the file before, the first run's -p, the second run's -p
            ("a new file", None, "out.prn", "out.prn"),
            ("an old file", b"old\n", "out.prn", "./out.prn"),
            ("by its absolute path", b"old\n", "out.prn", os.path.join(self.folder.path, "out.prn")),
            ("a new file by its absolute path", None, "out.prn", os.path.join(self.folder.path, "out.prn")),
            ("through a symbolic link", b"old\n", "out.prn", "link.prn"),
            ("through a hard link", b"old\n", "hard.prn", "out.prn"),
        ]
        for label, before, first, second in rows:
            with self.subTest(label):
                for name in ("out.prn", "link.prn", "hard.prn", "in.fifo"):
                    if self.folder.exists(name):
                        os.remove(os.path.join(self.folder.path, name))
                if before is not None:
                    self.folder.file("out.prn", before)
                    os.link(os.path.join(self.folder.path, "out.prn"), os.path.join(self.folder.path, "hard.prn"))
                os.symlink("out.prn", os.path.join(self.folder.path, "link.prn"))
                fifo = os.path.join(self.folder.path, "in.fifo")
                os.mkfifo(fifo)
                writer = self.folder.start(["-p" + first, "--title=in", "in.fifo"])
                # The first run opens its input once it holds its output.
                feed = open_for_writing(fifo)
                self.assertIsNotNone(feed, "the first run never read its input")
                second_run = self.folder.run(["-p" + second, "b.c"])
                os.write(feed, text)
                os.close(feed)
                out, _ = writer.communicate(timeout=20)
                self.assertEqual(0, writer.returncode, out)
                self.assertEqual(255, second_run.returncode)
                self.assertIn(b"\aERROR: Cannot open " + second.encode() +
                              b" for output (another run of quarndel is writing it)\n", second_run.stdout)
                self.assertNotIn(b"Printing", second_run.stdout)
                self.assertEqual(expected, self.folder.read(first))
                self.assertEqual([], temporaries(self.folder.path))


class OutOfMemory(Case):
    """Memory that runs out is an error like any other: its message, the BEL and status 255, the
    reset where the printout was open, no job submitted and no file replaced."""

    def test_fault_table(self):
        if sanitized():
            self.skipTest("AddressSanitizer cannot run under a limit of its address space")
        self.folder.fake_lp()
        self.folder.file("old.prn", b"old\n")
        nothing = self.reference("empty.c", b"")
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
        error = b"ERROR: Out of memory while printing /dev/zero (highlighting holds the whole text in memory)"
        rows = [
            # label, -p, the messages' end, the file and what it holds after
            ("a new file", ["-pout.prn"], error + b"\nout.prn is not made\n\a", "out.prn", None),
            ("an old file", ["-pold.prn"], error + b"\nold.prn is left as it was\n\a", "old.prn", b"old\n"),
            ("the printer", [], error + b"; nothing is sent to the printer\n\a", None, None),
            # The printout on standard output ends with the reset.
            ("the console", ["-pCON:"], error + b"\n\a", None, nothing),
        ]
        for label, output, message, name, held in rows:
            with self.subTest(label):
                result = self.folder.run(["--highlight"] + output + ["/dev/zero"], preexec_fn=limit)
                self.assertEqual(255, result.returncode, result.stdout[-300:] + result.stderr[-300:])
                messages = result.stderr if output == ["-pCON:"] else result.stdout
                self.assertTrue(messages.endswith(message), messages[-300:])
                if name is not None:
                    self.assertEqual(held, self.folder.read(name) if self.folder.exists(name) else None)
                if output == ["-pCON:"]:
                    self.assertEqual(held, result.stdout)
                self.assertIsNone(self.folder.lp_record("args"), "lp was started")
                self.assertEqual([], temporaries(self.folder.path))


class Reasons(Case):
    """An input, an output or a printer job's file that cannot be opened says why."""

    def test_fault_table(self):
        self.folder.fake_lp()
        self.folder.file("s.c", b"int s;\n")
        fewer_files = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
        rows = [
            # label, arguments, extra environment, preexec, the message
            ("TMPDIR missing", ["s.c"], {"TMPDIR": "/nonexistent"}, None,
             b"\aERROR: Cannot open PRN: for output (the job's file cannot be made in /nonexistent: "
             b"No such file or directory)\n"),
            ("no descriptor left", ["-pout.prn", "s.c"], {}, fewer_files,
             b"ERROR: Cannot open file s.c (Too many open files)\n"),
            ("a folder that does not exist", ["-pno/such/out.prn", "s.c"], {}, None,
             b"\aERROR: Cannot open no/such/out.prn for output (No such file or directory)\n"),
        ]
        for label, arguments, extra, preexec, message in rows:
            with self.subTest(label):
                if preexec is fewer_files and sanitized():
                    # The sanitizers' own checks need descriptors too (a pipe to probe memory).
                    self.skipTest("the sanitizers need descriptors of their own")
                result = self.folder.run(arguments, env=self.folder.environment(**extra), preexec_fn=preexec)
                self.assertEqual(255, result.returncode)
                self.assertIn(message, result.stdout)
                self.assertIsNone(self.folder.lp_record("args"), "lp was started")

    def test_a_folder_that_takes_no_new_file(self):
        # A new file cannot be made there; an old one that may be written is written in place.
        other_user = as_another_user(self.folder.path)
        text = b"int s;\n"
        expected = self.reference("s.c", text)
        folder = os.path.join(self.folder.path, "ro")
        os.mkdir(folder)
        self.folder.file("ro/old.prn", b"old\n")
        os.chmod(os.path.join(folder, "old.prn"), 0o666)
        os.chmod(folder, 0o555)
        try:
            result = self.folder.run(["-pro/new.prn", "s.c"], preexec_fn=other_user)
            self.assertEqual(255, result.returncode)
            self.assertIn(b"\aERROR: Cannot open ro/new.prn for output (Permission denied)\n", result.stdout)
            result = self.folder.run(["-pro/old.prn", "s.c"], preexec_fn=other_user)
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertEqual(expected, self.folder.read("ro/old.prn"))
            self.assertEqual(["old.prn"], os.listdir(folder))
        finally:
            os.chmod(folder, 0o755)


class PrinterJob(Case):
    """PRN: is a spooler job that starts only when the stream is complete."""

    def test_job_is_the_file_output_with_the_title_and_options(self):
        data = b"".join(b"line %d\t\x1b-\x01under\x1b-\x00\n" % i for i in range(400))
        expected = self.reference("job.txt", data)
        self.folder.fake_lp()
        rows = [
            ([], [b"-s", b"-o", b"raw", b"-t", b"job.txt"]),
            (["--printer=epson"], [b"-s", b"-o", b"raw", b"-d", b"epson", b"-t", b"job.txt"]),
            (["--printer", "lan", "--copies=3"], [b"-s", b"-o", b"raw", b"-d", b"lan", b"-n", b"3", b"-t", b"job.txt"]),
            (["--title=Listing 1"], [b"-s", b"-o", b"raw", b"-t", b"Listing 1"]),
            # A control byte in the title would reach the spooler's banner page and messages.
            (["--title=a\x1b[2Jb\x07c\x7f"], [b"-s", b"-o", b"raw", b"-t", b"a?[2Jb?c?"]),
            (["--printer=lan/draft"], [b"-s", b"-o", b"raw", b"-d", b"lan/draft", b"-t", b"job.txt"]),
        ]
        for options, lp_arguments in rows:
            with self.subTest(options):
                for name in ("args", "job"):
                    if os.path.exists(os.path.join(self.folder.lp_dir, name)):
                        os.remove(os.path.join(self.folder.lp_dir, name))
                result = self.folder.run(options + ["job.txt"])
                self.assertEqual(0, result.returncode, result.stdout)
                self.assertEqual(lp_arguments, self.folder.lp_record("args").split(b"\n")[:-1])
                if any(option.startswith("--title=") for option in options):
                    self.assertIn(lp_arguments[-1], self.folder.lp_record("job")[:400])
                else:
                    self.assertEqual(expected, self.folder.lp_record("job"))

    def test_copies_out_of_range_are_refused_before_anything_is_printed(self):
        self.folder.fake_lp()
        self.folder.file("a.txt", b"a\n")
        for value in ("0", "1000", "x", ""):
            with self.subTest(value):
                result = self.folder.run(["--copies=" + value, "a.txt"])
                self.assertEqual(255, result.returncode)
                self.assertIn(b"ERROR: --copies takes a number from 1 to 999", result.stdout)
                self.assertIsNone(self.folder.lp_record("args"))

    def test_a_stopped_run_submits_nothing_and_leaves_no_file(self):
        self.folder.fake_lp()
        process = self.folder.start(["-"], stdin=subprocess.PIPE)
        process.stdin.write(b"a line of a long listing that is still being written\n" * 20000)
        process.stdin.flush()
        time.sleep(0.5)
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=10)
        self.assertEqual(-signal.SIGTERM, process.returncode)
        self.assertIsNone(self.folder.lp_record("args"), "lp was started")
        self.assertEqual([], os.listdir(self.folder.tmp))

    def test_a_signal_while_lp_runs_ends_lp_too(self):
        # lp has read the job and is still at work when the run is stopped.
        self.folder.fake_lp("echo $$ > '%s/pid'\nexec sleep 30" % self.folder.lp_dir)
        self.folder.file("a.txt", b"text\n")
        process = self.folder.start(["a.txt"])
        deadline = time.time() + 10
        while self.folder.lp_record("pid") is None and time.time() < deadline:
            time.sleep(0.05)
        self.assertIsNotNone(self.folder.lp_record("pid"), "lp did not start")
        lp_pid = int(self.folder.lp_record("pid"))
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=10)
        self.assertEqual(-signal.SIGINT, process.returncode)
        with self.assertRaises(ProcessLookupError):
            os.kill(lp_pid, 0)

    def test_a_job_without_a_sheet_is_not_submitted(self):
        self.folder.fake_lp()
        self.folder.file("empty.c", b"")
        rows = [(["missing.c"], 255, BANNER + b"ERROR: Cannot open file missing.c\n\a"),
                (["empty.c"], 0, BANNER + printing(b"empty.c") + b"Default 4 character tabs\n")]
        for arguments, status, messages in rows:
            with self.subTest(arguments):
                result = self.folder.run(arguments)
                self.assertEqual(status, result.returncode)
                self.assertEqual(messages, result.stdout)
                self.assertIsNone(self.folder.lp_record("args"), "lp was started")

    def test_an_input_cut_by_a_read_error_is_never_submitted(self):
        strace = shutil.which("strace")
        if strace is None or subprocess.run([strace, "-o", os.devnull, "true"]).returncode != 0:
            self.skipTest("strace is not installed or cannot trace here")
        data = b"".join(b"line %d of a listing too long to be read in one go\n" % i for i in range(8000))
        self.folder.file("big.c", data)
        # The first two blocks of 64 KB are read, the third read fails.
        part = self.reference("part.c", data[:131072], ["--title=big.c"])
        self.folder.fake_lp()
        read_error = b"ERROR: Cannot read file big.c (Input/output error) after 131072 bytes"
        self.folder.file("old.prn", b"the old printout")
        rows = [
            # options, the messages' end, on standard error, the file and what it holds (None: not there)
            ([], read_error + b"; nothing is sent to the printer\n\a", False, None, None),
            (["-pout.prn"], read_error + b"\nout.prn is not made\n\a", False, "out.prn", None),
            (["-pold.prn"], read_error + b"\nold.prn is left as it was\n\a", False, "old.prn", b"the old printout"),
            # The console, written in place, keeps what was written.
            (["-pCON:"], read_error + b"; its printout stops there, on sheet 13\n\a", True, None, None),
        ]
        for options, message, on_error, name, held in rows:
            with self.subTest(options):
                # A sanitizer build's leak check cannot run under a tracer.
                result = self.folder.run([], env=self.folder.environment(ASAN_OPTIONS="detect_leaks=0"), argv=[
                    strace, "-qq", "-o", os.devnull, "-P", "big.c", "-e", "trace=read",
                    "-e", "inject=read:error=EIO:when=3", QUARNDEL] + options + ["big.c"])
                self.assertEqual(255, result.returncode, result.stdout)
                messages = result.stderr if on_error else result.stdout
                self.assertTrue(messages.endswith(message), messages)
                self.assertIsNone(self.folder.lp_record("args"), "lp was started")
                if on_error:
                    self.assertEqual(part, result.stdout)
                if name is not None:
                    self.assertEqual(held, self.folder.read(name) if self.folder.exists(name) else None)
                    self.assertFalse(self.folder.exists(name + ".quarndel-part"))

    def test_signals_while_lp_runs(self):
        text = b"int main(void) { return 0; }\n" * 300
        expected = self.reference("a.c", text)
        lp_dir = self.folder.lp_dir
        slow_lp = "echo $$ > '%s/pid'\nsleep 1" % lp_dir
        # A script whose own child would submit the job later, unless it is stopped too.
        script_lp = ("echo $$ > '%s/pid'\nsh -c 'echo $$ > \"%s/inner\"; sleep 30; touch \"%s/submitted\"'\ntrue"
                     % (lp_dir, lp_dir, lp_dir))
        stubborn_lp = "trap '' TERM\necho $$ > '%s/pid'\nsleep 1" % lp_dir
        ignore = lambda number: (lambda: signal.signal(number, signal.SIG_IGN))
        rows = [
            # label, ignored at start, lp, signal, status, a message, the job whole
            ("nohup", ignore(signal.SIGHUP), slow_lp, signal.SIGHUP, 0, None, True),
            ("background job", ignore(signal.SIGINT), slow_lp, signal.SIGINT, 0, None, True),
            ("script lp", None, script_lp, signal.SIGTERM, -signal.SIGTERM, None, False),
            ("lp goes on", None, stubborn_lp, signal.SIGTERM, 0,
             b"Stopped (Terminated) while lp ran; lp submitted the job all the same\n", True),
        ]
        for label, preexec, lp, number, status, message, submitted in rows:
            with self.subTest(label):
                for name in ("args", "job", "pid", "inner", "submitted"):
                    if os.path.exists(os.path.join(lp_dir, name)):
                        os.remove(os.path.join(lp_dir, name))
                self.folder.fake_lp(lp)
                process = self.folder.start(["a.c"], preexec_fn=preexec)
                self.assertIsNotNone(self.folder.wait_for_lp_record("inner" if lp == script_lp else "pid"))
                process.send_signal(number)
                out, _ = process.communicate(timeout=20)
                self.assertEqual(status, process.returncode, out)
                if message is not None:
                    self.assertIn(message, out)
                if submitted:
                    self.assertEqual(expected, self.folder.lp_record("job"))
                else:
                    self.assertTrue(process_ended(int(self.folder.lp_record("inner"))), "lp's child goes on")
                    self.assertIsNone(self.folder.lp_record("submitted"))

    def test_lp_writes_to_the_terminal_under_tostop(self):
        # lp runs outside the terminal's foreground group; its message must not stop it.
        master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[3] |= termios.TOSTOP
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        # Not a shell script: the shell would clear the signal mask that lp inherits, as lp does not.
        with open(os.path.join(self.folder.bin, "lp"), "w") as f:
            f.write("#!%s\nimport sys\nsys.stdin.buffer.read()\nsys.stderr.write('lp: no such destination\\n')\n"
                    "sys.stderr.flush()\nsys.exit(1)\n" % sys.executable)
        os.chmod(os.path.join(self.folder.bin, "lp"), 0o755)
        self.folder.file("a.c", b"text\n")
        process = subprocess.Popen([QUARNDEL, "a.c"], cwd=self.folder.path, stdin=slave, stdout=slave, stderr=slave,
                                   env=self.folder.environment(LPDEST="lan"), start_new_session=True,
                                   preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        seen = b""
        deadline = time.time() + 20
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    seen += os.read(master, 4096)
                except OSError:  # the terminal's last writer is gone
                    break
            elif process.poll() is not None:
                break
        if process.poll() is None:
            process.kill()
        os.close(master)
        self.assertEqual(255, process.wait(timeout=10), seen)
        self.assertIn(b"lp: no such destination", seen)
        self.assertIn(b"ERROR: Printer job for PRN: failed (lp ended with status 1)", seen)

    def test_failing_lp_is_an_error_with_its_status(self):
        self.folder.fake_lp("exit 4")
        self.folder.file("a.txt", b"text\n")
        result = self.folder.run(["a.txt"])
        self.assertEqual(255, result.returncode)
        self.assertTrue(result.stdout.endswith(b"ERROR: Printer job for PRN: failed (lp ended with status 4)\n\a"),
                        result.stdout)

    def test_an_lp_that_reads_part_of_the_job_has_not_taken_it(self):
        self.folder.fake_lp(reading="head -c 100")
        data = self.folder.file("a.txt", b"text\n" * 2000)
        size = len(self.reference("a.txt", self.folder.read(data)))
        result = self.folder.run(["a.txt"])
        self.assertEqual(255, result.returncode)
        self.assertTrue(result.stdout.endswith(b"ERROR: Printer job for PRN: failed (lp read 100 of the job's %d bytes, "
                                               b"though it ended with status 0)\n\a" % size), result.stdout)

    def test_without_lp_the_printer_cannot_be_opened(self):
        self.folder.file("a.txt", b"text\n")
        result = self.folder.run(["a.txt"], env=self.folder.environment(PATH=self.folder.bin))
        self.assertEqual(255, result.returncode)
        self.assertEqual(BANNER + b"\aERROR: Cannot open PRN: for output (printing needs lp (Debian: cups-client), "
                         b"and no lp is on PATH)\n", result.stdout)


class Refusals(Case):
    """Options that would do nothing, and a printer job that would have nowhere to go, are refused
    before anything is printed."""

    def test_fault_table(self):
        no_default = (b"\aERROR: Cannot open PRN: for output (no default printer: name one with "
                      b"--printer=NAME, or print to a file with -pFILE)\n")
        no_scheduler = (b"\aERROR: Cannot open PRN: for output (the print scheduler does not answer: start CUPS, or "
                        b"print to a file with -pFILE)\n")
        job = [b"-s", b"-o", b"raw", b"-t", b"a.txt"]
        rows = [
            # (label, arguments, default destination, extra environment, status, console, lp arguments)
            ("no default", ["a.txt"], None, {}, 255, BANNER + no_default, None),
            ("no default, another locale", ["a.txt"], None, {"LC_ALL": "C.UTF-8"}, 255, BANNER + no_default, None),
            ("LPDEST", ["a.txt"], None, {"LPDEST": "lan"}, 0, None, job),
            ("PRINTER", ["a.txt"], None, {"PRINTER": "lan"}, 0, None, job),
            ("--printer", ["--printer=lan", "a.txt"], None, {}, 0, None, job[:3] + [b"-d", b"lan"] + job[3:]),
            ("a default", ["a.txt"], "epson", {}, 0, None, job),
            ("copies to a file", ["--copies=2", "-pout.prn", "a.txt"], "epson", {}, 255,
             BANNER + b"ERROR: --copies applies only to PRN: output\n\a", None),
            ("printer to a file from QDELOPTS", ["--printer=lan", "a.txt"], "epson", {"QDELOPTS": "-pout.prn"},
             255, BANNER + b"ERROR: --printer applies only to PRN: output\n\a", None),
            ("copies to prn:", ["--copies=2", "-pprn:", "a.txt"], "epson", {}, 0, None,
             job[:3] + [b"-n", b"2"] + job[3:]),
            ("a printer the scheduler does not know", ["--printer=nosuch", "a.txt"], "epson", {}, 255,
             BANNER + b"\aERROR: Cannot open PRN: for output (the print scheduler knows no printer nosuch; "
             b"lpstat -p lists those it knows)\n", None),
            # A printer found on the network is no queue yet, but one of the client's destinations.
            ("a printer found on the network", ["--printer=office", "a.txt"], "epson", {}, 0, None,
             job[:3] + [b"-d", b"office"] + job[3:]),
            ("no scheduler", ["a.txt"], "epson", {"FAKE_SCHEDULER": "down"}, 255, BANNER + no_scheduler, None),
            ("no scheduler, a printer named", ["--printer=lan", "a.txt"], None, {"FAKE_SCHEDULER": "down"}, 255,
             BANNER + no_scheduler, None),
            ("a blank after p", ["-p", "out.prn", "a.txt"], "epson", {}, 255,
             BANNER + b'Alternative printer output "" selected\n'
             b"\aERROR: Cannot open  for output (the name follows p directly: -pNAME)\n", None),
        ]
        for label, arguments, default, extra, status, console, lp_arguments in rows:
            with self.subTest(label):
                self.folder.remove()
                self.folder = Folder()
                self.folder.file("a.txt", b"text\n")
                self.folder.fake_lp(default=default)
                result = self.folder.run(arguments, env=self.folder.environment(**extra))
                self.assertEqual(status, result.returncode, result.stdout)
                if console is not None:
                    self.assertEqual(console, result.stdout)
                self.assertFalse(self.folder.exists("out.prn"))
                args = self.folder.lp_record("args")
                self.assertEqual(lp_arguments, args.split(b"\n")[:-1] if args is not None else None)
                self.assertEqual([], os.listdir(self.folder.tmp))

    def test_printer_option_with_the_console_as_output(self):
        self.folder.file("a.txt", b"text\n")
        result = self.folder.run(["-pCON:", "--printer=lan", "a.txt"])
        self.assertEqual(255, result.returncode)
        self.assertEqual(b"", result.stdout)
        self.assertEqual(BANNER + b"ERROR: --printer applies only to PRN: output\n\a", result.stderr)


class FailedWrites(Case):
    def test_a_full_device_ends_the_run_at_once(self):
        for input_name in ("/dev/zero", "big.txt"):
            with self.subTest(input_name):
                if input_name == "big.txt":
                    self.folder.file("big.txt", b"x" * 100 + b"\n" * 20)
                result = self.folder.run(["-p/dev/full", input_name], timeout=20)
                self.assertEqual(255, result.returncode)
                self.assertTrue(result.stdout.endswith(
                    b"ERROR: Cannot write to /dev/full (No space left on device)\n\a"), result.stdout[-200:])

    def test_closed_standard_output_with_the_console_as_output(self):
        # More than a pipe holds, so that some write comes after the reader has gone.
        self.folder.file("a.txt", b"text\n" * 200000)
        process = subprocess.Popen([QUARNDEL, "-pCON:", "a.txt"], cwd=self.folder.path,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.folder.environment())
        process.stdout.close()
        _, errors = process.communicate(timeout=20)
        self.assertEqual(255, process.returncode)
        self.assertIn(b"ERROR: Cannot write to CON: (Broken pipe)\n", errors)


    def test_the_file_size_limit_is_a_write_error(self):
        # As `ulimit -f`: the write that passes the limit fails with EFBIG instead of ending the
        # run by SIGXFSZ, which Python puts back to its default in the child.
        self.folder.file("big.txt", b"a line of a listing that is long enough\n" * 10000)
        self.folder.fake_lp()
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))
        for output, name, after in (("-pout.prn", b"out.prn", b"out.prn is not made\n"), (None, b"PRN:", b"")):
            with self.subTest(name):
                arguments = [output, "big.txt"] if output else ["big.txt"]
                result = self.folder.run(arguments, preexec_fn=limit)
                self.assertEqual(255, result.returncode, result.stdout[-200:])
                self.assertTrue(result.stdout.endswith(b"ERROR: Cannot write to " + name + b" (File too large)\n" +
                                                       after + b"\a"), result.stdout[-200:])
                self.assertIsNone(self.folder.lp_record("job"))
                self.assertEqual([], [n for n in os.listdir(self.folder.path) if n.startswith("out.prn")])


class ClosedDescriptors(Case):
    """A descriptor the caller closed is taken by no file of the run: it stands on /dev/null, in
    the direction it is not used in, so that printing to it or reading it fails and says so."""

    def test_descriptors_closed_one_at_a_time(self):
        text = b"int main(void) { return 0; }\n"
        printed = self.reference("a.c", text)
        nothing = self.reference("empty.c", b"")
        self.folder.fake_lp()
        read_error = b"ERROR: Cannot read file (standard input) (Bad file descriptor)\n"
        missing = b"ERROR: Cannot open file missing.c\n"
        rows = [
            # closed, -p, arguments, what the printout holds (None: nothing is sent, or no file is
            # made), the message and where it goes
            (0, None, ["-"], None, read_error[:-1] + b"; nothing is sent to the printer\n", "stdout"),
            (0, "-pout.prn", ["-"], None, read_error + b"out.prn is not made\n", "stdout"),
            (0, "-pCON:", ["-"], nothing, read_error, "stderr"),
            (1, None, ["a.c", "missing.c"], printed, missing, None),
            (1, "-pout.prn", ["a.c", "missing.c"], printed, missing, None),
            (1, "-pCON:", ["a.c"], None, b"ERROR: Cannot write to CON: (Bad file descriptor)\n", "stderr"),
            (2, None, ["a.c", "missing.c"], printed, missing, "stdout"),
            (2, "-pout.prn", ["a.c", "missing.c"], printed, missing, "stdout"),
            (2, "-pCON:", ["a.c", "missing.c"], printed, None, None),
        ]
        for closed, output, arguments, stream, message, channel in rows:
            with self.subTest(closed=closed, output=output):
                for name in ("args", "job"):
                    if os.path.exists(os.path.join(self.folder.lp_dir, name)):
                        os.remove(os.path.join(self.folder.lp_dir, name))
                # --quiet: the first message is an error, written once the output is open.
                result = self.folder.run(["--quiet"] + ([output] if output else []) + arguments,
                                         preexec_fn=lambda: os.close(closed))
                self.assertEqual(255, result.returncode, result.stdout + result.stderr)
                self.assertNotIn(b"also an input", result.stdout + result.stderr)
                if output is None:
                    self.assertEqual(stream, self.folder.lp_record("job"))
                elif output == "-pout.prn":
                    self.assertEqual(stream, self.folder.read("out.prn") if self.folder.exists("out.prn") else None)
                    if self.folder.exists("out.prn"):
                        os.remove(os.path.join(self.folder.path, "out.prn"))
                elif stream is not None:
                    self.assertEqual(stream, result.stdout)
                if channel is not None:
                    self.assertIn(message, getattr(result, channel))


class Arguments(Case):
    def test_p_option_after_the_output_is_open(self):
        expected = self.reference("a.c", b"a\n")
        self.folder.file("b.c", b"b\n")
        self.folder.fake_lp()
        result = self.folder.run(["a.c", "-plate.prn", "b.c"])
        self.assertEqual(255, result.returncode)
        self.assertFalse(self.folder.exists("late.prn"))
        self.assertIn(b'ERROR: Output "PRN:" is already open\n', result.stdout)
        self.assertNotIn(b"Alternative printer output", result.stdout)
        self.assertNotIn(printing(b"b.c"), result.stdout)
        self.assertEqual(expected, self.folder.lp_record("job"))

    def test_control_bytes_in_a_name_show_as_question_marks(self):
        name = "x\x1b@\x0cy\x7f.c"
        self.folder.file(name, b"text\n")
        result = self.folder.run(["-pout.prn", name])
        self.assertEqual(0, result.returncode)
        self.assertIn(printing(b"x?@?y?.c"), result.stdout)
        stream = self.folder.read("out.prn")
        header = stream[18:stream.index(HEADER_END)]
        self.assertIn(b"x?@?y?.c", header)
        self.assertFalse(any(b < 0x20 or b == 0x7F for b in header), header)

    def test_absolute_paths(self):
        self.folder.fake_lp()
        self.folder.file("a.txt", b"text\n")
        missing = os.path.join(self.folder.path, "missing.c")
        rows = [
            # An argument whose first folder exists is a file name, also when it names nothing.
            ([missing, "a.txt"], 255, b"ERROR: Cannot open file " + missing.encode() + b"\n"),
            ([self.folder.path, "a.txt"], 255,
             b"ERROR: Cannot open file " + self.folder.path.encode() + b" (Is a directory)\n"),
            # Option strings stay option strings where no such folder exists.
            (["-pout.prn", "/m10w70", "a.txt"], 0, printing(b"a.txt")),
            (["/p/dev/null", "a.txt"], 0, b'Alternative printer output "/dev/null" selected\n'),
        ]
        for arguments, status, message in rows:
            with self.subTest(arguments):
                result = self.folder.run(arguments)
                self.assertEqual(status, result.returncode, result.stdout)
                self.assertIn(message, result.stdout)
        self.assertFalse(os.path.exists("/aper.txt"))

    def test_source_date_epoch(self):
        self.folder.file("a.txt", b"text\n")
        rows = [("1e9", False), ("-5", False), (" 17", False), ("", False), ("253402300800", False),
                ("0", True), ("253402300799", True)]
        for value, accepted in rows:
            with self.subTest(value):
                if self.folder.exists("out.prn"):
                    os.remove(os.path.join(self.folder.path, "out.prn"))
                result = self.folder.run(["-pout.prn", "a.txt"], env=self.folder.environment(SOURCE_DATE_EPOCH=value))
                if accepted:
                    self.assertEqual(0, result.returncode)
                else:
                    self.assertEqual(255, result.returncode)
                    self.assertEqual(BANNER + b'ERROR: SOURCE_DATE_EPOCH "' + value.encode() +
                                     b'" is not a number of seconds since 1970 (up to the end of 9999)\n\a',
                                     result.stdout)
                    self.assertFalse(self.folder.exists("out.prn"))

    def test_no_message_carries_a_control_byte_to_the_terminal(self):
        self.folder.file("x\x1b[2Jy.c", b"text\n")
        rows = [
            (["-pout.prn", "x\x1b[2Jy.c"], {}, b'Printing "x?[2Jy.c"'),
            (["-pout.prn", "gone\r\x07.c"], {}, b"ERROR: Cannot open file gone??.c\n"),
            (["-pno/such\x1b[2J", "x\x1b[2Jy.c"], {}, b'Alternative printer output "no/such?[2J" selected\n'
                                                      b"\aERROR: Cannot open no/such?[2J for output "
                                                      b"(No such file or directory)\n"),
            (["-pout.prn", "-\x1b"], {}, b"ERROR: '?' is an invalid option\n"),
            (["--title=\x1b[2J", "--\x1b[2J"], {}, b"ERROR: unknown option --?[2J\n"),
            (["-pout.prn", "x\x1b[2Jy.c"], {"SOURCE_DATE_EPOCH": "1\x1b[2J"},
             b'ERROR: SOURCE_DATE_EPOCH "1?[2J" is not'),
        ]
        for arguments, environment, message in rows:
            with self.subTest(message):
                result = self.folder.run(arguments, env=self.folder.environment(**environment))
                self.assertIn(message, result.stdout)
                self.assertNotIn(b"\x1b", result.stdout)


class StandardInput(Case):
    def test_pipe_and_redirect_print_what_a_file_prints(self):
        data = b"".join(b"line %d\tof the text\n" % i for i in range(300))
        expected = self.reference("text.txt", data, ["--title=text.txt"])
        with open(os.path.join(self.folder.path, "text.txt"), "rb") as redirect:
            from_redirect = self.folder.run(["-pCON:", "--title=text.txt", "-"], stdin=redirect)
        from_pipe = subprocess.run("cat text.txt | '%s' -pCON: --title=text.txt -" % QUARNDEL, shell=True,
                                   cwd=self.folder.path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.folder.environment())
        for result in (from_redirect, from_pipe):
            self.assertEqual(0, result.returncode, result.stderr)
            self.assertEqual(expected, result.stdout)
            self.assertEqual(BANNER + b'Alternative printer output "CON:" selected\n' +
                             printing(b"(standard input)") + b"Default 8 character tabs\n", result.stderr)

    def test_header_names_standard_input(self):
        result = self.folder.run(["-pout.prn", "-"], stdin=b"text\n")
        self.assertEqual(0, result.returncode)
        stream = self.folder.read("out.prn")
        self.assertIn(b"(standard input)", stream[:stream.index(HEADER_END)])

    def test_standard_input_once(self):
        result = self.folder.run(["-pout.prn", "-", "-"], stdin=b"text\n")
        self.assertEqual(255, result.returncode)
        self.assertIn(b"ERROR: Standard input can be printed only once in a run\n", result.stdout)

    def test_no_arguments_still_shows_the_usage(self):
        result = self.folder.run([])
        self.assertEqual(0, result.returncode)
        self.assertTrue(result.stdout.startswith(BANNER + b"Usage:\n"))


class Console(Case):
    def test_console_output_holds_printer_bytes_only(self):
        data = b"alpha\nbeta\n"
        expected = self.reference("a.txt", data)
        result = self.folder.run(["-pCON:", "a.txt"])
        self.assertEqual(0, result.returncode)
        self.assertEqual(expected, result.stdout)
        self.assertEqual(BANNER + b'Alternative printer output "CON:" selected\n' + printing(b"a.txt") +
                         b"Default 8 character tabs\n", result.stderr)

    def test_console_named_in_the_environment(self):
        expected = self.reference("a.txt", b"alpha\n")
        result = self.folder.run(["a.txt"], env=self.folder.environment(QDELOPTS="-pcon:"))
        self.assertEqual(0, result.returncode)
        self.assertEqual(expected, result.stdout)
        self.assertTrue(result.stderr.startswith(BANNER + b"Options set in environment:\n"))

    def test_option_errors_before_the_console_output_stay_off_it(self):
        self.folder.file("a.c", b"a\n")
        rows = [({"QDELOPTS": "-x"}, ["-pCON:", "a.c"], b"ERROR: 'x' is an invalid option\n"),
                ({}, ["-t99", "-pCON:", "a.c"], b"ERROR: Tabs too wide\n"),
                ({}, ["-w99", "-pCON:", "a.c"], b"ERROR: Columns too wide to fit\n")]
        for environment, arguments, message in rows:
            with self.subTest(message):
                result = self.folder.run(arguments, env=self.folder.environment(**environment))
                self.assertEqual(255, result.returncode)
                self.assertEqual(b"", result.stdout)
                self.assertTrue(result.stderr.startswith(BANNER), result.stderr)
                self.assertIn(message, result.stderr)

    def test_errors_go_to_standard_error_too(self):
        result = self.folder.run(["-pCON:", "missing.txt"])
        self.assertEqual(255, result.returncode)
        self.assertIn(b"ERROR: Cannot open file missing.txt\n\a", result.stderr)
        self.assertNotIn(b"ERROR", result.stdout)


def groups(module):
    """The test classes of `module` that hold tests: its groups of checks."""
    return [name for name, value in vars(module).items() if isinstance(value, type)
            and issubclass(value, unittest.TestCase) and value.__module__ == module.__name__
            and unittest.TestLoader().getTestCaseNames(value)]


def main(module):
    """The command line of a script of these tests: --list-groups, or [--group CLASS] and the
    programs, whose paths the harness keeps for every case."""
    global QUARNDEL, COMPLETION, VIEW, PDF
    arguments = sys.argv[1:]
    if arguments == ["--list-groups"]:
        print("\n".join(groups(module)))
        sys.exit(0)
    group = []
    if arguments[:1] == ["--group"] and len(arguments) > 1:
        if arguments[1] not in groups(module):
            sys.exit(f"{os.path.basename(sys.argv[0])}: no group {arguments[1]}; the groups are "
                     + ", ".join(groups(module)))
        group, arguments = [arguments[1]], arguments[2:]
    if not arguments:
        sys.exit(module.__doc__)
    QUARNDEL = os.path.abspath(arguments[0])
    COMPLETION = os.path.abspath(arguments[1]) if len(arguments) > 1 else None
    VIEW = os.path.abspath(arguments[2]) if len(arguments) > 2 else None
    PDF = os.path.abspath(arguments[3]) if len(arguments) > 3 else None
    unittest.main(module=module, argv=[sys.argv[0], "-v", *group])


if __name__ == "__main__":
    main(sys.modules[__name__])
