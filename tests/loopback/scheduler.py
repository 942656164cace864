# SPDX-License-Identifier: Apache-2.0
"""A private CUPS scheduler: cupsd in the foreground with its own configuration, spool, cache,
state and logs, listening on 127.0.0.1 and a Unix socket of its own, touching nothing of the
system's scheduler."""

import os
import shutil
import subprocess
import tempfile
import time

from loopback.checks import Skip
from loopback.process import die_with_parent, free_port

STARTUP_SECONDS = 20
COMMAND_SECONDS = 30


def with_sbin(path):
    """PATH with the folders of cupsd, lpadmin and cupsreject, which a user's PATH may lack."""
    return path + ":/usr/sbin:/sbin"


def require_tools(path, tools, packages):
    missing = [tool for tool in tools if shutil.which(tool, path=path) is None]
    if missing:
        raise Skip("not found: " + ", ".join(missing) + f" (Debian packages {packages})")


def everyone_can_enter(folder):
    """Whether every user may pass through the folder and each folder above it."""
    folder = os.path.realpath(folder)
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return False
        if folder == os.path.dirname(folder):
            return True
        folder = os.path.dirname(folder)


def shared_temporary_folder():
    """Where the scheduler's folder goes. cupsd run by root runs its filters and backends as its
    User (lp), which must reach the spooled files: a checkout in a home folder, in /root or in a
    folder that mktemp -d made (all mode 0700) is out of its reach, the system's temporary
    folder is not."""
    for folder in (tempfile.gettempdir(), "/tmp", "/var/tmp"):
        if os.path.isdir(folder) and everyone_can_enter(folder):
            return folder
    raise Skip("no temporary folder that every user can enter (TMPDIR, /tmp, /var/tmp), as cupsd's "
               "backends must")


class Scheduler:
    """The scheduler's folder is made for it under the system's temporary folder and removed by
    stop(), which copies the logs to `logs_to` first."""

    def __init__(self, logs_to):
        self.logs_to = logs_to
        self.root = tempfile.mkdtemp(prefix="quarndel-cupsd-", dir=shared_temporary_folder())
        os.chmod(self.root, 0o755)
        self.conf = os.path.join(self.root, "etc")
        self.spool = os.path.join(self.root, "spool")
        self.logs = os.path.join(self.root, "log")
        self.socket_path = os.path.join(self.root, "cups.sock")
        self.port = free_port()
        self.process = None
        for folder in (self.conf, self.spool, os.path.join(self.spool, "tmp"),
                       os.path.join(self.root, "cache"), os.path.join(self.root, "state"), self.logs):
            os.makedirs(folder)
            os.chmod(folder, 0o755)  # whatever the umask

    def write_config(self):
        root = self.root
        with open(os.path.join(self.conf, "cups-files.conf"), "w") as f:
            f.write(
                f"ServerRoot {self.conf}\n"
                f"RequestRoot {self.spool}\n"
                f"TempDir {os.path.join(self.spool, 'tmp')}\n"
                f"CacheDir {os.path.join(root, 'cache')}\n"
                f"StateDir {os.path.join(root, 'state')}\n"
                f"ErrorLog {os.path.join(self.logs, 'error_log')}\n"
                f"AccessLog {os.path.join(self.logs, 'access_log')}\n"
                f"PageLog {os.path.join(self.logs, 'page_log')}\n"
                f"Printcap {os.path.join(root, 'printcap')}\n"
                "FatalErrors config listen\n"
            )
        # Anyone on this machine may manage the queues of this private scheduler: it listens on
        # loopback and its own socket only, and lives as long as the test.
        with open(os.path.join(self.conf, "cupsd.conf"), "w") as f:
            f.write(
                f"Listen 127.0.0.1:{self.port}\n"
                f"Listen {self.socket_path}\n"
                "LogLevel info\n"
                "Browsing No\n"
                "BrowseLocalProtocols none\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "PreserveJobHistory Yes\n"
                "<Policy default>\n"
                "  <Limit All>\n"
                "    Order deny,allow\n"
                "    Allow all\n"
                "  </Limit>\n"
                "</Policy>\n"
            )

    def start(self, client_env):
        """Starts cupsd, found on client_env's PATH, and waits until lpstat reaches it."""
        self.write_config()
        command = [shutil.which("cupsd", path=client_env["PATH"]), "-f", "-c", os.path.join(self.conf, "cupsd.conf"),
                   "-s", os.path.join(self.conf, "cups-files.conf")]
        with open(os.path.join(self.logs, "cupsd.out"), "wb") as output:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        deadline = time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Skip(f"cupsd ended at start with status {self.process.returncode}:\n"
                           + self.log_tail())
            probe = subprocess.run(["lpstat", "-r"], env=client_env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=COMMAND_SECONDS)
            if probe.returncode == 0 and b"not running" not in probe.stdout:
                return
            time.sleep(0.2)
        raise Skip(f"cupsd did not answer within {STARTUP_SECONDS} s:\n" + self.log_tail())

    def log_tail(self, lines=25):
        text = []
        for name in ("cupsd.out", "error_log"):
            path = os.path.join(self.logs, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    tail = f.read().decode("utf-8", "replace").splitlines()[-lines:]
                text.append(f"--- {name} ---\n" + "\n".join(tail))
        return "\n".join(text)

    def stop(self):
        """Stops cupsd by its process id, keeps its logs and removes its folder."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=15)
        kept = os.path.join(self.logs_to, "cupsd-log")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.copytree(self.logs, kept)
        shutil.rmtree(self.root, ignore_errors=True)
