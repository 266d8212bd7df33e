#!/usr/bin/env bash
# Build the editor, write the bundled sample BBS (sample/, 40 users) and run the editor on it
# in this terminal. Extra arguments go to vornex.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target vornex make-sample-bbs
[ -f sample/RA/USERS.BBS ] || build/make-sample-bbs sample --users 40
cp sample/VORNEX.CTL build/vornex.CTL
cd sample
VORNEX_DRIVE_C="$PWD" RA='C:\RA' exec ../build/vornex "$@"
