#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds quarndel-pdf in a Release build of its own and measures it on the fixture documents:
# pages a second, bytes against the bitmap path, and the print time that print_time.py models
# from each stream's passes and feeds, in letter quality and draft against the bitmap path's.
# Writes the table to bench/pdf/results.md.
#
#   bench/pdf/run.sh [--runs N]
#
# Needs what quickstart.sh installs (the test group makes the fixtures) and Debian's python3.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=build-bench-pdf
runs=15
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_TESTS=OFF >/dev/null
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" -j "$jobs" --target quarndel-pdf >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "# quarndel-pdf on the fixture documents"
  echo
  echo "Measured at $(git rev-parse --short HEAD 2>/dev/null || echo unknown) on $(nproc) cores ($(uname -m)), load $(cut -d' ' -f1 /proc/loadavg)."
  echo
} > "$work/head.md"
/usr/bin/python3 bench/pdf/measure.py "$root/$build/src/pdf/quarndel-pdf" "$work/fixtures" "$work/table.md" --runs "$runs"
cat "$work/head.md" "$work/table.md" > "$root/bench/pdf/results.md"
echo "written: bench/pdf/results.md"
