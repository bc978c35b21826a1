#!/usr/bin/env python3
"""Compares kivos with nnn and mc, each started the same way: on a
pseudo-terminal of 80 x 25 with TERM=xterm-256color, in directories of 1,000,
10,000, 100,000 and 1,000,000 empty files. Measures the time from start to the
first complete screen (median of five starts), the peak resident memory, the
CPU used while idle, and the bytes written to the terminal for one Down and
for one PgDn; in the smallest directory also the time from a key to the end of
the frame it causes (Down, PgDn, End; median of five), the time from 200 Downs
sent at once to the last frame, and for kivos the time from Esc to its exit
against the 375 ms of delays of its closing sweep. Prints the figures side by
side with kivos's ratio to each peer.

Usage: bench/peers.py [path to kivos] [--sizes 1000,10000] [--peers nnn,mc]
       [--root DIR]   (default: build/shell/kivos, all sizes, both peers, a
                       temporary directory)
The peers are installed with apt-get when missing.
"""
import argparse
import fcntl
import os
import pty
import re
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
KIVOS = os.path.join(HERE, "..", "build", "shell", "kivos")
QUIET = 0.15         # seconds without output that end a screen update
TICK_WAIT = 1.2      # longest wait for kivos's clock tick before a key is sent
IDLE_SECONDS = 5.0
FIRST_RUNS = 5       # starts whose median is the time to the first screen
KEY_RUNS = 5         # keys whose median is a key's latency
BURST = 200          # Downs sent at once
SWEEP_SECONDS = 0.375  # kivos's closing sweep: 25 rows x 15 colour pairs x 1 ms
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
    if os.path.isdir(d) and len(os.listdir(d)) == n:
        return d  # kept from an earlier run under --root
    shutil.rmtree(d, ignore_errors=True)
    os.mkdir(d)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    for i in range(n):
        # 8.3 names, so that every program shows the same names.
        os.close(os.open(os.path.join(d, "f%06d.txt" % i), flags, 0o644))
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
        self.screen_last = self.started  # the last output that was not a clock tick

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

    def until_quiet(self, timeout=120.0, need=b"", tick=None):
        """Reads until QUIET seconds pass without output (after output that
        contains `need`, case-insensitive); returns the bytes read. Sets
        self.seen to whether `need` came, and self.screen_last to the time of
        the last read that was not, once `need` had come, a read of the
        program's clock alone (`tick`, a pattern of its whole output)."""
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
            if not (tick and seen and tick.fullmatch(bytes(data))):
                self.screen_last = self.last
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

    def key_time(self, key):
        """Seconds from sending a key to the last byte of the frames it
        causes (the end of the burst of output that answers it)."""
        self.settle()
        sent = time.monotonic()
        self.send(key)
        got = self.until_quiet(timeout=10)
        return self.last - sent if got else float("nan")

    def exit_time(self, key):
        """Seconds from sending the quit key to the end of the program (its
        side of the terminal closed: the shell's prompt would come now)."""
        self.settle()
        sent = time.monotonic()
        self.send(key)
        end = sent + 30
        while time.monotonic() < end:
            r, _, _ = select.select([self.fd], [], [], 1.0)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.out += data
        gone = time.monotonic() - sent
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        return gone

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


def keys_of(out):
    """Down, PgDn, End and Home as the terminal sends them in the cursor key
    mode the program asked for (application mode after DECCKM)."""
    app = out.rfind(b"\x1b[?1h") > out.rfind(b"\x1b[?1l")
    ss3 = b"\x1bO" if app else b"\x1b["
    return {"down": ss3 + b"B", "pgdn": b"\x1b[6~", "end": ss3 + b"F", "home": ss3 + b"H"}


# kivos's clock: its time row (row 19, from column 60) changes once a second.
# Such an update alone, once the listing is on the screen, belongs to a later
# second and not to the first screen; counted, it made about one start in
# five look 50 to 150 ms slower.
KIVOS_TICK = re.compile(rb"(?:\x1b\[(?:19|20);(?:[6-7][0-9]|80)H(?:\x1b\[[0-9;]*m)?[0-9A-Za-z:., ]*)+"
                        rb"(?:\x1b\[[0-9]+;[0-9]+H)?")


def first_screen(name, argv, quit_keys, directory, env, need):
    """A started program once its first complete screen is written, and the
    seconds that took."""
    r = Run(argv, directory, env)
    r.until_quiet(need=need, tick=KIVOS_TICK if name == "kivos" else None)
    if not r.seen:
        r.stop(quit_keys)
        sys.exit("%s never showed %r in %s" % (name, need, directory))
    return r, r.screen_last - r.started


def median_of(runs, f):
    return statistics.median(f() for _ in range(runs))


