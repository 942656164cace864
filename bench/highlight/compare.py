#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares the --highlight printouts of two quarndel binaries: they must be byte-identical.

    compare.py OLD NEW [--corpus DIR] [--system N] [--work DIR]

Each file is printed by both with --highlight -pFILE, the same arguments, input and environment
(a fixed SOURCE_DATE_EPOCH, the C locale, and a UTF-8 locale for the UTF-8 text), and the output
file, the messages and the exit status are compared. The inputs: the benchmark corpus
(bench/inputs.py, its 10 MB inputs; C, long lines, tabs, ESC/P commands, UTF-8 text), and N of
the system's own source files whose name tells their language (C and C++ headers, Python
modules, Perl modules, shell completions), in a fixed order.

A change that is meant to change the printout (names of functions struck where they are
defined, say) is switched off in NEW's build for the comparison. Exits 1 at the first
difference, with its arguments and input kept in the work directory; 0 when every run agreed.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ENV_FIXED = {"SOURCE_DATE_EPOCH": "1700000000", "LC_ALL": "C"}
CORPUS = [("c10.c", "C"), ("long10.c", "C"), ("tabs10.c", "C"), ("esc10.c", "C"), ("utf10.c", "C.UTF-8")]
SYSTEM_PATTERNS = ["/usr/include/*.h", "/usr/include/*/*.h", "/usr/include/c++/*/bits/*.h",
                   "/usr/lib/python3/dist-packages/*/*.py", "/usr/lib/python3.*/*.py", "/usr/share/perl/*/*.pm",
                   "/usr/share/perl5/*/*.pm"]


def run(binary, work, name, locale):
    out = os.path.join(work, "out.prn")
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, **ENV_FIXED)
    env["LC_ALL"] = locale
    result = subprocess.run([binary, "--highlight", "-p" + out, name], cwd=work, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    with open(out, "rb") as f:
        printed = f.read() if os.path.exists(out) else b""
    return result.returncode, result.stdout, result.stderr, printed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "runs"))
    parser.add_argument("--system", type=int, default=400)
    parser.add_argument("--work")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="quarndel-highlight-compare-")
    os.makedirs(work, exist_ok=True)
    inputs = [(os.path.join(options.corpus, name), locale) for name, locale in CORPUS
              if os.path.exists(os.path.join(options.corpus, name))]
    system = sorted({path for pattern in SYSTEM_PATTERNS for path in glob.glob(pattern) if os.path.isfile(path)})
    step = max(1, len(system) // max(1, options.system))
    inputs += [(path, "C") for path in system[::step][:options.system]]
    compared = 0
    for path, locale in inputs:
        name = os.path.basename(path)
        shutil.copyfile(path, os.path.join(work, name))
        old = run(os.path.abspath(options.old), work, name, locale)
        new = run(os.path.abspath(options.new), work, name, locale)
        if old != new:
            print(f"DIFFERENT: {path} ({locale}); the input is in {work}")
            for label, a, b in zip(("status", "messages", "errors", "printout"), old, new):
                if a != b:
                    print(f"  {label} differs")
            return 1
        os.remove(os.path.join(work, name))
        compared += 1
    print(f"{compared} printouts identical")
    if not options.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
