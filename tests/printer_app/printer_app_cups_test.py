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
the picture. What reaches the application for lp of a text file, with and without -o
document-format or -o raw, and of a PDF, and how each prints: a text file through the
everywhere queue as a PDF (texttopdf) that quarndel-pdf prints in the printer's own fonts.
"""

import os
import re
import shutil
import subprocess
import time
from contextlib import contextmanager

from app_harness import DATE_EPOCH, App, Failure, Skip, displayed, groups_needing, ipptool, main, operation, write_test
from loopback.scheduler import Scheduler, require_tools, with_sbin

JOB_SECONDS = 60
# CUPS makes an everywhere queue's driver from the printer's attributes in the background, after
# lpadmin has answered; until then the queue is a raw one.
DRIVER_SECONDS = 20
# A text file of notes, with characters beyond ASCII.
NOTES_LINE = "Notizen für den Drucker: Größe, Maße"
NOTES = (NOTES_LINE + "\n") * 20


def wait_for_bytes(received, count, what):
    deadline = time.monotonic() + JOB_SECONDS
    while len(received()) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(received()) < count:
        raise Failure(f"{what}: the printer got {len(received())} of {count} bytes")


def attributes(output):
    """The attributes that ipptool -v printed: name -> value (the first of each name)."""
    found = {}
    for line in output.decode("utf-8", "replace").splitlines():
        match = re.match(r"\s*([a-z0-9-]+) \([^)]*\) = (.*)", line)
        if match:
            found.setdefault(match.group(1), match.group(2))
    return found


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

    def scheduler_attributes(self, resource, test):
        result = subprocess.run(["ipptool", "-tv", f"ipp://127.0.0.1:{self.scheduler.port}{resource}", test],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=JOB_SECONDS)
        return attributes(result.stdout)

    def wait_for_driver(self, name):
        """Waits until CUPS has made the everywhere queue's driver (its PPD)."""
        deadline = time.monotonic() + DRIVER_SECONDS
        while self.scheduler_attributes(f"/printers/{name}", "get-printer-attributes.test").get(
                "printer-make-and-model", "Local Raw Printer") == "Local Raw Printer":
            if time.monotonic() > deadline:
                raise Failure(f"CUPS made no driver for {name} within {DRIVER_SECONDS} s:\n"
                              + self.scheduler.log_tail())
            time.sleep(0.05)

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
        queue.wait_for_driver("dotmatrix")
        print("ok: lpadmin -m everywhere made a queue for the application")
        yield queue
    finally:
        if scheduler is not None:
            scheduler.stop()
        app.stop()


def notes_listing(queue):
    """notes.txt in the folder, and what quarndel -pFILE writes for it in a UTF-8 locale."""
    with open(os.path.join(queue.folder, "notes.txt"), "w", encoding="utf-8") as f:
        f.write(NOTES)
    queue.run([queue.options.quarndel, "-pnotes.prn", "notes.txt"], {"LC_ALL": "C.UTF-8"})
    with open(os.path.join(queue.folder, "notes.prn"), "rb") as f:
        return f.read()


def raw_checks(options):
    with application_queue(options) as queue:
        queue.check_prints("lp -o raw out.prn", ["lp", "-d", "dotmatrix", "-o", "raw", "out.prn"],
                           queue.listing_stream())
        # A text file sent raw is a listing, printed as quarndel -pFILE prints it in a UTF-8
        # locale (the job's name, the file's, in the header).
        queue.check_prints("lp -o raw notes.txt", ["lp", "-d", "dotmatrix", "-o", "raw", "notes.txt"],
                           notes_listing(queue))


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


def application_jobs(queue):
    """The application's jobs: id -> (document-format-supplied, document-format-detected)."""
    names = ["job-id", "document-format-supplied", "document-format-detected"]
    test = write_test(queue.app.folder, "jobs.test", operation(
        "Get-Jobs", operation_attributes=["keyword which-jobs all", "keyword requested-attributes " + ",".join(names)],
        displays=names))
    jobs = {}
    job_id = None
    for line in ipptool(queue.app, test, extra=["-v"]).stdout.decode("utf-8", "replace").splitlines():
        match = re.match(r"\s*([a-z-]+) \([^)]*\) = (.*)", line)
        if match and match.group(1) == "job-id":
            job_id = int(match.group(2))
            jobs[job_id] = [None, None]
        elif match and job_id is not None and match.group(1) in names[1:]:
            jobs[job_id][names.index(match.group(1)) - 1] = match.group(2)
    return {job_id: tuple(formats) for job_id, formats in jobs.items()}


def read_back(options, folder, name, stream):
    """The text that the stream prints, as quarndel-view draws it and pdftotext reads it, its
    words one space apart."""
    prn, pdf = os.path.join(folder, name + ".prn"), os.path.join(folder, name + ".pdf")
    with open(prn, "wb") as f:
        f.write(stream)
    subprocess.run([options.view, "-o", pdf, prn], check=True, timeout=120, stdout=subprocess.DEVNULL)
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, timeout=60,
                          stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
    return " ".join(text.split())


LISTING, TEXT, NOTHING = "a listing", "text in the printer's fonts", "nothing"


