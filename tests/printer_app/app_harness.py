# SPDX-License-Identifier: Apache-2.0
"""What the printer application's tests share: their command line, the application started and
stopped by its process id, and ipptool; the device listener, the private scheduler and the
command line of groups of checks are tests/loopback's.

Everything listens on and talks to the loopback range only (127.0.0.1, and 127.0.0.2 where a
test needs an address besides it). A group that misses a program exits with 77
(CTest: skipped), unless QUARNDEL_REQUIRE_PRINTER_APP=1 makes that a failure.
"""

import argparse
import base64
import http.client
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from loopback import checks  # noqa: E402
from loopback.checks import Failure, NotInThisBuild, Skip  # noqa: E402,F401  (the tests take them from here)
from loopback.device import Listener  # noqa: E402,F401
from loopback.process import die_with_parent, free_port  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
DATE_EPOCH = "1700000000"
START_SECONDS = 20
COMMAND_SECONDS = 60
STOP_SECONDS = 15


def require(paths, tools):
    """Skips (or fails, when required) unless the built programs and the tools exist."""
    missing = [path for path in paths if not os.access(path, os.X_OK)]
    missing += [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        raise Skip("not available: " + ", ".join(missing))


ALL_PROGRAMS = ("app", "quarndel", "view", "image_tool")


def groups_needing(checks, programs=ALL_PROGRAMS, tools=("ipptool",)):
    """The groups of checks of a test script, for main(): each (name, function) of `checks`
    skips unless the built programs (the options of their names) and the tools are there."""
    def needing(function):
        def group(options):
            require([getattr(options, program) for program in programs], tools)
            function(options)
        return group
    return {name: needing(function) for name, function in checks}


def fresh_work_folder(options):
    if os.path.isdir(options.work):
        shutil.rmtree(options.work)
    os.makedirs(options.work)


def main(groups):
    """Runs the groups of checks (name -> function of the options) that the command line asks
    for, each in a fresh work folder, and turns the outcome into the exit status."""
    parser = argparse.ArgumentParser()
    for name in ("app", "quarndel", "view", "image-tool", "work", "listing"):
        parser.add_argument("--" + name, required=True)
    return checks.main(groups, parser, fresh_work_folder, "QUARNDEL_REQUIRE_PRINTER_APP")


class App:
    """quarndel-printer-app standalone on a free loopback port, with a fresh state folder."""

    def __init__(self, options, name, device, extra_env=None, extra_arguments=(), log_name="app.log",
                 listen="127.0.0.1"):
        """A second App of the same name is a restart: the same state folder. `listen` is an
        address of the loopback range."""
        self.options = options
        self.folder = os.path.join(options.work, name)
        os.makedirs(self.folder, exist_ok=True)
        self.port = free_port()
        self.host = listen
        self.uri = f"ipp://{listen}:{self.port}/ipp/print"
        self.state_dir = os.path.join(self.folder, "state")
        if listen != "127.0.0.1":
            extra_arguments = (f"--listen={listen}", *extra_arguments)
        self.log_path = os.path.join(self.folder, log_name)
        env = dict(os.environ, SOURCE_DATE_EPOCH=DATE_EPOCH, HOME=os.path.join(self.folder, "home"))
        env.pop("QDELOPTS", None)
        # Under AddressSanitizer a leak or an error makes the exit status non-zero, which stop()
        # reports; the one leak of PAPPL's own that every run has is let off.
        env.setdefault("LSAN_OPTIONS", "suppressions=" + os.path.join(HERE, "lsan.supp") + ":print_suppressions=0")
        env.update(extra_env or {})
        os.makedirs(env["HOME"], exist_ok=True)
        self.env = env
        command = [options.app, "standalone", f"--port={self.port}", f"--device={device}",
                   f"--state-dir={self.state_dir}", "--log-level=info", *extra_arguments]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, env=env,
                                            preexec_fn=die_with_parent)
        self.started = time.monotonic()
        self.wait_until_answering()

    def wait_until_answering(self):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"the application ended at start with status "
                              f"{self.process.returncode}:\n{self.log_tail()}")
            result = ipptool(self, "get-printer-attributes.test", check=False)
            if result.returncode == 0:
                return
            time.sleep(0.2)
        raise Failure(f"the application did not answer within {START_SECONDS} s:\n{self.log_tail()}")

    def log_tail(self, lines=30):
        with open(self.log_path, "rb") as log:
            return "\n".join(log.read().decode("utf-8", "replace").splitlines()[-lines:])

    def check_alive(self):
        if self.process.poll() is not None:
            raise Failure(f"the application ended with status {self.process.returncode}:\n"
                          + self.log_tail())

    def stop(self, credentials=None):
        """Cancels every job (pending ones make SIGTERM wait; as the administrator with the
        credentials, where a password is set), then SIGTERM, then SIGKILL."""
        if self.process.poll() is not None:
            return
        if credentials:
            ipp_request(self, "Cancel-Jobs", credentials=credentials)
        else:
            write_test(self.folder, "cancel-jobs.test", operation("Cancel-Jobs", status="successful-ok"))
            ipptool(self, os.path.join(self.folder, "cancel-jobs.test"), check=False)
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=STOP_SECONDS)
            raise Failure("the application did not stop on SIGTERM within "
                          f"{STOP_SECONDS} s:\n{self.log_tail()}")
        if status != 0:
            raise Failure(f"the application ended with status {status}:\n{self.log_tail()}")


