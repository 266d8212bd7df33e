#!/usr/bin/env python3
"""What the history of saves costs: the bytes one bulk change of every user adds (a purge
of N users), and the memory and time of `vornex users history` over a history that holds
those entries and one line of 300 MB, beside `cat` of the same file.

Usage: python3 bench/history_bench.py [BUILD_DIR] [--users N] [--runs K]
Prints the median of K runs (default 3). Goals: the purge adds at most a few MB (under 5 MB
at 20,000 users); `history` peaks under 16 MB whatever the file; `history N` at most a few
times `cat` of the file.
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_bench import options  # noqa: E402


def measured(command, env, cwd):
    """The wall time in ms and the peak resident memory in MB of one run of `command`, the
    peak from GNU time (a child of this Python would inherit its size)."""
    peak_file = os.path.join(cwd, ".peak")
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + command if os.path.exists("/usr/bin/time") else command
    start = time.perf_counter()
    subprocess.run(timed, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    elapsed = (time.perf_counter() - start) * 1000
    if timed is command:
        return elapsed, float("nan")
    with open(peak_file) as f:
        return elapsed, int(f.read().split()[-1]) / 1e3


def main():
    args = sys.argv[1:]
    if "--users" not in args:
        args += ["--users", "20000"]
    if "--runs" not in args:
        args += ["--runs", "3"]
    build, users, runs = options(args)
    work = tempfile.mkdtemp(prefix="vornex-history-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        history = os.path.join(work, "vornex.history")
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin", "VORNEX_HISTORY": history}
        program = os.path.join(build, "vornex")
        # Every user but the sysop marked deleted, one entry each, as a purge of them all.
        subprocess.run([program, "users", "set", "--where", "Deleted=no", "--where", "Security<65535", "Deleted=yes", "--force"],
                       env=env, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(history, "rb") as f:
            entries = sum(1 for _ in f)
        added = os.path.getsize(history)
        # One line of 300 MB between the purge's entries and one more save.
        with open(history, "ab") as f:
            block = b"x" * (1 << 20)
            for _ in range(300):
                f.write(block)
        subprocess.run([program, "users", "set", "5", "Deleted=no", "--force"], env=env, cwd=work, check=True, stdout=subprocess.DEVNULL)
        size_mb = os.path.getsize(history) / 1e6
        results = {"cat": [], "history": [], "history 5": []}
        for _ in range(runs):
            results["cat"].append(measured(["cat", history], env, work))
            results["history"].append(measured([program, "users", "history"], env, work))
            results["history 5"].append(measured([program, "users", "history", "5"], env, work))
        print(f"the history of {users} users:")
        print(f"  a bulk change of {entries} users adds {added / 1e6:6.2f} MB ({added / max(entries, 1):.0f} bytes an entry; goal: under 5 MB)")
        print(f"over a history of {size_mb:.0f} MB holding a 300 MB line, median of {runs}:")
        cat_ms = statistics.median(t for t, _ in results["cat"])
        for name, runs_of in results.items():
            ms = statistics.median(t for t, _ in runs_of)
            peak = max(m for _, m in runs_of)
            goal = "" if name == "cat" else f"  {ms / cat_ms:5.2f} times cat; peak goal: under 16 MB"
            print(f"  {name:10} {ms:9.1f} ms  {peak:7.1f} MB peak{goal}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
