#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printer application through 5,000 jobs, logging at --log-level=info with standard error
sent to a file: every job prints, the log passes 1 MiB without stopping the printer, and the
job history is cut back to its bound once the jobs are a minute old, so that memory stays flat
(the benchmark in bench/printer_app measures it).
"""

import os
import subprocess
import time

from app_harness import (Failure, displayed, file_printer, groups_needing, ipptool, main, operation, reference,
                         write_test)

JOBS = 5000
LOG_ROTATION_BYTES = 1 << 20  # where PAPPL rotates its log
KEPT_COMPLETED_JOBS = 200
CLEAN_SECONDS = 120  # PAPPL keeps every job for a minute after it ends


def job_ids(app, which):
    test = write_test(app.folder, "jobs.test", operation(
        "Get-Jobs", operation_attributes=[f"keyword which-jobs {which}", "keyword requested-attributes job-id"],
        displays=["job-id"]))
    return displayed(ipptool(app, test, extra=["-v"]), "job-id")


def endurance_checks(options):
    folder, printer = file_printer(options, "endurance")
    app = printer.app
    try:
        text = b"one of many small jobs\n"
        path = os.path.join(folder, "small.txt")
        with open(path, "wb") as f:
            f.write(text)
        stream = reference(options, folder, "small.txt", text)
        # The queue holds 1,001 jobs; a client that finds it full is told to wait and sends again.
        job = operation("Print-Job", file=path, operation_attributes=[
            "name job-name small.txt", "mimeMediaType document-format text/plain"])
        job = job.replace("  STATUS successful-ok\n",
                          "  STATUS successful-ok\n  STATUS server-error-busy REPEAT-MATCH REPEAT-LIMIT 100000\n")
        jobs = write_test(app.folder, "many.test", *([job] * JOBS))
        started = time.monotonic()
        result = subprocess.run(["ipptool", "-t", app.uri, jobs], cwd=app.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        if result.returncode != 0:
            failed = [line for line in result.stdout.decode("utf-8", "replace").splitlines() if "FAIL" in line]
            raise Failure(f"{len(failed)} of {JOBS} Print-Jobs failed:\n" + "\n".join(failed[:5])
                          + "\n--- app log ---\n" + app.log_tail())
        deadline = time.monotonic() + 60
        while job_ids(app, "not-completed"):
            if time.monotonic() > deadline:
                raise Failure("the jobs did not end:\n" + app.log_tail())
            time.sleep(0.2)
        received = printer.received()
        if received != stream * JOBS:
            raise Failure(f"{JOBS} jobs: {len(received)} bytes at the printer, expected {len(stream) * JOBS}")
        log_size = os.path.getsize(app.log_path)
        if log_size <= LOG_ROTATION_BYTES:
            raise Failure(f"the log has {log_size} bytes: the test no longer passes PAPPL's rotation size")
        print(f"ok: {JOBS} jobs printed in {time.monotonic() - started:.1f} s, the log at {log_size} bytes")

        deadline = time.monotonic() + CLEAN_SECONDS
        while len(kept := job_ids(app, "completed")) > KEPT_COMPLETED_JOBS:
            if time.monotonic() > deadline:
                raise Failure(f"{len(kept)} completed jobs kept {CLEAN_SECONDS} s after {JOBS} jobs")
            time.sleep(2)
        app.check_alive()
        print(f"ok: the history is cut back to {len(kept)} jobs")
    finally:
        app.stop()


GROUPS = groups_needing([("jobs", endurance_checks)], programs=("app", "quarndel"))

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
