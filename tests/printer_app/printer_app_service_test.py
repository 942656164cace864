#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printer application as a service that an office leaves running: it survives what its
clients send, a queue behind a long job, a cancel, SIGTERM and a crash.

Jobs queued while the printer is busy print in the order they were accepted. A job cancelled
while it prints ends at the end of a row with the reset, a form feed and ESC @, so that the next
job starts at the top of a sheet with the printer in its defaults. SIGTERM while a job prints
ends that job so, as aborted, within seconds, and the jobs behind it print after the next start.
After kill -9 mid-job and a restart with the same state folder, the interrupted job is aborted,
the printer gets the same end, and the pending jobs print at once, in order.
"""

import os
import signal
import subprocess
import time

from app_harness import (ABORTED, CANCELED, COMPLETED, JOB_SECONDS, App, Failure, Listener, Printer, displayed, free_port,
                         ipptool, main, operation, reference, require, same, write_test)

QUEUED_JOBS = 10
# SIGTERM ends the program within this, a job printing or not.
STOP_SECONDS = 10
# What ends a job cut short, written out: the command line's reset (ESC N 10, ESC A 10, DC2,
# ESC P, ESC T), FF, ESC @.
CUT_SHORT_END = bytes([0x1B, 0x4E, 0x0A, 0x1B, 0x41, 0x0A, 0x12, 0x1B, 0x50, 0x1B, 0x54, 0x0C, 0x1B, 0x40])
# A listing longer than what the loopback connection holds while the printer takes nothing.
LONG_LISTING_BYTES = 8 << 20


def text_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text)
    return path


def wait_for_bytes(listener, size, seconds=JOB_SECONDS):
    deadline = time.monotonic() + seconds
    while listener.size() < size and time.monotonic() < deadline:
        time.sleep(0.05)


def socket_app(options, name, port, log_name="app.log"):
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan-socket.supp")
    # A restart's leaks inside PAPPL are told apart by full stacks.
    unwind = ":fast_unwind_on_malloc=0" if log_name != "app.log" else ""
    return App(options, name, f"socket://127.0.0.1:{port}",
               {"LSAN_OPTIONS": f"suppressions={suppressions}:print_suppressions=0{unwind}"}, log_name=log_name)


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
        try:
            status = app.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"SIGTERM with a job printing: still running after {STOP_SECONDS} s:\n" + app.log_tail())
        if status != 0:
            raise Failure(f"SIGTERM with a job printing: status {status}:\n" + app.log_tail())
        print(f"ok: SIGTERM with a job printing ends the program in {time.monotonic() - started:.1f} s")
        run.restart()
        received = run.check_after_restart("SIGTERM", "Interrupted by a shutdown.")
        check_cut_short("a job ended by SIGTERM", run.first, received, run.following[0])
    finally:
        run.stop()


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


def test(options):
    require([options.app, options.quarndel], ["ipptool"])
    queue_order_checks(options)
    cancel_checks(options)
    sigterm_checks(options)
    kill_checks(options)


if __name__ == "__main__":
    raise SystemExit(main(test))
