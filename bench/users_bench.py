#!/usr/bin/env python3
"""How fast `vornex users list --format json` runs over a big user base, against `grep -c`
of the same USERS.BBS in the same run.

Usage: bench/users_bench.py [BUILD_DIR] [--users N] [--runs K]
Prints the median of K runs (default 5) of each, output to /dev/null.
Goal: list --format json at most 2 times grep -c.
"""
import os, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_bench import options, timed  # noqa: E402


def main():
    build, users, runs = options(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vornex-users-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        users_bbs = os.path.join(work, "RA", "USERS.BBS")
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin"}
        program = os.path.join(build, "vornex")
        listing = timed(f"'{program}' users list --format json > /dev/null", runs, env, work)
        size = len(subprocess.run([program, "users", "list", "--format", "json"], env=env, cwd=work,
                                  stdout=subprocess.PIPE, check=True).stdout)
        grep = timed(f"grep -c QQZZXXNOONE '{users_bbs}'", runs)
        print(f"vornex users over {users} users ({os.path.getsize(users_bbs) / 1e6:.1f} MB), median of {runs}:")
        print(f"  list --format json  {listing:8.2f} ms   ({size / 1e6:.1f} MB of JSON)")
        print(f"  grep -c             {grep:8.2f} ms   list / grep = {listing / grep:5.2f} (goal: at most 2)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
