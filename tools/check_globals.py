#!/usr/bin/env python3
"""Fails when the program's objects hold a mutable variable of static storage outside the allow-list.

Usage: check_globals.py ALLOW_FILE STAMP OBJECT_OR_ARCHIVE...
A unit's variables belong to the run that holds them on its machine (pc/units.h); a
variable at namespace scope, a static member or a function's static is state that every
run and every test in a process shares. This reads the symbols of the built objects
(`nm`), so that it also sees what a source search misses (a template's static member, a
static in an inline function, thread-local data), and takes as mutable every object in
writable data: .data and .bss and their thread-local forms, but not .data.rel.ro (vtables,
typeinfo, constant pointers). A function's static that is const but built at run time
lands in .bss as well; such a one, like each deliberate global, needs an entry.

ALLOW_FILE holds one entry a line, "PATTERN | reason": PATTERN matches a demangled symbol
name (shell wildcards), and the reason says why the state cannot belong to a run. The
guard variable of an allowed static is allowed with it.
"""
import fnmatch
import pathlib
import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
READ_ONLY_AFTER_START = re.compile(r"^\.data\.rel\.ro(\.|$)")
# Made by the compiler for exception handling (a reference to the personality routine or
# a typeinfo), not by the program's code.
COMPILER_MADE = ("DW.ref.",)
GUARD = "guard variable for "


def read_allow_list(path):
    entries = []
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        pattern, bar, reason = line.partition("|")
        if not bar or not pattern.strip() or not reason.strip():
            raise SystemExit(f"{path}:{number}: an entry is 'PATTERN | reason', with a reason")
        entries.append(pattern.strip())
    return entries


def writable_objects(path):
    """(symbol, section, member) for each object in writable data that `path` defines."""
    result = subprocess.run(["nm", "-C", "-f", "sysv", "--defined-only", path],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"globals: nm could not read {path}: {result.stderr.strip()}")
    member = pathlib.Path(path).name
    found = []
    for line in result.stdout.splitlines():
        if line.startswith("Symbols from "):  # an archive's member: "Symbols from lib.a[file.o]:"
            header = line[len("Symbols from "):].rstrip(":")
            member = header.rpartition("[")[2].rstrip("]") if header.endswith("]") else pathlib.Path(header).name
            continue
        fields = line.rsplit("|", 6)
        if len(fields) != 7:
            continue
        name, _value, _class, kind, _size, _line, section = (f.strip() for f in fields)
        if kind not in ("OBJECT", "TLS") or not WRITABLE.match(section) or READ_ONLY_AFTER_START.match(section):
            continue
        if name.startswith(COMPILER_MADE):
            continue
        found.append((name, section, member))
    return found


def allowed(name, patterns):
    if name.startswith(GUARD):
        name = name[len(GUARD):]
    return any(fnmatch.fnmatchcase(name, p) for p in patterns)


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    allow_file, stamp, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
    patterns = read_allow_list(allow_file)
    faults = []
    for path in objects:
        for name, section, member in writable_objects(path):
            if not allowed(name, patterns):
                faults.append(f"{member}: {name} ({section})")
    if faults:
        sys.stderr.write("globals: mutable variables of static storage outside the allow-list "
                         f"({allow_file}); make each a member of the object that owns it, "
                         "or add it there with the reason it cannot be:\n"
                         + "".join(f"  {f}\n" for f in sorted(set(faults))))
        return 1
    pathlib.Path(stamp).write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