def document_format_checks(options):
    """What reaches the application for lp of a text file and of a PDF, and how it prints.
    Through the everywhere queue CUPS turns the text into a PDF (texttopdf), also with -o
    document-format=text/plain or application/octet-stream (CUPS's word for "find the type"), and
    quarndel-pdf prints that PDF's text in the printer's own fonts, one-up, as texttopdf laid it
    out, every line kept; with -o document-format=application/pdf CUPS's pdftopdf refuses the
    text, and nothing reaches the application; -o raw sends it as application/octet-stream, which
    the application finds to be text and prints as a listing. A PDF goes as application/pdf. A
    queue made without a model (a raw queue) sends the text as text/plain: a listing."""
    if not shutil.which("quarndel-pdf") or not shutil.which("pdftotext"):
        raise Skip("quarndel-pdf or pdftotext is not on the PATH")
    if not os.path.exists("/usr/lib/cups/filter/texttopdf"):
        raise Skip("CUPS has no texttopdf (cups-filters)")
    with application_queue(options) as queue:
        folder = queue.folder
        listing = notes_listing(queue)
        queue.run(["lpadmin", "-p", "rawq", "-E", "-v", queue.app.uri])
        wordfreq = queue.listing_stream()
        subprocess.run([options.view, "-o", os.path.join(folder, "wordfreq.pdf"), os.path.join(folder, "out.prn")],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        notes_text = [NOTES_LINE] * NOTES.count("\n")
        pdf_format = ("application/pdf", None)
        rows = [
            (["-d", "dotmatrix", "notes.txt"], pdf_format, TEXT, notes_text),
            (["-d", "dotmatrix", "-o", "document-format=text/plain", "notes.txt"], pdf_format, TEXT, notes_text),
            (["-d", "dotmatrix", "-o", "document-format=application/octet-stream", "notes.txt"], pdf_format, TEXT,
             notes_text),
            (["-d", "dotmatrix", "-o", "document-format=application/pdf", "notes.txt"], None, NOTHING, None),
            (["-d", "dotmatrix", "-o", "raw", "notes.txt"], ("application/octet-stream", "text/plain"), LISTING,
             listing),
            (["-d", "dotmatrix", "wordfreq.pdf"], pdf_format, TEXT, ["wordfreq.c", "int main(int argc, char **argv)"]),
            (["-d", "rawq", "notes.txt"], ("text/plain", None), LISTING, listing),
        ]
        for number, (arguments, format, printed, expected) in enumerate(rows):
            command = " ".join(["lp", *arguments])
            jobs_before = application_jobs(queue)
            before = len(queue.received())
            said = queue.run(["lp", *arguments]).stdout.decode()
            request = re.search(r"request id is \S+-(\d+)", said)
            if not request:
                raise Failure(f"{command}: {said!r}")
            # The scheduler's job ends: completed, or stopped where a filter failed.
            deadline = time.monotonic() + JOB_SECONDS
            while True:
                job = queue.scheduler_attributes(f"/jobs/{request.group(1)}", "get-job-attributes.test")
                if job.get("job-state") == "completed" or "job-completed-with-errors" in job.get("job-state-reasons", ""):
                    break
                if time.monotonic() > deadline:
                    raise Failure(f"{command}: the scheduler's job is still {job.get('job-state')}:\n"
                                  + queue.scheduler.log_tail())
                time.sleep(0.1)
            new = {job_id: formats for job_id, formats in application_jobs(queue).items() if job_id not in jobs_before}
            if printed == NOTHING:
                if new or job.get("job-state") == "completed":
                    raise Failure(f"{command}: the scheduler's job is {job.get('job-state')}, the application "
                                  f"got {new}")
                print(f"ok: {command}: nothing reaches the application (CUPS: "
                      f"{job.get('job-printer-state-message', '').split(': ')[-1]})")
                continue
            if list(new.values()) != [format]:
                raise Failure(f"{command}: the application got jobs of the formats {list(new.values())}, "
                              f"not one of {format}")
            wait_for_bytes(queue.received, before + 1, command)
            # The whole job: a listing's length, or the ESC @ at the end of a PDF job.
            deadline = time.monotonic() + JOB_SECONDS
            while not (queue.received()[before:].endswith(b"\x1b@") if printed == TEXT
                       else len(queue.received()) >= before + len(expected)) and time.monotonic() < deadline:
                time.sleep(0.1)
            stream = queue.received()[before:]
            if printed == LISTING and stream != expected:
                raise Failure(f"{command}: the printer did not get the -pFILE bytes")
            if printed == TEXT:
                text = read_back(options, folder, f"row{number}", stream)
                missing = [line for line in expected if text.count(" ".join(line.split())) < expected.count(line)]
                images = b"\x1b*" in stream  # ESC *: a bit image
                if images or missing:
                    raise Failure(f"{command}: the printer did not get the text in its fonts: bit images "
                                  f"{images}, missing {missing[:3]}; read back {text[:200]!r}")
            supplied, detected = format
            print(f"ok: {command}: the application gets {supplied}" + (f" (found to be {detected})" if detected else "")
                  + f" and prints {printed} ({len(stream)} bytes)")


GROUPS = groups_needing([("raw", raw_checks), ("quarndel", quarndel_checks), ("picture", picture_checks),
                         ("document_formats", document_format_checks)])

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
