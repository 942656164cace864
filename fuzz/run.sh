#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from a copy
# of its seed corpus, so that the corpus in the repository stays as it is. Fails on any finding:
# a crash, a sanitizer report, a property the target checks, a timeout or running out of memory.
#
#   fuzz/run.sh                      every target, FUZZ_SECONDS (120) each
#   FUZZ_SECONDS=600 fuzz/run.sh print_fuzzer
#
# The findings of the last run are kept in build-fuzz/findings/; libFuzzer also prints each one's
# bytes in its log, and the print target describes the options, names and texts it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-120}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(print_fuzzer options_fuzzer utf8_fuzzer); fi

# clang and its libFuzzer runtime (Debian 12: clang 14).
scripts/packages.sh install build fuzz

CXX=clang++ cmake -S . -B build-fuzz -DQUARNDEL_FUZZ=ON -DQUARNDEL_TESTS=OFF -DQUARNDEL_VIEW=OFF
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$root/build-fuzz/findings"
rm -rf "$findings"
mkdir -p "$findings"

status=0
for target in "${targets[@]}"; do
  corpus_name=${target%_fuzzer}
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp fuzz/corpus/"$corpus_name"/* "$work/$target/corpus/"
  echo "== $target: $seconds s"
  if ! build-fuzz/fuzz/"$target" "$work/$target/corpus" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" 2>"$work/$target/log"; then
    status=1
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)|^stat::' "$work/$target/log" | tail -8 || true
  if [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    status=1
    cp "$work/$target/artifacts"/* "$findings/"
  fi
  if [ "$status" != 0 ]; then
    echo "== $target found a fault; its log ends with:"
    tail -60 "$work/$target/log"
    echo "== findings in $findings: $(ls "$findings")"
    break
  fi
done
exit $status
