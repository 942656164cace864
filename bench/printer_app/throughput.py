#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures how many jobs quarndel-printer-app accepts a second as its history grows, with a
connection per job as CUPS sends them, and how many jobs it queues before it answers busy.

Accepting: one client sends 6,000 small text jobs, each a Print-Job on a connection of its own,
as fast as the answers come, while the printer (a loopback socket that reads as fast as it can)
prints them; the rate is taken over each 500 jobs. Queueing: the printer is away (nothing
listens on its port), so that the jobs wait; ten clients at once send jobs, each on a connection
of its own, until each has been answered server-error-busy; the number of jobs accepted is
reported.

Usage: throughput.py APP WORK_DIR [RESULTS.md]  (without RESULTS.md the table is only printed)
"""

import http.client
import os
import platform
import socket
import struct
import subprocess
import sys
import threading
import time

DATE_EPOCH = "1700000000"
JOBS = int(os.environ.get("THROUGHPUT_JOBS", "6000"))
WINDOW = 500
CLIENTS = 10
BUSY = 0x0507
# A client that finds the queue full stops after this many busy answers in a row.
BUSY_ANSWERS = 3


class Device:
    """A printer on a loopback socket that reads as fast as it can."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    @staticmethod
    def _read(connection):
        with connection:
            while connection.recv(1 << 20):
                pass


class AbsentDevice:
    """A printer that is away: nothing listens on its port."""

    def __init__(self):
        self.port = free_port()


def attribute(tag, name, value):
    name, value = name.encode(), value.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def print_job(port, document, request_id):
    """The status of a Print-Job sent on a connection of its own."""
    body = struct.pack(">BBHI", 2, 0, 0x0002, request_id) + b"\x01"
    body += attribute(0x47, "attributes-charset", "utf-8")
    body += attribute(0x48, "attributes-natural-language", "en")
    body += attribute(0x45, "printer-uri", f"ipp://127.0.0.1:{port}/ipp/print")
    body += attribute(0x42, "requesting-user-name", "bench")
    body += attribute(0x42, "job-name", "small.txt")
    body += attribute(0x49, "document-format", "text/plain")
    body += b"\x03" + document
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("POST", "/ipp/print", body, {"Content-Type": "application/ipp"})
    reply = connection.getresponse().read()
    connection.close()
    return struct.unpack(">H", reply[2:4])[0]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(app, work, name, device):
    port = free_port()
    log = open(os.path.join(work, name + ".log"), "wb")
    process = subprocess.Popen([app, "standalone", f"--port={port}", f"--device=socket://127.0.0.1:{device.port}",
                                f"--state-dir={os.path.join(work, name)}"], stdout=log, stderr=subprocess.STDOUT,
                               env=dict(os.environ, SOURCE_DATE_EPOCH=DATE_EPOCH))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process, port
        except OSError:
            time.sleep(0.1)
    raise SystemExit("the application did not start")


def accepting(app, work):
    """Jobs accepted a second over each WINDOW jobs."""
    process, port = start(app, work, "accepting", Device())
    rates = []
    try:
        started = time.perf_counter()
        for job in range(1, JOBS + 1):
            status = print_job(port, b"one of many small jobs\n", job)
            if status >= 0x0100:
                raise SystemExit(f"job {job}: status 0x{status:04x}")
            if job % WINDOW == 0:
                now = time.perf_counter()
                rates.append(WINDOW / (now - started))
                print(f"{job} jobs: {rates[-1]:,.0f} a second", flush=True)
                started = now
    finally:
        process.terminate()
        process.wait(timeout=30)
    return rates


def queueing(app, work):
    """Jobs accepted by ten clients at once while the printer takes nothing."""
    process, port = start(app, work, "queueing", AbsentDevice())
    accepted = [0] * CLIENTS

    def client(number):
        busy = 0
        request_id = 0
        while busy < BUSY_ANSWERS:
            request_id += 1
            status = print_job(port, b"a queued job\n", request_id)
            if status == BUSY:
                busy += 1
            elif status < 0x0100:
                busy = 0
                accepted[number] += 1
            else:
                raise SystemExit(f"client {number}: status 0x{status:04x}")

    try:
        threads = [threading.Thread(target=client, args=(number,)) for number in range(CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        process.terminate()
        process.wait(timeout=30)
    return sum(accepted)


def main():
    app, work = sys.argv[1:3]
    results = sys.argv[3] if len(sys.argv) > 3 else None
    os.makedirs(work, exist_ok=True)
    rates = accepting(app, work)
    queued = queueing(app, work)
    windows = ", ".join(f"{rate:,.0f}" for rate in rates)
    rows = [
        (f"Jobs accepted a second, a connection per job, over each {WINDOW} of {JOBS:,} jobs", windows,
         f"500 or more after {JOBS - 1000:,}"),
        (f"Jobs queued for a printer that takes nothing before {CLIENTS} clients at once are answered busy",
         f"{queued:,}", "1,000 or more"),
    ]
    machine = f"{platform.machine()}, {os.cpu_count()} cores, Linux {platform.release()}"
    text = (f"\n## Accepting and queueing\n\nWritten by `bench/printer_app/run.sh` on {time.strftime('%Y-%m-%d')}; "
            f"{machine}.\n\n| Measure | Result | Goal |\n|---|---|---|\n"
            + "".join(f"| {row[0]} | {row[1]} | {row[2]} |\n" for row in rows))
    print(text)
    if results:
        with open(results, "a") as f:
            f.write(text)


if __name__ == "__main__":
    main()
