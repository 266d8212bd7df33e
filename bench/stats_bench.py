#!/usr/bin/env python3
"""How fast `vornex users stats` runs over a big user base with the board's own call records
(SYSINFO.BBS, a LASTCALL.BBS of 10,000 calls, TIMELOG.BBS), beside `cat` of the same files, and
how much memory it takes.

Usage: bench/stats_bench.py [BUILD_DIR] [--users N] [--runs K]
Prints the median of K runs (default 5) of each, output to /dev/null; the commands take turns
round by round, and each ratio is the median of the rounds' own ratios.
Goals: stats (the charts, the JSON, and the SVG picture) each at most list --format json of the
same base, which reads the same records and writes far more; the peak memory of stats under
16 MB whatever the base, as the other walks in blocks.
"""
import os, shutil, statistics, struct, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_bench import options, rounds  # noqa: E402
from users_bench import peak_mb, ratio  # noqa: E402


def pascal(text, capacity):
    data = text.encode("ascii")[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def write_board_files(ra):
    """The three files of the layouts the BBS writes: 168, 118 a record, 71 bytes."""
    with open(os.path.join(ra, "SYSINFO.BBS"), "wb") as f:
        f.write(struct.pack("<i", 123456) + pascal("Anna Novak", 35) + bytes(128))
    with open(os.path.join(ra, "LASTCALL.BBS"), "wb") as f:
        for i in range(10000):
            f.write(bytes([i % 8 + 1]) + pascal(f"Caller {i}", 35) + pascal("", 35) + pascal("Leeds", 25)
                    + struct.pack("<Hi", 33600, i) + pascal("10:00", 5) + pascal("10:20", 5) + bytes([0]))
    with open(os.path.join(ra, "TIMELOG.BBS"), "wb") as f:
        f.write(pascal("01-01-26", 8) + struct.pack("<24H", *range(24)) + struct.pack("<7H", *range(7)))


def main():
    build, users, runs = options(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vornex-stats-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        ra = os.path.join(work, "RA")
        write_board_files(ra)
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "COLUMNS": "100"}
        program = os.path.join(build, "vornex")
        files = " ".join(f"'{os.path.join(ra, name)}'" for name in ("USERS.BBS", "USERON.BBS", "SYSINFO.BBS", "LASTCALL.BBS", "TIMELOG.BBS"))
        svg = os.path.join(work, "stats.svg")
        text_t, json_t, svg_t, cat_t, list_t = rounds([f"'{program}' users stats > /dev/null",
                                                       f"'{program}' users stats --format json > /dev/null",
                                                       f"'{program}' users stats --svg '{svg}' > /dev/null",
                                                       f"cat {files} > /dev/null",
                                                       f"'{program}' users list --format json > /dev/null"], runs, env, work)
        peak, note = peak_mb([program, "users", "stats", "--svg", svg], env, work)
        median = statistics.median
        print(f"vornex users stats over {users} users (median of {runs} runs):")
        print(f"  cat of the files    {median(cat_t):8.2f} ms")
        for name, times in (("stats", text_t), ("stats --format json", json_t), ("stats --svg", svg_t)):
            print(f"  {name:<20}{median(times):8.2f} ms   / cat = {ratio(times, cat_t):6.2f}   / list --format json = "
                  f"{ratio(times, list_t):5.2f} (goal: at most 1)")
        print(f"  list --format json  {median(list_t):8.2f} ms")
        print(f"  stats --svg         {peak:8.1f} MB peak (goal: under 16 MB){note}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
