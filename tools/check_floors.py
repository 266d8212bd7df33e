#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder it may not use.

Usage: check_floors.py FLOORS_FILE SOURCE_DIR STAMP
FLOORS_FILE holds one line per folder: the folder, then the folders it may use; a
folder marked "!host" is kept apart from the host: it may not include a header of the
host system (POSIX, Linux), nor reach the host through the standard library (its file
streams, the file system, the system's clocks and time zones, the time, files, commands
and environment of the C library, the process's own streams, the host's entropy); such a
folder reaches files through the drive of DOS and the date through the machine's clock,
which the host gives. What a header of another folder brings along counts as the
including file's own: the includes are followed through the tree's headers (as far as a
header of a folder that is itself apart, which is judged on its own), and a fault found
that way names the chain. A folder of the program includes only headers of its own and of
the folders its line names, never one of a folder outside the table (tests/).
No folder but host/ and app/ names the host's own object (host::Host, HostOf) or its header.
No header pulls a namespace into the files that include it (using namespace).
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
# The host's own headers: what a folder kept apart from the host must not see.
HOST_HEADERS = re.compile(r'^(unistd|fcntl|poll|termios|signal|csignal|dirent|pwd|grp|netdb|dlfcn|pthread|spawn|time)\.h$|'
                          r'^(csignal|fstream|filesystem|ctime|iostream)$|^(sys|arpa|netinet|linux)/')
# The standard library's own ways to the host, in code (comments and string and character
# literals are not looked at), with what each reaches.
HOST_CALLS = [
    (re.compile(r'\bstd::(i|o)?fstream\b|\bstd::basic_(i|o)?fstream\b|\bstd::filebuf\b'), "a file stream"),
    (re.compile(r'\bstd::filesystem\b'), "std::filesystem"),
    (re.compile(r'\b(system_clock|steady_clock|high_resolution_clock|file_clock|utc_clock)\b'), "the host's clock"),
    (re.compile(r'(?<![\w.:])(?<!->)((?:std)?::)?(time|clock|localtime|localtime_r|gmtime|gmtime_r|mktime|timegm|clock_gettime|gettimeofday)\s*\('),
     "the C library's time"),
    (re.compile(r'\b(current_zone|get_tzdb|get_tzdb_list|reload_tzdb|locate_zone|tzdb|tzdb_list|zoned_time)\b'),
     "the host's time zones"),
    (re.compile(r'(?<![\w.:])(?<!->)((?:std)?::)?(getenv|secure_getenv|setenv|putenv|fopen|freopen|popen|tmpfile|tmpnam|remove|rename|system)\s*\('),
     "the C library's host"),
    # The process's own streams: what an apart folder says goes through the machine.
    (re.compile(r'\bstd::w?(cout|cerr|clog|cin)\b|\b(stdout|stderr|stdin)\b|\bstd::(print|println)\b'), "the process's streams"),
    (re.compile(r'(?<![\w.:])(?<!->)((?:std)?::)?(printf|vprintf|puts|putchar|perror|scanf|vscanf|getchar|gets|wprintf|vwprintf|wscanf|putwchar|getwchar)\s*\('),
     "the process's streams"),
    (re.compile(r'\brandom_device\b'), "the host's entropy"),
]
CODE_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)


def code_lines(text):
    """The file's lines with comments and string and character literals blanked out
    (line numbers kept)."""
    return CODE_NOISE.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text).splitlines()


def standard_library_faults(folder, relative, text):
    faults = []
    for number, line in enumerate(code_lines(text), 1):
        if line.lstrip().startswith("#"):
            continue
        for pattern, what in HOST_CALLS:
            found = pattern.search(line)
            if found:
                faults.append(f"{relative}:{number}: {folder}/ is kept apart from the host and may not use "
                              f"{found.group(0).rstrip('( ')} ({what})")
    return faults


def resolve(root, path, target):
    """The file an include names: beside the including file, else from the tree's root."""
    resolved = (path.parent / target).resolve()
    return resolved if resolved.exists() else (root / target).resolve()


def folder_of(root, path):
    try:
        return path.relative_to(root.resolve()).parts[0]
    except ValueError:
        return None


