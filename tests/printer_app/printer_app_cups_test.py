#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel-printer-app as a driverless printer of CUPS, as the README shows it.

A private cupsd (the one of the CUPS printing test: its own folders, loopback and a socket of
its own) gets a queue made with `lpadmin -m everywhere` for the application's printer URI.
Through that queue the commands that the README and the manual page give for listings must
reach the printer as the `-pFILE` bytes: a stream written before, sent with `lp -o raw`; a text
file sent with `lp -o raw` (the application prints it as a listing); `quarndel --printer=QUEUE`
and quarndel's default output PRN: with LPDEST naming the queue. A JPEG printed with `lp` must
come back from quarndel-view as the picture.
"""

import os
import shutil
import subprocess
import sys
import time

from app_harness import DATE_EPOCH, App, Failure, Skip, main, require

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cups"))
import cups_print_test  # noqa: E402  the private scheduler

JOB_SECONDS = 60


def wait_for_bytes(received, count, what):
    deadline = time.monotonic() + JOB_SECONDS
    while len(received()) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(received()) < count:
        raise Failure(f"{what}: the printer got {len(received())} of {count} bytes")


def test(options):
    sbin = os.environ.get("PATH", os.defpath) + ":/usr/sbin:/sbin"
    require([options.app, options.quarndel, options.view, options.image_tool], ["ipptool"])
    missing = [tool for tool in ("cupsd", "lpadmin", "lp", "lpstat") if shutil.which(tool, path=sbin) is None]
    if missing:
        raise Skip("not found: " + ", ".join(missing) + " (Debian packages cups, cups-client)")

    folder = options.work
    device_file = os.path.join(folder, "device.prn")
    open(device_file, "wb").close()

    def received():
        with open(device_file, "rb") as f:
            return f.read()

    app = App(options, "app", "file://" + device_file)
    scheduler = None
    try:
        env = {key: value for key, value in os.environ.items()
               if key not in ("LPDEST", "PRINTER", "CUPS_SERVER", "QDELOPTS")}
        env.update(PATH=sbin, SOURCE_DATE_EPOCH=DATE_EPOCH, HOME=os.path.join(folder, "home"))
        os.makedirs(env["HOME"])
        scheduler = cups_print_test.Scheduler(os.path.join(folder, "cups"))
        admin_env = dict(env, CUPS_SERVER=scheduler.socket_path)
        try:
            scheduler.start(shutil.which("cupsd", path=sbin), admin_env)
        except cups_print_test.Skip as reason:
            raise Skip(str(reason))

        def run(command, extra_env=None, cwd=folder):
            result = subprocess.run(command, env=dict(admin_env, **(extra_env or {})), cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=JOB_SECONDS)
            if result.returncode != 0:
                raise Failure(f"{' '.join(command)}: status {result.returncode}: "
                              + result.stdout.decode("utf-8", "replace") + "\n" + scheduler.log_tail())
            return result

        run(["lpadmin", "-p", "dotmatrix", "-E", "-v", app.uri, "-m", "everywhere"])
        print("ok: lpadmin -m everywhere made a queue for the application")

        shutil.copy(options.listing, os.path.join(folder, "wordfreq.c"))
        run([options.quarndel, "-pout.prn", "wordfreq.c"])
        with open(os.path.join(folder, "out.prn"), "rb") as f:
            expected = f.read()

        before = len(received())
        run(["lp", "-d", "dotmatrix", "-o", "raw", "out.prn"])
        wait_for_bytes(received, before + len(expected), "lp -o raw")
        if received()[before:] != expected:
            raise Failure("lp -o raw: the printer did not get the file unchanged")
        print(f"ok: lp -o raw through the queue: the printer got the {len(expected)} bytes of -pFILE")

        # A text file sent raw is a listing, printed as quarndel -pFILE prints it in a UTF-8
        # locale (the job's name, the file's, in the header).
        with open(os.path.join(folder, "notes.txt"), "wb") as f:
            f.write("Notizen für den Drucker: Größe, Maße\n".encode() * 20)
        run([options.quarndel, "-pnotes.prn", "notes.txt"], {"LC_ALL": "C.UTF-8"})
        with open(os.path.join(folder, "notes.prn"), "rb") as f:
            notes = f.read()
        for what, command, extra_env, stream in (
                ("lp -o raw notes.txt", ["lp", "-d", "dotmatrix", "-o", "raw", "notes.txt"], None, notes),
                ("quarndel --printer=dotmatrix", [options.quarndel, "--printer=dotmatrix", "wordfreq.c"], None,
                 expected),
                ("quarndel with LPDEST naming the queue", [options.quarndel, "wordfreq.c"], {"LPDEST": "dotmatrix"},
                 expected)):
            before = len(received())
            result = run(command, extra_env)
            if b"ERROR" in result.stdout:
                raise Failure(f"{what}: {result.stdout!r}")
            wait_for_bytes(received, before + len(stream), what)
            if received()[before:] != stream:
                raise Failure(f"{what}: the printer did not get the -pFILE bytes")
            print(f"ok: {what}: the printer got the {len(stream)} bytes of -pFILE")

        photo = os.path.join(folder, "photo.jpg")
        subprocess.run([options.image_tool, "jpeg", photo, "600", "800"], check=True, timeout=60)
        before = len(received())
        run(["lp", "-d", "dotmatrix", "photo.jpg"])
        deadline = time.monotonic() + JOB_SECONDS
        while time.monotonic() < deadline:
            stream = received()[before:]
            if stream.endswith(b"\x0c\x1b@"):  # the page's form feed and the job's reset
                break
            time.sleep(0.2)
        else:
            raise Failure("lp photo.jpg: the printer got no whole page\n" + app.log_tail())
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
    finally:
        if scheduler is not None:
            scheduler.stop()
        app.stop()


if __name__ == "__main__":
    raise SystemExit(main(test))
