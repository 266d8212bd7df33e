#!/usr/bin/env bash
# clang-tidy over the program's own code (.clang-tidy holds the checks), on the compile
# commands of a build; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" >/dev/null
files=$(ls text/*.cpp dos/*.cpp pc/*.cpp host/*.cpp host/lines/*.cpp host/console/*.cpp screen/*.cpp comm/*.cpp setup/*.cpp users/*.cpp door/*.cpp editor/*.cpp cli/*.cpp app/*.cpp tools/*.cpp)
# shellcheck disable=SC2086
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet $files
