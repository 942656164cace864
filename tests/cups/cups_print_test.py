#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints through a real CUPS scheduler and checks what reaches the printer.

The test starts a private cupsd (its own ServerRoot, spool, cache, state and logs in a temporary
directory, listening on 127.0.0.1 and on a Unix socket only) and a raw queue whose device is
socket://127.0.0.1:PORT, where a listener of this test stores every byte it receives. quarndel
then prints with its default output "PRN:", the queue chosen through LPDEST and the scheduler
through CUPS_SERVER. The bytes the listener received must equal, byte for byte, what quarndel
writes with -pFILE for the same input and SOURCE_DATE_EPOCH. A queue that refuses jobs, a queue
that does not exist and a PATH without lp must each end in an "ERROR: " message, a BEL and
status 255.

Every process the test starts is stopped by its own process id. Where cupsd is missing or cannot
run, the test exits with status 77, which CTest reports as skipped; with QUARNDEL_REQUIRE_CUPS
set in the environment (as CI does) that becomes a failure instead.

Usage: cups_print_test.py QUARNDEL LISTING
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
EXIT_ERROR = 255
DATE_EPOCH = "1700000000"
# SOURCE_DATE_EPOCH 1700000000 in UTC, as the header line shows it.
HEADER_DATE = b"Tue Nov 14 22:13:20 2023"

# The printer set-up and letter page length sent first, and the reset sent last.
SETUP_AND_LETTER = bytes([
    0x1B, 0x41, 0x06,  # ESC A 6: 6/60 inch line spacing
    0x1B, 0x4D,        # ESC M: elite
    0x0F,              # SI: condensed
    0x1B, 0x53, 0x01,  # ESC S 1: subscript characters
    0x1B, 0x4E, 0x08,  # ESC N 8: skip-over-perforation of 8 lines
    0x1B, 0x43, 0x6E,  # ESC C 110: page length 110 lines
    0x1B, 0x4E, 0x08,  # ESC N 8
])
RESET = bytes([
    0x1B, 0x4E, 0x0A,  # ESC N 10
    0x1B, 0x41, 0x0A,  # ESC A 10
    0x12,              # DC2: condensed off
    0x1B, 0x50,        # ESC P: pica
    0x1B, 0x54,        # ESC T: subscript off
])

# lp refuses such a job after reading all of its input, or, when it gives up early, the rest of
# the stream meets a closed pipe.
LP_REFUSED = [b"ERROR: Printer job for PRN: failed (lp ended with status ",
              b"ERROR: Cannot write to PRN: ("]

