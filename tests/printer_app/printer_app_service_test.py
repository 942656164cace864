#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printer application as a service that an office leaves running: it survives what its
clients send, a queue behind a long job, a cancel, SIGTERM and a crash.

No document stops it: a table of malformed documents of every format it takes (cut at several
points, garbage after a valid start, absurd dimensions, empty) each end within seconds, as an
aborted job whose job-state-message says why (or, for text and printer commands, printed as
they are), and a text job after them prints.

Jobs queued while the printer is busy print in the order they were accepted. A job cancelled
while it prints ends at the end of a row with the reset, a form feed and ESC @, so that the next
job starts at the top of a sheet with the printer in its defaults. SIGTERM while a job prints
ends that job so, as aborted, within seconds, and the jobs behind it print after the next start.
After kill -9 mid-job and a restart with the same state folder, the interrupted job is aborted,
the printer gets the same end, and the pending jobs print at once, in order; jobs killed right
after their answer (Print-Job, Send-Document) survive with their attributes, and jobs killed
right after they printed stay completed. A job whose child takes its time (a highlighted text's
lexer, quarndel-pdf over a heavy PDF) is cancelled, or interrupted by SIGTERM, within seconds,
and its child ends with it; a text longer than 16 MB is printed without highlighting.
"""

import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import zlib

from app_harness import (ABORTED, BOOLEAN, CANCELED, COMPLETED, INTEGER, JOB_SECONDS, MIME, NAME, App, Failure,
                         Listener, Printer, Skip, children_named, displayed, file_printer, free_port, groups_needing,
                         heavy_pdf, ipp_request, ipp_value, ipptool, main, one_path, operation, page_fills,
                         pappl_leak_options, print_job_request, reference, same, sanitized, socket_app, write_test)

QUEUED_JOBS = 10
# SIGTERM ends the program within this, a job printing or not.
STOP_SECONDS = 10
# What ends a job cut short, written out: the command line's reset (ESC N 10, ESC A 10, DC2,
# ESC P, ESC T), FF, ESC @.
CUT_SHORT_END = bytes([0x1B, 0x4E, 0x0A, 0x1B, 0x41, 0x0A, 0x12, 0x1B, 0x50, 0x1B, 0x54, 0x0C, 0x1B, 0x40])
# A listing longer than what the loopback connection holds while the printer takes nothing.
LONG_LISTING_BYTES = 8 << 20
# A highlighted job's lexer that never answers: the python3 the application finds (a script of
# this python) says it is ready, as the lexer does once Pygments is imported, and takes the first
# text it is sent as a wait, with its process id in a file.
SLOW_PYTHON = """#!{interpreter}
import os, sys, time
print("ready", flush=True)
if sys.stdin.buffer.readline():
    with open({pid_file!r}, "w") as f:
        f.write(str(os.getpid()))
    time.sleep(300)
