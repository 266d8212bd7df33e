#!/usr/bin/env python3
"""What a door costs while it waits at the user list, run as sysops run it, and how soon it
answers a key.

Usage: bench/idle_door.py [BUILD_DIR] [--seconds N]

Four runs of the real program, each idle at the list for N seconds (default 30):
  local     the sysop's local logon in a pseudo-terminal (curses screen, status line)
  telnet    headless, a telnet caller on listen:127.0.0.1:PORT
  stdio     headless, the caller on stdin/stdout (a socket pair, as a BBS hands it over)
  tty       the local screen in a pseudo-terminal and a telnet caller (status line on)
For each: the share of one core (from /proc/PID/schedstat, nanoseconds on the processor),
wake-ups a second (voluntary context switches), how often the status clock was redrawn,
and the key latency from the byte on the line (or the pty) to the first byte of the
answer, less the 20 ms pause of DoorReadKey (median and worst of 20 keys).
Goals: at most 0.05% of a core, at most 5 wake-ups a second, at most 1 ms of latency.
"""
import os, pty, re, select, shutil, socket, struct, subprocess, sys, tempfile, time, fcntl, termios


def schedstat(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def voluntary(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


class Reader:
    """The bytes one side of the door receives, with telnet commands left out."""

    def __init__(self, fd, telnet=False):
        self.fd, self.telnet, self.seen = fd, telnet, b""
        os.set_blocking(fd, False)

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            chunk = os.read(self.fd, 65536)
        except (BlockingIOError, OSError):
            return b""
        if self.telnet:
            chunk = re.sub(rb"\xff[\xfb-\xfe].", b"", chunk)
        self.seen += chunk
        return chunk

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.seen and time.time() < end:
            self.pump(0.05)
        if text not in self.seen:
            raise RuntimeError(f"never saw {text!r}")

    def drain(self, quiet=0.3):
        while self.pump(quiet):
            pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port):
    """A telnet caller on the door's listening port, once the door listens (up to 4 s)."""
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.02)
    return socket.create_connection(("127.0.0.1", port))


def measure(name, pid, watch, key_side, seconds, status_reader):
    watch.drain()
    t0, c0, v0 = time.perf_counter(), schedstat(pid), voluntary(pid)
    clock_changes = 0
    end = time.time() + seconds
    while time.time() < end:
        if status_reader is not None and status_reader.pump(0.2):
            clock_changes += 1
        elif status_reader is None:
            time.sleep(0.2)
    t1, c1, v1 = time.perf_counter(), schedstat(pid), voluntary(pid)
    share = (c1 - c0) / ((t1 - t0) * 1e9) * 100
    wakeups = (v1 - v0) / (t1 - t0)
    # Key latency: N and P page the list; the first byte of the answer ends the wait.
    latencies = []
    for i in range(20):
        watch.drain(0.15)
        sent = time.perf_counter()
        os.write(key_side, b"N" if i % 2 == 0 else b"P")
        while not watch.pump(0.001 if status_reader is not None else 2):
            if status_reader is not None and status_reader is not watch:
                status_reader.pump(0)  # the sysop's terminal is read, as a real one is
            if time.perf_counter() - sent > 2:
                break
        latencies.append((time.perf_counter() - sent) * 1000 - 20)
    latencies.sort()
    clock = f"{clock_changes / seconds:4.2f}/s" if status_reader is not None else "  n/a "
    print(f"{name:7} core {share:7.4f}%  wake-ups {wakeups:5.2f}/s  status redraws {clock}  "
          f"key latency median {latencies[len(latencies) // 2]:6.3f} ms, worst {latencies[-1]:6.3f} ms")


def main():
    args = sys.argv[1:]
    seconds = 30
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    work = tempfile.mkdtemp(prefix="vornex-idle-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", "200"], check=True, stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(work, "bin"))
        program = os.path.join(work, "bin", "vornex")
        shutil.copy(os.path.join(build, "vornex"), program)
        base_env = {"TERM": "xterm", "LANG": "C.UTF-8", "VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin"}
        lines = [""] * 20
        lines[0], lines[4], lines[9], lines[14], lines[18], lines[19] = "COM1:", "38400", "Carol Caller", "100", "600", "GR"
        with open(os.path.join(work, "door.sys"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

        def control(kind):
            with open(os.path.join(work, "bin", "VORNEX.CTL"), "w") as f:
                f.write(kind + f"BBSPATH {work}/\r\n")

        print(f"vornex idle at the user list, {seconds:g} s each")

        # local: a sysop's logon in a pty
        control("BBSTYPE SYSOP\r\n")
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(work)
            os.execve(program, [program], base_env)
        local = Reader(fd)
        local.wait_for(b"Press ENTER")
        os.write(fd, b"\r")
        local.wait_for(b"User#")
        measure("local", pid, local, fd, seconds, local)
        os.kill(pid, 9)
        os.waitpid(pid, 0)

        # telnet: headless, a caller on listen:
        control("BBSTYPE DOORSYS\r\n")
        port = free_port()
        env = dict(base_env, VORNEX_HEADLESS="1", VORNEX_COM1=f"listen:127.0.0.1:{port}")
        door = subprocess.Popen([program], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        caller = call(port)
        reader = Reader(caller.fileno(), telnet=True)
        reader.wait_for(b"Press ENTER")
        caller.send(b"\r")
        reader.wait_for(b"User#")
        measure("telnet", door.pid, reader, caller.fileno(), seconds, None)
        door.kill()
        door.wait()
        caller.close()

        # stdio: headless, the caller on stdin/stdout
        ours, theirs = socket.socketpair()
        env = dict(base_env, VORNEX_HEADLESS="1", VORNEX_COM1="stdio")
        door = subprocess.Popen([program], cwd=work, env=env, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
        theirs.close()
        reader = Reader(ours.fileno())
        reader.wait_for(b"Press ENTER")
        ours.send(b"\r")
        reader.wait_for(b"User#")
        measure("stdio", door.pid, reader, ours.fileno(), seconds, None)
        door.kill()
        door.wait()
        ours.close()

        # tty: the local screen in a pty with a telnet caller, status line running
        port = free_port()
        env = dict(base_env, VORNEX_COM1=f"listen:127.0.0.1:{port}")
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(work)
            os.execve(program, [program], env)
        caller = call(port)
        reader = Reader(caller.fileno(), telnet=True)
        local = Reader(fd)
        reader.wait_for(b"Press ENTER")
        caller.send(b"\r")
        reader.wait_for(b"User#")
        local.drain()
        measure("tty", pid, reader, caller.fileno(), seconds, local)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        caller.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
