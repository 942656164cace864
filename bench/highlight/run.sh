#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds quarndel in a Release build of its own and measures --highlight on the benchmark's 10 MB
# of C (bench/inputs.py --quick makes it) against Pygments' own tokenising of the same text: time,
# processor time, and the peak memory of the program and of its python3. Writes the table to
# bench/highlight/results.md.
#
#   bench/highlight/run.sh [--runs N] [--baseline REV] [--results FILE]
#
#   --runs N        rounds, each running Pygments alone and quarndel in turn (default 5)
#   --baseline REV  also measure quarndel as it was at commit REV (built from `git archive` in a
#                   folder of its own), in the same rounds
#   --results FILE  where the table goes (default bench/highlight/results.md)
#
# The python3 is the one on PATH, as quarndel finds it; Debian's python3-pygments is what
# scripts/packages.sh installs.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=build-bench-highlight
runs=5
baseline=""
results="$root/bench/highlight/results.md"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done

"$root/scripts/packages.sh" install build run bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_TESTS=OFF -DQUARNDEL_PRINTER_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarndel >/dev/null
python3 "$root/bench/inputs.py" "$root/bench/runs" --quick >/dev/null
set -- --runs "$runs" --results "$results"
if [ -n "$baseline" ]; then
  old="$root/$build/baseline"
  rm -rf "$old"
  mkdir -p "$old"
  git archive "$baseline" | tar -x -C "$old"
  cmake -S "$old" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_TESTS=OFF -DQUARNDEL_PRINTER_APP=OFF >/dev/null
  cmake --build "$old/build" -j "$(nproc)" --target quarndel >/dev/null
  set -- "$@" --baseline "$old/build/src/quarndel" --baseline-name "commit $(git rev-parse --short "$baseline")"
fi
python3 "$root/bench/highlight/measure.py" "$root/$build/src/quarndel" "$root/bench/runs/c10.c" "$@"
