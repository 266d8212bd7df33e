#!/usr/bin/env bash
# The quick start: install the Debian packages that are missing (only those), then build and
# run the editor on the bundled sample BBS (tools/run-sample.sh). A sysop who is neither root
# nor has sudo is told which packages to ask for, and nothing is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for package in $(cat tools/debian-packages.txt); do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "quick-start: these Debian packages are missing: ${missing[*]}" >&2
        echo "quick-start: ask an administrator to run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "quick-start: installing ${missing[*]}" >&2
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y "${missing[@]}"
fi

exec tools/run-sample.sh "$@"
