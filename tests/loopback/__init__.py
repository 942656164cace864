# SPDX-License-Identifier: Apache-2.0
"""What the Python tests that start servers share: their command line of groups of checks
(checks), a free loopback port and children that end with the test (process), a socket: device
(device) and a private CUPS scheduler (scheduler). Everything listens on and talks to 127.0.0.1
only."""
