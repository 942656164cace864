#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Sets up a fresh Debian machine, builds quarndel, prints a sample listing to a file and renders
# it to a PDF with quarndel-view. Afterwards `ctest --test-dir build --output-on-failure` runs
# every test, none skipped.
set -eu
cd "$(dirname "$0")"

# What building, running and every test need (scripts/packages.sh lists them): the tests' own
# are a CUPS scheduler, ipptool and its conformance suites, Chromium, the charmaps and strace.
scripts/packages.sh install build run test

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

# A fixed date makes the sample the same on every machine.
SOURCE_DATE_EPOCH=1700000000 build/src/quarndel -psample.prn examples/wordfreq.c
echo
echo "Wrote sample.prn: the ESC/P stream a printer would receive."
SOURCE_DATE_EPOCH=1700000000 build/src/view/quarndel-view -o sample.pdf sample.prn
echo "Wrote sample.pdf: the pages as a 24-pin ESC/P 2 printer would print them."
