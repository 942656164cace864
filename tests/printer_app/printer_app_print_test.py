#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints through quarndel-printer-app over IPP and checks what reaches the printer, in groups
of checks, each with an application of its own.

With a file: device: a text job must give the bytes that `quarndel -pFILE NAME` writes for the
same name, date and options (text: the layout, the form and the encoding as job attributes;
defaults: as printer defaults); octet-stream text the same; pictures: a raw ESC/P stream must
pass unchanged, a PWG raster page, a JPEG and a PDF must come back from quarndel-view as they
were sent. Refusals: out-of-range layout values must be refused with
client-error-attributes-or-values-not-supported and make no job. Broken documents: broken
rasters, huge pages and unknown binaries must end in errors, the application alive; so must a
job whose memory runs out (out_of_memory).

With a socket: device to a listener of the test's own: a job for a printer that is not there
stops the queue with the reason 'offline', and prints in full once it is (absent_printer); a raw
job that the printer reads slowly is cancelled part way, one that never ends while it comes in
(cancelled_raw_jobs).

Then four clients printing at once: each job reaches the printer once and whole; the 9-pin
driver; and the command lines that need no server.
"""

import os
import random
import re
import resource
import shutil
import socket
import subprocess
import time
from contextlib import contextmanager

from app_harness import (ABORTED, CANCELED, COMPLETED, JOB_SECONDS, App, Failure, Listener, NotInThisBuild,
                         Printer, Skip, displayed, file_printer, free_port, groups_needing, ipptool, main,
                         operation, print_job_request, reference, same, socket_app, write_test)

def rendered_matches(options, folder, name, stream, tolerance, box=None):
    prn = os.path.join(folder, name + ".prn")
    with open(prn, "wb") as f:
        f.write(stream)
    png = os.path.join(folder, name + ".png")
    # The raster's top edge is the top of form; the sheet's paper loading is not the driver's.
    result = subprocess.run([options.view, "--dpi=180", "--paper=letter", "--top-of-form=0", "-o", png, prn],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        raise Failure(f"quarndel-view {name}: {result.stdout.decode('utf-8', 'replace')}")
    command = [options.image_tool, "compare", os.path.join(folder, name + "-001.png"), str(tolerance)]
    if box:
        command += [str(value) for value in box]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    report = result.stdout.decode("utf-8", "replace").strip().replace("\n", "; ")
    if result.returncode != 0:
        raise Failure(f"{name}: the rendered page does not match: {report}")
    print(f"ok: {name} rendered back: {report}")


def make(options, folder, kind, name, *sizes):
    path = os.path.join(folder, name)
    subprocess.run([options.image_tool, kind, path, *sizes], check=True, timeout=60)
    return path


def refused(printer, title, operation_name, message, job_attributes=(), printer_attributes=(), file=None,
            format=None, status="client-error-attributes-or-values-not-supported"):
    """The request must fail with the status (by default the one for unsupported values) and a
    status-message that matches the regular expression."""
    operation_attributes = ["name job-name refused.c"] if operation_name != "Set-Printer-Attributes" else []
    if format:
        operation_attributes.append(f"mimeMediaType document-format {format}")
    expects = [f'status-message WITH-VALUE "/{message}/"']
    test = write_test(printer.app.folder, "refused.test", operation(
        operation_name, status=status, title=title,
        job_attributes=job_attributes, printer_attributes=printer_attributes, file=file,
        operation_attributes=operation_attributes, expects=expects))
    ipptool(printer.app, test)
    print(f"ok: refused: {title}")


def job_count(printer):
    test = write_test(printer.app.folder, "jobs.test", operation(
        "Get-Jobs", operation_attributes=["keyword which-jobs all"], displays=["job-id"]))
    return len(displayed(ipptool(printer.app, test, extra=["-v"]), "job-id"))


def listing_in(options, folder):
    """The listing's bytes, and its copy wordfreq.c in the folder."""
    with open(options.listing, "rb") as f:
        listing = f.read()
    listing_path = os.path.join(folder, "wordfreq.c")
    with open(listing_path, "wb") as f:
        f.write(listing)
    return listing, listing_path


@contextmanager
def listing_printer(options, name):
    """The application on a file: device, and the listing in its folder: the folder, the
    printer, the listing's bytes and its path; the application is stopped at the end."""
    folder, printer = file_printer(options, name)
    try:
        yield (folder, printer) + listing_in(options, folder)
    finally:
        printer.app.stop()


def russian_text(folder):
    """A Russian line in KOI8-R, and the file that holds it."""
    russian = "Съешь же ещё этих мягких французских булок\n".encode("koi8-r")
    russian_path = os.path.join(folder, "russian.txt")
    with open(russian_path, "wb") as f:
        f.write(russian)
    return russian, russian_path