def pappl_leak_options(restart):
    """LSAN_OPTIONS that let off PAPPL's own leaks: those of a printer that comes and goes, and
    of a restart with jobs in its state, which are told apart by full stacks."""
    suppressions = os.path.join(HERE, "lsan-socket.supp")
    unwind = ":fast_unwind_on_malloc=0" if restart else ""
    return f"suppressions={suppressions}:print_suppressions=0{unwind}"


def socket_app(options, name, port, log_name="app.log"):
    """The application on a socket: device at the port, with the leak suppressions of a printer
    that comes and goes."""
    return App(options, name, f"socket://127.0.0.1:{port}",
               {"LSAN_OPTIONS": pappl_leak_options(log_name != "app.log")}, log_name=log_name)


def operation(name, status="successful-ok", job_attributes=(), operation_attributes=(),
              printer_attributes=(), file=None, expects=(), displays=(), title=None):
    """One ipptool test: an operation on $uri with the given attributes, status (or statuses,
    any of which passes) and checks."""
    lines = ["{", f'  NAME "{title or name}"', f"  OPERATION {name}",
             "  GROUP operation-attributes-tag",
             "  ATTR charset attributes-charset utf-8",
             "  ATTR naturalLanguage attributes-natural-language en",
             "  ATTR uri printer-uri $uri",
             "  ATTR name requesting-user-name tester"]
    lines += [f"  ATTR {attribute}" for attribute in operation_attributes]
    if job_attributes:
        lines.append("  GROUP job-attributes-tag")
        lines += [f"  ATTR {attribute}" for attribute in job_attributes]
    if printer_attributes:
        lines.append("  GROUP printer-attributes-tag")
        lines += [f"  ATTR {attribute}" for attribute in printer_attributes]
    if file:
        lines.append(f'  FILE "{file}"')
    lines += [f"  STATUS {each}" for each in ([status] if isinstance(status, str) else status)]
    lines += [f"  EXPECT {expect}" for expect in expects]
    lines += [f"  DISPLAY {display}" for display in displays]
    lines.append("}")
    return "\n".join(lines) + "\n"


def write_test(folder, name, *tests):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("".join(tests))
    return path


def ipptool(app, test_file, check=True, variables=None, timeout=COMMAND_SECONDS, extra=()):
    command = ["ipptool", "-t"] + list(extra)
    for key, value in (variables or {}).items():
        command += ["-d", f"{key}={value}"]
    command += [app.uri, test_file]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=timeout, cwd=app.folder)
    if check and result.returncode != 0:
        raise Failure(f"ipptool {os.path.basename(test_file)} failed:\n"
                      + result.stdout.decode("utf-8", "replace") + "\n--- app log ---\n"
                      + app.log_tail())
    return result


def displayed(result, name):
    """The values that DISPLAY printed for an attribute, as text."""
    values = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if line.startswith(name + " ("):
            values.append(line.split(" = ", 1)[1] if " = " in line else "")
    return values


def ipp_attribute(tag, name, value):
    name = name.encode()
    if isinstance(value, bool):
        value = bytes([value])
    elif isinstance(value, int):
        value = struct.pack(">i", value)
    else:
        value = value.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


# Value tags of the attributes the tests send.
INTEGER, BOOLEAN, TEXT, NAME, KEYWORD, URI, CHARSET, LANGUAGE, MIME = (
    0x21, 0x22, 0x41, 0x42, 0x44, 0x45, 0x47, 0x48, 0x49)
OPERATIONS = {"Print-Job": 0x0002, "Create-Job": 0x0005, "Send-Document": 0x0006, "Cancel-Job": 0x0008, "Get-Job-Attributes": 0x0009,
              "Get-Printer-Attributes": 0x000B, "Hold-Job": 0x000C,
              "Release-Job": 0x000D, "Pause-Printer": 0x0010, "Resume-Printer": 0x0011,
              "Set-Printer-Attributes": 0x0013, "Cancel-Jobs": 0x0038, "Cancel-My-Jobs": 0x0039}
