#!/usr/bin/env python3
"""Copy speed of the real file manager against cp, measured in the same run.

kivos runs on a pseudo-terminal of 80 x 25 exactly as a user starts it; the
script selects with "+" and "*", sets the destination with F6 and copies with
F1 (verify pass on, as always). Two cases:
  1. one 1 GiB file (page cache warm) against `cp` followed by `cmp`;
  2. 1,000 small files, a full list, against `cp` of the same files.
The copy time runs from sending F1 until the screen shows the prompt of a
"+" typed right after F1, which the program reads only when the copy is done.
During the copy the script also counts the screen updates that reach the
terminal (bursts of output), to check the cap of 30 a second.

Usage: bench/copy_bench.py [path to kivos] [work directory]
  defaults: build/shell/kivos and a fresh directory under /var/tmp.
  COPY_BENCH_CASES=small (or big) runs one case only; COPY_BENCH_RUNS=n
  sets the number of runs (3).
Each figure is the best of several runs, then the median of the runs;
ratios are kivos / peer. Every copy starts on an empty destination after a
sync, and the two programs take turns at going first.
"""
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
import time
import fcntl
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
KIVOS = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "shell", "kivos"))
WORK = sys.argv[2] if len(sys.argv) > 2 else None
BIG = 1 << 30
SMALL_FILES = 1000
RUNS = int(os.environ.get("COPY_BENCH_RUNS", "3"))
CASES = os.environ.get("COPY_BENCH_CASES", "big small").split()
BURST_GAP = 0.004  # seconds of silence that separate two screen updates

F1 = b"\x1bOP"
F6 = b"\x1b[17~"
ENTER = b"\r"
ESC = b"\x1b"


class Screen:
    """Just enough of a terminal to read the program's 80 x 25 screen back:
    cursor positioning (CUP, CUF), clear, printable UTF-8; other escape
    sequences are skipped."""

    SEQ = re.compile(rb"\x1b\[([0-9;?]*)([@-~])|\x1b[()][0-9A-Za-z]|\x1b[=>78M]|\x1b\][^\x07]*\x07")

    def __init__(self):
        self.cells = [[" "] * 80 for _ in range(25)]
        self.row = self.col = 0
        self.pending = b""

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1b:
                m = self.SEQ.match(data, i)
                if not m:
                    if len(data) - i < 32:
                        self.pending = data[i:]
                        return
                    i += 1
                    continue
                if m.group(2):
                    self.csi(m.group(1), m.group(2))
                i = m.end()
            elif b == 0x0d:
                self.col = 0
                i += 1
            elif b == 0x0a:
                self.row = min(self.row + 1, 24)
                i += 1
            elif b == 0x08:
                self.col = max(self.col - 1, 0)
                i += 1
            elif b < 0x20:
                i += 1
            else:
                n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + n > len(data):
                    self.pending = data[i:]
                    return
                ch = data[i:i + n].decode("utf-8", "replace")
                if self.row < 25 and self.col < 80:
                    self.cells[self.row][self.col] = ch
                self.col += 1
                i += n

    def csi(self, params, final):
        args = [int(p) if p.isdigit() else 0 for p in params.replace(b"?", b"").split(b";")] if params else []
        if final == b"H":
            self.row = (args[0] if args and args[0] else 1) - 1
            self.col = (args[1] if len(args) > 1 and args[1] else 1) - 1
        elif final == b"C":
            self.col += args[0] if args and args[0] else 1
        elif final == b"J" and (args[:1] == [2]):
            self.cells = [[" "] * 80 for _ in range(25)]

    def text(self):
        return "\n".join("".join(r) for r in self.cells)


