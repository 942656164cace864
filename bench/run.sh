#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a Release quarndel with the benchmarks, builds the inputs and measures; prints the
# results table and writes it to bench/results.md (a quick run, or one of the roads alone, to
# results-quick.md or results-roads.md in the work directory).
#
#   bench/run.sh [--quick] [--roads] [--only KEY,...] [--runs N] [--commit REV] [--work DIR]
#                [--rebuild-inputs] [--jobs N]
#
#   --quick           the 10 MB inputs only (about a quarter of the time)
#   --roads           the roads of the text path alone (bench/roads.py: encodings, line numbers,
#                     --count, --highlight ... beside the plain road and cat)
#   --only KEY,...    with --roads: only these roads (and the plain one), by their keys in
#                     bench/roads.py
#   --runs N          timed runs per tool and input (default 7)
#   --commit REV      measure that commit instead of the work tree as it is
#   --work DIR        where the inputs and outputs go (default bench/runs, git-ignored; about
#                     1.6 GB for the full run)
#   --rebuild-inputs  build the inputs again even when they are there
#   --jobs N          parallel jobs of the build (default 8)
#
# Installs what it needs with scripts/packages.sh (the build, Google Benchmark, valgrind, GNU
# time, Pygments for the --highlight road), and enscript when it can be had (its rows are left
# out without it).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
work="$root/bench/runs"
quick=""
runs=7
commit=""
rebuild=""
roads=""
only=""
jobs=8
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick="--quick" ;;
    --roads) roads=yes ;;
    --only) only="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --commit) commit="$2"; shift ;;
    --work) work="$2"; shift ;;
    --rebuild-inputs) rebuild="--rebuild" ;;
    --jobs) jobs="$2"; shift ;;
    *) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
  shift
done
mkdir -p "$work"
work="$(cd "$work" && pwd)"

# Debian packages: the build's and the benchmark's; enscript only if it can be had.
"$root/scripts/packages.sh" install build run bench
command -v enscript >/dev/null || echo "enscript is not installed: its rows are left out"

# The run measures a copy of the tree taken now, so that edits made while it runs do not get into
# the build, and the profile's line numbers stay those of the code that was measured.
source="$work/source"
rm -rf "$source"
mkdir -p "$source"
if [ -n "$commit" ]; then
  git -C "$root" archive "$commit" | tar -C "$source" -xf -
  # The benchmark's own files are always the present ones.
  tar -C "$root" --exclude=./bench/runs -cf - ./bench | tar -C "$source" -xf -
  revision="$(git -C "$root" rev-parse --short "$commit")"
else
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./bench/runs -cf - . | tar -C "$source" -xf -
  revision="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  [ -z "$(git -C "$root" status --porcelain -- src 2>/dev/null)" ] || revision="$revision, with uncommitted changes in src/"
fi
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$source" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

# -g only adds the symbols callgrind_annotate shows; the code is that of a Release build.
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
  -DQUARNDEL_BENCH=ON -DQUARNDEL_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j "$jobs" --target quarndel interp_bench >"$work/build.log" 2>&1; then
  grep -E 'error|Error' "$work/build.log" | head -20 >&2
  echo "bench/run.sh: the build failed (see $work/build.log); --commit HEAD measures the last commit" >&2
  exit 1
fi

python3 "$root/bench/inputs.py" "$work" $quick $rebuild
if [ -n "$roads" ]; then
  python3 "$root/bench/roads.py" --build "$build" --work "$work" --revision "$revision" --runs "$runs" $quick \
    ${only:+--only "$only"} --results "$work/results-roads.md"
  exit
fi
[ -z "$only" ] || { echo "bench/run.sh: --only goes with --roads" >&2; exit 2; }
# A quick run does not replace the full results.
results="$root/bench/results.md"
[ -z "$quick" ] || results="$work/results-quick.md"
python3 "$root/bench/measure.py" --build "$build" --work "$work" --source "$source" --revision "$revision" \
  --runs "$runs" $quick --results "$results"