def brought_faults(root, apart, folder, relative, path):
    """What the headers `path` includes bring from the host, followed through every header
    of the tree that is not itself kept apart (those are judged on their own)."""
    faults = []
    seen = set()
    text = path.read_text(encoding="latin-1")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        pending = [(resolve(root, path, match.group(1)), [])]
        while pending:
            header, chain = pending.pop()
            header_folder = folder_of(root, header)
            if header in seen or header_folder is None or header_folder in apart or not header.is_file():
                continue
            seen.add(header)
            chain = chain + [str(header.relative_to(root.resolve()))]
            through = " -> ".join([str(relative)] + chain)
            header_text = header.read_text(encoding="latin-1")
            for inner in header_text.splitlines():
                system = SYSTEM_INCLUDE.match(inner)
                if system and HOST_HEADERS.match(system.group(1)):
                    faults.append(f"{relative}:{number}: {folder}/ is kept apart from the host and may not include "
                                  f"<{system.group(1)}>, which {through} brings")
                nested = INCLUDE.match(inner)
                if nested:
                    pending.append((resolve(root, header, nested.group(1)), chain))
            faults += [f"{relative}:{number}: {fault.split(': ', 1)[1]}, which {through} brings"
                       for fault in standard_library_faults(folder, relative, header_text)]
    return faults


# The host's own object behind the PC's edge: only host/ and the program's entry hold it;
# every other folder reaches the host through pc::HostEdge.
HOST_ITSELF = {"host", "app"}
HOST_OBJECT = re.compile(r'\bHostOf\b|\bhost::Host(Machine)?\b|^\s*#\s*include\s*"host/host\.h"')


def host_object_faults(folder, relative, number, line):
    code = line.split("//", 1)[0]
    if folder in HOST_ITSELF or not HOST_OBJECT.search(code):
        return []
    return [f"{relative}:{number}: {folder}/ reaches the host only through pc::HostEdge, not host::Host or HostOf"]


USING_DIRECTIVE = re.compile(r"^\s*using\s+namespace\s+([\w:]+)")


def using_directive_faults(relative, number, line):
    # A header's using-directive pulls the namespace into every file that includes it.
    match = USING_DIRECTIVE.match(line)
    if relative.suffix != ".h" or not match:
        return []
    return [f"{relative}:{number}: a header may not pull in namespace {match.group(1)} (using namespace); qualify the names"]


def main():
    floors_file, source_dir, stamp = sys.argv[1:4]
    allowed = {}
    apart = set()
    for line in pathlib.Path(floors_file).read_text().splitlines():
        parts = line.split()
        if parts:
            if "!host" in parts:
                apart.add(parts[0])
            allowed[parts[0]] = {p for p in parts[1:] if not p.startswith("!")} | {parts[0]}
    root = pathlib.Path(source_dir)
    faults = []
    for folder in sorted(allowed):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            relative = path.relative_to(root)
            text = path.read_text(encoding="latin-1")
            if folder in apart:
                faults += standard_library_faults(folder, relative, text)
                faults += brought_faults(root, apart, folder, relative, path)
            for number, line in enumerate(text.splitlines(), 1):
                faults += host_object_faults(folder, relative, number, line)
                faults += using_directive_faults(relative, number, line)
                system = SYSTEM_INCLUDE.match(line)
                if system and folder in apart and HOST_HEADERS.match(system.group(1)):
                    faults.append(f"{relative}:{number}: {folder}/ is kept apart from the host and may not include <{system.group(1)}>")
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                target_folder = folder_of(root, resolve(root, path, target))
                if target_folder is None:
                    faults.append(f"{relative}:{number}: includes {target}, outside the source tree")
                    continue
                if target_folder not in allowed:
                    faults.append(f"{relative}:{number}: {folder}/ may not include {target}, "
                                  f"which is in no folder of the program")
                elif target_folder not in allowed[folder]:
                    faults.append(f"{relative}:{number}: {folder}/ may not include {target} "
                                  f"({folder}/ uses only {', '.join(sorted(allowed[folder] - {folder})) or 'nothing'})")
    if faults:
        sys.stderr.write("floors: a folder reaches above its floor:\n" + "".join(f"  {f}\n" for f in faults))
        return 1
    pathlib.Path(stamp).write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
