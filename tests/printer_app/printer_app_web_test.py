#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""quarndel-printer-app's web interface in headless Chromium.

Chromium runs with a fresh profile, every host name resolving to nothing (the application is
reached by its loopback address) and no background traffic, and is driven over its DevTools
protocol on loopback. It opens the printer's page, which must show the printer, and with the
job list each completed job's message as job-state-message has it, line for line (the
characters of a text that printed as nearest forms or '?'); then the printing defaults page,
which must show the quarndel- settings, labelled in words (the printer's table as a choice of its keywords,
the encoding as a text field), and link the job list; it changes four of them through the form,
and the new defaults must come back over IPP; combinations that IPP refuses must be refused by
the form with the reason and change nothing. The supplies page must not draw the ribbon's
unknown level as a bar. The pages are saved as screenshots next to the test's other files.
Each group of checks (printer_page, printing_defaults, form_refusals, supplies) has an
application and a browser of its own.
"""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

from app_harness import (COMPLETED, INTEGER, App, Failure, Printer, die_with_parent, displayed, groups_needing,
                         ipp_request, ipp_value, ipptool, main, operation, write_test)

BROWSER_SECONDS = 30


class WebSocket:
    """Just enough of RFC 6455 for the DevTools protocol: text frames, masked from the client."""

    def __init__(self, url):
        match = re.match(r"ws://([^:/]+):(\d+)(/.*)", url)
        if not match:
            raise Failure(f"unexpected DevTools address {url}")
        host, port, path = match.group(1), int(match.group(2)), match.group(3)
        if host not in ("127.0.0.1", "localhost"):
            raise Failure(f"DevTools is not on loopback: {url}")
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=BROWSER_SECONDS)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.socket.recv(4096)
            if not chunk:
                raise Failure("DevTools closed the connection during the handshake")
            response += chunk
        head, self.pending = response.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise Failure(f"DevTools refused the connection: {head[:200]!r}")

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise Failure("DevTools closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.socket.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            data = self._read(length)
            opcode = first & 0x0F
            if opcode == 8:
                raise Failure("DevTools closed the WebSocket")
            if opcode in (0, 1, 2):
                message += data
                if first & 0x80:
                    return message.decode("utf-8", "replace")

    def close(self):
        self.socket.close()


class Browser:
    """Headless Chromium with one page, driven over DevTools."""

    def __init__(self, folder):
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=folder)
        command = [shutil.which("chromium"), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-default-apps", "--disable-extensions", "--no-default-browser-check",
                   "--no-proxy-server", f"--user-data-dir={self.profile}",
                   # Every name resolves to nothing but the application's own loopback address.
                   "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                   "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                   "--window-size=1024,1400", "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.log_path = os.path.join(folder, "chromium.log")
        self.log = open(self.log_path, "wb")
        # A home of its own too, so that nothing lands in the user's.
        env = dict(os.environ, HOME=self.profile, XDG_CONFIG_HOME=os.path.join(self.profile, "config"),
                   XDG_CACHE_HOME=os.path.join(self.profile, "cache"))
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.PIPE, env=env, preexec_fn=die_with_parent)
        self.url = self._devtools_url()
        threading.Thread(target=self._drain, daemon=True).start()
        self.ws = WebSocket(self.url)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def _devtools_url(self):
        deadline = time.monotonic() + BROWSER_SECONDS
        seen = b""
        while time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            seen += line
            match = re.search(rb"DevTools listening on (ws://\S+)", line)
            if match:
                return match.group(1).decode()
        raise Failure("Chromium did not open DevTools:\n" + seen.decode("utf-8", "replace")[-2000:])

    def _drain(self):
        for line in self.process.stderr:
            self.log.write(line)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self.ws.send(json.dumps(message))
        deadline = time.monotonic() + BROWSER_SECONDS
        while time.monotonic() < deadline:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(f"DevTools {method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)
        raise Failure(f"DevTools {method}: no answer")

    def wait_for_load(self):
        deadline = time.monotonic() + BROWSER_SECONDS
        while time.monotonic() < deadline:
            for event in self.events:
                if event.get("method") == "Page.loadEventFired":
                    self.events.clear()
                    return
            self.events.clear()
            self.events.append(json.loads(self.ws.receive()))
        raise Failure("the page did not load")

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_for_load()

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=True)
        if "exceptionDetails" in result:
            raise Failure(f"the page's script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"}, session=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
        except Failure:
            pass
        self.ws.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


LAYOUT_NAMES = ["quarndel-tab-size", "quarndel-margin", "quarndel-column-width", "quarndel-gap",
                "quarndel-centre-bar", "quarndel-typeface"]


DEFAULT_NAMES = ["quarndel-margin-default", "quarndel-centre-bar-default", "quarndel-charset-default",
                 "quarndel-encoding-default", "quarndel-highlight-default"]


def defaults_over_ipp(app):
    """The values of DEFAULT_NAMES as Get-Printer-Attributes gives them."""
    test_file = write_test(app.folder, "defaults.test", operation(
        "Get-Printer-Attributes",
        operation_attributes=["keyword requested-attributes " + ",".join(DEFAULT_NAMES)], displays=DEFAULT_NAMES))
    result = ipptool(app, test_file, extra=["-v"])
    return [displayed(result, name) for name in DEFAULT_NAMES]


def in_browser(checks):
    """A group of checks on the application's pages: checks(app, browser, base, folder)."""
    def group(options):
        folder = os.path.join(options.work, "web")
        os.makedirs(folder)
        app = App(options, "app", "file://" + os.path.join(folder, "device.prn"))
        browser = None
        try:
            browser = Browser(folder)
            checks(app, browser, f"http://127.0.0.1:{app.port}", folder)
        finally:
            if browser:
                browser.close()
            app.stop()
    return group


