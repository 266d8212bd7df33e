#!/usr/bin/env python3
"""How soon a key typed through `vornex --attach` is answered, beside a C floor.

Usage: python3 bench/attach_latency.py [BUILD_DIR] [--keys N]
A headless door (a telnet caller on its line, at the user list) serves its local screen on
a console socket; `vornex --attach` runs in a pseudo-terminal. Each key (N and P, paging the
list) is typed into that terminal, and the time to the first byte of the answer on it is
measured, less the door's 20 ms pause after a key. The floor: bench/c_floor.c as a relay in
a pseudo-terminal that passes each key over a unix socket to a server, which answers after
the same 20 ms with the very bytes --attach wrote to its terminal for that key, which the
relay writes to its terminal; timed the same way, less the pause. Goal: the door's median
at most 1.5 times the floor's.
"""
import os, pty, select, shutil, socket, struct, subprocess, sys, tempfile, time, fcntl, termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_door import c_floor, write_answers  # noqa: E402

def answer_times(fd, keys, answers=None):
    """Each key's time to the first byte of its answer, less the 20 ms pause, in ms, sorted;
    `answers`, when given, gets the bytes of each whole answer."""
    def drain(quiet):
        got = b""
        end = time.time() + quiet
        while time.time() < end:
            if select.select([fd], [], [], 0.02)[0]:
                got += os.read(fd, 65536)
                end = time.time() + quiet
        return got
    times = []
    for i in range(keys):
        drain(0.2)
        sent = time.perf_counter()
        os.write(fd, b"N" if i % 2 == 0 else b"P")
        first = b""
        if select.select([fd], [], [], 3)[0]:
            first = os.read(fd, 65536)
        times.append((time.perf_counter() - sent) * 1000 - 20)
        if answers is not None:
            answers.append(first + drain(0.2))
    times.sort()
    return times


def spawn(argv, env, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    return pid, fd


def main():
    args = sys.argv[1:]
    keys = 30
    if "--keys" in args:
        i = args.index("--keys")
        keys = int(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    work = tempfile.mkdtemp(prefix="vornex-attach-")
    try:
        subprocess.run([os.path.join(build, "make-sample-bbs"), work, "--users", "400"], check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(build, "vornex")
        console = os.path.join(work, "console.sock")
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "VORNEX_DRIVE_C": work, "RA": "C:\\RA", "PATH": "/usr/bin:/bin",
               "VORNEX_CTL": os.path.join(work, "REMOTE.CTL"), "VORNEX_HEADLESS": "1", "VORNEX_CONSOLE": console,
               "VORNEX_COM1": f"listen:127.0.0.1:{port}"}
        door = subprocess.Popen([program], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                caller = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.05)
        time.sleep(0.5)
        caller.send(b"\r")  # past the title, to the list
        time.sleep(0.5)
        pid, fd = spawn([program, "--attach", console], {"TERM": "xterm", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"}, work)
        time.sleep(0.8)
        answers = []
        door_times = answer_times(fd, keys, answers)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        door.kill()
        door.wait()
        caller.close()
        relay_path = os.path.join(work, "relay.sock")
        answers_file = os.path.join(work, "answers")
        write_answers(answers_file, answers[:2])
        pid, fd = spawn([c_floor(work), "relay", answers_file, relay_path], {"PATH": "/usr/bin:/bin"}, work)
        time.sleep(0.5)
        relay_times = answer_times(fd, keys)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        door_median, relay_median = door_times[keys // 2], relay_times[keys // 2]
        print(f"a key through --attach, beyond the pause: median {door_median:6.3f} ms, worst {door_times[-1]:6.3f} ms; "
              f"the C relay over a unix socket (answers of {len(answers[0])} and {len(answers[1])} bytes): "
              f"median {relay_median:6.3f} ms; {door_median / relay_median:4.2f} times (goal: at most 1.5)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
