#!/usr/bin/env python3
"""Remote and archive drives of the real file manager against plain tools,
measured in the same run.

The remote host is an sshd of the benchmark's own on 127.0.0.1 (keys made
in its work directory, strict host key checking), reached through sshfs as
drive E:; G: is a zip. kivos runs on a pseudo-terminal of 80 x 25 as a user
starts it. Cases (target ratios in brackets):
  first screen  kivos started in E:\\ (mounted already by a holder) of a
                directory of 10,000 files until the screen shows its count,
                against `ls -l` of the same mount (<= 1.2)
  copy          200 MB from E: with verify (F1), against `cp` and `cmp`
                from the same mount (<= 1.2)
  zip listing   kivos started in G:\\ of a zip of 10,000 entries (mount
                included), against `bsdtar -tvf` (<= 1.5)
  first use     kivos started in E:\\ with nothing mounted (the mount and
                the first screen), against `sshfs` and `ls -l` by hand (<= 1.5)
  stall         a copy whose link is stopped (SIGSTOP of the sshd session):
                seconds until "Not ready" shows (<= deadline + 1), and the
                time from a key (Retry) to the box going (<= 5 ms)
Each figure is the median of RUNS (5) runs; the programs take turns at going
first. Installs libarchive-tools (bsdtar) with apt-get when it is missing.

Usage: bench/remote_bench.py [path to kivos] [work directory]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import copy_bench  # noqa: E402  (the pseudo-terminal and screen reader)
from test_remote import SshServer, mounts_under  # noqa: E402

KIVOS = copy_bench.KIVOS
KIVOCMD = os.path.join(os.path.dirname(os.path.dirname(KIVOS)), "command", "kivocmd")
RUNS = int(os.environ.get("REMOTE_BENCH_RUNS", "5"))
FILES = 10000
COPY_BYTES = 200 * 1000 * 1000
F1 = b"\x1bOP"
F6 = b"\x1b[17~"


def ensure_bsdtar():
    if shutil.which("bsdtar"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "libarchive-tools"], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


class Bench:
    def __init__(self, root):
        self.root = root
        self.c = os.path.join(root, "c")
        self.remote = os.path.join(root, "remote")
        self.run_dir = os.path.join(root, "run")
        for d in (self.c, self.remote, self.run_dir, os.path.join(self.remote, "many")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        for i in range(FILES):
            with open(os.path.join(self.remote, "many", "f%05d.txt" % i), "w") as f:
                f.write("x")
        block = os.urandom(1 << 20)
        with open(os.path.join(self.remote, "big.bin"), "wb") as f:
            for i in range(COPY_BYTES >> 20):
                f.write(block[i % 251:] + block[:i % 251])
            f.write(block[:COPY_BYTES - ((COPY_BYTES >> 20) << 20)])
        self.zip = os.path.join(root, "many.zip")
        with zipfile.ZipFile(self.zip, "w", zipfile.ZIP_STORED) as z:
            for i in range(FILES):
                z.writestr("e%05d.txt" % i, "x")
        self.server = SshServer(root)
        self.target = "ssh://kivotest" + self.remote
        os.environ.update({"XDG_RUNTIME_DIR": self.run_dir, "KIVOS_SSH_CONFIG": self.server.config,
                           "KIVOS_DRIVE_TIMEOUT": "2", "COMSPEC": KIVOCMD})
        self.drives = "C=%s,E=%s,G=%s" % (self.c, self.target, self.zip)

    def close(self):
        for p in mounts_under(self.root):
            subprocess.run(["fusermount3", "-u", "-z", p], check=False)
        self.server.stop()

    def kivos(self, start_dir, cwd=None):
        k = copy_bench.Kivos.__new__(copy_bench.Kivos)
        # As copy_bench.Kivos, started with a start directory.
        import pty, fcntl, termios, struct  # noqa: E401
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", KIVOS_DRIVES=self.drives)
        k.pid, k.fd = pty.fork()
        if k.pid == 0:
            try:
                os.chdir(cwd or self.c)
                os.execve(KIVOS, [KIVOS, start_dir], env)
            finally:
                os._exit(127)
        fcntl.ioctl(k.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        k.screen = copy_bench.Screen()
        k.stamps = []
        return k

    def holder(self):
        """A kivocmd that holds E: mounted until its input ends."""
        p = subprocess.Popen([KIVOCMD], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             cwd=self.c, env=dict(os.environ, KIVOS_DRIVES=self.drives))
        p.stdin.write(b"E:\r\n")
        p.stdin.flush()
        end = time.time() + 30
        while not mounts_under(self.run_dir) and time.time() < end:
            time.sleep(0.05)
        return p

    def quit(self, k):
        k.close()
        end = time.time() + 15
        while mounts_under(self.run_dir) and time.time() < end:
            time.sleep(0.05)

    def first_screen(self, start_dir, need):
        start = time.monotonic()
        k = self.kivos(start_dir)
        try:
            done = k.wait_for(need, timeout=120)
            return done - start
        finally:
            self.quit(k)

    def point(self):
        return mounts_under(self.run_dir)[0]

    # ---- the cases ----

    def case_first_screen(self):
        h = self.holder()
        try:
            point = self.point()
            ks, ps = [], []
            for i in range(RUNS):
                order = [0, 1] if i % 2 == 0 else [1, 0]
                for which in order:
                    if which == 0:
                        ks.append(self.first_screen("E:\\MANY", "In 10000 Files"))
                    else:
                        ps.append(timed(["ls", "-l", os.path.join(point, "many")]))
            return statistics.median(ks), statistics.median(ps), "ls -l"
        finally:
            h.stdin.close()
            h.wait(timeout=30)

    def case_copy(self):
        h = self.holder()
        try:
            point = self.point()
            ks, ps = [], []
            for i in range(RUNS):
                for which in ([0, 1] if i % 2 == 0 else [1, 0]):
                    for name in os.listdir(self.c):
                        os.unlink(os.path.join(self.c, name))
                    os.sync()
                    if which == 1:
                        dst = os.path.join(self.c, "big.bin")
                        ps.append(timed(["cp", os.path.join(point, "big.bin"), dst]) +
                                  timed(["cmp", os.path.join(point, "big.bin"), dst]))
                        continue
                    k = self.kivos("E:\\")
                    try:
                        k.wait_for("BIG     .BIN", timeout=60)
                        k.send(b"+")
                        k.wait_for("Search String")
                        k.send(b"BIG\r")
                        k.wait_for("In ____1 Files.")
                        k.send(F6)
                        k.wait_for("New Destination")
                        k.send(b"C:\\\r")
                        time.sleep(0.5)
                        while k.pump(0.1):
                            pass
                        k.screen.cells[17] = [" "] * 80
                        k.screen.cells[19] = [" "] * 80
                        start = time.monotonic()
                        k.send(F1 + b"+")
                        ks.append(k.wait_for("SEARCH PATTERN", timeout=600) - start)
                    finally:
                        k.close()
            return statistics.median(ks), statistics.median(ps), "cp + cmp"
        finally:
            h.stdin.close()
            h.wait(timeout=30)

    def case_zip(self):
        ks, ps = [], []
        for i in range(RUNS):
            for which in ([0, 1] if i % 2 == 0 else [1, 0]):
                if which == 0:
                    ks.append(self.first_screen("G:\\", "In 10000 Files"))
                else:
                    ps.append(timed(["bsdtar", "-tvf", self.zip]))
        return statistics.median(ks), statistics.median(ps), "bsdtar -tvf"

    def case_first_use(self):
        mp = os.path.join(self.root, "byhand")
        os.makedirs(mp, exist_ok=True)
        ks, ps = [], []
        for i in range(RUNS):
            for which in ([0, 1] if i % 2 == 0 else [1, 0]):
                if which == 0:
                    ks.append(self.first_screen("E:\\", "BIG     .BIN"))
                    continue
                start = time.monotonic()
                subprocess.run(["sshfs", "-F", self.server.config, "kivotest:" + self.remote, mp], check=True)
                subprocess.run(["ls", "-l", mp], check=True, stdout=subprocess.DEVNULL)
                ps.append(time.monotonic() - start)
                subprocess.run(["fusermount3", "-u", mp], check=True)
        return statistics.median(ks), statistics.median(ps), "sshfs + ls -l"

    def case_stall(self):
        """Seconds from the stall to the question, and from Retry to the
        box going, medians of RUNS."""
        shown, keys = [], []
        for _ in range(RUNS):
            for name in os.listdir(self.c):
                os.unlink(os.path.join(self.c, name))
            k = self.kivos("E:\\")
            try:
                k.wait_for("BIG     .BIN", timeout=60)
                k.send(b"+")
                k.wait_for("Search String")
                k.send(b"BIG\r")
                k.wait_for("In ____1 Files.")
                k.send(F6)
                k.wait_for("New Destination")
                k.send(b"C:\\\r")
                time.sleep(0.5)
                k.send(F1)
                k.wait_for(" Copying ", timeout=30)
                self.server.signal_sessions(signal.SIGSTOP)
                start = time.monotonic()
                shown.append(k.wait_for("Not ready reading drive E", timeout=30) - start)
                sent = time.monotonic()
                k.send(b"r")
                while "Not ready" in k.screen.text():
                    k.pump(0.0005)
                keys.append(time.monotonic() - sent)
                self.server.signal_sessions(signal.SIGCONT)
                k.wait_for("Not ready reading drive E", timeout=1) if "Not ready" in k.screen.text() else None
                while "Not ready" in k.screen.text():
                    k.send(b"r")
                    k.pump(0.5)
            finally:
                self.server.signal_sessions(signal.SIGCONT)
                self.quit(k)
        return statistics.median(shown), statistics.median(keys)


def main():
    if not os.path.exists(KIVOS):
        raise SystemExit("kivos not found at %s" % KIVOS)
    ensure_bsdtar()
    root = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="kivos-remote-bench-", dir="/var/tmp")
    os.chmod(root, 0o700)
    b = Bench(root)
    try:
        rows = []
        for label, case, target in (("first screen 10,000", b.case_first_screen, 1.2), ("copy 200 MB + verify", b.case_copy, 1.2),
                                    ("zip of 10,000", b.case_zip, 1.5), ("first use", b.case_first_use, 1.5)):
            k, p, peer = case()
            rows.append((label, k, p, peer, target))
            print("%-22s kivos %8.3f s  %-14s %8.3f s  ratio %5.2f  (target <= %.1f)" % (label, k, peer, p, k / p, target),
                  flush=True)
        shown, key = b.case_stall()
        print("%-22s question after %.2f s (target <= 3.0 with a 2 s deadline); key to box gone %.1f ms (target <= 5)"
              % ("stalled call", shown, key * 1000))
    finally:
        b.close()
        if len(sys.argv) <= 2:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
