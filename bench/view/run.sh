#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds quarndel and quarndel-view in a Release build of their own and measures quarndel-view:
# in-process with Google Benchmark (view_bench), and as the program runs from the command line,
# to PDF and to PNG at 150 dpi: time, peak memory and output size for one sheet of a listing, a
# 100-sheet listing, and one page of solid bit image at 180 and at 360 dots per inch (ESC * 39
# and 40). The bit-image PDFs are rasterised with poppler's pdftoppm to check that solid stays
# solid. Writes the tables to bench/view/results.md.
#
#   bench/view/run.sh [--runs N] [--baseline REV] [--results FILE] [view_bench options]
#
#   --runs N        timed runs of each command (default 7); the table shows the median
#   --baseline REV  also measure quarndel-view as it was at commit REV (built from `git archive`
#                   in the work directory), on the same inputs; it runs each bit-image page once,
#                   as it may take minutes
#   --results FILE  where the tables go (default bench/view/results.md)
#
# Needs what quickstart.sh installs, libbenchmark-dev, GNU time (/usr/bin/time) and python3;
# with valgrind it also counts the instructions of the text pages.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=build-bench-view
runs=7
baseline=""
results="$root/bench/view/results.md"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    *) break ;;
  esac
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_BENCH=ON -DQUARNDEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarndel quarndel-view view_bench >/dev/null
view="$root/$build/src/view/quarndel-view"
pages="$root/bench/view/pages.py"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$baseline" ]; then
  baseline=$(git rev-parse --short "$baseline")
  mkdir "$work/baseline"
  git archive "$baseline" | tar -x -C "$work/baseline"
  cmake -S "$work/baseline" -B "$work/baseline/build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_TESTS=OFF >/dev/null
  cmake --build "$work/baseline/build" -j "$(nproc)" --target quarndel-view >/dev/null
fi

"$build/bench/view/view_bench" --benchmark_out="$work/bench.json" --benchmark_out_format=json "$@"

# The inputs. A 100-sheet listing: 20000 lines, 200 to a sheet; its first sheet alone; and the
# bit-image pages: 75 bands of 24 dot rows across the whole 8-inch line.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "    line %05d of the benchmark listing: int x%d = %d;\n", i, i, i * 7 }' \
  >"$work/listing.c"
head -n 200 "$work/listing.c" >"$work/sheet.c"
(cd "$work" && SOURCE_DATE_EPOCH=1700000000 "$root/$build/src/quarndel" -plisting.prn listing.c >/dev/null)
(cd "$work" && SOURCE_DATE_EPOCH=1700000000 "$root/$build/src/quarndel" -psheet.prn sheet.c >/dev/null)
python3 "$pages" image 39 1440 "$work/image39.prn"
python3 "$pages" image 40 2880 "$work/image40.prn"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of one quarndel-view on one input to one output: its time, peak memory, bytes written
# and pages, as a line of the file `record`.
run_once() {
  program=$1
  input=$2
  output=$3
  record=$4
  rm -f "$work"/out*
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/peak" "$program" -o "$work/$output" "$work/$input" >/dev/null
  end=$(date +%s.%N)
  case "$output" in
    *.pdf) sheets=$(pdfinfo "$work/$output" | awk '/^Pages:/ { print $2 }') ;;
    *) sheets=$(ls "$work" | grep -c '^out-.*\.png$') ;;
  esac
  echo "$start $end $(cat "$work/peak") $(cat "$work"/out* | wc -c) $sheets" |
    awk '{ printf "%.3f %d %d %d\n", $2 - $1, $3, $4, $5 }' >>"$record"
}

# A row of the table from the runs in `record`: the median time, the largest peak memory.
row() {
  version=$1
  record=$2
  seconds=$(cut -d' ' -f1 "$record" | median)
  low=$(cut -d' ' -f1 "$record" | sort -n | head -n 1)
  high=$(cut -d' ' -f1 "$record" | sort -n | tail -n 1)
  peak=$(cut -d' ' -f2 "$record" | sort -n | tail -n 1)
  bytes=$(tail -n 1 "$record" | cut -d' ' -f3)
  sheets=$(tail -n 1 "$record" | cut -d' ' -f4)
  echo "| $input | ${output#out.} | $version | $sheets | $seconds | $low–$high | $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') | $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') |" >>"$work/rows"
}

# Each input to each output `runs` times; with a baseline, its runs and the current program's
# take turns, so that a change in the machine's load falls on both.
measure() {
  input=$1
  output=$2
  : >"$work/current"
  : >"$work/old"
  k=0
  while [ "$k" -lt "$runs" ]; do
    # The baseline's bit-image pages take minutes: once is enough.
    case "$input" in image*) once=yes ;; *) once=no ;; esac
    if [ -n "$baseline" ] && { [ "$k" = 0 ] || [ "$once" = no ]; }; then
      run_once "$old_view" "$input" "$output" "$work/old"
    fi
    run_once "$view" "$input" "$output" "$work/current"
    k=$((k + 1))
  done
  [ -z "$baseline" ] || row "$baseline" "$work/old"
  row "$commit" "$work/current"
}

