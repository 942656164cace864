#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel-printer-app as a driverless printer of CUPS, as the README shows it.

Each group of checks starts the application and a private cupsd (tests/loopback/scheduler.py:
its own folders, loopback and a socket of its own), which gets a queue made with
`lpadmin -m everywhere` for the application's printer URI. Through that queue the commands that
the README and the manual page give for listings must reach the printer as the `-pFILE` bytes:
raw, a stream written before and a text file sent with `lp -o raw` (the application prints the
text as a listing); quarndel, `quarndel --printer=QUEUE` and quarndel's default output PRN: with
LPDEST naming the queue. Picture: a JPEG printed with `lp` must come back from quarndel-view as
the picture.
"""

import os
import shutil
import subprocess
import time
from contextlib import contextmanager

from app_harness import DATE_EPOCH, App, Failure, groups_needing, main
from loopback.scheduler import Scheduler, require_tools, with_sbin

JOB_SECONDS = 60


def wait_for_bytes(received, count, what):
    deadline = time.monotonic() + JOB_SECONDS
    while len(received()) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(received()) < count:
        raise Failure(f"{what}: the printer got {len(received())} of {count} bytes")


class Queue:
    """The application on a file: device, and the CUPS queue dotmatrix made for it."""

    def __init__(self, options, app, scheduler, env):
        self.options, self.app, self.scheduler, self.env = options, app, scheduler, env
        self.folder = options.work
        self.device_file = os.path.join(self.folder, "device.prn")

    def received(self):
        with open(self.device_file, "rb") as f:
            return f.read()

    def run(self, command, extra_env=None):
        result = subprocess.run(command, env=dict(self.env, **(extra_env or {})), cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=JOB_SECONDS)
        if result.returncode != 0:
            raise Failure(f"{' '.join(command)}: status {result.returncode}: "
                          + result.stdout.decode("utf-8", "replace") + "\n" + self.scheduler.log_tail())
        return result

    def listing_stream(self):
        """wordfreq.c in the folder, and what quarndel -pFILE writes for it."""
        shutil.copy(self.options.listing, os.path.join(self.folder, "wordfreq.c"))
        self.run([self.options.quarndel, "-pout.prn", "wordfreq.c"])
        with open(os.path.join(self.folder, "out.prn"), "rb") as f:
            return f.read()

    def check_prints(self, what, command, stream, extra_env=None):
        """The command sends the printer exactly `stream`."""
        before = len(self.received())
        result = self.run(command, extra_env)
        if b"ERROR" in result.stdout:
            raise Failure(f"{what}: {result.stdout!r}")
        wait_for_bytes(self.received, before + len(stream), what)
        if self.received()[before:] != stream:
            raise Failure(f"{what}: the printer did not get the -pFILE bytes")
        print(f"ok: {what}: the printer got the {len(stream)} bytes of -pFILE")


@contextmanager
def application_queue(options):
    sbin = with_sbin(os.environ.get("PATH", os.defpath))
    require_tools(sbin, ("cupsd", "lpadmin", "lp", "lpstat"), "cups, cups-client")
    open(os.path.join(options.work, "device.prn"), "wb").close()
    app = App(options, "app", "file://" + os.path.join(options.work, "device.prn"))
    scheduler = None
    try:
        env = {key: value for key, value in os.environ.items()
               if key not in ("LPDEST", "PRINTER", "CUPS_SERVER", "QDELOPTS")}
        env.update(PATH=sbin, SOURCE_DATE_EPOCH=DATE_EPOCH, HOME=os.path.join(options.work, "home"))
        os.makedirs(env["HOME"])
        scheduler = Scheduler(logs_to=options.work)
        env["CUPS_SERVER"] = scheduler.socket_path
        scheduler.start(env)
        queue = Queue(options, app, scheduler, env)
        queue.run(["lpadmin", "-p", "dotmatrix", "-E", "-v", app.uri, "-m", "everywhere"])
        print("ok: lpadmin -m everywhere made a queue for the application")
        yield queue
    finally:
        if scheduler is not None:
            scheduler.stop()
        app.stop()


def raw_checks(options):
    with application_queue(options) as queue:
        queue.check_prints("lp -o raw out.prn", ["lp", "-d", "dotmatrix", "-o", "raw", "out.prn"],
                           queue.listing_stream())
        # A text file sent raw is a listing, printed as quarndel -pFILE prints it in a UTF-8
        # locale (the job's name, the file's, in the header).
        with open(os.path.join(queue.folder, "notes.txt"), "wb") as f:
            f.write("Notizen für den Drucker: Größe, Maße\n".encode() * 20)
        queue.run([options.quarndel, "-pnotes.prn", "notes.txt"], {"LC_ALL": "C.UTF-8"})
        with open(os.path.join(queue.folder, "notes.prn"), "rb") as f:
            notes = f.read()
        queue.check_prints("lp -o raw notes.txt", ["lp", "-d", "dotmatrix", "-o", "raw", "notes.txt"], notes)


def quarndel_checks(options):
    with application_queue(options) as queue:
        expected = queue.listing_stream()
        queue.check_prints("quarndel --printer=dotmatrix", [options.quarndel, "--printer=dotmatrix", "wordfreq.c"],
                           expected)
        queue.check_prints("quarndel with LPDEST naming the queue", [options.quarndel, "wordfreq.c"], expected,
                           {"LPDEST": "dotmatrix"})


def picture_checks(options):
    with application_queue(options) as queue:
        folder = queue.folder
        photo = os.path.join(folder, "photo.jpg")
        subprocess.run([options.image_tool, "jpeg", photo, "600", "800"], check=True, timeout=60)
        before = len(queue.received())
        queue.run(["lp", "-d", "dotmatrix", "photo.jpg"])
        deadline = time.monotonic() + JOB_SECONDS
        while time.monotonic() < deadline:
            stream = queue.received()[before:]
            if stream.endswith(b"\x0c\x1b@"):  # the page's form feed and the job's reset
                break
            time.sleep(0.2)
        else:
            raise Failure("lp photo.jpg: the printer got no whole page\n" + queue.app.log_tail())
        prn = os.path.join(folder, "photo.prn")
        with open(prn, "wb") as f:
            f.write(stream)
        subprocess.run([options.view, "--dpi=180", "--paper=letter", "--top-of-form=0", "-o",
                        os.path.join(folder, "photo.png"), prn],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
        result = subprocess.run([options.image_tool, "compare", os.path.join(folder, "photo-001.png"), "12"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        report = result.stdout.decode("utf-8", "replace").strip().replace("\n", "; ")
        if result.returncode != 0:
            raise Failure(f"lp photo.jpg: the printed page does not match: {report}")
        print(f"ok: lp photo.jpg through the queue: {report}")


GROUPS = groups_needing([("raw", raw_checks), ("quarndel", quarndel_checks), ("picture", picture_checks)])

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