class Kivos:
    """One run of the file manager on its own pseudo-terminal."""

    def __init__(self, cwd, drives):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", KIVOS_DRIVES=drives)
        env.pop("TMUX", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(KIVOS, [KIVOS], env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.screen = Screen()
        self.stamps = []  # (time, bytes) of every read

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:
            return False
        self.stamps.append((time.monotonic(), len(data)))
        self.screen.feed(data)
        return True

    def send(self, data):
        os.write(self.fd, data)

    def wait_for(self, text, timeout=600.0):
        end = time.monotonic() + timeout
        while text not in self.screen.text():
            if "Error Detected" in self.screen.text():
                raise SystemExit("the copy failed; screen:\n" + self.screen.text())
            if time.monotonic() > end:
                raise SystemExit("timed out waiting for %r; screen:\n%s" % (text, self.screen.text()))
            self.pump(0.05)
        return time.monotonic()

    def close(self):
        self.send(ESC)  # leave the search prompt
        time.sleep(0.2)
        self.send(ESC)  # end the program
        end = time.monotonic() + 20
        while time.monotonic() < end:
            self.pump(0.05)
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
        else:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def select_all_for_c(k):
    """On a kivos just started over D: (the source) and C:, selects every
    file of D: and names C:\\ as the destination, then lets the screen settle."""
    k.wait_for("Kivo's Help")
    k.send(b"+")
    k.wait_for("Search String")
    k.send(b"*" + ENTER)
    k.wait_for("Files.")
    time.sleep(0.3)
    k.send(F6)
    k.wait_for("New Destination")
    k.send(b"C:\\" + ENTER)
    time.sleep(0.5)
    while k.pump(0.1):
        pass


def kivos_copy(src, dst):
    """Copies every file of src to dst with the file manager; returns the
    seconds of the copy and the most screen updates seen in one second."""
    # D: is the source (a root, so no parent line to select), C: the destination.
    k = Kivos(src, "C=%s,D=%s" % (dst, src))
    try:
        select_all_for_c(k)
        k.screen.cells[19] = [" "] * 80  # forget the earlier prompt rows
        k.screen.cells[17] = [" "] * 80
        start = time.monotonic()
        first_stamp = len(k.stamps)
        k.send(F1 + b"+")
        done = k.wait_for("SEARCH PATTERN")
        stamps = [t for t, _ in k.stamps[first_stamp:] if t <= done]
        return done - start, most_updates_per_second(stamps)
    finally:
        k.close()


def most_updates_per_second(stamps):
    bursts = []
    for t in stamps:
        if not bursts or t - last > BURST_GAP:
            bursts.append(t)
        last = t
    best = 0
    j = 0
    for i, t in enumerate(bursts):
        while bursts[j] < t - 1.0:
            j += 1
        best = max(best, i - j + 1)
    return best


def timed(cmd):
    start = time.monotonic()
    subprocess.run(cmd, shell=True, check=True)
    return time.monotonic() - start


def clear(d):
    for name in os.listdir(d):
        os.unlink(os.path.join(d, name))


def make_big(path):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for i in range(BIG >> 20):
            f.write(block[i % 251:] + block[:i % 251])


def main():
    if not os.path.exists(KIVOS):
        raise SystemExit("kivos not found at %s" % KIVOS)
    root = WORK or tempfile.mkdtemp(prefix="kivos-copy-bench-", dir="/var/tmp")
    try:
        big_src = os.path.join(root, "big", "src")
        big_dst = os.path.join(root, "big", "dst")
        small_src = os.path.join(root, "small", "src")
        small_dst = os.path.join(root, "small", "dst")
        for d in (big_src, big_dst, small_src, small_dst):
            os.makedirs(d, exist_ok=True)
        big = os.path.join(big_src, "big.bin")
        if "big" in CASES and (not os.path.exists(big) or os.path.getsize(big) != BIG):
            make_big(big)
        for i in range(SMALL_FILES if "small" in CASES else 0):
            with open(os.path.join(small_src, "f%04d.txt" % i), "wb") as f:
                f.write(os.urandom(100 + (i * 37) % 4000))
        if "big" in CASES:
            subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)  # warm the cache

        results = {}
        for case in CASES:
            peer_times, kivos_times, updates = [], [], []
            src, dst = (big_src, big_dst) if case == "big" else (small_src, small_dst)

            def peer_run():
                if case == "big":
                    peer_times.append(timed("cp %s %s/ && cmp %s %s/big.bin" % (big, dst, big, dst)))
                else:
                    peer_times.append(timed("cp %s/* %s/" % (src, dst)))

            def kivos_run():
                seconds, most = kivos_copy(src, dst)
                kivos_times.append(seconds)
                updates.append(most)
                if case == "big":
                    subprocess.run(["cmp", big, os.path.join(dst, "big.bin")], check=True)
                elif len(os.listdir(dst)) != SMALL_FILES:
                    raise SystemExit("kivos copied %d of %d files" % (len(os.listdir(dst)), SMALL_FILES))

            # Each copy starts on an empty destination whose deletions are on
            # the disk, and the two take turns at going first, so neither
            # always meets the state the other one left.
            for i in range(RUNS):
                for run in ((peer_run, kivos_run) if i % 2 == 0 else (kivos_run, peer_run)):
                    clear(dst)
                    subprocess.run(["sync"], check=True)
                    run()
            results[case] = (min(kivos_times), min(peer_times), max(updates),
                             statistics.median(kivos_times), statistics.median(peer_times))
            clear(dst)

        names = {"big": ("1 GiB with verify", "cp + cmp", 0.7), "small": ("1,000 small files", "cp", 1.0)}
        print("%-20s %10s %10s %8s %8s %14s %8s" % ("case", "kivos s", "peer s", "ratio", "target", "updates/s max",
                                                 "median"))
        for case, (k, p, most, km, pm) in results.items():
            label, peer, target = names[case]
            print("%-20s %10.3f %10.3f %8.2f %8.1f %14d %8.2f   (peer: %s)" % (label, k, p, k / p, target, most, km / pm,
                                                                           peer))
    finally:
        if WORK is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
