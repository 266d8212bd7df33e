#!/usr/bin/env python3
"""How many write calls a page flip of the user list costs the sysop's terminal.

Usage: bench/page_flip.py [BUILD_DIR] [--flips N]
Runs the real program on a pseudo-terminal under strace (write calls only, with the file
each goes to), pages the list N times (default 20) with N and P, and counts the writes that
reach the terminal, less those of the status clock meanwhile.
Goal: at most 4 writes a page flip.
"""
import os, pty, select, shutil, struct, subprocess, sys, tempfile, time, fcntl, termios


def main():
    args = sys.argv[1:]
    flips = 20
    if "--flips" in args:
        i = args.index("--flips")
        flips = int(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    if shutil.which("strace") is None:
        sys.exit("page_flip: needs strace (apt-get install strace)")
    work = tempfile.mkdtemp(prefix="vornex-flip-")
    trace = os.path.join(work, "trace.txt")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", "400"], check=True, stdout=subprocess.DEVNULL)
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin",
               "VORNEX_CTL": os.path.join(work, "VORNEX.CTL")}
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(work)
            os.execve(shutil.which("strace"), ["strace", "-f", "-y", "-e", "trace=write", "-o", trace,
                                                os.path.join(build, "vornex")], env)

        def pump(seconds):
            end = time.time() + seconds
            while time.time() < end:
                ready, _, _ = select.select([fd], [], [], 0.05)
                if ready:
                    try:
                        os.read(fd, 65536)
                    except OSError:
                        return

        def terminal_writes():
            with open(trace) as f:
                return sum(1 for line in f if "</dev/pts/" in line and "write(" in line)

        pump(1.5)
        os.write(fd, b"\r")  # the local logon's name: the sysop's
        pump(1.0)
        os.write(fd, b"\r")  # past the title
        pump(1.5)
        # The clock alone, for as long as the flips will take.
        start = terminal_writes()
        pump(flips * 0.3)
        clock = terminal_writes() - start
        start = terminal_writes()
        for i in range(flips):
            os.write(fd, b"N" if i % 2 == 0 else b"P")
            pump(0.3)
        flipped = terminal_writes() - start
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        per_flip = max(flipped - clock, 0) / flips
        print(f"page flip of the user list: {per_flip:.2f} write calls to the terminal (goal: at most 4); "
              f"{flipped} in {flips} flips, {clock} of the clock in the same time alone")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
