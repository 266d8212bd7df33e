#!/usr/bin/env bash
# clang-tidy over the program's own code (.clang-tidy holds the checks), on the compile
# commands of a build; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" >/dev/null
files=$(ls platform/*.cpp screen/*.cpp comm/*.cpp setup/*.cpp door/*.cpp editor/*.cpp tools/*.cpp)
# shellcheck disable=SC2086
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet $files