def printer_page_checks(app, browser, base, folder):
    """The printer's page shows the printer, its model and its state; it and the job list show
    a completed job's message as the job's job-state-message has it, line for line: the
    characters of a text that printed as nearest forms or as '?', and the encoding a text was
    read in."""
    browser.open(base + "/")
    text = browser.evaluate("document.body.innerText")
    for wanted in ("quarndel", "Generic 24-pin ESC/P 2 dot-matrix printer", "Idle"):
        if wanted not in text:
            raise Failure(f"the printer page does not show {wanted!r}:\n{text[:1500]}")
    browser.screenshot(os.path.join(folder, "printer.png"))
    print("ok: the printer page shows the printer, its model and its state")

    printer = Printer(app, lambda: b"")
    jobs = {}
    for name, text, attributes in (
            ("dodaci.txt", "Dodací list č. 3317: příjemce potvrzuje převzetí zboží 中.\n".encode(), []),
            ("objednavka.txt", "Objednávka č. 18: žluťoučký kůň, 4 ks.\n".encode("cp1250"),
             ["text quarndel-encoding auto"])):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(text)
        job_id = printer.submit(name, path, "text/plain", name, attributes)
        printer.wait(job_id, COMPLETED)
        reply = ipp_request(app, "Get-Job-Attributes", operation_attributes=[(INTEGER, "job-id", job_id)])
        jobs[job_id] = ipp_value(reply.body, "job-state-message")
    if not any(" as '?' " in message and " as a nearest form " in message for message in jobs.values()) or \
            not any(message.count("\n") == 1 for message in jobs.values()):
        raise Failure(f"the jobs' messages do not name nearest forms and '?', in two lines for one: {jobs}")
    for path in ("/", "/jobs"):
        browser.open(base + path)
        shown = dict(browser.evaluate(
            "Array.from(document.querySelectorAll('tr')).filter(r => r.querySelector('td.job-status'))"
            ".map(r => [r.cells[0].innerText, r.querySelector('td.job-status').innerText])"))
        for job_id, message in jobs.items():
            status = shown.get(str(job_id), "")
            if not re.fullmatch(r"Completed at \S+: " + re.escape(message), status):
                raise Failure(f"{path}: job {job_id} reads {status!r}, not its message {message!r}")
        print(f"ok: {path} shows each completed job's message, line for line: "
              + " | ".join(message.replace("\n", " / ") for message in jobs.values()))
    browser.screenshot(os.path.join(folder, "jobs.png"))


