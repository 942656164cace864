#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints through a real CUPS scheduler and checks what reaches the printer.

Each group of checks starts a private cupsd (tests/loopback/scheduler.py) with raw queues whose
device is socket://127.0.0.1:PORT, where a listener of the test stores every byte it receives.
quarndel prints with its default output "PRN:", the queue chosen through LPDEST and the scheduler
through CUPS_SERVER.

    prints               the bytes the listener received equal, byte for byte, what quarndel
                         writes with -pFILE for the same input and SOURCE_DATE_EPOCH, and CUPS
                         lists the job as completed
    refusals             a queue that refuses jobs, a queue that does not exist and no default
                         destination each end in an "ERROR: " message, a BEL and status 255, and
                         send the printer nothing
    default_destination  with a default set by lpadmin -d, the job goes there
    no_lp                a PATH without lp is an error that names the package, with no scheduler at all
    no_scheduler         where CUPS_SERVER names no scheduler, the run says the scheduler does not answer

Every process the test starts is stopped by its own process id. Where cupsd is missing or cannot
run, the test exits with status 77, which CTest reports as skipped; with QUARNDEL_REQUIRE_CUPS
set in the environment (as CI does) that becomes a failure instead.

Usage: cups_print_test.py [--group NAME] --quarndel QUARNDEL --listing LISTING --work FOLDER
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from contextlib import contextmanager

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from loopback import checks  # noqa: E402
from loopback.checks import Failure  # noqa: E402
from loopback.device import Listener  # noqa: E402
from loopback.process import free_port  # noqa: E402
from loopback.scheduler import Scheduler, require_tools, with_sbin  # noqa: E402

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

JOB_SECONDS = 60
COMMAND_SECONDS = 30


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


def prepare(options):
    """A fresh work folder with the job's inputs, and the environment of a run with nothing of
    the user's printing set-up."""
    options.quarndel = os.path.abspath(options.quarndel)
    if os.path.isdir(options.work):
        shutil.rmtree(options.work)
    os.makedirs(options.work)
    job_file = os.path.join(options.work, "job.txt")
    with open(job_file, "wb") as f:
        f.write(job_text())
    options.inputs = [job_file, os.path.abspath(options.listing)]
    env = {key: value for key, value in os.environ.items()
           if key not in ("LPDEST", "PRINTER", "CUPS_SERVER", "QDELOPTS")}
    env["SOURCE_DATE_EPOCH"] = DATE_EPOCH
    # lp reads defaults from HOME/.cups; an empty home keeps the user's out of the test.
    env["HOME"] = os.path.join(options.work, "home")
    os.makedirs(env["HOME"])
    options.env = env


class Cups:
    """A private scheduler with two raw queues on one listener: quarndel-raw, and
    quarndel-refusing, which rejects jobs; no default destination."""

    def __init__(self, scheduler, listener, env):
        self.scheduler, self.listener = scheduler, listener
        self.admin_env = dict(env, CUPS_SERVER=scheduler.socket_path)
        self.print_env = dict(env, CUPS_SERVER=f"127.0.0.1:{scheduler.port}")


@contextmanager
def private_cups(options):
    env = dict(options.env, PATH=with_sbin(options.env.get("PATH", os.defpath)))
    require_tools(env["PATH"], ("cupsd", "lpadmin", "cupsreject", "lpstat", "lp"), "cups, cups-client, cups-bsd")
    scheduler = Scheduler(logs_to=options.work)
    listener = Listener()
    try:
        cups = Cups(scheduler, listener, env)
        scheduler.start(cups.admin_env)
        print(f"cupsd {scheduler.process.pid} on 127.0.0.1:{scheduler.port} and "
              f"{scheduler.socket_path}; device listener on 127.0.0.1:{listener.port}")
        device = f"socket://127.0.0.1:{listener.port}"
        admin(["lpadmin", "-p", "quarndel-raw", "-E", "-v", device], cups.admin_env)
        admin(["lpadmin", "-p", "quarndel-refusing", "-E", "-v", device], cups.admin_env)
        admin(["cupsreject", "quarndel-refusing"], cups.admin_env)
        yield cups
    except Failure as failure:
        raise Failure(f"{failure}\n{scheduler.log_tail()}") from None
    finally:
        scheduler.stop()
        listener.stop()


def file_output(options, cups):
    """What quarndel writes with -pFILE for the job's inputs."""
    expected_file = os.path.join(options.work, "expected.prn")
    result = run([options.quarndel, "-p" + expected_file] + options.inputs, cups.print_env)
    if result.returncode != 0:
        raise Failure(f"quarndel -pFILE ended with status {result.returncode}: {result.stdout!r}")
    with open(expected_file, "rb") as f:
        return f.read()