# The mean grey (0 black, 255 white) of a bit-image page's inked area, as pdftoppm (poppler)
# shows the PDF at 72, 100, 150 and 300 dpi and as quarndel-view's own PNG shows it at 150 dpi.
# The images fill the 8-inch print line, centred on the letter sheet, for 10 inches from the top
# of form, which lies less than half an inch below the sheet's top edge: the area measured is
# 0.35 to 8.15 inches across and 0.5 to 9.9 inches down.
greys() {
  version=$1
  program=$2
  input=$3
  rm -f "$work"/out*
  "$program" -o "$work/out.pdf" "$work/$input"
  row="| $input | $version |"
  for dpi in 72 100 150 300; do
    pdftoppm -r "$dpi" -gray -singlefile "$work/out.pdf" "$work/out"
    row="$row $(python3 "$pages" grey "$work/out.pgm" "$dpi" 0.35 0.5 8.15 9.9) |"
  done
  "$program" -o "$work/out.png" "$work/$input"
  echo "$row $(python3 "$pages" grey "$work/out-001.png" 150 0.35 0.5 8.15 9.9) |" >>"$work/greys"
}

commit=$(git rev-parse --short HEAD)
git status --porcelain --untracked-files=no -- src/view bench/view | grep -q . && commit="$commit with changes"
old_view="$work/baseline/build/src/view/quarndel-view"
: >"$work/rows"
: >"$work/greys"
for input in sheet.prn listing.prn image39.prn image40.prn; do
  for output in out.pdf out.png; do
    measure "$input" "$output"
  done
done
# Instructions executed (callgrind), a figure that does not drift with the machine's load, for the
# text pages.
: >"$work/instructions"
instructions() {
  version=$1
  program=$2
  input=$3
  output=$4
  rm -f "$work"/out*
  count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" -o "$work/$output" "$work/$input" 2>&1 |
    sed -n 's/.*refs: *//p' | tr -d ,)
  echo "| $input | ${output#out.} | $version | $(awk -v n="$count" 'BEGIN { printf "%.1f", n / 1e6 }') |" >>"$work/instructions"
}
if command -v valgrind >/dev/null; then
  for target in "sheet.prn out.pdf" "sheet.prn out.png" "listing.prn out.pdf"; do
    set -- $target
    [ -z "$baseline" ] || instructions "$baseline" "$old_view" "$1" "$2"
    instructions "$commit" "$view" "$1" "$2"
  done
fi
for input in image39.prn image40.prn; do
  [ -z "$baseline" ] || greys "$baseline" "$old_view" "$input"
  greys "$commit" "$view" "$input"
done

{
  echo "# quarndel-view benchmark"
  echo
  echo "Written by \`bench/view/run.sh${baseline:+ --baseline $baseline}\` ($runs runs of each command${baseline:+, taking turns with the baseline's; the baseline's bit-image pages once})."
  echo
  echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores available"
  echo "- Compiler: $(c++ --version | head -n 1)"
  echo "- Cairo $(pkg-config --modversion cairo), $(pdftoppm -v 2>&1 | head -n 1)"
  echo "- quarndel-view: commit $commit${baseline:+, and commit $baseline as the baseline}"
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "Inputs: \`sheet.prn\`, one sheet of a listing printed by quarndel (200 lines);"
  echo "\`listing.prn\`, 100 such sheets; \`image39.prn\` and \`image40.prn\`, one page of solid"
  echo "\`ESC * 39\` (180 dots per inch, 1440 columns) and \`ESC * 40\` (360 dots per inch, 2880"
  echo "columns), 75 bands of 24 dot rows, 10 inches in all."
  echo
  echo "The program run from the command line, \`quarndel-view -o out.pdf\` or \`-o out.png\` (150 dpi):"
  echo "wall time in seconds (median, min–max), peak memory (largest maximum resident set, GNU"
  echo "time %M) and the bytes written (all pages)."
  echo
  echo "| input | output | commit | pages | seconds | min–max | peak MB | output MB |"
  echo "|---|---|---|--:|--:|--:|--:|--:|"
  cat "$work/rows"
  echo
  if [ -s "$work/instructions" ]; then
    echo "Instructions executed by the text pages (callgrind), in millions:"
    echo
    echo "| input | output | commit | million instructions |"
    echo "|---|---|---|--:|"
    cat "$work/instructions"
    echo
  fi
  echo "Mean grey of the solid area (0 black, 255 white), from 0.35 to 8.15 inches across and 0.5"
  echo "to 9.9 inches down the sheet: the PDF rasterised by pdftoppm at 72 to 300 dpi, and"
  echo "quarndel-view's own PNG at 150 dpi."
  echo
  echo "| input | commit | pdftoppm 72 | pdftoppm 100 | pdftoppm 150 | pdftoppm 300 | own PNG 150 |"
  echo "|---|---|--:|--:|--:|--:|--:|"
  cat "$work/greys"
  echo
  echo "In-process (\`view_bench\`, Google Benchmark, commit $commit): milliseconds per iteration."
  echo
  echo "| benchmark | ms | pages per second |"
  echo "|---|--:|--:|"
  python3 - "$work/bench.json" <<'EOF'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    rate = b.get("sheets_per_second")
    print(f"| {b['name']} | {b['real_time']:.2f} | {rate:.1f} |")
EOF
} >"$results"
cat "$results"
