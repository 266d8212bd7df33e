#!/usr/bin/env bash
# Build the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer;
# every library they link carries the fuzzer's coverage) and run each for SECONDS (default 3)
# on its seed corpus; each line tells the inputs run and the coverage reached (libFuzzer's
# cov:, the code points the target reached). A longer run: tools/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3}"
CXX=clang++ CC=clang cmake -S . -B build-fuzz -DVORNEX_FUZZ=ON -DBUILD_TESTING=OFF -DVORNEX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
targets="dorinfo pcboard12 pcboard14 doorsys chaintxt callinfo infobbs sfdoors jumper door32 controlfile textfile parsenumber keys telnet uart utf8 json linesetting history where console dospath"
cmake --build build-fuzz -j "$(nproc)" $(for t in $targets; do printf -- '--target fuzz-%s ' "$t"; done) >/dev/null
for t in $targets; do
  work=$(mktemp -d)
  log=$(mktemp)
  if ! build-fuzz/fuzz-$t -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work" tests/fuzz/corpus/$t >"$log" 2>&1; then
    cat "$log"
    echo "fuzz-$t: FAILED"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  echo "fuzz-$t: $runs inputs, coverage ${coverage:-0}, no finding"
  rm -rf "$work" "$log"
done
