#!/bin/sh
# Builds quarndel and quarndel-view in a Release build of their own and measures how many sheets
# per second quarndel-view renders from a 100-sheet listing: in-process (view_bench, Google
# Benchmark) and as the program runs from the command line, to PDF and to PNG.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=build-bench-view

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARNDEL_BENCH=ON -DQUARNDEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarndel quarndel-view view_bench >/dev/null

"$build/bench/view/view_bench" "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 100-sheet listing: 20000 lines, 200 to a sheet.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "    line %05d of the benchmark listing: int x%d = %d;\n", i, i, i * 7 }' \
  >"$work/listing.c"
(cd "$work" && SOURCE_DATE_EPOCH=1700000000 "$root/$build/src/quarndel" -plisting.prn listing.c >/dev/null)

seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

view="$build/src/view/quarndel-view"
for target in listing.pdf listing.png; do
  t=$(seconds "$view" -o "$work/$target" "$work/listing.prn")
  case "$target" in
    *.pdf) sheets=$(pdfinfo "$work/$target" 2>/dev/null | awk '/^Pages:/ { print $2 }') ;;
    *) sheets=$(ls "$work" | grep -c '^listing-.*\.png$') ;;
  esac
  echo "$t ${sheets:-0}" | awk -v target="$target" \
    '{ printf "quarndel-view -o %s: %d sheets in %.3f s, %.1f sheets per second\n", target, $2, $1, ($1 > 0 ? $2 / $1 : 0) }'
done
