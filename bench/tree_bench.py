#!/usr/bin/env python3
"""Whole trees: F1 and F3 of a directory in the real file manager against
plain tools, measured in the same run.

Two trees, each made or copied anew under the work directory:
  made  10,000 files of 1 KB to 1 MB (1 GiB in all) in 1,000 directories;
  doc   a copy of /usr/share/doc (many small files and links).
kivos runs on a pseudo-terminal of 80 x 25 exactly as a user starts it
(copy_bench.py's driver), selects the tree with "+", names the destination
with F6 and presses F1 (every file verified, as always) or F3. A job is timed
from its key until the screen shows the prompt of a "+" typed right after
it, which the program reads only when the job is done. Cases and targets:
  F1 with verify      <= 1.2 x `cp -a`, and <= 0.7 x `cp -a` + `diff -r`
  F3, one file system <= 2 x `mv`
  F3, across file systems (work directory to /dev/shm)
                      <= 0.8 x `cp -a` + `diff -r` + `rm -r`
  F1 with verify      <= 0.5 x mc's F5 of the tree (mc installed, in tmux;
                      mc does not verify)
  peak memory of kivos while F1 copies a tree of 1,000,000 empty files
  (1,000 directories of 1,000) <= 64 MiB (read from /proc: VmHWM).

Usage: bench/tree_bench.py [path to kivos] [work directory]
  defaults: build/shell/kivos and a fresh directory under /var/tmp.
  TREE_BENCH_CASES="copy mc move across memory" picks cases; TREE_BENCH_TREES=
  "made doc" picks trees; TREE_BENCH_RUNS=n the number of runs (3).
Each figure is the median of the runs (the best is shown beside it); ratios
are kivos / peer. Every run starts after a sync on a fresh destination, and
the two programs take turns at going first.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import copy_bench  # noqa: E402  (its pseudo-terminal driver of kivos)

KIVOS = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "shell", "kivos"))
WORK = sys.argv[2] if len(sys.argv) > 2 else None
RUNS = int(os.environ.get("TREE_BENCH_RUNS", "3"))
CASES = os.environ.get("TREE_BENCH_CASES", "copy mc move across memory").split()
TREES = os.environ.get("TREE_BENCH_TREES", "made doc").split()
SHM = "/dev/shm"
F1 = b"\x1bOP"
F3 = b"\x1bOR"
F6 = b"\x1b[17~"


def make_tree(path, files=10000, dirs=1000, total=1 << 30):
    """files files of 1 KB to 1 MB, total bytes in all, in dirs directories."""
    rnd = random.Random(22)
    sizes = [int(1024 * 1024 ** rnd.random()) for _ in range(files)]
    scale = total / sum(sizes)
    sizes = [min(1 << 20, max(1024, int(s * scale))) for s in sizes]
    block = os.urandom(2 << 20)
    for d in range(dirs):
        os.makedirs(os.path.join(path, "d%02d" % (d % 40), "s%04d" % d), exist_ok=True)
    for i, size in enumerate(sizes):
        d = i % dirs
        at = (i * 7919) % (1 << 20)
        with open(os.path.join(path, "d%02d" % (d % 40), "s%04d" % d, "f%05d.bin" % i), "wb") as f:
            f.write(block[at:at + size])


def make_empty_tree(path, dirs=1000, per=1000):
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    for d in range(dirs):
        sub = os.path.join(path, "d%04d" % d)
        os.makedirs(sub)
        for i in range(per):
            os.close(os.open(os.path.join(sub, "e%04d" % i), flags, 0o644))


def sync():
    subprocess.run(["sync"], check=True)
    time.sleep(0.3)


def sh(cmd):
    start = time.monotonic()
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def same_trees(a, b):
    r = subprocess.run(["diff", "-r", "--no-dereference", a, b], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise SystemExit("the trees differ:\n" + r.stdout.decode(errors="replace")[:2000])


def kivos_job(cwd, drives, select, dest, key, confirm=False, memory=False):
    """One F1 or F3 of the entries whose line holds select into dest;
    seconds from the key to the end, and the peak memory in KiB."""
    k = copy_bench.Kivos(cwd, drives)
    try:
        k.wait_for("Kivo's Help")
        k.send(F6)
        k.wait_for("New Destination")
        k.send(dest.encode() + copy_bench.ENTER)
        k.wait_for("Destination Directory: " + dest)
        k.send(b"+")
        k.wait_for("Search String")
        k.send(select.encode() + copy_bench.ENTER)
        k.wait_for("Files.")
        time.sleep(0.3)
        while k.pump(0.1):
            pass
        k.screen.cells[19] = [" "] * 80
        k.screen.cells[17] = [" "] * 80
        if confirm:
            k.send(key)
            k.wait_for("Are You Sure")
            start = time.monotonic()
            k.send(b"y+")
        else:
            start = time.monotonic()
            k.send(key + b"+")
        done = k.wait_for("SEARCH PATTERN", timeout=7200)
        peak = 0
        if memory:
            with open("/proc/%d/status" % k.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
        return done - start, peak
    finally:
        k.close()


def mc_copy(src_root, dst_root, home):
    """mc's F5 of the one directory in src_root into dst_root (its dialog
    answered with Enter, attributes kept as it offers), in tmux at 80 x 25;
    seconds from Enter until its progress box has closed."""
    sock = tempfile.mktemp(prefix="tree-bench-mc-", dir="/tmp")
    env = dict(os.environ, TERM="xterm-256color", HOME=home)
    env.pop("TMUX", None)

    def tmux(*args):
        return subprocess.run(["tmux", "-S", sock] + list(args), env=env, check=True, stdout=subprocess.PIPE,
                              text=True).stdout

    tmux("new-session", "-d", "-x", "80", "-y", "25", "mc -u %s %s" % (src_root, dst_root))
    try:
        end = time.monotonic() + 30
        while "/tree" not in tmux("capture-pane", "-p"):
            if time.monotonic() > end:
                raise SystemExit("mc did not start")
            time.sleep(0.1)
        tmux("send-keys", "Down")
        time.sleep(0.3)
        tmux("send-keys", "F5")
        while "to:" not in tmux("capture-pane", "-p"):
            time.sleep(0.05)
        start = time.monotonic()
        tmux("send-keys", "Enter")
        # Done once three looks in a row, 20 ms apart, find no box of the
        # copy (mc redraws the box between files).
        copied = os.path.join(dst_root, "tree")
        quiet, ended = 0, None
        while quiet < 3:
            screen = tmux("capture-pane", "-p")
            busy = "\u2500 Copy \u2500" in screen or "Total:" in screen or not os.path.isdir(copied)
            if busy:
                quiet, ended = 0, None
            else:
                ended = ended or time.monotonic()
                quiet += 1
            time.sleep(0.02)
        return ended - start
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], env=env, stderr=subprocess.DEVNULL)


def alternate(peer_run, kivos_run):
    for i in range(RUNS):
        for run in ((peer_run, kivos_run) if i % 2 == 0 else (kivos_run, peer_run)):
            run()


def main():
    if not os.path.exists(KIVOS):
        raise SystemExit("kivos not found at %s" % KIVOS)
    copy_bench.KIVOS = KIVOS
    root = WORK or tempfile.mkdtemp(prefix="kivos-tree-bench-", dir="/var/tmp")
    shm = tempfile.mkdtemp(prefix="kivos-tree-bench-", dir=SHM)
    rows = []
    try:
        dst = os.path.join(root, "dst")
        for tree in TREES:
            src = os.path.join(root, "tree")
            if os.path.exists(src):
                shutil.rmtree(src)
            if tree == "made":
                make_tree(src)
            else:
                subprocess.run(["cp", "-a", "/usr/share/doc", src], check=True)
            subprocess.run("find %s -type f -exec cat {} + > /dev/null" % src, shell=True, check=True)  # warm the cache
            copied = os.path.join(dst, "tree")

            def fresh():
                shutil.rmtree(dst, ignore_errors=True)
                os.makedirs(dst)
                sync()

            if "copy" in CASES:
                k_times, cp_times, cpdiff_times = [], [], []

                def peer_run():
                    fresh()
                    cp_times.append(sh("cp -a %s %s/" % (src, dst)))
                    fresh()
                    cpdiff_times.append(sh("cp -a %s %s/ && diff -r --no-dereference %s %s" % (src, dst, src, copied)))

                def kivos_run():
                    fresh()
                    k_times.append(kivos_job(root, "C=%s" % root, "TREE", "C:\\DST", F1)[0])
                    same_trees(src, copied)

                alternate(peer_run, kivos_run)
                rows.append((tree, "F1 with verify", k_times, cp_times, "cp -a", 1.2))
                rows.append((tree, "F1 with verify", k_times, cpdiff_times, "cp -a + diff -r", 0.7))

            if "mc" in CASES and shutil.which("mc") and shutil.which("tmux"):
                mc_times, k_times = [], []
                home = tempfile.mkdtemp(prefix="home-", dir=root)
                only = os.path.join(root, "only")  # mc's left panel: the tree alone
                os.makedirs(only, exist_ok=True)
                os.rename(src, os.path.join(only, "tree"))

                def mc_run():
                    fresh()
                    mc_times.append(mc_copy(only, dst, home))
                    same_trees(os.path.join(only, "tree"), copied)

                def kivos_only():
                    fresh()
                    k_times.append(kivos_job(only, "C=%s,D=%s" % (only, root), "TREE", "D:\\DST", F1)[0])
                    same_trees(os.path.join(only, "tree"), copied)

                alternate(mc_run, kivos_only)
                os.rename(os.path.join(only, "tree"), src)
                rows.append((tree, "F1 with verify", k_times, mc_times, "mc F5 (no verify)", 0.5))

            if "move" in CASES:
                k_times, mv_times = [], []

                def fresh_move():
                    shutil.rmtree(dst, ignore_errors=True)
                    os.makedirs(dst)
                    if not os.path.exists(src):
                        os.rename(copied, src)
                    sync()

                def peer_run():
                    fresh_move()
                    mv_times.append(sh("mv %s %s/" % (src, dst)))
                    os.rename(copied, src)

                def kivos_run():
                    fresh_move()
                    k_times.append(kivos_job(root, "C=%s" % root, "TREE", "C:\\DST", F3, confirm=True)[0])
                    if os.path.exists(src) or not os.path.isdir(copied):
                        raise SystemExit("kivos did not move the tree")
                    os.rename(copied, src)

                alternate(peer_run, kivos_run)
                rows.append((tree, "F3 one file system", k_times, mv_times, "mv", 2.0))

            if "across" in CASES:
                k_times, peer_times = [], []
                keep = os.path.join(root, "keep")
                shutil.rmtree(keep, ignore_errors=True)
                subprocess.run(["cp", "-a", src, keep], check=True)
                moved = os.path.join(shm, "tree")

                def fresh_across():
                    shutil.rmtree(moved, ignore_errors=True)
                    shutil.rmtree(src, ignore_errors=True)
                    subprocess.run(["cp", "-a", keep, src], check=True)
                    subprocess.run("find %s -type f -exec cat {} + > /dev/null" % src, shell=True, check=True)
                    sync()

                def peer_run():
                    fresh_across()
                    peer_times.append(sh("cp -a %s %s/ && diff -r --no-dereference %s %s && rm -r %s"
                                         % (src, shm, src, moved, src)))

                def kivos_run():
                    fresh_across()
                    k_times.append(kivos_job(root, "C=%s,D=%s" % (root, shm), "TREE", "D:\\", F3, confirm=True)[0])
                    if os.path.exists(src):
                        raise SystemExit("kivos left the source in place")
                    same_trees(keep, moved)

                alternate(peer_run, kivos_run)
                rows.append((tree, "F3 across file systems", k_times, peer_times, "cp -a + diff -r + rm -r", 0.8))
                shutil.rmtree(moved, ignore_errors=True)
                fresh_across()
                shutil.rmtree(keep, ignore_errors=True)

        peak = None
        if "memory" in CASES:
            empty = os.path.join(root, "empty")
            shutil.rmtree(empty, ignore_errors=True)
            shutil.rmtree(dst, ignore_errors=True)
            os.makedirs(dst)
            make_empty_tree(empty)
            sync()
            seconds, peak = kivos_job(root, "C=%s" % root, "EMPTY", "C:\\DST", F1, memory=True)
            if sum(len(f) for _, _, f in os.walk(os.path.join(dst, "empty"))) != 1000000:
                raise SystemExit("kivos did not copy the 1,000,000 files")
            shutil.rmtree(empty, ignore_errors=True)

        print("%-5s %-24s %9s %9s %7s %7s %7s  %s" % ("tree", "case", "kivos s", "peer s", "ratio", "best", "target",
                                                    "peer"))
        for tree, label, k, p, peer, target in rows:
            km, pm = statistics.median(k), statistics.median(p)
            print("%-5s %-24s %9.3f %9.3f %7.2f %7.2f %7.1f  %s" % (tree, label, km, pm, km / pm, min(k) / min(p),
                                                                  target, peer))
        if peak is not None:
            print("peak memory copying 1,000,000 empty files: %.1f MiB (target 64 MiB), %.0f s" % (peak / 1024.0,
                                                                                                 seconds))
    finally:
        shutil.rmtree(shm, ignore_errors=True)
        if WORK is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
