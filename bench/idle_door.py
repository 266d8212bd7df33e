#!/usr/bin/env python3
"""What a door costs while it waits at the user list, run as sysops run it, and how soon it
answers a key.

Usage: python3 bench/idle_door.py [BUILD_DIR] [--seconds N]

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
Each key latency is put beside its floor: bench/c_floor.c (built here with cc) on the same
kind of line (a pty, a TCP connection, a socket pair), which answers each key after the
same 20 ms pause with the very bytes the door answered it with, in one write; both are
timed by the same loop, less the pause. Goal: the door at most 1.5 times the floor.
The local run also times a lone ESC at the search prompt, from the key to the first byte
of the list's prompt, pause included (goal: within 25 ms), and counts the system calls of
a clock tick with strace -c on the running door beside a C clock that writes the time once
a second (goal: at most 1 write and 3 system calls a tick).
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

    def wait_for_new(self, text, timeout=10):
        """Waits for `text` in what arrives from now on."""
        self.seen = b""
        self.wait_for(text, timeout)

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


def c_floor(work):
    """bench/c_floor.c, built into `work` with the system's C compiler."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "c_floor.c")
    binary = os.path.join(work, "c-floor")
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", binary, source], check=True)
    return binary


def write_answers(path, answers):
    """The answers file of c_floor.c: each a 4-byte little-endian length and the bytes."""
    with open(path, "wb") as f:
        for answer in answers:
            f.write(struct.pack("<I", len(answer)) + answer)


def key_times(watch, key_side, keys=20, also=None, answers=None):
    """Each key's time from its byte to the first byte of the answer, less the 20 ms pause,
    in ms, sorted. `also` is read meanwhile (the sysop's terminal, as a real one is read);
    `answers`, when given, gets the bytes of each key's whole answer."""
    times = []
    mark = 0
    for i in range(keys):
        watch.drain(0.15)
        if answers is not None and i > 0:
            answers.append(watch.seen[mark:])
        mark = len(watch.seen)
        sent = time.perf_counter()
        os.write(key_side, b"N" if i % 2 == 0 else b"P")
        while not watch.pump(0.001):
            if also is not None:
                also.pump(0)
            if time.perf_counter() - sent > 2:
                break
        times.append((time.perf_counter() - sent) * 1000 - 20)
    if answers is not None:
        watch.drain(0.15)
        answers.append(watch.seen[mark:])
    times.sort()
    return times


def floor(kind, floor_program, answers_file):
    """The C floor's key times on a line of `kind`, as key_times gives them."""
    if kind == "pty":
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(floor_program, [floor_program, "answer", answers_file, "0"])
        time.sleep(0.2)
        times = key_times(Reader(fd), fd)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
        return times
    if kind == "tcp":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer, _ = server.accept()
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        server.close()
        ours, theirs = client, peer
    else:
        ours, theirs = socket.socketpair()
    child = subprocess.Popen([floor_program, "answer", answers_file, str(theirs.fileno())], pass_fds=[theirs.fileno()])
    theirs.close()
    time.sleep(0.1)
    times = key_times(Reader(ours.fileno()), ours.fileno())
    child.kill()
    child.wait()
    ours.close()
    return times


def syscalls(pid, seconds, clock_reader):
    """strace -c on a running process for `seconds`: the calls of each kind, and how many
    ticks of the clock `clock_reader` saw meanwhile (what comes within half a second of the
    last bytes is the same tick, however many writes it took)."""
    summary = tempfile.mktemp(prefix="vornex-strace-")
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", summary, "-p", str(pid)], stderr=subprocess.PIPE)
    tracer.stderr.readline()  # "strace: Process N attached": the count starts
    ticks, last = 0, 0.0
    end = time.time() + seconds
    while time.time() < end:
        if clock_reader.pump(0.2):
            if time.time() - last > 0.5:
                ticks += 1
            last = time.time()
    tracer.send_signal(2)
    tracer.communicate()
    calls = {}
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
    os.unlink(summary)
    # The tracer's attach and detach cut one wait each short: that is not the door's.
    calls.pop("restart_syscall", None)
    calls.pop("total", None)
    return calls, max(ticks, 1)


