#!/bin/sh
# Sets up a fresh Debian machine, builds quarndel, prints a sample listing to a file and renders
# it to a PDF with quarndel-view.
set -eu
cd "$(dirname "$0")"

# Debian packages the build, the tests and the tools need.
PACKAGES="build-essential cmake g++ libgtest-dev libgmock-dev python3 groff-base man-db cups cups-client cups-bsd clang libclang-rt-14-dev pkg-config libcairo2-dev libfontconfig-dev fonts-dejavu-core fonts-go poppler-utils"

missing=""
for package in $PACKAGES; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

# A fixed date makes the sample the same on every machine.
SOURCE_DATE_EPOCH=1700000000 build/src/quarndel -psample.prn examples/wordfreq.c
echo
echo "Wrote sample.prn: the ESC/P stream a printer would receive."
SOURCE_DATE_EPOCH=1700000000 build/src/view/quarndel-view -o sample.pdf sample.prn
echo "Wrote sample.pdf: the pages as a 24-pin ESC/P 2 printer would print them."
