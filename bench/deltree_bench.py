#!/usr/bin/env python3
"""DELTREE /Y of kivocmd against rm -rf, measured in the same run.

The tree: 10,000 files in 1,000 directories (ten directories of 99
subdirectories each, ten files in every one of them), of 1 KB to 1 MB,
spread evenly on a log scale and scaled to 1 GB in all (--mb to change it).
Before each timed run the tree is made anew and written to the disk (sync),
so both tools find it in the same state; the runs of the two alternate. The
figure is the median of the runs, start-up of the interpreter included; the
ratio is kivocmd / rm, and the target is at most 1.3. On a disk that other
work shares, the deletes wait on its journal and the figures scatter; a
tmpfs (--work /dev/shm/x) shows the tools' own cost.

Usage: bench/deltree_bench.py [path to kivocmd] [--runs N] [--mb MB] [--work DIR]
  defaults: build/command/kivocmd, 5 runs, 1024 MB, a fresh directory under
  /var/tmp.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOPS, SUBS, PER_DIR = 10, 99, 10


def sizes(total_bytes):
    """The 10,000 file sizes: log-uniform from 1 KB to 1 MB, scaled to total."""
    rng = random.Random(22)
    raw = [1024 * 1024 ** rng.random() for _ in range(TOPS * (SUBS + 1) * PER_DIR)]
    scale = total_bytes / sum(raw)
    return [max(1, int(s * scale)) for s in raw]


def make_tree(root, file_sizes):
    block = os.urandom(1 << 20)
    it = iter(file_sizes)
    dirs = []
    for t in range(TOPS):
        top = os.path.join(root, "d%02d" % t)
        dirs.append(top)
        dirs.extend(os.path.join(top, "s%02d" % s) for s in range(SUBS))
    for d in dirs:
        os.makedirs(d, exist_ok=True)
        for f in range(PER_DIR):
            n = next(it)
            with open(os.path.join(d, "file%d.dat" % f), "wb") as out:
                while n > 0:
                    out.write(block[: min(n, len(block))])
                    n -= len(block)
    os.sync()


def timed(cmd, env=None, cwd=None):
    start = time.perf_counter()
    r = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (cmd[0], r.returncode, r.stderr.decode(errors="replace")))
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kivocmd", nargs="?", default=os.path.join(HERE, "..", "build", "command", "kivocmd"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--mb", type=int, default=1024)
    ap.add_argument("--work")
    a = ap.parse_args()
    kivocmd = os.path.abspath(a.kivocmd)
    work = a.work or tempfile.mkdtemp(prefix="deltree-bench-", dir="/var/tmp")
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    file_sizes = sizes(a.mb * 1024 * 1024)
    env = dict(os.environ, KIVOS_DRIVES="C=" + work)
    times = {"kivocmd": [], "rm": []}
    try:
        for _ in range(a.runs):
            for tool in ("kivocmd", "rm"):
                make_tree(tree, file_sizes)
                if tool == "kivocmd":
                    times[tool].append(timed([kivocmd, "/C", "DELTREE /Y C:\\TREE"], env, work))
                else:
                    times[tool].append(timed(["rm", "-rf", tree]))
                if os.path.exists(tree):
                    sys.exit("%s left the tree behind" % tool)
    finally:
        shutil.rmtree(work, ignore_errors=True) if not a.work else shutil.rmtree(tree, ignore_errors=True)
    k, r = statistics.median(times["kivocmd"]), statistics.median(times["rm"])
    print("tree: %d files, %d directories, %d MB" % (len(file_sizes), TOPS * (SUBS + 1), a.mb))
    print("%-22s %10s" % ("", "median s"))
    print("%-22s %10.3f" % ("kivocmd DELTREE /Y", k))
    print("%-22s %10.3f" % ("rm -rf", r))
    print("ratio kivocmd / rm: %.2f (target <= 1.3)" % (k / r))


if __name__ == "__main__":
    main()