def text_checks(options):
    """Text jobs: the file print path, with the job's name as the file name; the layout, the
    form and the encoding as job attributes."""
    with listing_printer(options, "text") as (folder, printer, listing, listing_path):
        app = printer.app
        # The program checks at start that PAPPL's job threads enter through its gate, and
        # would refuse to serve otherwise.
        if "Job threads pass through the job gate." not in app.log_tail(200):
            raise Failure("the application does not say that its job gate is in effect:\n" + app.log_tail())
        print("ok: the job gate is in effect")

        # Text: the file print path, with the job's name as the file name.
        same("text job = quarndel -pFILE wordfreq.c", reference(options, folder, "wordfreq.c", listing),
             printer.print_bytes("text", listing_path, "text/plain", "wordfreq.c"))
        same("text job with layout attributes on A4 = quarndel -m10 -g2 -t3 -v -f2 -a",
             reference(options, folder, "listing.txt", listing, ["-m10g2t3vf2a"]),
             printer.print_bytes("text, layout", listing_path, "text/plain", "listing.txt", [
                 "integer quarndel-margin 10", "integer quarndel-gap 2", "integer quarndel-tab-size 3",
                 "boolean quarndel-centre-bar false", "integer quarndel-typeface 2",
                 "keyword media iso_a4_210x297mm"]))
        # The media's length is the form, by the rule of quarndel --paper: rows per column and
        # the page length follow it.
        long_listing = listing * 6
        long_path = os.path.join(folder, "long.c")
        with open(long_path, "wb") as f:
            f.write(long_listing)
        def custom_size(hundredths_of_mm):
            return ("collection media-col { MEMBER collection media-size { MEMBER integer x-dimension 21590 "
                    f"MEMBER integer y-dimension {hundredths_of_mm} }} }}")

        for media, attribute, paper in (
                ("na_legal_8.5x14in", "keyword media na_legal_8.5x14in", "legal"),
                ("na_fanfold-eur_8.5x12in", "keyword media na_fanfold-eur_8.5x12in", "fanfold12"),
                ("custom_fanfold-us_14.875x11in", "keyword media custom_fanfold-us_14.875x11in", "11in"),
                ("na_foolscap_8.5x13in", "keyword media na_foolscap_8.5x13in", "13in"),
                ("a custom size 9 inches long", custom_size(22860), "9in")):
            same(f"text job on {media} = quarndel --paper={paper}",
                 reference(options, folder, "long.c", long_listing, [f"--paper={paper}"]),
                 printer.print_bytes(f"text, {media}", long_path, "text/plain", "long.c", [attribute]))
        job_id = printer.submit("a form the printer cannot set", long_path, "text/plain", "long.c",
                                [custom_size(34290)])
        message = printer.wait(job_id, ABORTED)
        if "whole inches" not in message:
            raise Failure(f"a 13.5-inch form: {message!r}")
        print(f"ok: a 13.5-inch form is refused: {message}")
        same("octet-stream text = quarndel -pFILE", reference(options, folder, "notes.txt", listing),
             printer.print_bytes("octet-stream text", listing_path, "application/octet-stream", "notes.txt"))


        # The encoding and the printer's table, as the job's attributes: Russian in KOI8-R through
        # the table that auto chooses (PC866), with the encoding as the name lp -o gives it.
        russian, russian_path = russian_text(folder)
        same("text job in KOI8-R = quarndel --encoding=koi8-r --charset=auto",
             reference(options, folder, "russian.txt", russian, ["--encoding=koi8-r", "--charset=auto"]),
             printer.print_bytes("text, koi8-r", russian_path, "text/plain", "russian.txt", [
                 "name quarndel-encoding koi8-r", "keyword quarndel-charset auto"]))

        # What quarndel says after such a file is the job's message: what a text that is no UTF-8
        # looks like, and the characters that did not print as themselves.
        for name, text in (
                ("invoice.txt", ("Счёт на оплату выставлен покупателю после отгрузки товара со склада.\n"
                                 "Все цены указаны в рублях с учётом налога на добавленную стоимость.\n"
                                 ).encode("cp1251")),
                ("dodaci.txt", "Dodací list č. 3317: příjemce potvrzuje převzetí zboží.\n".encode("utf-8"))):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(text)
            console = subprocess.run([options.quarndel, "-p/dev/null", name], cwd=folder, stdout=subprocess.PIPE,
                                     env=dict(os.environ, LC_ALL="C.UTF-8"), check=True).stdout.decode()
            said = console.split(" character tabs\n", 1)[1].rstrip("\n")
            # The job's user sets attributes, not options: the line names the attribute and its value.
            said = re.sub(r"--charset=(\S+)", lambda m: "quarndel-charset=" + m.group(1).lower(), said)
            said = said.replace("--encoding=", "quarndel-encoding=")
            if " of " + name not in said and " looks like " not in said:
                raise Failure(f"quarndel says nothing after {name}: {console!r}")
            message = printer.wait(printer.submit(name, path, "text/plain", name), COMPLETED)
            if message != said:
                raise Failure(f"{name}: the job's message is {message!r}, quarndel says {said!r}")
            print(f"ok: {name}: the job's message is what quarndel says: {message}")

        # Highlighting as the job's attribute: the job's name chooses the lexer, as a file's name does.
        highlighted = reference(options, folder, "wordfreq.c", listing, ["--highlight"])
        if b"\x1bGint" not in highlighted or b"\x1b4/*" not in highlighted:
            raise Failure("quarndel --highlight marked no keyword or comment of wordfreq.c")
        same("text job with quarndel-highlight auto = quarndel --highlight", highlighted,
             printer.print_bytes("text, highlighted", listing_path, "text/plain", "wordfreq.c",
                                 ["name quarndel-highlight auto"]))
        same("text job with quarndel-highlight c = quarndel --highlight=c",
             reference(options, folder, "wordfreq.txt", listing, ["--highlight=c"]),
             printer.print_bytes("text, highlighted as C", listing_path, "text/plain", "wordfreq.txt",
                                 ["name quarndel-highlight c"]))
        # On loopback there is no TLS, so no key has been made anywhere.
        if os.path.exists(os.path.join(app.env["HOME"], ".cups")):
            raise Failure("the application wrote into ~/.cups")


