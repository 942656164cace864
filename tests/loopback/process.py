# SPDX-License-Identifier: Apache-2.0
"""A free port on loopback, and a child process that ends with the test."""

import ctypes
import signal
import socket


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def die_with_parent():
    """A child's preexec_fn: the server must not outlive the test, even when the test itself is
    killed."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
