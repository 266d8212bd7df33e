#!/usr/bin/env python3
"""Start-up cost of vornex: from exec to the title screen in a pseudo-terminal, and on to
the user list with the sysop's Enter typed as soon as the title asks for it, so that the
check of the index that runs while the title waits is counted; less the 250 ms pause of the
system information screen (and the 20 ms pause after the Enter). Also the peak memory of
the run.

Usage: python3 bench/startup.py [BUILD_DIR] [--runs N]
Prints the median and the worst of N runs (default 7) against the goals (20 ms to the list,
8 MB).
"""
import fcntl, os, pty, select, shutil, struct, subprocess, sys, tempfile, termios, time

def peak_mb(pid):
    # The high-water mark of the program's own memory (exec starts it afresh).
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")

def wait_for(fd, text, timeout=5):
    """Reads the terminal until `text` has come: the time it came, or None."""
    seen = b""
    while True:
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            return None
        try:
            seen += os.read(fd, 65536)
        except OSError:
            return None
        if text in seen:
            return time.perf_counter()


def main():
    args = sys.argv[1:]
    runs = 7
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    work = tempfile.mkdtemp(prefix="vornex-bench-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", "200"], check=True, stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(work, "bin"))
        program = os.path.join(work, "bin", "vornex")
        shutil.copy(os.path.join(build, "vornex"), program)
        with open(os.path.join(work, "bin", "VORNEX.CTL"), "w") as f:
            f.write("BBSTYPE SYSOP\r\n")
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin"}
        times, lists, peaks = [], [], []
        for _ in range(runs):
            start = time.perf_counter()
            pid, fd = pty.fork()
            if pid == 0:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(work)
                os.execve(program, [program], env)
            title_at = wait_for(fd, b"Press ENTER")
            os.write(fd, b"\r")
            list_at = wait_for(fd, b"User#")
            time.sleep(0.3)
            peaks.append(peak_mb(pid))  # the list screen is up: the whole run so far
            os.write(fd, b"\r")
            deadline = time.time() + 5
            while time.time() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                r, _, _ = select.select([fd], [], [], 0.05)
                if r:
                    try:
                        os.read(fd, 65536)
                    except OSError:
                        pass
            os.close(fd)
            if title_at is None or list_at is None:
                print("the title screen or the list never came", file=sys.stderr)
                return 1
            times.append((title_at - start) * 1000 - 250)
            lists.append((list_at - start) * 1000 - 250 - 20)
        times.sort()
        lists.sort()
        print(f"exec to title screen, less the 250 ms pause: median {times[len(times) // 2]:.1f} ms, "
              f"worst {times[-1]:.1f} ms")
        print(f"exec to the user list, the index check in, less the pauses: median {lists[len(lists) // 2]:.1f} ms, "
              f"worst {lists[-1]:.1f} ms (goal: under 20 ms)")
        print(f"peak memory: {max(peaks):.1f} MB (goal: under 8 MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0

if __name__ == "__main__":
    sys.exit(main())