def picture_checks(options):
    """Raw ESC/P passes unchanged; PWG raster, JPEG and PDF pages come back from quarndel-view
    as they were sent."""
    with listing_printer(options, "picture") as (folder, printer, listing, listing_path):
        # Raw ESC/P: unchanged, whatever it holds.
        raw = bytes([0x1B, 0x40, 0x1B, 0x45]) + b"bold\r\n" + bytes(range(256)) + b"\x1b*\x27\x02\x00" + bytes(6) + b"\x0c"
        raw_path = os.path.join(folder, "raw.escp")
        with open(raw_path, "wb") as f:
            f.write(raw)
        same("raw ESC/P passes unchanged", raw,
             printer.print_bytes("raw", raw_path, "application/octet-stream", "raw.escp"))

        # Pictures: a PWG raster page lands where it was on the page; a JPEG is scaled in.
        pwg = make(options, folder, "pwg", "page.pwg")
        stream = printer.print_bytes("pwg", pwg, "image/pwg-raster", "page")
        rendered_matches(options, folder, "pwg-page", stream, 10, [180, 180, 1350, 1620, 3])
        jpeg = make(options, folder, "jpeg", "photo.jpg", "600", "800")
        stream = printer.print_bytes("jpeg", jpeg, "image/jpeg", "photo")
        rendered_matches(options, folder, "jpeg-photo", stream, 12)

        # PDF, where the system has poppler: a listing drawn by quarndel-view comes back as its
        # two pages, in the printer's own fonts (quarndel-pdf), and page-ranges picks one of them;
        # print-content-optimize=photo prints it as bit images, print-quality=draft in draft.
        if shutil.which("pdftoppm"):
            prn = os.path.join(folder, "drawn.prn")
            with open(prn, "wb") as f:
                f.write(reference(options, folder, "wordfreq.c", listing))
            pdf = os.path.join(folder, "listing.pdf")
            subprocess.run([options.view, "-o", pdf, prn], check=True, timeout=60)
            cases = (("pdf", [], 2, False), ("pdf, page 2", ["rangeOfInteger page-ranges 2-2"], 1, False),
                     ("pdf, photo", ["keyword print-content-optimize photo"], 2, True),
                     ("pdf, draft", ["enum print-quality 3"], 2, False))
            for title, attributes, pages, images in cases:
                stream = printer.print_bytes(title, pdf, "application/pdf", "listing.pdf", attributes)
                name = title.replace(", ", "-").replace(" ", "")
                with open(os.path.join(folder, name + ".prn"), "wb") as f:
                    f.write(stream)
                result = subprocess.run([options.view, "-o", os.path.join(folder, name + ".pdf"),
                                         os.path.join(folder, name + ".prn")], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=120)
                info = subprocess.run(["pdfinfo", os.path.join(folder, name + ".pdf")], stdout=subprocess.PIPE,
                                      timeout=60).stdout.decode()
                got = int(re.search(r"Pages:\s+(\d+)", info).group(1)) if result.returncode == 0 else 0
                drawn = b"\x1b*\x27" in stream
                if got != pages or drawn != images:
                    raise Failure(f"{title}: {got} pages at the printer, expected {pages}; bit images: {drawn}")
                draft = b"\x1bx\x00" in stream  # ESC x 0
                if draft != (title == "pdf, draft"):
                    raise Failure(f"{title}: draft is {draft}")
                print(f"ok: {title}: {pages} page(s) " + ("of bit images" if images else "in the printer's fonts"))


def media_size(width, length):
    """A media-col of the size in hundredths of a millimetre, as ipptool writes it."""
    return ("collection media-col { MEMBER collection media-size { "
            f"MEMBER integer x-dimension {width} MEMBER integer y-dimension {length} }} }}")