"""
# A stopped job ends its child (the lexer, quarndel-pdf) within this.
CHILD_END_SECONDS = 5
# A PDF that keeps quarndel-pdf busy for minutes: pages filled over a thousand times, each a
# minute's work.
HEAVY_PDF_FILLS = 1000
HEAVY_PDF_PAGES = 3
# The longest text a job highlights; a longer one prints without.
MAX_HIGHLIGHTED_BYTES = 16 << 20


def text_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text)
    return path


def wait_for_bytes(listener, size, seconds=JOB_SECONDS):
    deadline = time.monotonic() + seconds
    while listener.size() < size and time.monotonic() < deadline:
        time.sleep(0.05)


def socket_printer(options, name):
    """The application on a socket: device whose printer is not there yet: its first job waits,
    processing, until the test starts a Listener on the port."""
    port = free_port()
    holder = {}
    printer = Printer(socket_app(options, name, port), lambda: holder["listener"].data() if "listener" in holder else b"")
    return port, holder, printer


def queue_order_checks(options):
    """Ten jobs sent while the first one waits for its printer come out in the order sent."""
    port, holder, printer = socket_printer(options, "queue")
    app = printer.app
    try:
        folder = app.folder
        jobs = []
        for number in range(QUEUED_JOBS + 1):
            name = f"queued{number:02d}.txt"
            text = f"queued job {number}\n".encode() * 30
            jobs.append((name, text_file(folder, name, text), reference(options, folder, name, text)))
        ids = [printer.submit(name, path, "text/plain", name) for name, path, _ in jobs]
        # The first job waits for its device; all the others are pending behind it.
        holder["listener"] = Listener(port)
        for job_id in ids:
            printer.wait(job_id, COMPLETED)
        expected = b"".join(stream for _, _, stream in jobs)
        wait_for_bytes(holder["listener"], len(expected))
        same(f"{QUEUED_JOBS} jobs queued behind a waiting one print in the order sent", expected,
             holder["listener"].data())
    finally:
        app.stop()
        if "listener" in holder:
            holder["listener"].stop()


def long_listing(options):
    with open(options.listing, "rb") as f:
        listing = f.read()
    return listing * (LONG_LISTING_BYTES // len(listing) + 1)


def wait_for_state(printer, job_id, wanted, seconds=JOB_SECONDS):
    deadline = time.monotonic() + seconds
    while printer.job_state(job_id)[0] != wanted:
        if time.monotonic() > deadline:
            raise Failure(f"job {job_id} did not reach {wanted}:\n" + printer.app.log_tail())
        time.sleep(0.05)


def check_cut_short(what, first_stream, received, next_stream):
    """The device got a row-aligned start of the first job, the end of a job cut short, then the
    whole of the next job."""
    start = received.find(CUT_SHORT_END)
    if start <= 0 or not first_stream.startswith(received[:start]) or not received[:start].endswith(b"\r\n"):
        raise Failure(f"{what}: the device's bytes do not start with a part of the first job that ends a row, "
                      f"then the reset: {received[max(0, start - 40):start + 20]!r}")
    if start >= len(first_stream) - len(CUT_SHORT_END):
        raise Failure(f"{what}: the first job was not cut short")
    same(f"{what}: after {start} of {len(first_stream)} bytes, the reset, FF, ESC @ and the next job",
         CUT_SHORT_END + next_stream, received[start:])


def cancel_checks(options):
    """A text job cancelled while its printer takes no data ends at a row's end with the reset;
    the job queued behind it starts right after."""
    port, holder, printer = socket_printer(options, "cancel")
    app = printer.app
    try:
        folder = app.folder
        text = long_listing(options)
        first = reference(options, folder, "long.c", text)
        following = reference(options, folder, "next.c", b"the next job\n")
        holder["listener"] = Listener(port, held=True)
        long_id = printer.submit("long", text_file(folder, "long.c", text), "text/plain", "long.c")
        next_id = printer.submit("next", text_file(folder, "next.c", b"the next job\n"), "text/plain", "next.c")
        if not holder["listener"].waiting.wait(JOB_SECONDS):
            raise Failure("the long job sent nothing:\n" + app.log_tail())
        printer.cancel(long_id)
        holder["listener"].release()
        printer.wait(long_id, CANCELED)
        printer.wait(next_id, COMPLETED)
        received = holder["listener"]
        deadline = time.monotonic() + JOB_SECONDS
        while not received.data().endswith(following) and time.monotonic() < deadline:
            time.sleep(0.05)
        check_cut_short("a cancelled text job", first, received.data(), following)
    finally:
        app.stop()
        if "listener" in holder:
            holder["listener"].stop()


def wait_for_end_on_sigterm(app, what):
    """The program ends within STOP_SECONDS of SIGTERM, and well."""
    try:
        status = app.process.wait(timeout=STOP_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"SIGTERM {what}: still running after {STOP_SECONDS} s:\n" + app.log_tail())
    if status != 0:
        raise Failure(f"SIGTERM {what}: status {status}:\n" + app.log_tail())


def started_lexer(pid_file, app):
    """The process id of the lexer, once it has started."""
    deadline = time.monotonic() + JOB_SECONDS
    while True:
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                text = f.read().strip()
            if text:
                os.remove(pid_file)
                return int(text)
        if time.monotonic() > deadline:
            raise Failure("the highlighted job never started its lexer:\n" + app.log_tail())
        time.sleep(0.05)


def started_converter(app):
    """The process id of quarndel-pdf, once the application has started it."""
    deadline = time.monotonic() + JOB_SECONDS
    while not children_named(app.process.pid, "quarndel-pdf"):
        if time.monotonic() > deadline:
            raise Failure("the PDF job never started quarndel-pdf:\n" + app.log_tail())
        time.sleep(0.05)
    return children_named(app.process.pid, "quarndel-pdf")[0]


def spooled_document(app, job_id):
    """The file in which the application keeps the job's document (beside its attributes, .ipp)."""
    spool = os.path.join(app.state_dir, "spool")
    names = [name for name in os.listdir(spool) if re.match(rf"p\d+j0*{job_id}-", name) and not name.endswith(".ipp")]
    if len(names) != 1:
        raise Failure(f"job {job_id}'s document is not one file in the spool folder: {os.listdir(spool)}")
    return os.path.join(spool, names[0])


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def check_child_ended(what, child, pid):
    deadline = time.monotonic() + CHILD_END_SECONDS
    while running(pid):
        if time.monotonic() > deadline:
            raise Failure(f"{what}: {child} (process {pid}) still runs {CHILD_END_SECONDS} s later")
        time.sleep(0.05)


def check_own_descriptors(child, pid, opens=None):
    """The device the application holds open, or anything else of it, is no business of the
    child's: it has descriptors 0 to 2, and beyond them only the file it opens itself."""
    descriptors = sorted(os.listdir(f"/proc/{pid}/fd"), key=int)
    others = [(fd, os.readlink(f"/proc/{pid}/fd/{fd}")) for fd in descriptors[3:]]
    if descriptors[:3] != ["0", "1", "2"] or any(target != opens for _, target in others):
        raise Failure(f"{child} has descriptors of the application's: " + ", ".join(
            f"{fd} -> {target}" for fd, target in others))
    print(f"ok: {child} has descriptors 0 to 2" + (", and the document it reads" if others else "")
          + ", and nothing of the application's")


