#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""CUPS' IPP conformance suites against quarndel-printer-app: ipp-1.1.test, ipp-2.0.test and
ipp-everywhere.test from cups-ipp-utils.

The suites and the sample documents they name are put in a folder of the test's own: ipptool
gives up on a suite when a file it names is missing, even for a test it skips. Documents in
the formats the printer takes (JPEG, PWG raster at 180 dpi in sgray_8) are real pictures,
PDF documents are listings drawn by quarndel-view; the others are empty, and the suites skip
the tests that would send them.

Each suite is a group of checks of its own, against an application of its own. Every test must
pass except the ones named in KNOWN_FAILURES, which PAPPL 1.3.1 itself fails (the README names
them with the reasons); a known failure that passes is reported, so that the list does not
outlive its reason.
"""

import os
import re
import shutil
import subprocess
import time

from app_harness import App, Failure, Skip, groups_needing, main

SUITES = ("ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test")
SUITE_DIR = "/usr/share/cups/ipptool"

# Test name -> why PAPPL 1.3.1 cannot pass it, and the suites that hold the test (ipp-2.0.test
# includes ipp-1.1.test, ipp-everywhere.test includes ipp-2.0.test).
KNOWN_FAILURES = {
    "Print-Job with job-hold-until":
        ("PAPPL 1.3.1 answers a Print-Job whose job it holds without job-state-reasons", SUITES),
    "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes":
        ("PAPPL 1.3.1 has no page overrides, so the printer cannot offer overrides-supported",
         ("ipp-everywhere.test",)),
}

PAGE_SIZES = {"color.jpg-4x6": ("na_index-4x6_4x6in", 1), "gray.jpg-4x6": ("na_index-4x6_4x6in", 1),
              "document-a4": ("iso_a4_210x297mm", 2), "document-letter": ("na_letter_8.5x11in", 2),
              "onepage-a4": ("iso_a4_210x297mm", 1), "onepage-letter": ("na_letter_8.5x11in", 1)}


def prepare(options, folder):
    """Copies the suites and makes every document they name."""
    named = set()
    for suite in SUITES:
        source = os.path.join(SUITE_DIR, suite)
        if not os.path.exists(source):
            raise Skip(f"{source} (Debian package cups-ipp-utils)")
        shutil.copy(source, folder)
        with open(source) as f:
            named.update(re.findall(r"^\s*FILE\s+(\S+)", f.read(), re.MULTILINE))
    named.discard("$filename")
    for name in sorted(named):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        stem = os.path.basename(name).split("-sgray-8-180dpi.pwg")[0]
        if name.endswith(".pdf"):
            # A listing as quarndel-view draws it: a PDF of two pages.
            paper = "a4" if "a4" in name else "letter"
            prn = path + ".prn"
            subprocess.run([options.quarndel, "-p" + prn, options.listing], check=True, timeout=60,
                           stdout=subprocess.DEVNULL)
            subprocess.run([options.view, f"--paper={paper}", "-o", path, prn], check=True, timeout=60)
            os.unlink(prn)
        elif name.endswith(".jpg"):
            subprocess.run([options.image_tool, "jpeg", path, "480", "640"], check=True, timeout=60)
        elif name.startswith("pwg-raster-samples-180dpi/sgray-8/") and stem in PAGE_SIZES:
            media, pages = PAGE_SIZES[stem]
            subprocess.run([options.image_tool, "pwg", path, media, str(pages)], check=True, timeout=60)
        else:
            open(path, "wb").close()
    # The document the suites print with $filename: a listing, sent as application/octet-stream.
    shutil.copy(options.listing, os.path.join(folder, "listing.c"))


def run_suite(app, folder, suite):
    result = subprocess.run(["ipptool", "-t", "-I", "-f", "listing.c", app.uri, suite], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=600)
    output = result.stdout.decode("utf-8", "replace")
    with open(os.path.join(folder, suite + ".out"), "w") as f:
        f.write(output)
    outcomes = re.findall(r"^\s{4}(\S.*?)\s+\[(PASS|FAIL|SKIP)\]\s*$", output, re.MULTILINE)
    if not outcomes:
        raise Failure(f"{suite} ran no test:\n{output[-3000:]}")
    return outcomes, output


def suite_checks(suite):
    def checks(options):
        folder = os.path.join(options.work, "suites")
        os.makedirs(folder)
        prepare(options, folder)
        device = os.path.join(options.work, "device.prn")
        app = App(options, "app", "file://" + device)
        try:
            # A suite run within a second of the start sees printer-up-time 0, which it refuses.
            time.sleep(max(0.0, 1.5 - (time.monotonic() - app.started)))
            known = {name: reason for name, (reason, suites) in KNOWN_FAILURES.items() if suite in suites}
            outcomes, output = run_suite(app, folder, suite)
            counts = {kind: sum(1 for _, outcome in outcomes if outcome == kind) for kind in ("PASS", "FAIL", "SKIP")}
            print(f"{suite}: {counts['PASS']} passed, {counts['FAIL']} failed, {counts['SKIP']} skipped")
            unexpected, known_seen = [], set()
            for name, outcome in outcomes:
                if outcome != "FAIL":
                    continue
                if name in known:
                    known_seen.add(name)
                    print(f"  known failure: {name}: {known[name]}")
                else:
                    unexpected.append(name)
            app.check_alive()
            if unexpected:
                raise Failure(f"unexpected failures of {suite} (its output in {folder}):\n  " + "\n  ".join(unexpected)
                              + "\n--- app log ---\n" + app.log_tail())
            stale = sorted(set(known) - known_seen)
            if stale:
                raise Failure("known failures that no longer fail: " + ", ".join(stale))
        finally:
            app.stop()
    return checks


GROUPS = groups_needing([(suite.removesuffix(".test"), suite_checks(suite)) for suite in SUITES])

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