def literal(text):
    """A regular expression for the text as it is, that ipptool passes on unchanged (it takes
    backslashes as its own)."""
    return "".join(f"[{c}]" if c in ".()*+?$|{}" else c for c in text)


# What a refusal of media says after the form.
CANNOT_FEED = literal("): its forms are 3 to 16 inches wide and 3 to 16 inches long.") + "$"


def media_checks(options):
    """Media the printer cannot feed is refused at the request, no job made and nothing
    printed; a size within its range that PAPPL does not name prints on that form, and a form
    too narrow for a listing's rows ends a text job with the reason."""
    with listing_printer(options, "media") as (folder, printer, listing, listing_path):
        jobs, sent = job_count(printer), len(printer.received())
        for title, attribute, form in (
                ("media-col 8.5 x 2 in", media_size(21590, 5080), "a form (8.5 by 2 inches"),
                ("media-col 8.5 x 17 in", media_size(21590, 43180), "a form (8.5 by 17 inches"),
                ("media-col 2 x 11 in", media_size(5080, 27940), "a form (2 by 11 inches"),
                ("media-col 17 x 11 in", media_size(43180, 27940), "a form (17 by 11 inches"),
                ("media iso_a3", "keyword media iso_a3_297x420mm", "iso_a3_297x420mm (11.69 by 16.54 inches"),
                ("media-size-name iso_a3", "collection media-col { MEMBER keyword media-size-name iso_a3_297x420mm }",
                 "iso_a3_297x420mm (11.69 by 16.54 inches")):
            for operation_name in ("Print-Job", "Validate-Job"):
                document = {"file": listing_path, "format": "text/plain"} if operation_name == "Print-Job" else {}
                refused(printer, f"{operation_name} with {title}", operation_name,
                        "^" + literal("The printer cannot feed " + form) + CANNOT_FEED, [attribute], **document)
        # A size is named class_name_size: custom_8.5x12.5in is no name.
        for name in ("tablecloth", "custom_8.5x12.5in"):
            refused(printer, f"Print-Job with the media {name}", "Print-Job",
                    "^" + literal(f'The printer knows no media "{name}": its forms are 3 to 16 inches wide and 3 to 16 '
                                  "inches long, named as PWG names them (na_letter_8.5x11in, custom_form_8.5x12.5in).")
                    + "$", [f"keyword media {name}"], file=listing_path, format="text/plain")
        if job_count(printer) != jobs or len(printer.received()) != sent:
            raise Failure("a refused media made a job or printed")
        print("ok: no job made, nothing printed")

        same("text job on custom_form_8.5x12.5in = quarndel --paper=12.5in",
             reference(options, folder, "wordfreq.c", listing, ["--paper=12.5in"]),
             printer.print_bytes("text, 12.5 in", listing_path, "text/plain", "wordfreq.c",
                                 ["keyword media custom_form_8.5x12.5in"]))
        job_id = printer.submit("text on an index card", listing_path, "text/plain", "wordfreq.c",
                                ["keyword media na_index-4x6_4x6in"])
        message = printer.wait(job_id, ABORTED)
        if message != "A form 4 inches wide: a listing takes the printer's whole line, 8 inches":
            raise Failure(f"a text job on na_index-4x6: {message!r}")
        print(f"ok: a text job on an index card is aborted: {message}")
        # A picture on the card: its page is 6 inches long (ESC ( C 2160/360 inch).
        jpeg = make(options, folder, "jpeg", "photo.jpg", "300", "400")
        stream = printer.print_bytes("picture on an index card", jpeg, "image/jpeg", "photo",
                                     ["keyword media na_index-4x6_4x6in"])
        if b"\x1b(C\x02\x00\x70\x08" not in stream:
            raise Failure(f"a picture on na_index-4x6 is not a 6-inch page: {stream[:16]!r}")
        print("ok: a picture on na_index-4x6 prints as a 6-inch page")