def prints_checks(options):
    with private_cups(options) as cups:
        expected = file_output(options, cups)
        result = run([options.quarndel] + options.inputs, dict(cups.print_env, LPDEST="quarndel-raw"))
        if result.returncode != 0:
            raise Failure(f"quarndel to PRN: ended with status {result.returncode}\nstdout: "
                          f"{result.stdout!r}\nstderr: {result.stderr.decode('utf-8', 'replace')}")
        if b"ERROR" in result.stdout or b"\a" in result.stdout:
            raise Failure(f"quarndel to PRN: wrote an error: {result.stdout!r}")

        jobs = cups.listener.wait_for_connections(1, JOB_SECONDS)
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
            completed = run(["lpstat", "-W", "completed", "-o", "quarndel-raw"], cups.admin_env)
            if b"quarndel-raw-" in completed.stdout:
                break
            if time.monotonic() > deadline:
                raise Failure("the job is not listed as completed: " + repr(completed.stdout))
            time.sleep(0.2)
        print("ok: CUPS lists the job as completed")


def refusal_checks(options):
    with private_cups(options) as cups:
        check_error_run("queue that refuses jobs",
                        run([options.quarndel] + options.inputs, dict(cups.print_env, LPDEST="quarndel-refusing")),
                        LP_REFUSED)
        check_error_run("queue that does not exist",
                        run([options.quarndel] + options.inputs, dict(cups.print_env, LPDEST="no-such-queue")),
                        LP_REFUSED)
        # With no destination named and none set as the system's default, the output is refused
        # at once, with the reason.
        no_default = (b"\aERROR: Cannot open PRN: for output (no default printer: name one with "
                      b"--printer=NAME, or print to a file with -pFILE)\n")
        check_error_run("no default destination", run([options.quarndel] + options.inputs, cups.print_env),
                        [no_default], ending=no_default)
        # A printer named on the command line that the scheduler does not know is refused before
        # anything is composed.
        unknown = (b"\aERROR: Cannot open PRN: for output (the print scheduler knows no printer no-such-queue; "
                   b"lpstat -p lists those it knows)\n")
        check_error_run("--printer naming a queue that does not exist",
                        run([options.quarndel, "--printer=no-such-queue"] + options.inputs, cups.print_env),
                        [unknown], ending=unknown)
        sent = cups.listener.wait_for_connections(1, 1)
        if sent:
            raise Failure(f"the device received {len(sent)} jobs from the failing runs")
        print("ok: the failing runs sent the device nothing")


def default_destination_checks(options):
    """Once lpadmin -d sets a default destination, a run that names none prints there."""
    with private_cups(options) as cups:
        expected = file_output(options, cups)
        admin(["lpadmin", "-d", "quarndel-raw"], cups.admin_env)
        result = run([options.quarndel] + options.inputs, cups.print_env)
        if result.returncode != 0:
            raise Failure(f"quarndel to the default destination ended with status {result.returncode}: "
                          f"{result.stdout!r}")
        jobs = cups.listener.wait_for_connections(1, JOB_SECONDS)
        if len(jobs) != 1 or jobs[0] != expected:
            raise Failure("the default destination did not receive the -pFILE bytes")
        print("ok: with a default destination set by lpadmin -d, the job goes there")


def no_lp_checks(options):
    """Without lp on PATH the spooler cannot start; this needs no scheduler."""
    empty_bin = os.path.join(options.work, "no-lp")
    os.makedirs(empty_bin)
    result = run([options.quarndel] + options.inputs, dict(options.env, PATH=empty_bin))
    # The output cannot be opened: the run ends at once, so the message's own BEL is the only one.
    cannot_open = b"\aERROR: Cannot open PRN: for output (printing needs lp (Debian: cups-client), and no lp is on PATH)\n"
    check_error_run("no lp on PATH", result, [cannot_open], ending=cannot_open)


def no_scheduler_checks(options):
    """With no scheduler where CUPS_SERVER points, the run says the scheduler does not answer, not
    that there is no default printer, whether a printer is named or not."""
    require_tools(options.env.get("PATH", os.defpath), ("lpstat", "lp"), "cups-client")
    nobody = f"127.0.0.1:{free_port()}"
    down = (b"\aERROR: Cannot open PRN: for output (the print scheduler does not answer: start CUPS, or print to "
            b"a file with -pFILE)\n")
    for what, arguments in (("no scheduler", []), ("no scheduler, a printer named", ["--printer=epson"])):
        check_error_run(what, run([options.quarndel] + arguments + options.inputs,
                                  dict(options.env, CUPS_SERVER=nobody)), [down], ending=down)


GROUPS = {"prints": prints_checks, "refusals": refusal_checks, "default_destination": default_destination_checks,
          "no_lp": no_lp_checks, "no_scheduler": no_scheduler_checks}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("quarndel", "listing", "work"):
        parser.add_argument("--" + name, required=True)
    sys.exit(checks.main(GROUPS, parser, prepare, "QUARNDEL_REQUIRE_CUPS"))
