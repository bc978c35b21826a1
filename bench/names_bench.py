#!/usr/bin/env python3
"""Short names and moves against plain tools, measured in the same run.

  1. A directory of 300,000 similar long names (file_with_long_name_NNNNNN.txt,
     which all share one readable alias and crowd the hash forms):
     `kivocmd /C DIR` and the first screen of kivos (from start until its
     list shows an entry) against `ls -l` of the same directory. Target: at
     most 2 x ls -l.
  2. Moving a 2 GiB file within one file system with F3 (a rename) against
     `mv` of the same file. Target: at most 2 x mv.
  3. With --before BUILD (a build of an earlier commit): listing
     /usr/share/doc and a directory of 100,000 similar long names
     (`kivocmd /C DIR` and the first screen of kivos) against the same by
     that build, the two taking turns. Target: at most 1.1 x the earlier
     build.

Usage: bench/names_bench.py [build directory] [work directory] [--before BUILD]
  defaults: build/ and a fresh directory under /var/tmp.
  NAMES_BENCH_CASES=before runs case 3 only.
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

ARGS = sys.argv[1:]
BEFORE = None
if "--before" in ARGS:
    at = ARGS.index("--before")
    BEFORE = os.path.abspath(ARGS[at + 1])
    del ARGS[at:at + 2]
BUILD = os.path.abspath(ARGS[0] if len(ARGS) > 0 else os.path.join(HERE, "..", "build"))
WORK = ARGS[1] if len(ARGS) > 1 else None
KIVOS = os.path.join(BUILD, "shell", "kivos")
KIVOCMD = os.path.join(BUILD, "command", "kivocmd")
CASES = os.environ.get("NAMES_BENCH_CASES", "names move before").split()
NAMES = 300000
SIMILAR = 100000
DOC = "/usr/share/doc"
BEFORE_RUNS = 9
BIG = 2 << 30
RUNS = 3
F3 = b"\x1bOR"


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


def first_screen(directory, kivos=None, shows=".TXT"):
    """Seconds from starting kivos in directory until its list shows an entry."""
    copy_bench.KIVOS = kivos or KIVOS
    start = time.monotonic()
    k = copy_bench.Kivos(directory, "C=%s" % directory)
    try:
        done = k.wait_for(shows, timeout=600)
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


def make_names(directory, count, pattern):
    os.makedirs(directory, exist_ok=True)
    if len(os.listdir(directory)) != count:
        for i in range(count):
            open(os.path.join(directory, pattern % i), "w").close()


def against_before(root):
    """Rows of listing times of this build against the build of --before."""
    similar = os.path.join(root, "similar")
    make_names(similar, SIMILAR, "a_rather_long_similar_name_%06d.txt")
    builds = {"now": BUILD, "before": BEFORE}
    rows = []
    # A listing of /usr/share/doc takes milliseconds: many more runs, so
    # that the best of them is not one the machine's other work slowed.
    for label, directory, shows, runs in (("/usr/share/doc", DOC, "< Dir >", 5 * BEFORE_RUNS),
                                          ("100,000 similar", similar, ".TXT", BEFORE_RUNS)):
        env = dict(os.environ, KIVOS_DRIVES="C=%s" % directory)
        listed = {"now": [], "before": []}
        screen = {"now": [], "before": []}
        for run in range(runs):
            for which in (("now", "before") if run % 2 == 0 else ("before", "now")):
                b = builds[which]
                listed[which].append(timed([os.path.join(b, "command", "kivocmd"), "/C", "DIR"], cwd=directory,
                                           env=env))
                screen[which].append(first_screen(directory, os.path.join(b, "shell", "kivos"), shows))
        rows.append(("DIR, %s" % label, min(listed["now"]), min(listed["before"]), "before", 1.1))
        rows.append(("first screen, %s" % label, min(screen["now"]), min(screen["before"]), "before", 1.1))
    return rows


def main():
    for p in (KIVOS, KIVOCMD):
        if not os.path.exists(p):
            raise SystemExit("not built: %s" % p)
    if "before" in CASES and BEFORE is None:
        CASES.remove("before")
    root = WORK or tempfile.mkdtemp(prefix="kivos-names-bench-", dir="/var/tmp")
    rows = []
    try:
        if "names" in CASES:
            many = os.path.join(root, "many")
            make_names(many, NAMES, "file_with_long_name_%06d.txt")
            env = dict(os.environ, KIVOS_DRIVES="C=%s" % many)
            ls, dir_, screen = [], [], []
            for _ in range(RUNS):
                ls.append(timed(["ls", "-l", many]))
                dir_.append(timed([KIVOCMD, "/C", "DIR"], cwd=many, env=env))
                screen.append(first_screen(many))
            rows.append(("kivocmd /C DIR, 300,000", min(dir_), min(ls), "ls -l", 2.0))
            rows.append(("kivos first screen", min(screen), min(ls), "ls -l", 2.0))

        if "move" in CASES:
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
            rows.append(("F3 of 2 GiB, one fs", min(move), min(mv), "mv", 2.0))

        if "before" in CASES:
            rows += against_before(root)

        print("%-34s %10s %10s %8s %8s" % ("case", "kivos s", "peer s", "ratio", "target"))
        for label, k, p, peer, target in rows:
            print("%-34s %10.3f %10.3f %8.2f %8.1f   (peer: %s)" % (label, k, p, k / p, target, peer))
    finally:
        if WORK is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
