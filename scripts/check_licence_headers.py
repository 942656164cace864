#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Fails when a source file of the repository lacks its SPDX licence line at the top (the first
line, or the second after a #! line).

    scripts/check_licence_headers.py [ROOT]
"""

import os
import sys

TAG = "SPDX-License-Identifier: Apache-2.0"
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".py", ".sh", ".cmake", ".in", ".service", ".supp")
SOURCE_NAMES = ("CMakeLists.txt",)
SOURCE_PATHS = (".ci/run", "completion/quarndel")
# Data, not code: inputs and expected outputs of tests, fuzz seeds, benchmark runs, builds.
SKIPPED_FOLDERS = ("tests/fixtures", "fuzz/corpus", "bench/runs", ".git")


def sources(root):
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        folders[:] = [f for f in folders
                      if os.path.normpath(os.path.join(relative, f)) not in SKIPPED_FOLDERS
                      and not f.startswith("build")]
        for name in files:
            path = os.path.normpath(os.path.join(relative, name))
            if name.endswith(SOURCE_ENDINGS) or name in SOURCE_NAMES or path in SOURCE_PATHS:
                yield path


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    missing = []
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            head = [f.readline(), f.readline()]
        lines = head[1:] if head[0].startswith("#!") else head[:1]
        if not any(TAG in line for line in lines):
            missing.append(path)
    for path in missing:
        print("%s: no \"%s\" line at the top" % (path, TAG))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
