#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Who may do what with quarndel-printer-app, as an office runs it: an administrator's password,
jobs that belong to their owners, and the web pages that list the jobs.

The application listens on 127.0.0.2, an address of the loopback range besides 127.0.0.1 (so
that nothing is announced with DNS-SD), and must answer on 127.0.0.1 too, where the
administrator gets in. Until a password is set, clients on this machine may change the
printer; the password set on the security page, or by `quarndel-printer-app passwd` without a
browser, is then asked for (HTTP Basic) by the web pages and by every IPP operation that
changes the printer, from every address, and the right one is taken; the state folder holds
only its hash.

Cancel-Job, Hold-Job and Release-Job are the job's owner's (the requesting-user-name, when
nobody is authenticated) and the administrator's; anyone else is refused with
client-error-not-authorized, or asked for the password where one is set. The printer's page and
its job list show why a job was aborted, offer no Reprint, and carry out their buttons (pause,
release a job, ...) for the administrator alone once a password is set.
"""

import base64
import http.client
import os
import re
import subprocess
import urllib.parse

from app_harness import (ABORTED, COMPLETED, INTEGER, KEYWORD, MIME, NAME, App, Failure, Printer, groups_needing,
                         ipp_request, ipp_value, main)

PASSWORD = "Office2024"
WEB_PASSWORD = "Counter77x"


def web(app, method, path, form=None, credentials=None, host=None):
    """An HTTP request to the web interface: the status and the page."""
    headers = {}
    if credentials:
        headers["Authorization"] = "Basic " + base64.b64encode(":".join(credentials).encode()).decode()
    body = None
    if form is not None:
        body = urllib.parse.urlencode(form)
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection = http.client.HTTPConnection(host or app.host, app.port, timeout=30)
    try:
        connection.request(method, path, body, headers)
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        connection.close()


def submit_form(app, path, fields, credentials=None, host=None):
    """Fills in the page's form, with its session token, and sends it: the status and the banner."""
    status, page = web(app, "GET", path, credentials=credentials, host=host)
    token = re.search(r'name="session" value="([^"]+)"', page)
    if status != 200 or not token:
        raise Failure(f"GET {path}: status {status}, no form")
    status, page = web(app, "POST", path, dict(fields, session=token.group(1)), credentials, host)
    banner = re.search(r'<div class="banner[^"]*">([^<]*)</div>', page)
    return status, banner.group(1) if banner else ""


def set_margin(app, value, credentials=None, host=None):
    """Set-Printer-Attributes of a layout default."""
    return ipp_request(app, "Set-Printer-Attributes", credentials=credentials, host=host,
                       printer_attributes=[(INTEGER, "quarndel-margin-default", value)])


def expect(what, reply, wanted):
    """`wanted` is an IPP status's name, or the HTTP status (401, 403) that the request gets
    instead of an IPP answer."""
    if reply.outcome() != wanted:
        raise Failure(f"{what}: {reply}, expected {wanted}")
    print(f"ok: {what}: {reply}")


def passwd(options, app, password):
    result = subprocess.run([options.app, "passwd", f"--state-dir={app.state_dir}"], input=password + "\n",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30)
    return result.returncode, result.stdout.strip()