def slow_child_checks(options):
    """Jobs whose child takes its time: a highlighted text whose lexer waits, and a PDF whose
    pages quarndel-pdf takes a minute over each (the page filled a thousand times). Cancel-Job
    ends each as cancelled within seconds, and its child with it, and the next job prints;
    SIGTERM ends the program within seconds, and the child with it, and after a restart the job
    reads "Interrupted by a shutdown."; of neither job any page reaches the printer (a PDF job
    sends the ESC @ that starts and ends every job). A text longer than 16 MB is not lexed: it
    prints without highlighting, and its message says so."""
    bin_folder = os.path.join(options.work, "slow-python")
    os.makedirs(bin_folder)
    pid_file = os.path.join(bin_folder, "lexer.pid")
    python = os.path.join(bin_folder, "python3")
    with open(python, "w") as f:
        f.write(SLOW_PYTHON.format(interpreter=sys.executable, pid_file=pid_file))
    os.chmod(python, 0o755)
    env = {"PATH": bin_folder + os.pathsep + os.environ.get("PATH", "")}
    folder, printer = file_printer(options, "slow_children", extra_env=env)
    app = printer.app
    children = []
    try:
        with open(options.listing, "rb") as f:
            listing = f.read()
        longest = (listing * (MAX_HIGHLIGHTED_BYTES // len(listing) + 1))[:MAX_HIGHLIGHTED_BYTES]
        highlighted = ["name quarndel-highlight c"]
        heavy = heavy_pdf(os.path.join(folder, "heavy.pdf"), page_fills(HEAVY_PDF_FILLS), HEAVY_PDF_PAGES)
        if not shutil.which("quarndel-pdf"):
            raise Skip("quarndel-pdf is not on the PATH")
        # (the job, its child, how the job is sent, how its child is found, the file it opens
        # itself, what of the job reaches the printer)
        rows = [
            ("a highlighted text of 16 MB", "the lexer",
             lambda: printer.submit("highlighted", text_file(folder, "longest.c", longest), "text/plain",
                                    "longest.c", highlighted),
             lambda: started_lexer(pid_file, app), lambda job_id: None, b""),
            (f"a PDF of {HEAVY_PDF_PAGES} pages filled {HEAVY_PDF_FILLS} times", "quarndel-pdf",
             lambda: printer.submit("heavy", heavy, "application/pdf", "heavy.pdf"),
             lambda: started_converter(app), lambda job_id: spooled_document(app, job_id), b"\x1b@\x1b@"),
        ]
        after = b"the next job\n"
        for title, child, send, started, opens, sent in rows:
            before = len(printer.received())
            job_id = send()
            children.append(started())
            check_own_descriptors(child, children[-1], opens(job_id))
            begun = time.monotonic()
            printer.cancel(job_id)
            printer.wait(job_id, CANCELED)
            check_child_ended(f"{title}, cancelled", child, children[-1])
            print(f"ok: {title}, cancelled while {child} works: cancelled in {time.monotonic() - begun:.1f} s, "
                  f"and {child} ended")
            same(f"{title}, cancelled, then a text job: the printer gets {sent!r} and the text job",
                 sent + reference(options, folder, "next.c", after),
                 printer.received()[before:] + printer.print_bytes(
                     "after the cancel", text_file(folder, "next.c", after), "text/plain", "next.c"))

        # One byte more, and the text prints as it would without highlighting.
        too_long = longest + b"\n"
        before = len(printer.received())
        job_id = printer.submit("too long", text_file(folder, "too_long.c", too_long), "text/plain", "too_long.c",
                                highlighted)
        message = printer.wait(job_id, COMPLETED)
        if message != "Printed without highlighting: the text is longer than 16 MB.":
            raise Failure(f"a text too long to highlight: the job's message is {message!r}")
        same("a text one byte longer than 16 MB prints without highlighting, and says so",
             reference(options, folder, "too_long.c", too_long), printer.received()[before:])
        if os.path.exists(pid_file):
            raise Failure("the lexer started for a text longer than 16 MB")

        for number, (title, child, send, started, _, sent) in enumerate(rows):
            before = len(printer.received())
            job_id = send()
            children.append(started())
            begun = time.monotonic()
            app.process.send_signal(signal.SIGTERM)
            wait_for_end_on_sigterm(app, f"while {child} works")
            check_child_ended(f"{title}, SIGTERM", child, children[-1])
            print(f"ok: SIGTERM while {child} works ends the program in {time.monotonic() - begun:.1f} s, "
                  f"and {child} ended")
            printer.app = app = App(options, "slow_children", "file://" + os.path.join(folder, "device.prn"),
                                    extra_env=dict(env, LSAN_OPTIONS=pappl_leak_options(True)),
                                    log_name=f"restart{number}.log")
            message = printer.wait(job_id, ABORTED)
            if message != "Interrupted by a shutdown.":
                raise Failure(f"SIGTERM while {child} works: the job's message is {message!r} after a restart")
            if printer.received()[before:] != sent:
                raise Failure(f"{title}, stopped by SIGTERM: the printer got {printer.received()[before:]!r}")
            print(f"ok: {title}: after a restart the job is aborted, interrupted by the shutdown; "
                  f"the printer got {sent!r}")
    finally:
        app.stop()
        for pid in children:
            if running(pid):
                os.kill(pid, signal.SIGKILL)


class Interrupted:
    """A long listing printing to a printer that takes no data, and text jobs queued behind
    it: what a test of an interruption starts from."""

    def __init__(self, options, name, following_count):
        self.options, self.name = options, name
        self.port = free_port()
        self.listener = Listener(self.port, held=True)
        self.printer = Printer(socket_app(options, name, self.port), self.listener.data)
        folder = self.printer.app.folder
        text = long_listing(options)
        self.first = reference(options, folder, "long.c", text)
        self.long_id = self.printer.submit("long", text_file(folder, "long.c", text), "text/plain", "long.c")
        self.following, self.following_ids = [], []
        for number in range(following_count):
            name = f"after{number}.c"
            body = f"queued behind the long job, {number}\n".encode()
            self.following.append(reference(options, folder, name, body))
            self.following_ids.append(self.printer.submit(name, text_file(folder, name, body), "text/plain", name))
        if not self.listener.waiting.wait(JOB_SECONDS):
            raise Failure("the long job sent nothing:\n" + self.printer.app.log_tail())

    def restart(self):
        self.printer.app = socket_app(self.options, self.name, self.port, log_name="restart.log")

    def check_after_restart(self, what, message):
        printer = self.printer
        got = printer.wait(self.long_id, ABORTED)
        if got != message:
            raise Failure(f"{what}: the interrupted job's message is {got!r}, not {message!r}")
        # Nothing new is sent: the queue starts by itself.
        for job_id in self.following_ids:
            printer.wait(job_id, COMPLETED)
        expected_tail = b"".join(self.following)
        deadline = time.monotonic() + JOB_SECONDS
        while not self.listener.data().endswith(expected_tail) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.listener.data()

    def stop(self):
        self.printer.app.stop()
        self.listener.stop()


def sigterm_checks(options):
    """SIGTERM while a job prints: the program ends within seconds, the job ends with the reset
    as aborted, and after the next start the job behind it prints."""
    run = Interrupted(options, "sigterm", 1)
    try:
        app = run.printer.app
        started = time.monotonic()
        app.process.send_signal(signal.SIGTERM)
        run.listener.release()
        wait_for_end_on_sigterm(app, "with a job printing")
        print(f"ok: SIGTERM with a job printing ends the program in {time.monotonic() - started:.1f} s")
        run.restart()
        received = run.check_after_restart("SIGTERM", "Interrupted by a shutdown.")
        check_cut_short("a job ended by SIGTERM", run.first, received, run.following[0])
    finally:
        run.stop()


# A printer that takes 2 KB a second and holds about 2 KB itself, as a dot-matrix printer's
# buffer does.
SLOW_PRINTER = dict(chunk=256, pause=0.125, buffer=2048)
# What may still reach it after a cancel or SIGTERM: its own buffer, the kernel's short queue to
# it and the rest of a row, before the end of a job cut short.
MAX_BYTES_AFTER_STOP = 8 << 10
# SIGTERM ends the program within this on the slow printer.
SLOW_STOP_SECONDS = 2
# A band of a raw bit image: ESC * 39 with 480 columns of three bytes (ESC, FF and CR among
# them), CR, LF. The stream is between commands after the image, after the CR and after the LF.
BAND = b"\x1b*\x27\xe0\x01" + bytes(range(256)) * 5 + bytes(160) + b"\r\n"
BAND_ENDS = (0, len(BAND) - 2, len(BAND) - 1)


def check_stopped(what, expected, received, at_request, ends_well):
    """The device got a part of the job that ends well, no more than MAX_BYTES_AFTER_STOP of it
    after the request, then the end of a job cut short and nothing else."""
    cut = received.find(CUT_SHORT_END)
    part = received[:cut]
    if cut < 0 or not expected.startswith(part) or not ends_well(part) or received[cut:] != CUT_SHORT_END:
        raise Failure(f"{what}: the device's bytes are not a part of the job that ends well, then the reset: "
                      f"{received[max(0, cut - 20):cut + 20]!r} ({len(received)} bytes)")
    if cut - at_request > MAX_BYTES_AFTER_STOP:
        raise Failure(f"{what}: {cut - at_request} bytes reached the printer after the request")
    print(f"ok: {what}: stopped {cut - at_request} bytes after the request, after {cut} of {len(expected)}, "
          "then the reset, FF and ESC @")


def wait_for_end_bytes(listener, before, seconds=JOB_SECONDS):
    deadline = time.monotonic() + seconds
    while CUT_SHORT_END not in listener.data()[before:] and time.monotonic() < deadline:
        time.sleep(0.05)
    return listener.data()[before:]


def slow_printer_checks(options):
    """On a printer that takes 2 KB a second: a cancelled text job stops at the end of its row,
    and a cancelled raw job of bit images between two commands, each within a few kilobytes,
    with the reset, FF and ESC @; SIGTERM ends the program within 2 s, with the job ended so,
    and after the next start the job reads "Interrupted by a shutdown."."""
    port = free_port()
    listener = Listener(port, **SLOW_PRINTER)
    printer = Printer(socket_app(options, "slow", port), listener.data)
    try:
        folder = printer.app.folder
        with open(options.listing, "rb") as f:
            text = f.read() * 20
        listing = reference(options, folder, "slow.c", text)
        for title, path, format, expected, ends_well in (
                ("a cancelled text job", text_file(folder, "slow.c", text), "text/plain", listing,
                 lambda part: part.endswith(b"\r\n")),
                ("a cancelled raw job of bit images", text_file(folder, "bands.escp", BAND * 100),
                 "application/octet-stream", BAND * 100, lambda part: len(part) % len(BAND) in BAND_ENDS)):
            before = listener.size()
            job_id = printer.submit(title, path, format, os.path.basename(path))
            wait_for_bytes(listener, before + 2048)
            printer.cancel(job_id)
            at_request = listener.size() - before
            printer.wait(job_id, CANCELED)
            check_stopped(title, expected, wait_for_end_bytes(listener, before), at_request, ends_well)

        before = listener.size()
        job_id = printer.submit("SIGTERM", text_file(folder, "slow.c", text), "text/plain", "slow.c")
        wait_for_bytes(listener, before + 2048)
        started = time.monotonic()
        printer.app.process.send_signal(signal.SIGTERM)
        at_request = listener.size() - before
        try:
            status = printer.app.process.wait(timeout=SLOW_STOP_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"SIGTERM on a slow printer: still running after {SLOW_STOP_SECONDS} s:\n"
                          + printer.app.log_tail())
        if status != 0:
            raise Failure(f"SIGTERM on a slow printer: status {status}:\n" + printer.app.log_tail())
        print(f"ok: SIGTERM on a slow printer ends the program in {time.monotonic() - started:.1f} s")
        check_stopped("a job ended by SIGTERM", listing, wait_for_end_bytes(listener, before), at_request,
                      lambda part: part.endswith(b"\r\n"))
        printer.app = socket_app(options, "slow", port, log_name="restart.log")
        message = printer.wait(job_id, ABORTED)
        if message != "Interrupted by a shutdown.":
            raise Failure(f"SIGTERM on a slow printer: the job's message is {message!r} after a restart")
        print("ok: after a restart the job reads: Interrupted by a shutdown.")
    finally:
        printer.app.stop()
        listener.stop()


def kill_checks(options):
    """kill -9 mid-job, and a restart with the same state folder: the job is aborted, the
    printer gets the end of a job cut short, and the pending jobs print at once, in order."""
    run = Interrupted(options, "kill", 2)
    try:
        app = run.printer.app
        # The pending jobs are in the state file once the application has saved it.
        state_file = os.path.join(app.folder, "state", "quarndel-printer-app.state")
        deadline = time.monotonic() + JOB_SECONDS
        while True:
            if os.path.exists(state_file):
                with open(state_file, "rb") as f:
                    if b"after1.c" in f.read():
                        break
            if time.monotonic() > deadline:
                raise Failure("the queued jobs never reached the state file")
            time.sleep(0.1)
        app.process.kill()
        app.process.wait(timeout=STOP_SECONDS)
        run.restart()
        run.listener.release()
        received = run.check_after_restart("kill -9", "Interrupted by a restart.")
        cut = received.find(CUT_SHORT_END)
        if cut <= 0 or not run.first.startswith(received[:cut]) or cut >= len(run.first):
            raise Failure(f"kill -9: the device did not get part of the long job, then the reset: "
                          f"{received[max(0, cut - 20):cut + 20]!r}")
        same(f"kill -9 after {cut} bytes, a restart: the reset, FF, ESC @, then the pending jobs in order",
             CUT_SHORT_END + b"".join(run.following), received[cut:])
    finally:
        run.stop()


def accepted_job(reply, what):
    job_id = ipp_value(reply.body, "job-id")
    if reply.status != "successful-ok" or not job_id:
        raise Failure(f"{what}: {reply}")
    return job_id


def crash_checks(options):
    """kill -9 right after the answer to a Print-Job, and to a Send-Document, and a restart:
    the jobs are there and print with their attributes; kill -9 right after they have printed,
    and a restart: they are still completed."""
    port = free_port()
    printer = Printer(socket_app(options, "crash", port), lambda: listener.data())
    app = printer.app
    listener = None
    folder = app.folder
    text = b"an invoice that must not be lost\n" * 40
    margin = [(INTEGER, "quarndel-margin", 10)]
    try:
        # The printer is away: the first job waits for it, the others stay pending.
        first = accepted_job(ipp_request(app, "Print-Job", document=text, operation_attributes=[
            (NAME, "job-name", "first.txt"), (MIME, "document-format", "text/plain")]), "Print-Job")
        printed = accepted_job(ipp_request(app, "Print-Job", document=text, job_attributes=margin, operation_attributes=[
            (NAME, "job-name", "printed.txt"), (MIME, "document-format", "text/plain")]), "Print-Job")
        created = accepted_job(ipp_request(app, "Create-Job", job_attributes=margin,
                                           operation_attributes=[(NAME, "job-name", "created.txt")]), "Create-Job")
        reply = ipp_request(app, "Send-Document", document=text, operation_attributes=[
            (INTEGER, "job-id", created), (MIME, "document-format", "text/plain"), (BOOLEAN, "last-document", True)])
        if reply.status != "successful-ok":
            raise Failure(f"Send-Document: {reply}")
        app.process.kill()
        app.process.wait(timeout=STOP_SECONDS)
        print("ok: killed right after the answer to Send-Document")

        listener = Listener(port)
        printer.app = app = socket_app(options, "crash", port, log_name="restart.log")
        message = printer.wait(first, ABORTED)
        if message != "Interrupted by a restart.":
            raise Failure(f"the job that waited for the printer: {message!r}")
        for job_id in (printed, created):
            printer.wait(job_id, COMPLETED)
        expected = (CUT_SHORT_END + reference(options, folder, "printed.txt", text, ["-m10"])
                    + reference(options, folder, "created.txt", text, ["-m10"]))
        wait_for_bytes(listener, len(expected))
        same("after kill -9 and a restart, the accepted jobs print with their margin", expected, listener.data())

        app.process.kill()
        app.process.wait(timeout=STOP_SECONDS)
        printer.app = app = socket_app(options, "crash", port, log_name="second-restart.log")
        for job_id, wanted in ((first, ABORTED), (printed, COMPLETED), (created, COMPLETED)):
            state, message = printer.job_state(job_id)
            if state != wanted:
                raise Failure(f"killed right after they printed, and restarted: job {job_id} is {state} ({message})")
        if len(listener.data()) != len(expected):
            raise Failure("after the second restart the printer got more: a job printed twice")
        print("ok: killed right after the jobs printed, and restarted: they are still completed, printed once")
    finally:
        app.stop()
        if listener:
            listener.stop()


IDLE_CONNECTIONS = 300
# Connections served at once; a thread serves each.
MAX_CLIENTS = 100


def threads(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Threads:"))


def idle_connection_checks(options):
    """300 connections that send nothing are served by at most 100 threads; once they close,
    a job prints at once."""
    folder, printer = file_printer(options, "idle")
    app = printer.app
    idle = []
    try:
        before = threads(app.process.pid)
        # Opened without waiting: beyond what the application serves and its listen queue holds,
        # a connection waits to be accepted at all.
        for _ in range(IDLE_CONNECTIONS):
            connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            connection.setblocking(False)
            connection.connect_ex(("127.0.0.1", app.port))
            idle.append(connection)
        # The application takes connections until it serves as many as it may.
        deadline = time.monotonic() + JOB_SECONDS
        while threads(app.process.pid) < before + MAX_CLIENTS and time.monotonic() < deadline:
            time.sleep(0.05)
        most = before
        settle = time.monotonic() + 1
        while time.monotonic() < settle:
            most = max(most, threads(app.process.pid))
            time.sleep(0.05)
        if most > before + MAX_CLIENTS:
            raise Failure(f"{IDLE_CONNECTIONS} idle connections: {most} threads, {before} before them")
        print(f"ok: {IDLE_CONNECTIONS} idle connections: {most} threads ({before} before them)")
        for connection in idle:
            connection.close()
        idle.clear()
        text = b"printed after the idle connections\n"
        started = time.monotonic()
        same("a job after the idle connections", reference(options, folder, "after.txt", text),
             printer.print_bytes("after idle", text_file(folder, "after.txt", text), "text/plain", "after.txt"))
        print(f"ok: the job printed {time.monotonic() - started:.1f} s after they closed")
    finally:
        for connection in idle:
            connection.close()
        app.stop()


# How a request's body reaches the application: whole with its Content-Length, with a
# Content-Length that the connection ends before, or chunked and ended without its last chunk.
WHOLE, LENGTH_CUT, CHUNKS_CUT = "whole", "Content-Length not reached", "no last chunk"
# A raster upload that stalls gives the printer up within this once another job waits.
STALLED_SECONDS = 15
CONNECTION_ENDED = r"^The document did not arrive whole: the client's connection ended after \d+ bytes\.$"


def upload(app, name, format, document, how, keep_open=False):
    """Sends a Print-Job for the document over a connection of its own, its body sent as `how`
    says; returns the connection, still open, when asked to."""
    body = print_job_request(app.uri, name, format) + document
    head = b"POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
    if how == CHUNKS_CUT:
        message = head + b"Transfer-Encoding: chunked\r\n\r\n" + b"%x\r\n%s\r\n" % (len(body), body)
    else:
        claimed = len(body) + (1000 if how == LENGTH_CUT else 0)
        message = head + b"Content-Length: %d\r\n\r\n" % claimed + body
    connection = socket.create_connection(("127.0.0.1", app.port), timeout=JOB_SECONDS)
    connection.sendall(message)
    if keep_open:
        return connection
    if how == WHOLE:
        connection.recv(65536)  # the response: the document has been read
    connection.close()
    return None


def job_ids(printer):
    test = write_test(printer.app.folder, "jobs.test", operation(
        "Get-Jobs", operation_attributes=["keyword which-jobs all"], displays=["job-id"]))
    return [int(job_id) for job_id in displayed(ipptool(printer.app, test, extra=["-v"]), "job-id")]


def newest_job(printer):
    return max(job_ids(printer))


def raster_document(options, folder, name, kind, *arguments):
    """The bytes of a raster document that the image tool makes (see image_tool.cpp)."""
    path = os.path.join(folder, name)
    subprocess.run([options.image_tool, kind, path, *arguments], check=True, timeout=60)
    with open(path, "rb") as f:
        return f.read()


def cut_upload_checks(options):
    """A document that did not arrive whole, or a raster document that breaks off before what
    its own headers state, ends aborted with the reason, never completed: text and raw uploads
    whose connection ends early (nothing of them printed), raster documents cut inside a later
    page's header, an Apple raster file that states four pages and brings two, and a raster
    upload that ends at a page's end without the rest of its body."""
    folder, printer = file_printer(options, "cut_uploads")
    try:
        with open(options.listing, "rb") as f:
            listing = f.read()
        letter = "na_letter_8.5x11in"
        # PWG pages that state no page count; Apple raster files that state two pages, or four.
        pwg_one = raster_document(options, folder, "one.pwg", "pwg", letter, "1", "0")
        pwg_two = raster_document(options, folder, "two.pwg", "pwg", letter, "2", "0")
        urf_one = raster_document(options, folder, "one.urf", "urf", letter, "1", "2")
        urf_two = raster_document(options, folder, "two.urf", "urf", letter, "2", "2")
        urf_four = raster_document(options, folder, "four.urf", "urf", letter, "2", "4")
        raw = b"\x1b@" + bytes(range(256)) * 64
        in_second_header = r"^The raster document is cut short in the header of page 2\.$"
        table = [
            ("a text upload", "text/plain", listing, LENGTH_CUT, CONNECTION_ENDED),
            ("a text upload", "text/plain", listing, CHUNKS_CUT, CONNECTION_ENDED),
            ("a raw upload", "application/vnd.epson.escp", raw, LENGTH_CUT, CONNECTION_ENDED),
            ("a raw upload", "application/vnd.epson.escp", raw, CHUNKS_CUT, CONNECTION_ENDED),
            ("PWG raster cut inside page 2's header", "image/pwg-raster", pwg_two[:len(pwg_one) + 900], WHOLE,
             in_second_header),
            ("Apple raster cut inside page 2's header", "image/urf", urf_two[:len(urf_one) + 16], WHOLE,
             in_second_header),
            ("Apple raster that states 4 pages and brings 2", "image/urf", urf_four, WHOLE,
             r"^The raster document ended after 2 of its 4 pages\.$"),
            ("PWG raster of one page", "image/pwg-raster", pwg_one, LENGTH_CUT, CONNECTION_ENDED),
            ("PWG raster of one page", "image/pwg-raster", pwg_one, CHUNKS_CUT, CONNECTION_ENDED),
        ]
        for title, format, document, how, wanted in table:
            before = len(printer.received())
            upload(printer.app, "cut", format, document, how)
            job_id = newest_job(printer)
            message = printer.wait(job_id, ABORTED)
            if not re.match(wanted, message):
                raise Failure(f"{title}, {how}: the job's message is {message!r}")
            if not format.startswith("image/") and len(printer.received()) != before:
                raise Failure(f"{title}, {how}: {len(printer.received()) - before} bytes were printed")
            print(f"ok: {title}, {how}: aborted: {message}")
        # The same documents whole print.
        printed = {}
        for title, format, document in (("a text upload", "text/plain", listing),
                                        ("PWG raster of one page", "image/pwg-raster", pwg_one),
                                        ("PWG raster of two pages", "image/pwg-raster", pwg_two),
                                        ("Apple raster of two pages", "image/urf", urf_two)):
            before = len(printer.received())
            upload(printer.app, "whole", format, document, WHOLE)
            printer.wait(newest_job(printer), COMPLETED)
            printed[title] = printer.received()[before:]
            print(f"ok: {title}, whole: completed")
        # A page whose data ends before its first line is not begun: no page length, no sheet fed.
        before = len(printer.received())
        upload(printer.app, "no line", "image/pwg-raster", pwg_two[:len(pwg_one) + 1796], WHOLE)
        message = printer.wait(newest_job(printer), ABORTED)
        if not message.startswith("The raster page ended after 0 of "):
            raise Failure(f"a raster page without a line: {message!r}")
        same("a second page without a line: the device gets what the first page alone gets",
             printed["PWG raster of one page"], printer.received()[before:])
    finally:
        printer.app.stop()


def stalled_upload_checks(options):
    """A raster upload that stops half way on an open connection gives the printer up within
    a few seconds once another job waits: the raster job is aborted with the reason, and the
    text job behind it prints."""
    folder, printer = file_printer(options, "stalled_upload")
    connection = None
    try:
        pwg = raster_document(options, folder, "page.pwg", "pwg")
        connection = upload(printer.app, "stalled", "image/pwg-raster", pwg[:len(pwg) // 2], CHUNKS_CUT,
                            keep_open=True)
        deadline = time.monotonic() + JOB_SECONDS
        while not job_ids(printer) or printer.job_state(max(job_ids(printer)))[0] != "processing":
            if time.monotonic() > deadline:
                raise Failure("the raster upload's job never started:\n" + printer.app.log_tail())
            time.sleep(0.05)
        raster_id = max(job_ids(printer))
        with open(options.listing, "rb") as f:
            listing = f.read()
        started = time.monotonic()
        text_id = printer.submit("behind the stalled upload", text_file(folder, "wordfreq.c", listing),
                                 "text/plain", "wordfreq.c")
        printer.wait(text_id, COMPLETED, seconds=STALLED_SECONDS)
        print(f"ok: the text job behind a stalled raster upload printed {time.monotonic() - started:.1f} s later")
        message = printer.wait(raster_id, ABORTED)
        if not re.match(r"^The client sent nothing for \d+ seconds while another job waited: the raster document "
                        r"is cut short after \d+ bytes\.$", message):
            raise Failure(f"the stalled raster job's message is {message!r}")
        print(f"ok: the stalled raster job is aborted: {message}")
    finally:
        if connection:
            connection.close()
        printer.app.stop()


# A malformed document's job ends within this.
DOCUMENT_SECONDS = 10


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def samples(options, folder):
    """A valid document of every format the printer takes, made by the test's tools."""
    def made(kind, name, *arguments):
        path = os.path.join(folder, name)
        subprocess.run([options.image_tool, kind, path, *arguments], check=True, timeout=60)
        with open(path, "rb") as f:
            return f.read()

    with open(options.listing, "rb") as f:
        listing = f.read()
    prn = os.path.join(folder, "listing.prn")
    with open(prn, "wb") as f:
        f.write(reference(options, folder, "wordfreq.c", listing))
    pdf = os.path.join(folder, "listing.pdf")
    subprocess.run([options.view, "-o", pdf, prn], check=True, timeout=60)
    with open(pdf, "rb") as f:
        pdf_bytes = f.read()
    return {
        "text/plain": listing,
        "application/vnd.epson.escp": b"\x1b@\x1bEbold\r\n" + bytes(range(256)) + b"\x0c",
        "image/pwg-raster": made("pwg", "page.pwg"),
        "image/urf": made("urf", "page.urf"),
        "image/jpeg": made("jpeg", "photo.jpg", "300", "400"),
        "image/png": made("png", "picture.png", "300", "400"),
        "application/pdf": pdf_bytes,
    }


def absurd(options, folder, format, whole):
    """The document with dimensions no page can have, for the formats that state them."""
    if format in ("image/pwg-raster", "image/urf"):
        path = os.path.join(folder, "huge")
        kind = "pwg-huge" if format == "image/pwg-raster" else "urf-huge"
        subprocess.run([options.image_tool, kind, path], check=True, timeout=60)
        with open(path, "rb") as f:
            return f.read()
    if format == "image/png":
        header = struct.pack(">IIBBBBB", 100000, 100000, 8, 0, 0, 0, 0)
        return whole[:8] + png_chunk(b"IHDR", header) + whole[33:]
    if format == "image/jpeg":
        at = whole.find(b"\xff\xc0")  # SOF0: length, precision, then height and width
        return whole[:at + 5] + struct.pack(">HH", 30000, 30000) + whole[at + 9:]
    return None


EITHER = None  # printed, or aborted with the reason


def document_table(options, folder):
    """(title, format, document, whether it prints) for every format, as cut and spoiled."""
    rng = random.Random(19)
    table = []
    for format, whole in samples(options, folder).items():
        # Text and printer commands print as they come, whatever they hold. Any bytes are some
        # raster data, so a raster page whose data is garbage may be whole; poppler makes what it
        # can of a PDF document that is cut or garbled.
        prints = format in ("text/plain", "application/vnd.epson.escp")
        cut_prints = EITHER if format == "application/pdf" else prints
        garbage_prints = EITHER if format in ("image/pwg-raster", "image/urf", "application/pdf") else prints
        size = len(whole)
        for cut in sorted({0, 1, 8, 40, size // 3, size // 2, size - 1}):
            table.append((f"{format} cut at {cut} of {size} bytes", format, whole[:cut], cut_prints))
        start = max(8, size // 20)
        table.append((f"{format}: {start} valid bytes, then garbage", format,
                      whole[:start] + bytes(rng.randrange(256) for _ in range(size - start)), garbage_prints))
        spoiled = absurd(options, folder, format, whole)
        if spoiled:
            table.append((f"{format} with absurd dimensions", format, spoiled, False))
    return table


def submit_or_refuse(printer, title, path, format):
    """The job id, or None when the request was refused as a client's error (an empty document,
    one the printer does not take)."""
    test = operation("Print-Job", title=title, file=path, displays=["job-id"], operation_attributes=[
        "name job-name malformed", f"mimeMediaType document-format {format}"])
    refusals = ["client-error-bad-request", "client-error-document-format-error",
                "client-error-document-format-not-supported"]
    test = test.replace("  STATUS successful-ok\n", "".join(f"  STATUS {status}\n"
                                                           for status in ["successful-ok"] + refusals))
    result = ipptool(printer.app, write_test(printer.app.folder, "job.test", test), extra=["-v"])
    ids = displayed(result, "job-id")
    return int(ids[0]) if ids else None


def malformed_document_checks(options):
    """Every document of the table ends within seconds, printed or aborted with the reason,
    and a text job after them prints."""
    folder, printer = file_printer(options, "malformed")
    app = printer.app
    try:
        path = os.path.join(folder, "document")
        for title, format, document, prints in document_table(options, folder):
            with open(path, "wb") as f:
                f.write(document)
            started = time.monotonic()
            job_id = submit_or_refuse(printer, title, path, format)
            if job_id is None:
                print(f"ok: {title}: refused with a client error")
                continue
            wanted = {True: [COMPLETED], False: [ABORTED], EITHER: [COMPLETED, ABORTED]}[prints]
            state, message = printer.wait_for_end(job_id, DOCUMENT_SECONDS)
            if state not in wanted:
                raise Failure(f"{title}: the job is {state} ({message}), expected {' or '.join(wanted)}:\n"
                              + app.log_tail())
            # The reason of a job that PAPPL itself could not read follows a moment later.
            deadline = time.monotonic() + 2
            while state == ABORTED and message == "Job aborted." and time.monotonic() < deadline:
                time.sleep(0.05)
                message = printer.job_state(job_id)[1]
            if state == ABORTED and (not message or message == "Job aborted."):
                raise Failure(f"{title}: aborted without a reason in job-state-message")
            print(f"ok: {title}: {'printed' if state == COMPLETED else 'aborted: ' + message} "
                  f"({time.monotonic() - started:.1f} s)")
        app.check_alive()
        with open(options.listing, "rb") as f:
            listing = f.read()
        same("a text job after the malformed documents", reference(options, folder, "wordfreq.c", listing),
             printer.print_bytes("text after", text_file(folder, "wordfreq.c", listing), "text/plain", "wordfreq.c"))
    finally:
        app.stop()


# The limits of the pdf_limits group: what each PDF tool may take, and the seconds of a page
# (quarndel-pdf has half of them more for the document).
PDF_MEMORY = "64M"
PDF_PAGE_SECONDS = 2


def pdf_limit_checks(options):
    """Under --pdf-memory=64M and --pdf-seconds=2, a PDF page that needs more memory (100 000
    rectangles in one path take poppler some 200 MB), and one that takes longer (filled 500 times
    over, which takes pdftoppm 15 s and quarndel-pdf 30 s in some 20 MB), each end as an aborted job
    that says so, the program gone with the job, and an ordinary PDF prints: through quarndel-pdf
    where the system has it, and through pdftoppm without it. A quarndel-pdf built with
    AddressSanitizer, as the application is then, runs without the memory limit, as it reserves
    terabytes of address space: the check says so, and checks the rest."""
    path = os.environ.get("PATH", "").split(os.pathsep)
    without_converter = os.pathsep.join(folder for folder in path
                                        if not os.path.exists(os.path.join(folder, "quarndel-pdf")))
    page = "Page 1 of the PDF document "
    roads = [("pdftoppm", {"PATH": without_converter},
              f"{page}cannot be rendered within the memory limit of 64 MB (--pdf-memory).",
              f"{page}took longer than {PDF_PAGE_SECONDS} s to render.")]
    if shutil.which("quarndel-pdf"):
        cannot = "The PDF document cannot be printed: quarndel-pdf "
        roads.append(("quarndel-pdf", {},
                      None if sanitized(options.app) else f"{cannot}ran out of its memory limit of 64 MB.",
                      f"{cannot}took longer than {(PDF_PAGE_SECONDS + 1) // 2 + PDF_PAGE_SECONDS} s."))
    for road, env, out_of_memory, too_long in roads:
        limits = [f"--pdf-memory={PDF_MEMORY}", f"--pdf-seconds={PDF_PAGE_SECONDS}"]
        folder, printer = file_printer(options, "pdf_limits_" + road.replace("-", "_"), extra_env=env,
                                       extra_arguments=limits)
        app = printer.app
        try:
            rows = [("a page over the memory limit",
                     heavy_pdf(os.path.join(folder, "one_path.pdf"), one_path(100_000)), out_of_memory),
                    ("a page over the time limit",
                     heavy_pdf(os.path.join(folder, "filled.pdf"), page_fills(500)), too_long)]
            for title, heavy, wanted in rows:
                if wanted is None:
                    with open(app.log_path, encoding="utf-8", errors="replace") as f:
                        if "quarndel-pdf runs without the memory limit" not in f.read():
                            raise Failure("under AddressSanitizer the log does not say that quarndel-pdf runs "
                                          "without the memory limit")
                    print(f"not checked: {road}: {title}: under AddressSanitizer quarndel-pdf runs without one, "
                          "as the log says")
                    continue
                job_id = printer.submit(title, heavy, "application/pdf", os.path.basename(heavy))
                message = printer.wait(job_id, ABORTED)
                if message != wanted:
                    raise Failure(f"{road}: {title}: the job's message is {message!r}, not {wanted!r}")
                if children_named(app.process.pid, road):
                    raise Failure(f"{road}: {title}: {road} still runs after the job ended")
                print(f"ok: {road}: {title} is aborted, and {road} ended: {message}")
            ordinary = text_file(folder, "listing.pdf", samples(options, folder)["application/pdf"])
            job_id = printer.submit("ordinary", ordinary, "application/pdf", "listing.pdf")
            printer.wait(job_id, COMPLETED)
            print(f"ok: {road}: an ordinary PDF prints within the same limits")
        finally:
            app.stop()


GROUPS = groups_needing([
    ("malformed_documents", malformed_document_checks), ("queue_order", queue_order_checks),
    ("cancel", cancel_checks), ("sigterm", sigterm_checks), ("slow_printer", slow_printer_checks),
    ("kill", kill_checks),
    ("slow_children", slow_child_checks), ("cut_uploads", cut_upload_checks),
    ("stalled_upload", stalled_upload_checks), ("crash", crash_checks), ("idle_connections", idle_connection_checks),
    ("pdf_limits", pdf_limit_checks)], tools=("ipptool", "pdftoppm"))

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