def refusal_checks(options):
    """Layout values out of range make no job and send nothing."""
    with listing_printer(options, "refusal") as (folder, printer, listing, listing_path):
        jobs, sent = job_count(printer), len(printer.received())
        refused(printer, "Print-Job with quarndel-margin 150", "Print-Job", "^The margin 150 is not between 0 and 99$",
                ["integer quarndel-margin 150"], file=listing_path, format="text/plain")
        refused(printer, "Validate-Job with quarndel-tab-size 1", "Validate-Job", "^Tabs too narrow$",
                ["integer quarndel-tab-size 1"])
        refused(printer, "Create-Job with quarndel-column-width 80", "Create-Job",
                "^Columns too wide to fit: with the margin 0 and the gap 1 the columns are at most 79 wide, not 80$",
                ["integer quarndel-column-width 80"])
        refused(printer, "Print-Job with quarndel-gap as a keyword", "Print-Job", "quarndel-gap cannot be",
                ["keyword quarndel-gap wide"], file=listing_path, format="text/plain")
        refused(printer, "Set-Printer-Attributes quarndel-gap-default 17", "Set-Printer-Attributes", "^Gap too wide$",
                printer_attributes=["integer quarndel-gap-default 17"])
        refused(printer, "Print-Job with quarndel-encoding klingon", "Print-Job",
                "^quarndel-encoding is utf-8, raw, auto or an encoding that iconv knows", ["name quarndel-encoding klingon"],
                file=listing_path, format="text/plain")
        refused(printer, "Validate-Job with quarndel-encoding UTF-16", "Validate-Job",
                '^quarndel-encoding takes no "UTF-16"', ["text quarndel-encoding UTF-16"])
        refused(printer, "Validate-Job with quarndel-highlight klingon", "Validate-Job",
                "^quarndel-highlight=klingon: Pygments has no lexer of that name", ["name quarndel-highlight klingon"])
        refused(printer, "Set-Printer-Attributes quarndel-charset-default pc869", "Set-Printer-Attributes",
                "^quarndel-charset is auto or one of PC437, ",
                printer_attributes=["keyword quarndel-charset-default pc869"])
        if job_count(printer) != jobs or len(printer.received()) != sent:
            raise Failure("a refused request made a job or sent bytes to the printer")
        print("ok: refused requests made no job")


def default_checks(options):
    """A printer default is used by the jobs that do not set the value."""
    with listing_printer(options, "default") as (folder, printer, listing, listing_path):
        app = printer.app
        russian, russian_path = russian_text(folder)
        test = write_test(app.folder, "defaults.test", operation(
            "Set-Printer-Attributes", printer_attributes=["integer quarndel-margin-default 12",
                                                          "boolean quarndel-centre-bar-default false"]))
        ipptool(app, test)
        same("text job after quarndel-margin-default 12 = quarndel -m12 -v",
             reference(options, folder, "defaults.c", listing, ["-m12v"]),
             printer.print_bytes("text, defaults", listing_path, "text/plain", "defaults.c"))
        # The printer's default media is the form of a job that names none.
        test = write_test(app.folder, "media.test", operation(
            "Set-Printer-Attributes", printer_attributes=["keyword media-default na_fanfold-eur_8.5x12in"]))
        ipptool(app, test)
        same("text job on the default media na_fanfold-eur_8.5x12in = quarndel -m12 -v --paper=fanfold12",
             reference(options, folder, "defaults.c", listing, ["-m12v", "--paper=fanfold12"]),
             printer.print_bytes("text, default media", listing_path, "text/plain", "defaults.c"))
        test = write_test(app.folder, "media.test", operation(
            "Set-Printer-Attributes", printer_attributes=["keyword media-default na_letter_8.5x11in"]))
        ipptool(app, test)
        refused(printer, "Print-Job with quarndel-column-width 76 against margin 12", "Print-Job",
                "^Columns too wide to fit: with the margin 12 and the gap 1 the columns are at most 73 wide, not 76$",
                ["integer quarndel-column-width 76"], file=listing_path, format="text/plain")
        # The encoding and the table as printer defaults, then back to UTF-8 through PC437.
        ipptool(app, write_test(app.folder, "reading.test", operation(
            "Set-Printer-Attributes", printer_attributes=["keyword quarndel-charset-default pc866",
                                                          "text quarndel-encoding-default koi8-r"])))
        same("text job after quarndel-charset-default pc866, quarndel-encoding-default koi8-r",
             reference(options, folder, "russian.txt", russian, ["-m12v", "--encoding=koi8-r", "--charset=PC866"]),
             printer.print_bytes("text, reading defaults", russian_path, "text/plain", "russian.txt"))
        ipptool(app, write_test(app.folder, "reading.test", operation(
            "Set-Printer-Attributes", printer_attributes=["keyword quarndel-charset-default pc437",
                                                          "text quarndel-encoding-default utf-8"])))


