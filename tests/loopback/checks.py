# SPDX-License-Identifier: Apache-2.0
"""The command line of a test script whose checks come in groups, each group a CTest entry of
its own, so that one failure hides no other and `ctest -R` runs one group:

    SCRIPT --list-groups                          the names of the groups, one a line (CMake
                                                  reads them)
    SCRIPT --group NAME --work FOLDER OPTIONS...  runs that group in FOLDER; without --group,
                                                  every group in turn, each in FOLDER/NAME

A group that misses a program or a tool raises Skip: the script exits with 77, which CTest
reports as skipped, unless the environment variable that the script names is set (to anything
but 0), as CI sets it: then that is a failure. A group that cannot apply to the build under test
(a limit of the address space under AddressSanitizer) raises NotInThisBuild, which is skipped
whatever the variable says: no installation would let it run there.
"""

import os
import signal
import subprocess
import sys

SKIP = 77


class Skip(Exception):
    pass


class NotInThisBuild(Skip):
    pass


class Failure(Exception):
    pass


def interrupted(signum, _frame):
    # Raised where the test is, so that its finally clauses stop what it started.
    raise Failure(f"interrupted by signal {signum}")


def main(groups, parser, prepare, required_by):
    """Runs the groups (name -> function of the options) that the command line asks for, each
    after prepare(options) has made its work folder, and turns the outcome into the exit
    status. The parser has the script's own options, --work among them."""
    if sys.argv[1:] == ["--list-groups"]:
        print("\n".join(groups))
        return 0
    parser.add_argument("--group", choices=list(groups))
    options = parser.parse_args()
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, interrupted)
    work = os.path.abspath(options.work)
    try:
        for name in [options.group] if options.group else list(groups):
            print(f"--- {name}", flush=True)
            options.work = work if options.group else os.path.join(work, name)
            prepare(options)
            groups[name](options)
    except Skip as skip:
        if os.environ.get(required_by, "0") not in ("", "0") and not isinstance(skip, NotInThisBuild):
            print(f"FAIL: {required_by} is set, but the checks cannot run: {skip}")
            return 1
        print(f"SKIP: {skip}")
        return SKIP
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
    print("all checks passed")
    return 0
