#!/usr/bin/env python3
"""How soon a key typed through `vornex --attach` is answered, beside a plain relay.

Usage: bench/attach_latency.py [BUILD_DIR] [--keys N]
A headless door (a telnet caller on its line, at the user list) serves its local screen on
a console socket; `vornex --attach` runs in a pseudo-terminal. Each key (N and P, paging the
list) is typed into that terminal, and the time to the first byte of the answer on it is
measured. The floor: a plain relay on the same path, a program in a pseudo-terminal that
passes each key over a unix socket to a server which answers after the same 20 ms (the
door's key pause) and writes the answer back. Goal: the door's median at most 1.5 times the
relay's.
"""
import os, pty, select, shutil, socket, struct, subprocess, sys, tempfile, time, fcntl, termios

RELAY = r"""
import os, socket, sys, threading, time, tty
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(1)
def serve():
    peer, _ = server.accept()
    while True:
        b = peer.recv(1)
        if not b:
            break
        time.sleep(0.02)
        peer.send(b"x" * 200)
threading.Thread(target=serve, daemon=True).start()
client = socket.socket(socket.AF_UNIX)
client.connect(path)
tty.setraw(0)
while True:
    r, _, _ = __import__("select").select([0, client], [], [])
    if 0 in r:
        b = os.read(0, 1)
        if not b:
            break
        client.send(b)
    if client in r:
        os.write(1, client.recv(4096))
"""


def answer_times(fd, keys):
    def drain(quiet):
        end = time.time() + quiet
        while time.time() < end:
            if select.select([fd], [], [], 0.02)[0]:
                os.read(fd, 65536)
                end = time.time() + quiet
    times = []
    for i in range(keys):
        drain(0.2)
        sent = time.perf_counter()
        os.write(fd, b"N" if i % 2 == 0 else b"P")
        if select.select([fd], [], [], 3)[0]:
            os.read(fd, 65536)
        times.append((time.perf_counter() - sent) * 1000)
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
        door_times = answer_times(fd, keys)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        door.kill()
        door.wait()
        caller.close()
        relay_path = os.path.join(work, "relay.sock")
        pid, fd = spawn([sys.executable, "-c", RELAY, relay_path], {"PATH": "/usr/bin:/bin"}, work)
        time.sleep(0.5)
        relay_times = answer_times(fd, keys)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        door_median, relay_median = door_times[keys // 2], relay_times[keys // 2]
        print(f"a key through --attach: median {door_median:6.2f} ms, worst {door_times[-1]:6.2f} ms; "
              f"a plain relay over a unix socket: median {relay_median:6.2f} ms; "
              f"{door_median / relay_median:4.2f} times (goal: at most 1.5)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
