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
Each key latency is also put beside its floor: a plain echo on the same kind of line (a pty,
a TCP connection, a socket pair) that answers each byte after the same 20 ms; the goal is
the door's whole answer time at most 1.5 times the floor's.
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


ECHO = """
import os, sys, time, tty
fd = int(sys.argv[1])
if os.isatty(fd):
    tty.setraw(fd)
while True:
    b = os.read(fd, 1)
    if not b:
        break
    time.sleep(0.02)
    os.write(fd, b)
"""


def key_times(watch, key_side, keys=20):
    """The whole answer time of each key, in ms, sorted."""
    times = []
    for i in range(keys):
        watch.drain(0.15)
        sent = time.perf_counter()
        os.write(key_side, b"N" if i % 2 == 0 else b"P")
        while not watch.pump(2):
            if time.perf_counter() - sent > 2:
                break
        times.append((time.perf_counter() - sent) * 1000)
    times.sort()
    return times


def floor(kind):
    """The median answer time of a plain echo that waits 20 ms, on a line of `kind`."""
    if kind == "pty":
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(sys.executable, [sys.executable, "-c", ECHO, "0"])
        time.sleep(0.2)
        median = key_times(Reader(fd), fd)[10]
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        return median
    if kind == "tcp":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer, _ = server.accept()
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        ours, theirs = client, peer
    else:
        ours, theirs = socket.socketpair()
    child = subprocess.Popen([sys.executable, "-c", ECHO, str(theirs.fileno())], pass_fds=[theirs.fileno()])
    theirs.close()
    median = key_times(Reader(ours.fileno()), ours.fileno())[10]
    child.kill()
    child.wait()
    ours.close()
    return median


def measure(name, pid, watch, key_side, seconds, status_reader, line_kind=None):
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
    if line_kind is not None:
        door = latencies[len(latencies) // 2] + 20
        base = floor(line_kind)
        print(f"{'':7} answer {door:6.2f} ms against a plain echo's {base:6.2f} ms on a {line_kind}: "
              f"{door / base:4.2f} times (goal: at most 1.5)")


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
        measure("local", pid, local, fd, seconds, local, "pty")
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
        measure("telnet", door.pid, reader, caller.fileno(), seconds, None, "tcp")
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
        measure("stdio", door.pid, reader, ours.fileno(), seconds, None, "socket pair")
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
        measure("tty", pid, reader, caller.fileno(), seconds, local, "tcp")
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        caller.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
