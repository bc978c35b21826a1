#!/usr/bin/env python3
"""Compares kivos with nnn and mc, each started the same way: on a
pseudo-terminal of 80 x 25 with TERM=xterm-256color, in a directory of 1,000
files and in one of 100,000. Measures the time from start to the first
complete screen, the peak resident memory, the CPU used in 10 s idle, and the
bytes written to the terminal for one Down and for one PgDn, and prints the
figures side by side with kivos's ratio to each peer.

Usage: bench/peers.py [path to kivos]   (default: build/shell/kivos)
The peers are installed with apt-get when missing.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KIVOS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "shell", "kivos")
QUIET = 0.15         # seconds without output that end a screen update
TICK_WAIT = 1.2      # longest wait for kivos's clock tick before a key is sent
IDLE_SECONDS = 10.0
FIRST_RUNS = 5       # starts whose median is the time to the first screen
CLK = os.sysconf("SC_CLK_TCK")


def ensure_peers():
    missing = [p for p in ("nnn", "mc") if shutil.which(p) is None]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env, check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing, env=env, check=True,
                   stdout=subprocess.DEVNULL)


def make_dir(root, n):
    d = os.path.join(root, "d%d" % n)
    os.mkdir(d)
    for i in range(n):
        # 8.3 names, so that every program shows the same names.
        open(os.path.join(d, "f%06d.txt" % i), "w").close()
    return d


class Run:
    """One program on its own pseudo-terminal."""

    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            # Programs that start in $PWD (nnn does) must see the directory too.
            os.execvpe(argv[0], argv, dict(env, PWD=cwd))
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.started = time.monotonic()
        self.out = bytearray()
        self.last = self.started

    def pump(self, seconds):
        """Reads output for the given time; returns the bytes read."""
        end = time.monotonic() + seconds
        got = 0
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return got
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return got
            if not data:
                return got
            self.out += data
            self.last = time.monotonic()
            got += len(data)

    def until_quiet(self, timeout=120.0, need=b""):
        """Reads until QUIET seconds pass without output (after output that
        contains `need`, case-insensitive); returns the bytes read. Sets
        self.seen to whether `need` came."""
        end = time.monotonic() + timeout
        got = 0
        seen = not need
        mark = len(self.out)
        while time.monotonic() < end:
            r, _, _ = select.select([self.fd], [], [], QUIET)
            if not r:
                if got and seen:
                    break
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.out += data
            self.last = time.monotonic()
            got += len(data)
            if not seen and need in bytes(self.out[mark:]).lower():
                seen = True
        self.seen = seen
        return got

    def settle(self):
        """Waits for the next burst of output (kivos's clock row changes once a
        second) and its end, or for TICK_WAIT seconds of silence, so that a key
        sent now is answered well before the next tick."""
        r, _, _ = select.select([self.fd], [], [], TICK_WAIT)
        if r:
            while select.select([self.fd], [], [], 0.03)[0]:
                data = os.read(self.fd, 65536)
                if not data:
                    break
                self.out += data

    def key_cost(self, key):
        """Bytes written in answer to one key."""
        self.settle()
        self.send(key)
        return self.until_quiet(timeout=5)

    def send(self, data):
        os.write(self.fd, data)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK

    def peak_rss_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self, quit_keys):
        try:
            self.send(quit_keys)
            self.pump(1.0)
        except OSError:
            pass
        done, _ = os.waitpid(self.pid, os.WNOHANG)
        if not done:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def arrows(out):
    """The cursor keys the program asked for (application mode after DECCKM)."""
    app = out.rfind(b"\x1b[?1h") > out.rfind(b"\x1b[?1l")
    return (b"\x1bOB" if app else b"\x1b[B"), b"\x1b[6~"


def first_screen(name, argv, quit_keys, directory, env, need):
    """A started program once its first complete screen is written, and the
    seconds that took."""
    r = Run(argv, directory, env)
    r.until_quiet(need=need)
    if not r.seen:
        r.stop(quit_keys)
        sys.exit("%s never showed %r in %s" % (name, need, directory))
    return r, r.last - r.started


def measure(name, argv, quit_keys, directory, env, need):
    # The time to the first screen is the median of several starts.
    times = []
    for _ in range(FIRST_RUNS - 1):
        r, t = first_screen(name, argv, quit_keys, directory, env, need)
        times.append(t)
        r.stop(quit_keys)
    r, t = first_screen(name, argv, quit_keys, directory, env, need)
    times.append(t)
    first = statistics.median(times)
    cpu0 = r.cpu_seconds()
    r.pump(IDLE_SECONDS)
    idle = (r.cpu_seconds() - cpu0) / IDLE_SECONDS * 100.0
    down, pgdn = arrows(bytes(r.out))
    down_bytes = r.key_cost(down)
    pgdn_bytes = r.key_cost(pgdn)
    rss = r.peak_rss_kib()
    r.stop(quit_keys)
    return {"first": first, "rss": rss, "idle": idle, "down": down_bytes, "pgdn": pgdn_bytes}


def main():
    if not os.access(KIVOS, os.X_OK):
        sys.exit("kivos not found at %s (build first)" % KIVOS)
    ensure_peers()
    root = tempfile.mkdtemp(prefix="kivos-bench-")
    try:
        dirs = [(1000, make_dir(root, 1000)), (100000, make_dir(root, 100000))]
        base = dict(os.environ, TERM="xterm-256color", LANG=os.environ.get("LANG", "C.UTF-8"))
        base.pop("TMUX", None)
        home = os.path.join(root, "home")
        os.mkdir(home)
        programs = [
            # What shows once the listing is on the screen: kivos lists the
            # first 1,000 entries in the order the directory gives them and
            # writes its status rows after the list; the peers sort by name.
            ("kivos", [os.path.abspath(KIVOS)], b"\x1b", dict(base, KIVOS_DRIVES="C=" + root), b" files."),
            ("nnn", ["nnn"], b"q", dict(base, HOME=home), b"f000000"),
            ("mc", ["mc", "-u"], b"\x1b0", dict(base, HOME=home), b"f000000"),
        ]
        results = {}
        for n, d in dirs:
            for name, argv, quit_keys, env, need in programs:
                results[(name, n)] = measure(name, argv, quit_keys, d, env, need)
        report(results, [n for n, _ in dirs], [p[0] for p in programs])
    finally:
        shutil.rmtree(root, ignore_errors=True)


def report(results, sizes, names):
    rows = [
        ("first complete screen", "first", lambda v: "%.4f s" % v),
        ("peak resident memory", "rss", lambda v: "%.2f MiB" % (v / 1024.0)),
        ("CPU in 10 s idle", "idle", lambda v: "%.2f %%" % v),
        ("bytes for one Down", "down", lambda v: "%d" % v),
        ("bytes for one PgDn", "pgdn", lambda v: "%d" % v),
    ]
    for n in sizes:
        print("\nDirectory of %s files (pty 80 x 25, TERM=xterm-256color)" % format(n, ","))
        head = "%-24s" % "" + "".join("%14s" % p for p in names) + "".join(
            "%16s" % ("kivos/" + p) for p in names[1:])
        print(head)
        for label, key, fmt in rows:
            line = "%-24s" % label
            for p in names:
                line += "%14s" % fmt(results[(p, n)][key])
            k = results[("kivos", n)][key]
            for p in names[1:]:
                v = results[(p, n)][key]
                line += "%16s" % ("%.2f" % (k / v) if v else "-")
            print(line)


if __name__ == "__main__":
    main()
