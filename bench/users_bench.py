#!/usr/bin/env python3
"""How fast `vornex users list` runs over a big user base (JSON against `grep -c` of the same
USERS.BBS, CSV and TSV against JSON), and how much memory an import of the whole base's export
takes.

Usage: bench/users_bench.py [BUILD_DIR] [--users N] [--runs K]
Prints the median of K runs (default 5) of each, output to /dev/null. The commands take turns
round by round, and each ratio is the median of the rounds' own ratios, so that a machine
that slows down for a while slows all of them alike.
Goals: list --format json at most 2 times grep -c; csv and tsv no slower than json; the peak
memory of import --dry-run of an export at most 2 times its size plus 16 MB.
"""
import os, resource, shutil, statistics, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_bench import options, rounds  # noqa: E402


def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def main():
    build, users, runs = options(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vornex-users-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        users_bbs = os.path.join(work, "RA", "USERS.BBS")
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin"}
        program = os.path.join(build, "vornex")
        size = len(subprocess.run([program, "users", "list", "--format", "json"], env=env, cwd=work,
                                  stdout=subprocess.PIPE, check=True).stdout)
        json_t, grep_t, csv_t, tsv_t = rounds([f"'{program}' users list --format json > /dev/null",
                                                f"grep -c QQZZXXNOONE '{users_bbs}' > /dev/null",
                                                f"'{program}' users list --format csv > /dev/null",
                                                f"'{program}' users list --format tsv > /dev/null"], runs, env, work)
        listing, grep, csv, tsv = (statistics.median(t) for t in (json_t, grep_t, csv_t, tsv_t))
        export = os.path.join(work, "export.json")
        with open(export, "wb") as out:
            subprocess.run([program, "users", "export"], env=env, cwd=work, stdout=out, check=True)
        # The peak resident memory of the import, from the kernel's account of the child.
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        subprocess.run([program, "users", "import", export, "--dry-run"], env=env, cwd=work, stdout=subprocess.DEVNULL, check=True)
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        export_mb = os.path.getsize(export) / 1e6
        print(f"vornex users over {users} users ({os.path.getsize(users_bbs) / 1e6:.1f} MB), median of {runs}:")
        print(f"  list --format json  {listing:8.2f} ms   ({size / 1e6:.1f} MB of JSON)")
        print(f"  grep -c             {grep:8.2f} ms   list / grep = {ratio(json_t, grep_t):5.2f} (goal: at most 2)")
        print(f"  list --format csv   {csv:8.2f} ms   csv / json  = {ratio(csv_t, json_t):5.2f} (goal: at most 1)")
        print(f"  list --format tsv   {tsv:8.2f} ms   tsv / json  = {ratio(tsv_t, json_t):5.2f} (goal: at most 1)")
        note = "" if peak_kb > before else " (peak of an earlier child: at most this)"
        print(f"  import --dry-run    {peak_kb / 1e3:8.1f} MB peak for a {export_mb:.1f} MB export "
              f"(goal: at most {2 * export_mb + 16:.1f} MB){note}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