def broken_document_checks(options):
    """Broken documents end in errors, and the application carries on: a text job after them
    prints."""
    with listing_printer(options, "broken_document") as (folder, printer, listing, listing_path):
        app = printer.app
        rng = random.Random(14)
        noise = os.path.join(folder, "noise.bin")
        with open(noise, "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(20000)))
        printer.print_bytes("random bytes as text", noise, "text/plain", "noise.bin")
        print("ok: random bytes as text/plain print as a listing")
        for format in ("application/octet-stream", "application/postscript"):
            refused(printer, f"random bytes as {format}", "Print-Job", "takes text", file=noise, format=format,
                    status="client-error-document-format-not-supported")
        for kind in ("pwg-truncated", "pwg-huge"):
            path = make(options, folder, kind, kind + ".pwg")
            # With a length, not chunked: PAPPL reads past the end of a chunked request body that a
            # raster stops short in, and waits until the client gives up.
            job_id = printer.submit(kind, path, "image/pwg-raster", kind, extra=["-L"])
            message = printer.wait(job_id, ABORTED)
            print(f"ok: {kind} is aborted ({message})")
        app.check_alive()
        same("text job after the broken ones", reference(options, folder, "wordfreq.c", listing),
             printer.print_bytes("text again", listing_path, "text/plain", "wordfreq.c"))


def out_of_memory_checks(options):
    """A job whose memory runs out is aborted with the reason, and the application serves on: a
    text job after it prints."""
    with open(options.app, "rb") as f:
        if b"__asan_init" in f.read():
            raise NotInThisBuild("AddressSanitizer cannot run under a limit of its address space")
    with listing_printer(options, "out_of_memory") as (folder, printer, listing, listing_path):
        app = printer.app
        expected = reference(options, folder, "wordfreq.c", listing)
        same("text job before", expected, printer.print_bytes("text before", listing_path, "text/plain", "wordfreq.c"))
        # Room above what the application holds once it has printed a job, for small jobs and the
        # threads of its clients, but not for a picture of 8 192 by 8 192 pixels, whose 64 MiB of
        # grey the job holds at once, more than an arena of the allocator holds in reserve. (A
        # highlighted text of 16 MB, the longest a job highlights, takes the program 32 MB, which
        # such a reserve holds.)
        with open(f"/proc/{app.process.pid}/status") as f:
            held = int(re.search(r"VmSize:\s+(\d+) kB", f.read()).group(1)) << 10
        resource.prlimit(app.process.pid, resource.RLIMIT_AS, (held + (48 << 20), held + (48 << 20)))
        big = os.path.join(folder, "big.png")
        subprocess.run([options.image_tool, "png", big, "8192", "8192"], check=True, timeout=60)
        job_id = printer.submit("a picture its memory cannot hold", big, "image/png", "big.png")
        message = printer.wait(job_id, ABORTED)
        if "Out of memory" not in message:
            raise Failure(f"the job is aborted with {message!r}, not for its memory")
        print(f"ok: the job is aborted ({message})")
        app.check_alive()
        same("text job after the one whose memory ran out", expected,
             printer.print_bytes("text after", listing_path, "text/plain", "wordfreq.c"))


def failing_device_checks(options):
    """A device that takes no byte (file:///dev/full, as a full disk does): small and large text,
    raw and raster jobs end aborted with the cause, none completed."""
    folder = os.path.join(options.work, "failing")
    os.makedirs(folder)
    listing, listing_path = listing_in(options, folder)
    app = App(options, "failing", "file:///dev/full")
    try:
        printer = Printer(app, lambda: b"")
        raw = b"\x1b@" + bytes(range(256)) * 4
        documents = []
        for name, body in (("small.escp", raw), ("large.escp", raw * 400), ("large.c", listing * 40)):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(body)
            documents.append((name, path))
        for title, path, format in (("a small text job", listing_path, "text/plain"),
                                    ("a large text job", documents[2][1], "text/plain"),
                                    ("a small raw job", documents[0][1], "application/octet-stream"),
                                    ("a large raw job", documents[1][1], "application/octet-stream"),
                                    ("a raster page", make(options, folder, "pwg", "page.pwg"), "image/pwg-raster")):
            job_id = printer.submit(title, path, format, os.path.basename(path))
            message = printer.wait(job_id, ABORTED)
            if message != "The printer's device failed after 0 bytes of the job: No space left on device.":
                raise Failure(f"{title} on /dev/full: {message!r}")
            print(f"ok: {title} on /dev/full is aborted: {message}")
        app.check_alive()
    finally:
        app.stop()


def absent_printer_checks(options):
    """A job for a printer that is not there stops the queue with the reason 'offline', and
    prints in full once it is."""
    folder = os.path.join(options.work, "absent")
    os.makedirs(folder)
    listing, listing_path = listing_in(options, folder)
    port = free_port()
    # The printer is off: nothing listens on its port yet.
    app = socket_app(options, "absent", port)
    listener = None
    try:
        printer = Printer(app, lambda: listener.data() if listener else b"")
        job_id = printer.submit("text to an absent printer", listing_path, "text/plain", "wordfreq.c")
        test = write_test(app.folder, "printer.test", operation(
            "Get-Printer-Attributes", operation_attributes=["keyword requested-attributes printer-state,printer-state-reasons"],
            displays=["printer-state", "printer-state-reasons"]))
        deadline = time.monotonic() + JOB_SECONDS
        state = reasons = []
        while time.monotonic() < deadline:
            result = ipptool(app, test, extra=["-v"])
            state, reasons = displayed(result, "printer-state"), displayed(result, "printer-state-reasons")
            if state == ["stopped"] and reasons and "offline" in reasons[0]:
                break
            time.sleep(0.2)
        else:
            raise Failure(f"the printer did not stop as offline: state {state}, reasons {reasons}")
        print(f"ok: an absent printer stops the queue: {state[0]}, {reasons[0]}")

        listener = Listener(port)
        printer.wait(job_id, COMPLETED)
        deadline = time.monotonic() + 10
        expected = reference(options, folder, "wordfreq.c", listing)
        while listener.size() < len(expected) and time.monotonic() < deadline:
            time.sleep(0.1)
        same("the job printed once the printer was there", expected, listener.data())
        deadline = time.monotonic() + 10
        while True:
            result = ipptool(app, test, extra=["-v"])
            state, reasons = displayed(result, "printer-state"), displayed(result, "printer-state-reasons")
            if "offline" not in (reasons or [""])[0] and state != ["stopped"]:
                break
            if time.monotonic() > deadline:
                raise Failure(f"the printer is still stopped or offline: {state}, {reasons}")
            time.sleep(0.2)
        print(f"ok: the printer is back: {state[0]}, {reasons[0]}")
    finally:
        app.stop()
        if listener:
            listener.stop()


def cancelled_raw_job_checks(options):
    """A raw job that the printer reads slowly is cancelled part way; one whose document never
    ends is cancelled while it comes in, and the next job prints."""
    folder = os.path.join(options.work, "cancel")
    os.makedirs(folder)
    listing, listing_path = listing_in(options, folder)
    port = free_port()
    # A raw job the printer reads slowly, cancelled part way.
    listener = Listener(port, chunk=4096, pause=0.02)
    app = socket_app(options, "cancel", port)
    try:
        printer = Printer(app, listener.data)
        expected = reference(options, folder, "wordfreq.c", listing)
        big = os.path.join(folder, "endless.escp")
        with open(big, "wb") as f:
            f.write(b"\x1b@" + b"\x1b*\x27\xa0\x05" + bytes(range(256)) * 16384)
        size = os.path.getsize(big)
        job_id = printer.submit("slow raw job", big, "application/octet-stream", "endless")
        deadline = time.monotonic() + JOB_SECONDS
        while listener.size() == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        test = write_test(app.folder, "cancel.test", operation("Cancel-Job", operation_attributes=[f"integer job-id {job_id}"]))
        ipptool(app, test)
        printer.wait(job_id, CANCELED)
        if listener.size() >= size:
            raise Failure("the cancelled job was sent whole")
        print(f"ok: a slow raw job is cancelled after {listener.size()} of {size} bytes")

        # A raw job whose document never ends: cancelled while it comes in, the connection
        # dropped; the printer prints the next job as ever.
        jobs_before = job_count(printer)
        upload = socket.create_connection(("127.0.0.1", app.port), timeout=10)
        upload.sendall(b"POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/ipp\r\n"
                       b"Transfer-Encoding: chunked\r\n\r\n")
        chunk = print_job_request(app.uri, "never-ends", "application/octet-stream") + b"\x1b@" + bytes(65536)
        deadline = time.monotonic() + JOB_SECONDS
        while job_count(printer) == jobs_before and time.monotonic() < deadline:
            upload.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            chunk = bytes(65536)
        test = write_test(app.folder, "jobs.test", operation(
            "Get-Jobs", operation_attributes=["keyword which-jobs not-completed"], displays=["job-id"]))
        endless_id = int(displayed(ipptool(app, test, extra=["-v"]), "job-id")[-1])
        test = write_test(app.folder, "cancel.test", operation("Cancel-Job", operation_attributes=[
            f"integer job-id {endless_id}"]))
        ipptool(app, test)
        for _ in range(20):
            upload.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        upload.close()
        printer.wait(endless_id, CANCELED)
        app.check_alive()
        listener.stop()
        listener = Listener(port)
        job_id = printer.submit("text after the endless job", listing_path, "text/plain", "wordfreq.c")
        printer.wait(job_id, COMPLETED)
        deadline = time.monotonic() + 10
        while not listener.data().endswith(expected) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not listener.data().endswith(expected):
            raise Failure("after the endless job the listing did not reach the printer whole")
        print("ok: a raw job that never ends is cancelled while it comes in; the next job prints")
    finally:
        app.stop()
        if listener:
            listener.stop()


CLIENTS, JOBS_PER_CLIENT = 4, 8


def concurrent_client_checks(options):
    """Several clients printing at once, one of them raster pages that the application prints
    as they come: every job reaches the printer once and whole, and the application lives
    through it."""
    folder, printer = file_printer(options, "clients")
    app = printer.app
    try:
        pwg = make(options, folder, "pwg", "page.pwg")
        raster = printer.print_bytes("pwg", pwg, "image/pwg-raster", "page")
        before = len(printer.received())
        expected, runs = [], []
        for client in range(CLIENTS):
            tests = []
            for number in range(JOBS_PER_CLIENT):
                name = f"c{client}j{number}.txt"
                text = f"client {client}, job {number}\n".encode() * 40
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(text)
                expected.append((name, reference(options, folder, name, text)))
                tests.append(operation("Print-Job", file=path, operation_attributes=[
                    f"name job-name {name}", "mimeMediaType document-format text/plain"]))
            runs.append(write_test(app.folder, f"client{client}.test", *tests))
        # A raster job finds the printer busy while another job prints, and may be refused so.
        runs.append(write_test(app.folder, "raster.test", *[operation(
            "Print-Job", status=("successful-ok", "server-error-busy"), file=pwg,
            operation_attributes=[f"name job-name r{number}", "mimeMediaType document-format image/pwg-raster"])
            for number in range(JOBS_PER_CLIENT)]))
        clients = [subprocess.Popen(["ipptool", "-t", "-v", app.uri, run], cwd=app.folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                   for run in runs]
        outputs = []
        for client in clients:
            output = client.communicate(timeout=120)[0]
            if client.returncode != 0:
                raise Failure("a client's Print-Jobs failed:\n" + output.decode("utf-8", "replace")
                              + "\n--- app log ---\n" + app.log_tail())
            outputs.append(output.decode("utf-8", "replace"))
        rasters = sum(line.strip() == "status-code = successful-ok (successful-ok)" for line in outputs[-1].splitlines())
        pending = write_test(app.folder, "pending.test", operation(
            "Get-Jobs", operation_attributes=["keyword which-jobs not-completed"], displays=["job-id"]))
        deadline = time.monotonic() + JOB_SECONDS
        while displayed(ipptool(app, pending, extra=["-v"]), "job-id"):
            if time.monotonic() > deadline:
                raise Failure("the jobs of the clients did not end:\n" + app.log_tail())
            time.sleep(0.1)
        app.check_alive()
        received = printer.received()[before:]
        wrong = [f"{name} {received.count(stream)} times" for name, stream in expected if received.count(stream) != 1]
        if received.count(raster) != rasters:
            wrong.append(f"{received.count(raster)} raster pages whole of {rasters} accepted")
        total = sum(len(stream) for _, stream in expected) + rasters * len(raster)
        if wrong or len(received) != total:
            raise Failure(f"{CLIENTS} clients and a raster client at once: {len(received)} bytes printed, "
                          f"{total} expected; " + (", ".join(wrong) or "every job once") + "\n" + app.log_tail())
        print(f"ok: {CLIENTS} clients at once, {len(expected)} jobs, and {rasters} of {JOBS_PER_CLIENT} raster "
              "jobs accepted beside them: each printed once and whole")
    finally:
        app.stop()


def command_line_checks(options):
    """The commands that need no server: drivers, help, and a refused standalone command line."""
    def run(*arguments):
        return subprocess.run([options.app, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)

    result = run("drivers")
    lines = result.stdout.decode().splitlines()
    if result.returncode != 0 or [line.split()[0] for line in lines] != ["escp2-24pin", "escp-9pin"]:
        raise Failure(f"drivers: status {result.returncode}, {lines}")
    result = run("--help")
    if result.returncode != 0 or b"standalone --port=N --device=URI" not in result.stdout:
        raise Failure(f"--help: status {result.returncode}: {result.stdout!r}")
    for arguments, message in (((), b"--port=N is required"), (("--port=1",), b"--device=URI is required"),
                               (("--port=1", "--device=file:///dev/null", "--driver=lq"), b"unknown driver"),
                               (("--port=1", "--device=file:///dev/null", "--pdf-seconds=0"), b"bad time limit")):
        result = run("standalone", *arguments)
        if result.returncode != 2 or message not in result.stdout:
            raise Failure(f"standalone {' '.join(arguments)}: status {result.returncode}: {result.stdout!r}")
    print("ok: drivers, --help and refused standalone command lines")


def nine_pin_checks(options):
    """The 9-pin driver prints pictures with ESC * 1, 120 x 72 dpi."""
    folder, printer = file_printer(options, "nine", extra_arguments=["--driver=escp-9pin"])
    app = printer.app
    try:
        jpeg = make(options, folder, "jpeg", "photo.jpg", "300", "400")
        stream = printer.print_bytes("jpeg, 9-pin", jpeg, "image/jpeg", "photo")
        if b"\x1b*\x01" not in stream or b"\x1b*\x27" in stream or not stream.endswith(b"\x0c\x1b@"):
            raise Failure(f"the 9-pin driver's page is not in ESC * 1: {stream[:40]!r}")
        print(f"ok: the 9-pin driver prints a JPEG with ESC * 1 ({len(stream)} bytes)")
    finally:
        app.stop()


GROUPS = groups_needing([
    ("command_line", command_line_checks), ("text", text_checks), ("pictures", picture_checks),
    ("refusals", refusal_checks), ("media", media_checks), ("defaults", default_checks), ("broken_documents", broken_document_checks),
    ("out_of_memory", out_of_memory_checks), ("failing_device", failing_device_checks),
    ("absent_printer", absent_printer_checks), ("cancelled_raw_jobs", cancelled_raw_job_checks),
    ("concurrent_clients", concurrent_client_checks), ("nine_pin", nine_pin_checks)])

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
