#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds quarndel and quarndel-printer-app in a Release build of their own and measures the
# printer application over loopback: Print-Job to the last byte at the printer for a listing
# and for a raster page, sheets fed per minute, memory across 100 jobs, jobs accepted a second
# as the history grows and jobs queued before busy. Rewrites bench/printer_app/results.md.
set -eu
cd "$(dirname "$0")/../.."
build=build-bench-printer-app

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarndel quarndel-printer-app printer_app_image_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$(pwd)
python3 bench/printer_app/measure.py "$root/$build/src/printer_app/quarndel-printer-app" "$root/$build/src/quarndel" \
  "$root/$build/tests/printer_app/printer_app_image_tool" "$work" bench/printer_app/results.md
python3 bench/printer_app/throughput.py "$root/$build/src/printer_app/quarndel-printer-app" "$work/throughput" \
  bench/printer_app/results.md