def printing_defaults_checks(app, browser, base, folder):
    """The printing defaults page shows the quarndel- settings, labelled in words, and links the
    job list; defaults changed through its form come back over IPP."""
    browser.open(base + "/printing")
    shown = browser.evaluate(
        "Array.from(document.querySelectorAll('input[name^=\"quarndel-\"], select[name^=\"quarndel-\"]'))"
        ".map(e => e.name + '=' + (e.type == 'checkbox' ? e.checked : e.type == 'number' ? "
        "e.value + ' ' + e.min + '-' + e.max : e.tagName == 'SELECT' ? "
        "e.value + ' of ' + Array.from(e.options).map(o => o.value).join(',') : e.value))")
    expected = ["quarndel-tab-size=0 0-16", "quarndel-margin=0 0-99", "quarndel-column-width=0 0-79",
                "quarndel-gap=1 0-16", "quarndel-centre-bar=true", "quarndel-typeface=0 0-99",
                "quarndel-charset=pc437 of auto,pc437,pc850,pc852,pc866,pc857,pc851,pc855,pc860,pc861,pc863,"
                "pc865,pc858",
                "quarndel-encoding=utf-8", "quarndel-highlight=none"]
    if shown != expected:
        raise Failure(f"the printing defaults page shows {shown}, expected {expected}")
    print("ok: the printing defaults page shows the quarndel- settings with their ranges and tables")

    browser.evaluate("document.querySelector('input[name=\"quarndel-margin\"]').value = '7';"
                     "document.querySelector('input[name=\"quarndel-centre-bar\"]').checked = false;"
                     "document.querySelector('select[name=\"quarndel-charset\"]').value = 'pc866';"
                     "document.querySelector('input[name=\"quarndel-encoding\"]').value = 'cp1251';"
                     "document.querySelector('input[name=\"quarndel-highlight\"]').value = 'c';"
                     "document.getElementById('form').submit(); true")
    browser.wait_for_load()
    after = browser.evaluate("['margin', 'centre-bar', 'charset', 'encoding', 'highlight'].map(n => "
                             "document.querySelector('[name=\"quarndel-' + n + '\"]')).map(e => "
                             "e.type == 'checkbox' ? e.checked : e.value).join(' ')")
    browser.screenshot(os.path.join(folder, "printing.png"))
    if after != "7 false pc866 cp1251 c":
        raise Failure(f"after the change the form shows {after!r}")

    got = defaults_over_ipp(app)
    if got != [["7"], ["false"], ["pc866"], ["cp1251"], ["c"]]:
        raise Failure(f"over IPP the defaults are {got}, expected margin 7, no centre bar, PC866, CP1251 "
                      "and highlighting as C")
    print("ok: defaults changed through the form read back over IPP: margin 7, centre bar off, "
          "PC866, CP1251, highlighting as C")

    # The form's labels are words, and the page links the job list.
    labels = browser.evaluate("Object.fromEntries(Array.from(document.querySelectorAll('label[for^=\"quarndel-\"]'))"
                              ".map(e => [e.htmlFor, e.textContent]))")
    for name, label in (("quarndel-tab-size", "Tab size (0 = by file type):"),
                        ("quarndel-margin", "Left margin, columns:")):
        if labels.get(name) != label:
            raise Failure(f"the field {name} is labelled {labels.get(name)!r}, not {label!r}")
    # No label speaks of the command line's options or of printer commands, and the printer's
    # tables are offered in words.
    for name, label in labels.items():
        if "--" in label or "ESC" in label:
            raise Failure(f"the field {name} is labelled {label!r}")
    tables = browser.evaluate("Array.from(document.querySelector('select[name=\"quarndel-charset\"]').options)"
                              ".map(o => [o.value, o.textContent])")
    if any(value.lower() == text.lower() for value, text in tables) or ["pc866", "PC866: Cyrillic"] not in tables:
        raise Failure(f"the printer's tables are offered as {tables}")
    if not browser.evaluate("Array.from(document.querySelectorAll('a')).some(a => a.pathname.endsWith('/jobs'))"):
        raise Failure("the printing defaults page has no link to the job list")
    print("ok: the fields are labelled in words and the page links the job list")


