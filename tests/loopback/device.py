# SPDX-License-Identifier: Apache-2.0
"""A printer on a socket: device, as the test sees it."""

import select
import socket
import threading
import time


class Listener:
    """Accepts connections on 127.0.0.1 and keeps their bytes: all of them in the order they
    came, and those of each connection that has ended. Reads slowly when asked (chunk, pause),
    or not at all while held (a printer that takes no data: the sender's writes block). With a
    buffer size, the kernel holds about that much of what is sent to it, as a printer's own
    buffer would, rather than the megabytes it holds on loopback."""

    def __init__(self, port=0, chunk=65536, pause=0.0, held=False, buffer=None):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if buffer:
            # Set before listen(): accepted connections take it, and their window with it.
            self.server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]
        self.chunk, self.pause = chunk, pause
        self.received = bytearray()  # every byte, all connections in order
        self.connections = []  # the bytes of every connection that has ended
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.reading = threading.Event()
        self.waiting = threading.Event()  # bytes have come while held
        if not held:
            self.reading.set()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.done.is_set():
            try:
                connection, _ = self.server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            this_connection = bytearray()
            with connection:
                connection.settimeout(0.5)
                while not self.done.is_set():
                    if not self.reading.is_set():
                        if select.select([connection], [], [], 0.2)[0]:
                            self.waiting.set()
                        continue
                    try:
                        data = connection.recv(self.chunk)
                    except socket.timeout:
                        continue
                    except OSError:
                        break
                    if not data:
                        break
                    with self.lock:
                        self.received += data
                    this_connection += data
                    if self.pause:
                        time.sleep(self.pause)
            with self.lock:
                self.connections.append(bytes(this_connection))

    def release(self):
        self.reading.set()

    def size(self):
        with self.lock:
            return len(self.received)

    def data(self):
        with self.lock:
            return bytes(self.received)

    def wait_for_connections(self, count, seconds):
        """The bytes of each ended connection, once there are `count` of them or `seconds` have
        passed."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.connections) >= count:
                    break
            time.sleep(0.1)
        with self.lock:
            return list(self.connections)

    def stop(self):
        self.done.set()
        self.server.close()
        self.thread.join(timeout=5)