def password_checks(options):
    """The password, set on the web page and then by the command, is asked for and taken on the
    web and over IPP, on both addresses."""
    app = App(options, "password", "file://" + os.path.join(options.work, "device.prn"), listen="127.0.0.2")
    try:
        for host in ("127.0.0.2", "127.0.0.1"):
            expect(f"before a password is set, a client on this machine changes a default, on {host}",
                   set_margin(app, 3, host=host), "successful-ok")

        # Set on the security page, reached through 127.0.0.1.
        status, banner = submit_form(app, "/security", {"new_password": "short", "new_password2": "short"},
                                     host="127.0.0.1")
        if "at least eight characters" not in banner:
            raise Failure(f"a weak password on the security page: {status} {banner!r}")
        status, banner = submit_form(app, "/security", {"new_password": WEB_PASSWORD,
                                                        "new_password2": WEB_PASSWORD}, host="127.0.0.1")
        if banner != "The administrator's password is set.":
            raise Failure(f"the security page did not set the password: {status} {banner!r}")
        print("ok: the security page sets the password")
        for host in ("127.0.0.2", "127.0.0.1"):
            for credentials, wanted in ((None, 401), (("admin", "Wrong2024x"), 401),
                                        (("admin", WEB_PASSWORD), "successful-ok"),
                                        (("anyone", WEB_PASSWORD), "successful-ok")):
                expect(f"Set-Printer-Attributes on {host} with {credentials or 'no password'}",
                       set_margin(app, 4, credentials, host), wanted)
        for path in ("/printing", "/security", "/jobs"):
            for credentials, wanted in ((None, 401), (("admin", "Wrong2024x"), 401), (("admin", WEB_PASSWORD), 200)):
                status, _ = web(app, "GET", path, credentials=credentials)
                if status != wanted:
                    raise Failure(f"GET {path} with {credentials}: {status}, expected {wanted}")
        print("ok: the web's settings pages ask for the password and take the right one")

        # Changed on the page: the current one is asked for.
        status, banner = submit_form(app, "/security", {"current_password": "Wrong2024x", "new_password": "Other2024",
                                                        "new_password2": "Other2024"}, ("admin", WEB_PASSWORD))
        if banner != "The current password is wrong.":
            raise Failure(f"the security page took a wrong current password: {banner!r}")
        print("ok: the security page keeps the password when the current one is wrong")

        # Set by the command, for a server without a browser.
        for password, wanted in (("weak", 1), (PASSWORD, 0)):
            code, said = passwd(options, app, password)
            if code != wanted:
                raise Failure(f"passwd {password!r}: status {code}: {said}")
            print(f"ok: passwd {password!r}: {said}")
        expect("the old password after passwd", set_margin(app, 5, ("admin", WEB_PASSWORD)), 401)
        expect("the new password after passwd", set_margin(app, 5, ("admin", PASSWORD)), "successful-ok")
        status, _ = web(app, "GET", "/printing", credentials=("admin", PASSWORD))
        if status != 200:
            raise Failure(f"the web page refuses the password set by passwd: {status}")
        print("ok: the web takes the password set by passwd")

        # Only its hash is kept.
        for name in os.listdir(app.state_dir):
            path = os.path.join(app.state_dir, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    text = f.read()
                if PASSWORD.encode() in text or WEB_PASSWORD.encode() in text:
                    raise Failure(f"{name} holds a password in the clear")
        print("ok: the state folder holds no password in the clear")
    finally:
        app.stop(("admin", PASSWORD))


DOCUMENT = b"an invoice of alice's\n"


def new_job(app, user="alice"):
    """A job of the user's, pending behind the one that waits for the printer; its id."""
    reply = ipp_request(app, "Print-Job", user=user, document=DOCUMENT, operation_attributes=[
        (NAME, "job-name", "invoice.txt"), (MIME, "document-format", "text/plain")])
    job_id = ipp_value(reply.body, "job-id")
    if reply.status != "successful-ok" or not job_id:
        raise Failure(f"Print-Job as {user}: {reply}")
    return job_id


def run_rows(app, rows):
    """Each row acts on alice's newest job, a new one after a row that ended it."""
    job_id = new_job(app)
    for what, operation, user, credentials, wanted in rows:
        reply = ipp_request(app, operation, user=user, credentials=credentials,
                            operation_attributes=[(INTEGER, "job-id", job_id)])
        expect(f"{what} (job {job_id})", reply, wanted)
        if operation == "Cancel-Job" and wanted == "successful-ok":
            job_id = new_job(app)


def owner_checks(options):
    """Job operations by the owner, by another user and by the administrator, before and after
    a password is set; and the printer's operations."""
    # The printer is away: the first job waits for it, processing, and the others stay pending.
    app = App(options, "owners", "socket://127.0.0.1:9", listen="127.0.0.2")
    try:
        new_job(app)
        run_rows(app, [
            # (what, operation, requesting user, credentials, outcome)
            ("another user cancels", "Cancel-Job", "bob", None, "client-error-not-authorized"),
            ("another user holds", "Hold-Job", "bob", None, "client-error-not-authorized"),
            ("the owner holds", "Hold-Job", "alice", None, "successful-ok"),
            ("another user releases", "Release-Job", "bob", None, "client-error-not-authorized"),
            ("the owner releases", "Release-Job", "alice", None, "successful-ok"),
            ("the owner cancels", "Cancel-Job", "alice", None, "successful-ok"),
        ])
        code, said = passwd(options, app, PASSWORD)
        if code != 0:
            raise Failure(f"passwd: {said}")
        run_rows(app, [
            ("another user cancels, without the password", "Cancel-Job", "bob", None, 401),
            ("another user cancels, with a wrong password", "Cancel-Job", "bob", ("bob", "Wrong2024x"), 401),
            ("the administrator cancels", "Cancel-Job", "bob", ("admin", PASSWORD), "successful-ok"),
            ("the owner cancels, without the password", "Cancel-Job", "alice", None, "successful-ok"),
            ("the administrator holds", "Hold-Job", "bob", ("admin", PASSWORD), "successful-ok"),
            ("another user releases, without the password", "Release-Job", "bob", None, 401),
        ])
        # Cancel-My-Jobs cancels every job of the printer in PAPPL 1.3.1: it is the administrator's.
        for operation in ("Pause-Printer", "Resume-Printer", "Cancel-Jobs", "Cancel-My-Jobs"):
            expect(f"{operation} without the password", ipp_request(app, operation, user="alice"), 401)
        for operation in ("Pause-Printer", "Resume-Printer"):
            expect(f"{operation} by the administrator", ipp_request(app, operation, credentials=("admin", PASSWORD)),
                   "successful-ok")
    finally:
        app.stop(("admin", PASSWORD))


def printer_state(app):
    reply = ipp_request(app, "Get-Printer-Attributes", operation_attributes=[
        (KEYWORD, "requested-attributes", "printer-state")])
    return {3: "idle", 4: "processing", 5: "stopped"}.get(ipp_value(reply.body, "printer-state"))


def job_rows(app, path, credentials=None):
    """The rows of the page's job table: job number -> (status, buttons); and the page."""
    status, page = web(app, "GET", path, credentials=credentials)
    if status != 200:
        raise Failure(f"GET {path}: {status}")
    rows = {}
    for row in re.findall(r"<tr><td>(\d+)</td>(.*?)</tr>", page, re.S):
        status_text = re.search(r'class="job-status">([^<]*)<', row[1])
        rows[int(row[0])] = (status_text.group(1) if status_text else "", re.findall(r'name="action" value="([a-z-]+)"', row[1]))
    return rows, page


def web_job_checks(options):
    """The printer's page and its job list: an aborted job's reason, no Reprint, and buttons that
    change the printer or a job only for the administrator, once a password is set."""
    folder = os.path.join(options.work, "web_jobs")
    os.makedirs(folder)
    device = os.path.join(folder, "device.prn")
    app = App(options, "web_jobs", "file://" + device, listen="127.0.0.2")
    printer = Printer(app, lambda: open(device, "rb").read())
    try:
        text = os.path.join(folder, "notes.txt")
        with open(text, "wb") as f:
            f.write(b"a listing\n" * 200)
        # A form the printer cannot be set to ends the job with the reason; a job held stays.
        aborted = printer.submit("a 13.5-inch form", text, "text/plain", "notes.txt", [
            "collection media-col { MEMBER collection media-size { MEMBER integer x-dimension 21590 "
            "MEMBER integer y-dimension 34290 } }"])
        reason = printer.wait(aborted, ABORTED)
        held = printer.submit("held", text, "text/plain", "held.txt", ["keyword job-hold-until indefinite"])
        printed = printer.submit("printed", text, "text/plain", "printed.txt")
        printer.wait(printed, COMPLETED)
        for path in ("/", "/jobs"):
            rows, page = job_rows(app, path)
            if not rows[aborted][0].startswith("Aborted at ") or not rows[aborted][0].endswith(": " + reason):
                raise Failure(f"{path}: the aborted job reads {rows[aborted][0]!r}, not the reason {reason!r}")
            if "reprint" in page.lower() or rows[aborted][1] or rows[printed][1]:
                raise Failure(f"{path}: an ended job has buttons: {rows}")
            if rows[held][1] != ["cancel-job", "release-job"]:
                raise Failure(f"{path}: the held job has the buttons {rows[held][1]}")
            print(f"ok: {path} lists the aborted job as {rows[aborted][0]!r}, with no Reprint; "
                  f"the held one with {', '.join(rows[held][1])}")

        code, said = passwd(options, app, PASSWORD)
        if code != 0:
            raise Failure(f"passwd: {said}")
        administrator = ("admin", PASSWORD)
        # The forms' session tokens come from pages that the administrator opens.
        rows = [("/", {"action": "pause-printer"}, None, 401, "idle"),
                ("/", {"action": "pause-printer"}, administrator, "Printer paused.", "stopped"),
                ("/", {"action": "resume-printer"}, administrator, "Printer resuming.", "idle"),
                ("/jobs", {"action": "release-job", "job-id": str(held)}, None, 401, None),
                ("/jobs", {"action": "release-job", "job-id": str(held)}, administrator, "Job released.", None)]
        for path, fields, credentials, wanted, state in rows:
            status, page = web(app, "GET", path, credentials=administrator)
            token = re.search(r'name="session" value="([^"]+)"', page).group(1)
            status, page = web(app, "POST", path, dict(fields, session=token), credentials)
            banner = re.search(r'<div class="banner[^"]*">([^<]*)</div>', page)
            got = status if status != 200 else (banner.group(1) if banner else "")
            if got != wanted or (state and printer_state(app) != state):
                raise Failure(f"POST {path} {fields} with {credentials}: {got!r}, printer {printer_state(app)}; "
                              f"expected {wanted!r}, {state}")
            print(f"ok: POST {path} {fields['action']} {'as the administrator' if credentials else 'without the password'}: "
                  f"{got}" + (f", the printer {state}" if state else ""))
        printer.wait(held, COMPLETED)
    finally:
        app.stop(("admin", PASSWORD))


GROUPS = groups_needing([("password", password_checks), ("owners", owner_checks), ("web_jobs", web_job_checks)],
                        programs=("app", "quarndel"))

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
