#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures quarndel-printer-app: the time from a Print-Job request to the last byte at the
printer, how many sheets a minute it can feed, its memory over 100 jobs, and over 5,000 small
ones and the minute after, when the job history is cut back.

The application runs `standalone` on a loopback port with a socket: device; the device is a
listener of this script that reads as fast as it can and notes when each byte came. Print-Job
requests are sent by this script itself, so that no client program's start-up is timed.

Usage: measure.py APP QUARNDEL IMAGE_TOOL WORK_DIR RESULTS.md
"""

import http.client
import os
import platform
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

DATE_EPOCH = "1700000000"
RUNS = 15
MANY_JOBS = 5000
# The history is cut back once its jobs are a minute old, on a timer of ten seconds.
HISTORY_SECONDS = 80


class Device:
    """The printer: takes every connection, keeps a count of bytes and when the last came."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.count = 0
        self.last = 0.0
        self.cond = threading.Condition()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        with connection:
            while True:
                data = connection.recv(1 << 20)
                if not data:
                    return
                with self.cond:
                    self.count += len(data)
                    self.last = time.perf_counter()
                    self.cond.notify_all()

    def wait_for(self, total, seconds=120):
        deadline = time.monotonic() + seconds
        with self.cond:
            while self.count < total:
                if not self.cond.wait(timeout=max(0.0, deadline - time.monotonic())):
                    raise SystemExit(f"the device got {self.count} of {total} bytes")
            return self.last


def attribute(tag, name, value):
    name, value = name.encode(), value.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def print_job(port, name, format, document, request_id=[0]):
    request_id[0] += 1
    body = struct.pack(">BBHI", 2, 0, 0x0002, request_id[0]) + b"\x01"
    body += attribute(0x47, "attributes-charset", "utf-8")
    body += attribute(0x48, "attributes-natural-language", "en")
    body += attribute(0x45, "printer-uri", f"ipp://127.0.0.1:{port}/ipp/print")
    body += attribute(0x42, "requesting-user-name", "bench")
    body += attribute(0x42, "job-name", name)
    body += attribute(0x49, "document-format", format)
    body += b"\x03" + document
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("POST", "/ipp/print", body, {"Content-Type": "application/ipp"})
    reply = connection.getresponse().read()
    connection.close()
    status = struct.unpack(">H", reply[2:4])[0]
    if status >= 0x0100:
        raise SystemExit(f"Print-Job {name}: status 0x{status:04x}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def listing(lines):
    return "".join(f"    line {i:05d} of the benchmark listing: total += value[{i % 97}] * {i};\n"
                   for i in range(lines)).encode()


def reference_size(quarndel, work, name, text):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(text)
    subprocess.run([quarndel, "-pref.prn", name], cwd=work, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=DATE_EPOCH))
    return os.path.getsize(os.path.join(work, "ref.prn"))


def timed(device, port, name, format, document, size):
    start = time.perf_counter()
    expected = device.count + size
    print_job(port, name, format, document)
    return device.wait_for(expected) - start