STATUSES = {0x0000: "successful-ok", 0x0401: "client-error-forbidden",
            0x0402: "client-error-not-authenticated", 0x0403: "client-error-not-authorized",
            0x0400: "client-error-bad-request", 0x040B: "client-error-attributes-or-values-not-supported"}


class Reply:
    """What an IPP request got: the HTTP status; the IPP status's name and the status-message
    (None and "" unless HTTP said OK); the message itself."""

    def __init__(self, http_status, status=None, message="", body=b""):
        self.http, self.status, self.message, self.body = http_status, status, message, body

    def outcome(self):
        """The IPP status's name, or the HTTP status where that was no 200."""
        return self.status if self.http == 200 else self.http

    def __repr__(self):
        return f"{self.outcome()} ({self.message})" if self.message else str(self.outcome())


def ipp_request(app, operation, user="tester", operation_attributes=(), job_attributes=(),
                printer_attributes=(), document=None, credentials=None, host=None):
    """Sends one request on a connection of its own, as HTTP Basic with (user, password) when
    `credentials` are given. Attributes are (tag, name, value)."""
    host = host or app.host
    body = struct.pack(">BBHI", 2, 0, OPERATIONS[operation], 1) + b"\x01"
    body += ipp_attribute(CHARSET, "attributes-charset", "utf-8")
    body += ipp_attribute(LANGUAGE, "attributes-natural-language", "en")
    body += ipp_attribute(URI, "printer-uri", f"ipp://{host}:{app.port}/ipp/print")
    body += ipp_attribute(NAME, "requesting-user-name", user)
    body += b"".join(ipp_attribute(*attribute) for attribute in operation_attributes)
    for group, attributes in ((0x02, job_attributes), (0x04, printer_attributes)):
        if attributes:
            body += bytes([group]) + b"".join(ipp_attribute(*attribute) for attribute in attributes)
    body += b"\x03" + (document or b"")
    headers = {"Content-Type": "application/ipp"}
    if credentials:
        headers["Authorization"] = "Basic " + base64.b64encode(":".join(credentials).encode()).decode()
    connection = http.client.HTTPConnection(host, app.port, timeout=COMMAND_SECONDS)
    try:
        connection.request("POST", "/ipp/print", body, headers)
        response = connection.getresponse()
        reply = response.read()
    finally:
        connection.close()
    if response.status != 200:
        return Reply(response.status)
    status = struct.unpack(">H", reply[2:4])[0]
    return Reply(200, STATUSES.get(status, f"0x{status:04x}"), ipp_value(reply, "status-message") or "", reply)


def ipp_value(message, wanted):
    """The first value of the attribute of that name in an IPP message: an integer, or text;
    None when there is none."""
    at = 9
    while at < len(message):
        tag = message[at]
        at += 1
        if tag < 0x10:
            continue
        length = struct.unpack(">H", message[at:at + 2])[0]
        name = message[at + 2:at + 2 + length].decode("utf-8", "replace")
        at += 2 + length
        length = struct.unpack(">H", message[at:at + 2])[0]
        value = message[at + 2:at + 2 + length]
        at += 2 + length
        if name == wanted:
            return struct.unpack(">i", value)[0] if tag in (INTEGER, 0x23) else value.decode("utf-8", "replace")
    return None


def print_job_request(uri, job_name, document_format):
    """The IPP message of a Print-Job request, without its document."""
    return (struct.pack(">BBHI", 2, 0, 0x0002, 1) + b"\x01"
            + ipp_attribute(0x47, "attributes-charset", "utf-8")
            + ipp_attribute(0x48, "attributes-natural-language", "en")
            + ipp_attribute(0x45, "printer-uri", uri)
            + ipp_attribute(0x42, "requesting-user-name", "tester")
            + ipp_attribute(0x42, "job-name", job_name)
            + ipp_attribute(0x49, "document-format", document_format) + b"\x03")


JOB_SECONDS = 30
COMPLETED, CANCELED, ABORTED = "completed", "canceled", "aborted"


