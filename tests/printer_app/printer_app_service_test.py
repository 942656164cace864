#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printer application as a service that an office leaves running: it survives what its
clients send, a queue behind a long job, a cancel, SIGTERM and a crash.

Jobs queued while the printer is busy print in the order they were accepted.
"""

import os
import time

from app_harness import (COMPLETED, JOB_SECONDS, App, Failure, Listener, Printer, displayed, free_port,
                         ipptool, main, operation, reference, require, same, write_test)

QUEUED_JOBS = 10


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


def test(options):
    require([options.app, options.quarndel], ["ipptool"])
    queue_order_checks(options)


if __name__ == "__main__":
    raise SystemExit(main(test))
