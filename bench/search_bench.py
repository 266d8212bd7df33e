#!/usr/bin/env python3
"""How fast the editor's search runs over a big user base, against grep and cat of the same
USERS.BBS in the same run.

Usage: python3 bench/search_bench.py [BUILD_DIR] [--users N] [--runs K]

A sample base of N users (default 32767) is written; the real program runs headless with a
caller on a socket. As grep's and cat's times count their start, so does the door's: its
start-up is timed from the spawn to the user list, the caller's Enter sent as soon as the
title asks for it (so the index check of the title is in), less the 250 ms pause of the
system information screen and the 20 ms pause after the Enter; then a name search that
matches nothing is timed from the caller's Enter to "End Of Users." on the caller's side,
less the 20 ms pause after that key. The door's figure is the two together.
Prints the median of K runs (default 5) beside `grep -c` and `cat > /dev/null` of the file.
Goals: at most 0.5 times grep -c, at most 3 times cat.
"""
import os, shutil, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_door import Reader  # noqa: E402

NEEDLE = b"QQZZXXNOONE"


def rounds(commands, runs, env=None, cwd=None):
    """Each shell command once a round, `runs` rounds, output to /dev/null: the times of each, in ms."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            start = time.perf_counter()
            subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=cwd, check=False)
            times[i].append((time.perf_counter() - start) * 1000)
    return times


def timed(command, runs, env=None, cwd=None):
    """The median time of a shell command, in ms, output to /dev/null."""
    return statistics.median(rounds([command], runs, env, cwd)[0])


def options(argv):
    """[BUILD_DIR] [--users N] [--runs K]: the build folder, N (default 32767) and K (default 5)."""
    args = list(argv)
    users, runs = 32767, 5
    for flag in ("--users", "--runs"):
        if flag in args:
            i = args.index(flag)
            value = int(args[i + 1])
            del args[i:i + 2]
            if flag == "--users":
                users = value
            else:
                runs = value
    return os.path.abspath(args[0] if args else "build"), users, runs


def main():
    build, users, runs = options(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vornex-search-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", str(users)], check=True, stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(work, "bin"))
        program = os.path.join(work, "bin", "vornex")
        shutil.copy(os.path.join(build, "vornex"), program)
        lines = [""] * 20
        lines[0], lines[4], lines[9], lines[14], lines[18], lines[19] = "COM1:", "38400", "Carol Caller", "100", "600", "GR"
        with open(os.path.join(work, "door.sys"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        with open(os.path.join(work, "bin", "VORNEX.CTL"), "w") as f:
            f.write(f"BBSTYPE DOORSYS\r\nBBSPATH {work}/\r\n")
        env = {"VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin", "VORNEX_HEADLESS": "1", "VORNEX_COM1": "stdio"}
        users_bbs = os.path.join(work, "RA", "USERS.BBS")
        size_mb = os.path.getsize(users_bbs) / 1e6

        starts, searches = [], []
        for _ in range(runs):
            ours, theirs = socket.socketpair()
            spawned = time.perf_counter()
            door = subprocess.Popen([program], cwd=work, env=env, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
            theirs.close()
            caller = Reader(ours.fileno())
            caller.wait_for(b"Press ENTER")
            ours.send(b"\r")
            caller.wait_for(b"User#")
            starts.append((time.perf_counter() - spawned) * 1000 - 250 - 20)
            ours.send(b"S")
            caller.wait_for(b"Search by")
            ours.send(b"N")
            caller.wait_for(b"to Search For: ")
            ours.send(NEEDLE)
            caller.drain(0.2)
            caller.seen = b""
            start = time.perf_counter()
            ours.send(b"\r")
            caller.wait_for(b"End Of Users.", timeout=30)
            searches.append((time.perf_counter() - start) * 1000 - 20)
            door.kill()
            door.wait()
            ours.close()
        start_up = statistics.median(starts)
        search = statistics.median(sum(pair) for pair in zip(starts, searches))
        grep = timed(f"grep -c {NEEDLE.decode()} '{users_bbs}'", runs)
        cat = timed(f"cat '{users_bbs}' > /dev/null", runs)
        print(f"search over {users} users ({size_mb:.1f} MB), median of {runs}:")
        print(f"  vornex search  {search:8.2f} ms   (medians: start-up to the list {start_up:.2f} ms, the search "
              f"{statistics.median(searches):.2f} ms)")
        print(f"  grep -c        {grep:8.2f} ms   search / grep = {search / grep:5.2f} (goal: at most 0.5)")
        print(f"  cat            {cat:8.2f} ms   search / cat  = {search / cat:5.2f} (goal: at most 3)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
