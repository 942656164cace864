#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printer application as a service that an office leaves running: it survives what its
clients send, a queue behind a long job, a cancel, SIGTERM and a crash.

Jobs queued while the printer is busy print in the order they were accepted. A job cancelled
while it prints ends at the end of a row with the reset, a form feed and ESC @, so that the next
job starts at the top of a sheet with the printer in its defaults.
"""

import os
import time

from app_harness import (CANCELED, COMPLETED, JOB_SECONDS, App, Failure, Listener, Printer, displayed, free_port,
                         ipptool, main, operation, reference, require, same, write_test)

QUEUED_JOBS = 10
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


def socket_printer(options, name):
    """The application on a socket: device whose printer is not there yet: its first job waits,
    processing, until the test starts a Listener on the port."""
    port = free_port()
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan-socket.supp")
    app = App(options, name, f"socket://127.0.0.1:{port}",
              {"LSAN_OPTIONS": f"suppressions={suppressions}:print_suppressions=0"})
    holder = {}
    printer = Printer(app, lambda: holder["listener"].data() if "listener" in holder else b"")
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


def test(options):
    require([options.app, options.quarndel], ["ipptool"])
    queue_order_checks(options)
    cancel_checks(options)


if __name__ == "__main__":
    raise SystemExit(main(test))