STARTUP_SECONDS = 20
JOB_SECONDS = 60
COMMAND_SECONDS = 30


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def job_text():
    """A text of two sheets that carries what a spooler must not touch.

    High bytes, NUL bytes in ESC sequences, bare LFs, a form feed, print modes carried over
    line ends, and a Ctrl-Z that ends the file before a tail which must never be printed.
    """
    lines = []
    lines.append(bytes(range(0x80, 0xC0)))
    lines.append(bytes(range(0xC0, 0x100)))
    lines.append(b"\x1b-\x01underlined line that the next line end switches off and on\x1b-\x00 plain")
    lines.append(b"\x1bEbold\x1bF and \x1bW\x01wide\x1bW\x00 text")
    lines.append(b"tab\tstops\tand\ta\tform\tfeed\x0cright column")
    for i in range(230):
        lines.append(b"line %03d of the spooler test, long enough to show the columns side by side" % i)
    return b"\n".join(lines) + b"\n\x1aignored after Ctrl-Z\n"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Listener:
    """The queue's device: accepts connections on loopback and keeps what each one sent."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]
        self.jobs = []  # the bytes of every connection that has ended
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self.thread.start()

    def _serve(self):
        while not self.done.is_set():
            try:
                connection, _ = self.server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with connection:
                connection.settimeout(JOB_SECONDS)
                received = bytearray()
                try:
                    while True:
                        chunk = connection.recv(65536)
                        if not chunk:
                            break
                        received += chunk
                except OSError:
                    pass
            with self.lock:
                self.jobs.append(bytes(received))

    def wait_for_jobs(self, count, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.jobs) >= count:
                    return list(self.jobs)
            time.sleep(0.1)
        with self.lock:
            return list(self.jobs)

    def stop(self):
        self.done.set()
        self.server.close()
        if self.thread.is_alive():
            self.thread.join(timeout=5)


def die_with_parent():
    # cupsd must not outlive the test, even when the test itself is killed.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class Scheduler:
    """A private cupsd in the foreground, configured to touch nothing outside its directory."""

    def __init__(self, root):
        self.root = root
        self.conf = os.path.join(root, "etc")
        self.spool = os.path.join(root, "spool")
        self.logs = os.path.join(root, "log")
        self.socket_path = os.path.join(root, "cups.sock")
        self.port = free_port()
        self.process = None
        for folder in (self.conf, self.spool, os.path.join(self.spool, "tmp"),
                       os.path.join(root, "cache"), os.path.join(root, "state"), self.logs):
            os.makedirs(folder)
        # cupsd runs the backend as its own User (lp when run as root), which must reach the spool.
        for folder in (os.path.dirname(root), root):
            os.chmod(folder, 0o755)

    def write_config(self):
        root = self.root
        with open(os.path.join(self.conf, "cups-files.conf"), "w") as f:
            f.write(
                f"ServerRoot {self.conf}\n"
                f"RequestRoot {self.spool}\n"
                f"TempDir {os.path.join(self.spool, 'tmp')}\n"
                f"CacheDir {os.path.join(root, 'cache')}\n"
                f"StateDir {os.path.join(root, 'state')}\n"
                f"ErrorLog {os.path.join(self.logs, 'error_log')}\n"
                f"AccessLog {os.path.join(self.logs, 'access_log')}\n"
                f"PageLog {os.path.join(self.logs, 'page_log')}\n"
                f"Printcap {os.path.join(root, 'printcap')}\n"
                "FatalErrors config listen\n"
            )
        # Anyone on this machine may manage the queues of this private scheduler: it listens on
        # loopback and its own socket only, and lives as long as the test.
        with open(os.path.join(self.conf, "cupsd.conf"), "w") as f:
            f.write(
                f"Listen 127.0.0.1:{self.port}\n"
                f"Listen {self.socket_path}\n"
                "LogLevel info\n"
                "Browsing No\n"
                "BrowseLocalProtocols none\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "PreserveJobHistory Yes\n"
                "<Policy default>\n"
                "  <Limit All>\n"
                "    Order deny,allow\n"
                "    Allow all\n"
                "  </Limit>\n"
                "</Policy>\n"
            )

    def start(self, cupsd, client_env):
        self.write_config()
        command = [cupsd, "-f", "-c", os.path.join(self.conf, "cupsd.conf"),
                   "-s", os.path.join(self.conf, "cups-files.conf")]
        output = open(os.path.join(self.logs, "cupsd.out"), "wb")
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        finally:
            output.close()
        deadline = time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Skip(f"cupsd ended at start with status {self.process.returncode}:\n"
                           + self.log_tail())
            probe = subprocess.run(["lpstat", "-r"], env=client_env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=COMMAND_SECONDS)
            if probe.returncode == 0 and b"not running" not in probe.stdout:
                return
            time.sleep(0.2)
        raise Skip(f"cupsd did not answer within {STARTUP_SECONDS} s:\n" + self.log_tail())

    def log_tail(self, lines=25):
        text = []
        for name in ("cupsd.out", "error_log"):
            path = os.path.join(self.logs, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    tail = f.read().decode("utf-8", "replace").splitlines()[-lines:]
                text.append(f"--- {name} ---\n" + "\n".join(tail))
        return "\n".join(text)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=15)


def run(command, env):
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=COMMAND_SECONDS)


def admin(command, env):
    result = run(command, env)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed with status {result.returncode}: "
                      + result.stderr.decode("utf-8", "replace"))


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return i
    return min(len(expected), len(actual))


def check_error_run(what, result, expected_messages, ending=b"\a"):
    """An error run: one of the expected messages, status 255, and standard output that ends
    with the BEL of the run's end (or, where the output cannot be opened, with the message)."""
    out = result.stdout
    problems = []
    if result.returncode != EXIT_ERROR:
        problems.append(f"status {result.returncode}, expected {EXIT_ERROR}")
    if not out.endswith(ending):
        problems.append(f"standard output does not end with {ending!r}")
    if not any(message in out for message in expected_messages):
        problems.append("none of the messages " + " / ".join(repr(m) for m in expected_messages))
    if problems:
        raise Failure(f"{what}: " + "; ".join(problems) + "\nstdout: " + repr(out)
                      + "\nstderr: " + result.stderr.decode("utf-8", "replace"))
    message = next(line for line in out.split(b"\n") if b"ERROR: " in line)
    print(f"ok: {what}: status 255, {message.decode('latin-1')!r}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    quarndel = os.path.abspath(sys.argv[1])
    listing = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="quarndel-cups-")
    scheduler = None
    listener = None

    # A SIGTERM or SIGINT to the test still stops cupsd and the listener on the way out.
    def interrupted(signum, _frame):
        raise Failure(f"interrupted by signal {signum}")
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, interrupted)

    try:
        job_file = os.path.join(work, "job.txt")
        with open(job_file, "wb") as f:
            f.write(job_text())
        inputs = [job_file, listing]

        base_env = {key: value for key, value in os.environ.items()
                    if key not in ("LPDEST", "PRINTER", "CUPS_SERVER", "QDELOPTS")}
        base_env["SOURCE_DATE_EPOCH"] = DATE_EPOCH
        # lp reads defaults from HOME/.cups; an empty home keeps the user's out of the test.
        home = os.path.join(work, "home")
        os.makedirs(home)
        base_env["HOME"] = home

        # Without lp on PATH the spooler cannot start; this needs no scheduler.
        empty_bin = os.path.join(work, "no-lp")
        os.makedirs(empty_bin)
        result = run([quarndel] + inputs, dict(base_env, PATH=empty_bin))
        # The output cannot be opened: the run ends at once, so the message's own BEL is the only one.
        cannot_open = b"\aERROR: Cannot open PRN: for output\n"
        check_error_run("no lp on PATH", result, [cannot_open], ending=cannot_open)

        # cupsd, lpadmin and cupsreject live in sbin, which a user's PATH may lack.
        base_env["PATH"] = base_env.get("PATH", os.defpath) + ":/usr/sbin:/sbin"
        missing = [tool for tool in ("cupsd", "lpadmin", "cupsreject", "lpstat", "lp")
                   if shutil.which(tool, path=base_env["PATH"]) is None]
        if missing:
            raise Skip("not found: " + ", ".join(missing)
                       + " (Debian packages cups, cups-client, cups-bsd)")
        cupsd = shutil.which("cupsd", path=base_env["PATH"])

        scheduler = Scheduler(os.path.join(work, "cups"))
        admin_env = dict(base_env, CUPS_SERVER=scheduler.socket_path)
        listener = Listener()
        scheduler.start(cupsd, admin_env)
        listener.start()
        print(f"cupsd {scheduler.process.pid} on 127.0.0.1:{scheduler.port} and "
              f"{scheduler.socket_path}; device listener on 127.0.0.1:{listener.port}")

        device = f"socket://127.0.0.1:{listener.port}"
        admin(["lpadmin", "-p", "quarndel-raw", "-E", "-v", device], admin_env)
        admin(["lpadmin", "-p", "quarndel-refusing", "-E", "-v", device], admin_env)
        admin(["cupsreject", "quarndel-refusing"], admin_env)

        print_env = dict(base_env, CUPS_SERVER=f"127.0.0.1:{scheduler.port}")

        expected_file = os.path.join(work, "expected.prn")
        result = run([quarndel, "-p" + expected_file] + inputs, print_env)
        if result.returncode != 0:
            raise Failure(f"quarndel -pFILE ended with status {result.returncode}: {result.stdout!r}")
        with open(expected_file, "rb") as f:
            expected = f.read()

        result = run([quarndel] + inputs, dict(print_env, LPDEST="quarndel-raw"))
        if result.returncode != 0:
            raise Failure(f"quarndel to PRN: ended with status {result.returncode}\nstdout: "
                          f"{result.stdout!r}\nstderr: {result.stderr.decode('utf-8', 'replace')}")
        if b"ERROR" in result.stdout or b"\a" in result.stdout:
            raise Failure(f"quarndel to PRN: wrote an error: {result.stdout!r}")

        jobs = listener.wait_for_jobs(1, JOB_SECONDS)
        if not jobs:
            raise Failure(f"the device received nothing within {JOB_SECONDS} s")
        received = jobs[0]

        # The stream as a printer must receive it, checked apart from the file output.
        for what, good in (
            ("starts with the set-up and letter page length", received.startswith(SETUP_AND_LETTER)),
            ("ends with the reset", received.endswith(RESET)),
            ("carries the date of SOURCE_DATE_EPOCH", HEADER_DATE in received),
            ("carries bytes 0x80 to 0xFF unchanged", bytes(range(0x80, 0xC0)) in received
             and bytes(range(0xC0, 0x100)) in received),
            ("carries no text after the Ctrl-Z", b"ignored after Ctrl-Z" not in received),
        ):
            if not good:
                raise Failure(f"the received job {what} fails: first bytes {received[:40]!r}")
        if received != expected:
            at = first_difference(expected, received)
            raise Failure(f"the device received {len(received)} bytes, -pFILE wrote {len(expected)};"
                          f" first difference at byte {at}: expected {expected[at:at + 16]!r},"
                          f" received {received[at:at + 16]!r}")
        print(f"ok: the device received {len(received)} bytes, identical to -pFILE output")

        # The backend has closed the connection; the scheduler marks the job when it has ended.
        deadline = time.monotonic() + JOB_SECONDS
        while True:
            completed = run(["lpstat", "-W", "completed", "-o", "quarndel-raw"], admin_env)
            if b"quarndel-raw-" in completed.stdout:
                break
            if time.monotonic() > deadline:
                raise Failure("the job is not listed as completed: " + repr(completed.stdout))
            time.sleep(0.2)
        print("ok: CUPS lists the job as completed")

        check_error_run("queue that refuses jobs",
                        run([quarndel] + inputs, dict(print_env, LPDEST="quarndel-refusing")),
                        LP_REFUSED)
        check_error_run("queue that does not exist",
                        run([quarndel] + inputs, dict(print_env, LPDEST="no-such-queue")),
                        LP_REFUSED)

        # With no destination named and none set as the system's default, the output is refused
        # at once, with the reason; once lpadmin -d sets one, the same run prints there.
        no_default = (b"\aERROR: Cannot open PRN: for output (no default printer: name one with "
                      b"--printer=NAME, or print to a file with -pFILE)\n")
        check_error_run("no default destination", run([quarndel] + inputs, print_env), [no_default],
                        ending=no_default)

        later = listener.wait_for_jobs(2, 1)
        if len(later) != 1:
            raise Failure(f"the device received {len(later) - 1} more jobs from the failing runs")

        admin(["lpadmin", "-d", "quarndel-raw"], admin_env)
        result = run([quarndel] + inputs, print_env)
        if result.returncode != 0:
            raise Failure(f"quarndel to the default destination ended with status {result.returncode}: "
                          f"{result.stdout!r}")
        jobs = listener.wait_for_jobs(2, JOB_SECONDS)
        if len(jobs) != 2 or jobs[1] != expected:
            raise Failure("the default destination did not receive the -pFILE bytes")
        print("ok: with a default destination set by lpadmin -d, the job goes there")
        return 0
    except Skip as reason:
        if os.environ.get("QUARNDEL_REQUIRE_CUPS"):
            print(f"FAILED: QUARNDEL_REQUIRE_CUPS is set, but the test cannot run: {reason}")
            return 1
        print(f"SKIPPED: {reason}")
        return SKIP
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}")
        if scheduler is not None:
            print(scheduler.log_tail())
        return 1
    finally:
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        if scheduler is not None:
            scheduler.stop()
        if listener is not None:
            listener.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