def form_refusal_checks(app, browser, base, folder):
    """Combinations that IPP refuses are refused by the form too, with the reason, and saved
    nowhere: the defaults, set over IPP first, stay as they were."""
    ipptool(app, write_test(app.folder, "set.test", operation(
        "Set-Printer-Attributes", printer_attributes=[
            "integer quarndel-margin-default 7", "boolean quarndel-centre-bar-default false",
            "keyword quarndel-charset-default pc866", "text quarndel-encoding-default cp1251",
            "text quarndel-highlight-default c"])))
    if defaults_over_ipp(app) != [["7"], ["false"], ["pc866"], ["cp1251"], ["c"]]:
        raise Failure(f"Set-Printer-Attributes did not set the defaults: {defaults_over_ipp(app)}")
    for fields, reason in (({"quarndel-margin": "99", "quarndel-column-width": "79"},
                            "Columns too wide to fit: with the margin 99 and the gap 1 the columns are at most 29 wide, "
                            "not 79"),
                           ({"quarndel-gap": "50"}, "Gap too wide"),
                           ({"quarndel-encoding": "no-such-encoding"}, "quarndel-encoding"),
                           ({"quarndel-highlight": "klingon"}, "quarndel-highlight=klingon: Pygments has no lexer")):
        browser.open(base + "/printing")
        script = "".join(f"document.querySelector('input[name=\"{name}\"]').value = '{value}';"
                         for name, value in fields.items())
        browser.evaluate(script + "document.getElementById('form').submit(); true")
        browser.wait_for_load()
        banner = browser.evaluate("(document.querySelector('.banner') || {}).textContent || ''")
        if not banner.startswith(f"Not saved: {reason}"):
            raise Failure(f"the form with {fields} says {banner!r}, not that it is not saved: {reason}")
        shown = browser.evaluate("document.querySelector('input[name=\"quarndel-margin\"]').value")
        got = defaults_over_ipp(app)
        if got != [["7"], ["false"], ["pc866"], ["cp1251"], ["c"]]:
            raise Failure(f"after the refused form {fields} the defaults over IPP are {got}")
        print(f"ok: the form refuses {fields}: {banner!r}; the form keeps what was typed "
              f"(margin {shown}), the defaults stay")
    browser.screenshot(os.path.join(folder, "refused.png"))


def supplies_checks(app, browser, base, folder):
    """The ribbon, whose level the printer does not report, is not drawn as an empty bar."""
    browser.open(base + "/supplies")
    row = browser.evaluate("Array.from(document.querySelectorAll('tr')).map(r => r.innerText)"
                           ".find(t => t.includes('Ribbon')) || ''")
    if "does not report" not in row or browser.evaluate("document.querySelectorAll('span.bar').length"):
        raise Failure(f"the supplies page shows the ribbon as {row!r}")
    print(f"ok: the supplies page says of the ribbon: {row.strip()!r}")


GROUPS = groups_needing([(name, in_browser(checks)) for name, checks in (
    ("printer_page", printer_page_checks), ("printing_defaults", printing_defaults_checks),
    ("form_refusals", form_refusal_checks), ("supplies", supplies_checks))],
    programs=("app",), tools=("ipptool", "chromium"))

if __name__ == "__main__":
    raise SystemExit(main(GROUPS))