def reference(options, folder, name, text, option_strings=()):
    """What `quarndel -pFILE NAME` writes, run in a folder of its own so NAME is the name."""
    where = os.path.join(folder, "reference")
    os.makedirs(where, exist_ok=True)
    with open(os.path.join(where, name), "wb") as f:
        f.write(text)
    # The application reads text jobs as UTF-8, as quarndel does in a UTF-8 locale.
    env = dict(os.environ, SOURCE_DATE_EPOCH=DATE_EPOCH, LC_ALL="C.UTF-8")
    env.pop("QDELOPTS", None)
    result = subprocess.run([options.quarndel, *option_strings, "-pout.prn", name], cwd=where, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if result.returncode != 0:
        raise Failure(f"quarndel {' '.join(option_strings)} {name}: status {result.returncode}")
    with open(os.path.join(where, "out.prn"), "rb") as f:
        return f.read()


class Printer:
    """The application with one device, and the bytes that device has received so far."""

    def __init__(self, app, received):
        self.app, self.received = app, received

    def submit(self, title, path, format, job_name, job_attributes=(), status="successful-ok", extra=()):
        test = write_test(self.app.folder, "job.test", operation(
            "Print-Job", status=status, title=title, file=path, job_attributes=job_attributes,
            operation_attributes=[f"name job-name {job_name}", f"mimeMediaType document-format {format}"],
            displays=["job-id"]))
        result = ipptool(self.app, test, extra=["-v", *extra])
        ids = displayed(result, "job-id")
        return int(ids[0]) if ids else None

    def job_state(self, job_id):
        test = write_test(self.app.folder, "state.test", operation(
            "Get-Job-Attributes", operation_attributes=[f"integer job-id {job_id}"],
            displays=["job-state", "job-state-message"]))
        result = ipptool(self.app, test, extra=["-v"])
        return (displayed(result, "job-state") or [""])[0], (displayed(result, "job-state-message") or [""])[0]

    def wait_for_end(self, job_id, seconds=JOB_SECONDS):
        """The job's state and message once it has ended, or as they are after `seconds`."""
        deadline = time.monotonic() + seconds
        state = message = ""
        while time.monotonic() < deadline:
            state, message = self.job_state(job_id)
            if state in (COMPLETED, CANCELED, ABORTED):
                break
            time.sleep(0.1)
        return state, message

    def wait(self, job_id, wanted, seconds=JOB_SECONDS):
        state, message = self.wait_for_end(job_id, seconds)
        if state != wanted:
            raise Failure(f"job {job_id} is {state or 'unknown'} ({message}), expected {wanted}:\n"
                          + self.app.log_tail())
        return message

    def cancel(self, job_id):
        test = write_test(self.app.folder, "cancel.test", operation(
            "Cancel-Job", operation_attributes=[f"integer job-id {job_id}"]))
        ipptool(self.app, test)

    def print_bytes(self, title, path, format, job_name, job_attributes=()):
        """Prints and returns what the device received for the job."""
        before = len(self.received())
        job_id = self.submit(title, path, format, job_name, job_attributes)
        self.wait(job_id, COMPLETED)
        return self.received()[before:]


def same(what, expected, actual):
    if expected != actual:
        at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
        raise Failure(f"{what}: {len(actual)} bytes, expected {len(expected)}; first difference at {at}: "
                      f"{actual[at:at + 16]!r} for {expected[at:at + 16]!r}")
    print(f"ok: {what} ({len(actual)} bytes)")


def file_printer(options, name, extra_arguments=(), extra_env=None):
    """The application on a file: device in a folder of the test's own; the folder and the
    printer."""
    folder = os.path.join(options.work, name)
    os.makedirs(folder)
    device_file = os.path.join(folder, "device.prn")
    open(device_file, "wb").close()

    def received():
        with open(device_file, "rb") as f:
            return f.read()

    return folder, Printer(App(options, name, "file://" + device_file, extra_env=extra_env,
                               extra_arguments=extra_arguments), received)


def one_path(rectangles):
    """A drawing of small rectangles in one path, filled at once: poppler holds the whole path
    while it fills it, about 1.4 KB a rectangle."""
    places = (b"%d %d 2 2 re" % (i * 7 % 600, i * 13 % 780) for i in range(rectangles))
    return b"\n".join(places) + b"\nf\n"


def page_fills(count):
    """A drawing that fills the whole letter page `count` times over, costly in time however fast
    the machine (about 30 ms a fill in pdftoppm at 180 dpi, 60 ms in quarndel-pdf, which renders the
    page twice) and cheap in memory."""
    return b"0 0 612 792 re f\n" * count


def heavy_pdf(path, drawing, pages=1):
    """Writes a PDF of letter pages that each make the drawing (one_path, page_fills): all its
    pages share one compressed content stream, so the file stays small."""
    stream = zlib.compress(drawing, 9)
    kids = b" ".join(b"%d 0 R" % (4 + page) for page in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages),
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream"]
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"] * pages
    document = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(document))
        document += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(document)
    document += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    document += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    document += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(document)
    return path


def children_named(pid, name):
    """The process ids of the children of process `pid` whose program is `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "PID (COMMAND) STATE PPID ...", where COMMAND may hold spaces and parentheses.
        command, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if int(rest[1]) == pid and command == name:
            found.append(int(entry))
    return found


def sanitized(program):
    """Whether the program was built with AddressSanitizer."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()