def main():
    app, quarndel, image_tool, work, results = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    device = Device()
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    log = open(os.path.join(work, "app.log"), "wb")
    process = subprocess.Popen([app, "standalone", f"--port={port}", f"--device=socket://127.0.0.1:{device.port}",
                                f"--state-dir={os.path.join(work, 'state')}"],
                               stdout=log, stderr=subprocess.STDOUT, env=dict(os.environ, SOURCE_DATE_EPOCH=DATE_EPOCH))
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)

        text = listing(1000)
        text_size = reference_size(quarndel, work, "listing.c", text)
        subprocess.run([image_tool, "pwg", os.path.join(work, "page.pwg")], check=True)
        with open(os.path.join(work, "page.pwg"), "rb") as f:
            page = f.read()
        # The raster job's size at the printer, from a first run.
        before = device.count
        print_job(port, "page", "image/pwg-raster", page)
        time.sleep(2)
        page_size = device.count - before

        text_times = [timed(device, port, "listing.c", "text/plain", text, text_size) for _ in range(RUNS)]
        page_times = [timed(device, port, "page", "image/pwg-raster", page, page_size) for _ in range(RUNS)]

        # Feeding: a 200-sheet listing (200 lines a sheet on letter paper) and a 20-page raster job.
        long_text = listing(40000)
        long_size = reference_size(quarndel, work, "long.c", long_text)
        feed_text = timed(device, port, "long.c", "text/plain", long_text, long_size)
        subprocess.run([image_tool, "pwg", os.path.join(work, "pages.pwg"), "na_letter_8.5x11in", "20"], check=True)
        with open(os.path.join(work, "pages.pwg"), "rb") as f:
            pages = f.read()
        feed_pages = timed(device, port, "pages", "image/pwg-raster", pages, page_size * 20 - 4 * 19)

        # Memory across 100 jobs, half listings and half raster pages.
        memory = {}
        for job in range(1, 101):
            if job % 2:
                timed(device, port, "listing.c", "text/plain", text, text_size)
            else:
                timed(device, port, "page", "image/pwg-raster", page, page_size)
            if job in (10, 50, 100):
                memory[job] = rss_kib(process.pid)

        # Memory across 5,000 small listings, and once the history has been cut back (PAPPL keeps
        # every job for a minute after it ends).
        small = b"one of many small jobs\n"
        small_size = reference_size(quarndel, work, "small.txt", small)
        for job in range(1, MANY_JOBS + 1):
            timed(device, port, "small.txt", "text/plain", small, small_size)
            if job in (1000, 2500, MANY_JOBS):
                memory[job] = rss_kib(process.pid)
        time.sleep(HISTORY_SECONDS)
        memory["later"] = rss_kib(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=30)

    def ms(values):
        return f"{statistics.median(values) * 1000:.1f} ms (min {min(values) * 1000:.1f}, max {max(values) * 1000:.1f})"

    rows = [
        ("1,000-line listing: Print-Job to the last byte at the printer", ms(text_times), "under 50 ms"),
        ("Letter page of raster (PWG, 180 dpi, 8-bit grey): Print-Job to the last byte", ms(page_times), "under 1 s"),
        ("Listing sheets fed per minute (200 sheets in one job)", f"{200 / feed_text * 60:,.0f} ({feed_text:.2f} s)", ""),
        ("Raster pages fed per minute (20 pages in one job)", f"{20 / feed_pages * 60:,.0f} ({feed_pages:.2f} s)", ""),
        ("Resident memory after 10, 50 and 100 jobs",
         f"{memory[10] / 1024:.1f}, {memory[50] / 1024:.1f}, {memory[100] / 1024:.1f} MiB", "flat"),
        (f"Resident memory after 1,000, 2,500 and 5,000 small listings, and {HISTORY_SECONDS} s later",
         f"{memory[1000] / 1024:.1f}, {memory[2500] / 1024:.1f}, {memory[MANY_JOBS] / 1024:.1f}, "
         f"{memory['later'] / 1024:.1f} MiB", "flat"),
    ]
    machine = f"{platform.machine()}, {os.cpu_count()} cores, Linux {platform.release()}"
    with open(results, "w") as f:
        f.write("# quarndel-printer-app benchmark\n\n")
        f.write(f"Written by `bench/printer_app/run.sh` on {time.strftime('%Y-%m-%d')}; {machine}. "
                f"Median of {RUNS} runs where a range is shown; the printer is a loopback socket that reads "
                "as fast as it can, so the figures are the application's, not a printer's.\n\n")
        f.write("| Measure | Result | Goal |\n|---|---|---|\n")
        for row in rows:
            f.write(f"| {row[0]} | {row[1]} | {row[2]} |\n")
    with open(results) as f:
        print(f.read())


if __name__ == "__main__":
    main()
