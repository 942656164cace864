#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel run as a user runs it, with faults injected: every case is a row of a table.

    cli_test.py [--group CLASS] QUARNDEL [COMPLETION_SCRIPT [QUARNDEL_VIEW]]
    cli_test.py --list-groups

The test classes are the groups of checks, each a CTest entry of its own (--list-groups names
them, --group runs one).

Each case runs the built program in a fresh folder of its own, with SOURCE_DATE_EPOCH fixed and a
PATH whose lp, where the case needs one, is a fake that records its arguments and the job it
reads. Nothing here talks to a real spooler or leaves the machine.
"""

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
        rows = [([], read_error + b"; nothing is sent to the printer\n\a"),
                (["-pout.prn"], read_error + b"; its printout stops there, on sheet 13\n\a")]
        for options, message in rows:
            with self.subTest(options):
                # A sanitizer build's leak check cannot run under a tracer.
                result = self.folder.run([], env=self.folder.environment(ASAN_OPTIONS="detect_leaks=0"), argv=[
                    strace, "-qq", "-o", os.devnull, "-P", "big.c", "-e", "trace=read",
                    "-e", "inject=read:error=EIO:when=3", QUARNDEL] + options + ["big.c"])
                self.assertEqual(255, result.returncode, result.stdout)
                self.assertTrue(result.stdout.endswith(message), result.stdout)
                self.assertIsNone(self.folder.lp_record("args"), "lp was started")
                if options:
                    self.assertEqual(part, self.folder.read("out.prn"))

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
        for output, name in (("-pout.prn", b"out.prn"), (None, b"PRN:")):
            with self.subTest(name):
                arguments = [output, "big.txt"] if output else ["big.txt"]
                result = self.folder.run(arguments, preexec_fn=limit)
                self.assertEqual(255, result.returncode, result.stdout[-200:])
                self.assertTrue(result.stdout.endswith(b"ERROR: Cannot write to " + name + b" (File too large)\n\a"),
                                result.stdout[-200:])
                self.assertIsNone(self.folder.lp_record("job"))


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
            # closed, -p, arguments, what the printout holds, the message and where it goes
            (0, None, ["-"], None, read_error[:-1] + b"; nothing is sent to the printer\n", "stdout"),
            (0, "-pout.prn", ["-"], nothing, read_error, "stdout"),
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
                    self.assertEqual(stream, self.folder.read("out.prn"))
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
            ([self.folder.path, "a.txt"], 255, b"ERROR: Cannot open file " + self.folder.path.encode() + b"\n"),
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
                                                      b"\aERROR: Cannot open no/such?[2J for output\n"),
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
    global QUARNDEL, COMPLETION, VIEW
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
    unittest.main(module=module, argv=[sys.argv[0], "-v", *group])


if __name__ == "__main__":
    main(sys.modules[__name__])