def tick_cost(pid, reader, floor_program, seconds):
    """The system calls of a clock tick of the door at `pid` (its local screen on `reader`)
    beside those of the C clock, each over `seconds`."""
    if shutil.which("strace") is None:
        print(f"{'':7} clock tick: needs strace (apt-get install strace)")
        return
    reader.drain()
    door_calls, ticks = syscalls(pid, seconds, reader)
    clock_pid, clock_fd = pty.fork()
    if clock_pid == 0:
        os.execv(floor_program, [floor_program, "clock"])
    clock = Reader(clock_fd)
    clock.wait_for(b"\x1b[25;73H", 3)  # past its first tick, which reads the time zone
    clock.drain(0.1)
    floor_calls, floor_ticks = syscalls(clock_pid, seconds, clock)
    os.kill(clock_pid, 9)
    os.waitpid(clock_pid, 0)
    os.close(clock_fd)
    kinds = ", ".join(f"{name} {count / ticks:.1f}" for name, count in sorted(door_calls.items(), key=lambda c: -c[1]))
    print(f"{'':7} clock tick: {door_calls.get('write', 0) / ticks:.2f} writes and {sum(door_calls.values()) / ticks:.2f} "
          f"system calls over {ticks} ticks ({kinds}); goal: at most 1 write and 3 calls")
    kinds = ", ".join(f"{name} {count / floor_ticks:.1f}" for name, count in sorted(floor_calls.items(), key=lambda c: -c[1]))
    print(f"{'':7} a C clock:  {floor_calls.get('write', 0) / floor_ticks:.2f} writes and "
          f"{sum(floor_calls.values()) / floor_ticks:.2f} system calls over {floor_ticks} ticks ({kinds})")


def lone_esc(reader, fd, times=10):
    """A lone ESC at the search prompt of the local list: the time from the key to the first
    byte of the answer, pause included, in ms, sorted."""
    answers = []
    for _ in range(times):
        reader.drain(0.15)
        os.write(fd, b"S")
        reader.wait_for_new(b"Search by")
        reader.drain(0.15)
        sent = time.perf_counter()
        os.write(fd, b"\x1b")
        while not reader.pump(0.001):
            if time.perf_counter() - sent > 2:
                break
        answers.append((time.perf_counter() - sent) * 1000)
        reader.drain(0.15)  # the list's prompt again
    answers.sort()
    return answers


def measure(name, pid, watch, key_side, seconds, status_reader, line_kind, floor_program, work):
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
    answers = []
    also = status_reader if status_reader is not None and status_reader is not watch else None
    latencies = key_times(watch, key_side, 20, also, answers)
    clock = f"{clock_changes / seconds:4.2f}/s" if status_reader is not None else "  n/a "
    door = latencies[len(latencies) // 2]
    print(f"{name:7} core {share:7.4f}%  wake-ups {wakeups:5.2f}/s  status redraws {clock}  "
          f"key latency median {door:6.3f} ms, worst {latencies[-1]:6.3f} ms")
    answers_file = os.path.join(work, f"answers-{name}")
    write_answers(answers_file, answers[:2])
    base = floor(line_kind, floor_program, answers_file)
    floor_median = base[len(base) // 2]
    print(f"{'':7} beyond the pause: {door:6.3f} ms against the C floor's {floor_median:6.3f} ms on a {line_kind} "
          f"(answers of {len(answers[0])} and {len(answers[1])} bytes): {door / floor_median:4.2f} times (goal: at most 1.5)")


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

        floor_program = c_floor(work)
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
        measure("local", pid, local, fd, seconds, local, "pty", floor_program, work)
        escs = lone_esc(local, fd)
        print(f"{'':7} a lone ESC: answered in {escs[len(escs) // 2]:5.2f} ms (median), {escs[-1]:5.2f} ms (worst), "
              f"the door's 20 ms pause included (goal: within 25 ms)")
        tick_cost(pid, local, floor_program, min(seconds, 10))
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
        measure("telnet", door.pid, reader, caller.fileno(), seconds, None, "tcp", floor_program, work)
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
        measure("stdio", door.pid, reader, ours.fileno(), seconds, None, "socket pair", floor_program, work)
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
        measure("tty", pid, reader, caller.fileno(), seconds, local, "tcp", floor_program, work)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        caller.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
