#!/usr/bin/env python3
"""Short names and moves against plain tools, measured in the same run.

  1. A directory of 300,000 similar long names (file_with_long_name_NNNNNN.txt,
     whose 12-bit aliases crowd): `kivocmd /C DIR` and the first screen of
     kivos (from start until its list shows an entry) against `ls -l` of the
     same directory. Target: at most 2 x ls -l.
  2. Moving a 2 GiB file within one file system with F3 (a rename) against
     `mv` of the same file. Target: at most 2 x mv.

Usage: bench/names_bench.py [build directory] [work directory]
  defaults: build/ and a fresh directory under /var/tmp.
Each figure is the best of several runs; ratios are kivos / peer.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import copy_bench  # noqa: E402  (its pseudo-terminal driver of kivos)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
WORK = sys.argv[2] if len(sys.argv) > 2 else None
KIVOS = os.path.join(BUILD, "shell", "kivos")
KIVOCMD = os.path.join(BUILD, "command", "kivocmd")
NAMES = 300000
BIG = 2 << 30
RUNS = 3
F3 = b"\x1bOR"


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


def first_screen(directory):
    """Seconds from starting kivos in directory until its list shows an entry."""
    copy_bench.KIVOS = KIVOS
    start = time.monotonic()
    k = copy_bench.Kivos(directory, "C=%s" % directory)
    try:
        done = k.wait_for(".TXT", timeout=600)
        return done - start
    finally:
        k.send(copy_bench.ESC)
        time.sleep(0.1)
        k.close()


def kivos_move(src, dst):
    """Seconds of F3 on the one file of src (drive D:) to dst (drive C:)."""
    k = copy_bench.Kivos(src, "C=%s,D=%s" % (dst, src))
    try:
        copy_bench.select_all_for_c(k)
        start = time.monotonic()
        k.send(F3)
        k.wait_for("Are You Sure")
        asked = time.monotonic()
        k.screen.cells[17] = [" "] * 80
        k.send(b"y+")
        done = k.wait_for("SEARCH PATTERN")
        return done - asked, asked - start
    finally:
        k.close()


def main():
    for p in (KIVOS, KIVOCMD):
        if not os.path.exists(p):
            raise SystemExit("not built: %s" % p)
    root = WORK or tempfile.mkdtemp(prefix="kivos-names-bench-", dir="/var/tmp")
    try:
        many = os.path.join(root, "many")
        os.makedirs(many, exist_ok=True)
        if len(os.listdir(many)) != NAMES:
            for i in range(NAMES):
                open(os.path.join(many, "file_with_long_name_%06d.txt" % i), "w").close()
        env = dict(os.environ, KIVOS_DRIVES="C=%s" % many)
        ls, dir_, screen = [], [], []
        for _ in range(RUNS):
            ls.append(timed(["ls", "-l", many]))
            dir_.append(timed([KIVOCMD, "/C", "DIR"], cwd=many, env=env))
            screen.append(first_screen(many))

        src = os.path.join(root, "move", "src")
        dst = os.path.join(root, "move", "dst")
        os.makedirs(src, exist_ok=True)
        os.makedirs(dst, exist_ok=True)
        big = os.path.join(src, "big.bin")
        if not os.path.exists(big):
            with open(big, "wb") as f:
                f.truncate(BIG)
                block = os.urandom(1 << 20)
                for off in range(0, BIG, 64 << 20):  # data all through, not one hole
                    f.seek(off)
                    f.write(block)
        mv, move = [], []
        for _ in range(RUNS):
            mv.append(timed(["mv", big, dst + "/"]))
            shutil.move(os.path.join(dst, "big.bin"), big)
            seconds, _ = kivos_move(src, dst)
            move.append(seconds)
            if not os.path.exists(os.path.join(dst, "big.bin")):
                raise SystemExit("kivos did not move the file")
            shutil.move(os.path.join(dst, "big.bin"), big)

        rows = [
            ("kivocmd /C DIR, 300,000", min(dir_), min(ls), "ls -l", 2.0),
            ("kivos first screen", min(screen), min(ls), "ls -l", 2.0),
            ("F3 of 2 GiB, one fs", min(move), min(mv), "mv", 2.0),
        ]
        print("%-26s %10s %10s %8s %8s" % ("case", "kivos s", "peer s", "ratio", "target"))
        for label, k, p, peer, target in rows:
            print("%-26s %10.3f %10.3f %8.2f %8.1f   (peer: %s)" % (label, k, p, k / p, target, peer))
    finally:
        if WORK is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