def measure(name, argv, quit_keys, directory, env, need, latency):
    # The time to the first screen is the median of several starts.
    times = []
    for _ in range(FIRST_RUNS - 1):
        r, t = first_screen(name, argv, quit_keys, directory, env, need)
        times.append(t)
        r.stop(quit_keys)
    r, t = first_screen(name, argv, quit_keys, directory, env, need)
    times.append(t)
    res = {"first": statistics.median(times), "rss": r.peak_rss_kib()}
    cpu0 = r.cpu_seconds()
    r.pump(IDLE_SECONDS)
    res["idle"] = (r.cpu_seconds() - cpu0) / IDLE_SECONDS * 100.0
    keys = keys_of(bytes(r.out))
    res["down"] = r.key_cost(keys["down"])
    res["pgdn"] = r.key_cost(keys["pgdn"])
    if latency:
        for k in ("down", "pgdn", "end"):
            # Home between the keys, so that each one moves the cursor.
            def one(k=k):
                r.key_time(keys["home"])
                return r.key_time(keys[k])
            res["lat_" + k] = median_of(KEY_RUNS, one)

        def burst():
            r.key_time(keys["home"])
            return r.key_time(keys["down"] * BURST)
        res["burst"] = median_of(KEY_RUNS, burst)
    res["rss"] = max(res["rss"], r.peak_rss_kib())
    r.stop(quit_keys)
    if latency and name == "kivos":
        def leave():
            r, _ = first_screen(name, argv, quit_keys, directory, env, need)
            return r.exit_time(quit_keys)
        res["exit"] = median_of(KEY_RUNS, leave)
    return res


def main():
    global KIVOS
    ap = argparse.ArgumentParser()
    ap.add_argument("kivos", nargs="?", default=KIVOS)
    ap.add_argument("--sizes", default="1000,10000,100000,1000000")
    ap.add_argument("--peers", default="nnn,mc")
    ap.add_argument("--root", help="keep the test directories here between runs")
    args = ap.parse_args()
    KIVOS = args.kivos
    sizes = [int(x) for x in args.sizes.split(",") if x]
    peers = [p for p in args.peers.split(",") if p]
    if not os.access(KIVOS, os.X_OK):
        sys.exit("kivos not found at %s (build first)" % KIVOS)
    ensure_peers()
    root = args.root or tempfile.mkdtemp(prefix="kivos-bench-")
    os.makedirs(root, exist_ok=True)
    home = None
    try:
        dirs = [(n, make_dir(root, n)) for n in sizes]
        base = dict(os.environ, TERM="xterm-256color", LANG=os.environ.get("LANG", "C.UTF-8"))
        base.pop("TMUX", None)
        # The peers' home is a directory of this run's own, so cleaning up
        # never removes anything that stood under --root before.
        home = tempfile.mkdtemp(prefix="home-", dir=root)
        programs = [
            # What shows once the listing is on the screen: kivos lists the
            # first 1,000 entries in the order the directory gives them and
            # writes its status rows after the list; the peers sort by name.
            ("kivos", [os.path.abspath(KIVOS)], b"\x1b", dict(base, KIVOS_DRIVES="C=" + root), b" files."),
            ("nnn", ["nnn"], b"q", dict(base, HOME=home), b"f000000"),
            ("mc", ["mc", "-u"], b"\x1b0", dict(base, HOME=home), b"f000000"),
        ]
        programs = [p for p in programs if p[0] == "kivos" or p[0] in peers]
        results = {}
        for n, d in dirs:
            for name, argv, quit_keys, env, need in programs:
                results[(name, n)] = measure(name, argv, quit_keys, d, env, need, n == sizes[0])
        report(results, sizes, [p[0] for p in programs])
    finally:
        if not args.root:
            shutil.rmtree(root, ignore_errors=True)
        elif home:
            shutil.rmtree(home, ignore_errors=True)


def report(results, sizes, names):
    ms = lambda v: "%.2f ms" % (v * 1000.0)
    rows = [
        ("first complete screen", "first", lambda v: "%.4f s" % v),
        ("peak resident memory", "rss", lambda v: "%.2f MiB" % (v / 1024.0)),
        ("CPU idle", "idle", lambda v: "%.2f %%" % v),
        ("bytes for one Down", "down", lambda v: "%d" % v),
        ("bytes for one PgDn", "pgdn", lambda v: "%d" % v),
        ("key to frame, Down", "lat_down", ms),
        ("key to frame, PgDn", "lat_pgdn", ms),
        ("key to frame, End", "lat_end", ms),
        ("%d Downs at once" % BURST, "burst", ms),
        ("Esc to exit", "exit", ms),
    ]
    for n in sizes:
        print("\nDirectory of %s files (pty 80 x 25, TERM=xterm-256color)" % format(n, ","))
        head = "%-24s" % "" + "".join("%14s" % p for p in names) + "".join(
            "%16s" % ("kivos/" + p) for p in names[1:])
        print(head)
        for label, key, fmt in rows:
            if key not in results[("kivos", n)]:
                continue
            line = "%-24s" % label
            for p in names:
                v = results[(p, n)].get(key)
                line += "%14s" % (fmt(v) if v is not None else "-")
            k = results[("kivos", n)][key]
            for p in names[1:]:
                v = results[(p, n)].get(key)
                line += "%16s" % ("%.2f" % (k / v) if v else "-")
            if key == "exit":
                line += "   kivos/sweep %.2f" % (k / SWEEP_SECONDS)
            print(line)


if __name__ == "__main__":
    main()
