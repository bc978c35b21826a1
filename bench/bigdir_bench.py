#!/usr/bin/env python3
"""Delete and copy in a directory of 200,000 entries against plain tools,
measured in the same run.

The directory holds 200,000 empty files of similar long names
(file_with_long_name_NNNNNN.dat, whose 12-bit aliases crowd, so the short
names clash), made anew for every run. kivos runs on a pseudo-terminal of
80 x 25 exactly as a user starts it (copy_bench.py's driver). Two cases:
  1. F2 of the 999 files the list shows (the directory is listed below the
     drive's root, so the parent line takes the first slot), selected with
     "+ .DAT", timed from the answer Y until the new listing has been read
     (the screen shows the prompt of a "+" typed right after Y), against
     `rm` of the same 999 files followed by `ls -l` of the directory.
  2. F1 of 300 small files into it, timed from F1 until the prompt of a "+"
     typed right after it, against `cp` of the same 300 files followed by
     `ls -l` of the directory.
Target: at most 2 x the plain tools in both.

Usage: bench/bigdir_bench.py [path to kivos] [work directory]
  defaults: build/shell/kivos and a fresh directory under /var/tmp.
  BIGDIR_BENCH_CASES=delete (or copy) runs one case only; BIGDIR_BENCH_RUNS=n
  sets the number of runs (3); BIGDIR_BENCH_ENTRIES=n the directory's size.
Each figure is the best of the runs, then the median; ratios are
kivos / peer. Every run starts on a fresh directory after a sync, and the
two programs take turns at going first.
"""
import os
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
ENTRIES = int(os.environ.get("BIGDIR_BENCH_ENTRIES", "200000"))
RUNS = int(os.environ.get("BIGDIR_BENCH_RUNS", "3"))
CASES = os.environ.get("BIGDIR_BENCH_CASES", "delete copy").split()
LISTED = 999   # the list's slots below the parent line
COPIED = 300
F2 = b"\x1bOQ"


def fresh_big(path):
    """A new directory of ENTRIES empty files at path; its entries in the
    order the directory gives them."""
    if os.path.exists(path):
        shutil.rmtree(path)
    os.makedirs(path)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    for i in range(ENTRIES):
        os.close(os.open(os.path.join(path, "file_with_long_name_%06d.dat" % i), flags, 0o644))
    return os.listdir(path)


def listed_names(order):
    """The files kivos lists below the parent line: the first 998 the
    directory read gives, and in the last slot the last one it gives."""
    return order[:LISTED - 1] + [order[-1]]


def settle():
    subprocess.run(["sync"], check=True)
    time.sleep(0.5)  # the directory's last change lies well back


def ls_l(path):
    subprocess.run(["ls", "-l", path], check=True, stdout=subprocess.DEVNULL)


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def kivos_delete(root):
    """F2 of the listed files of root/big; seconds from Y to the new listing."""
    k = copy_bench.Kivos(os.path.join(root, "big"), "C=%s" % root)
    try:
        k.wait_for("Kivo's Help", timeout=600)
        k.send(b"+")
        k.wait_for("Search String")
        k.send(b".DAT" + copy_bench.ENTER)
        k.wait_for("In __999 Files", timeout=600)
        time.sleep(0.3)
        while k.pump(0.1):
            pass
        k.send(F2)
        k.wait_for("Are You Sure")
        k.screen.cells[17] = [" "] * 80
        start = time.monotonic()
        k.send(b"y+")
        done = k.wait_for("SEARCH PATTERN", timeout=3600)
        return done - start
    finally:
        k.close()


def kivos_copy(src, big):
    """F1 of every file of src (drive D:) into big (drive C:); seconds."""
    k = copy_bench.Kivos(src, "C=%s,D=%s" % (big, src))
    try:
        copy_bench.select_all_for_c(k)
        k.screen.cells[19] = [" "] * 80
        k.screen.cells[17] = [" "] * 80
        start = time.monotonic()
        k.send(copy_bench.F1 + b"+")
        done = k.wait_for("SEARCH PATTERN", timeout=3600)
        return done - start
    finally:
        k.close()


def main():
    if not os.path.exists(KIVOS):
        raise SystemExit("kivos not found at %s" % KIVOS)
    copy_bench.KIVOS = KIVOS
    root = WORK or tempfile.mkdtemp(prefix="kivos-bigdir-bench-", dir="/var/tmp")
    big = os.path.join(root, "big")
    src = os.path.join(root, "src")
    try:
        os.makedirs(src, exist_ok=True)
        for i in range(COPIED):
            with open(os.path.join(src, "copy_of_a_longer_name_%04d.dat" % i), "wb") as f:
                f.write(os.urandom(100 + (i * 37) % 4000))
        results = {}
        for case in CASES:
            peer_times, kivos_times = [], []

            def peer_run():
                if case == "delete":
                    names = listed_names(fresh_big(big))
                    settle()
                    peer_times.append(timed(lambda: (subprocess.run(["rm", "--"] + names, cwd=big, check=True),
                                                     ls_l(big))))
                else:
                    fresh_big(big)
                    settle()
                    peer_times.append(timed(lambda: (subprocess.run("cp -- %s/* %s/" % (src, big), shell=True,
                                                                    check=True), ls_l(big))))

            def kivos_run():
                if case == "delete":
                    names = listed_names(fresh_big(big))
                    settle()
                    kivos_times.append(kivos_delete(root))
                    left = set(os.listdir(big))
                    if len(left) != ENTRIES - LISTED or any(n in left for n in names):
                        raise SystemExit("kivos deleted %d files, not the %d listed" % (ENTRIES - len(left), LISTED))
                else:
                    fresh_big(big)
                    settle()
                    kivos_times.append(kivos_copy(src, big))
                    if len(os.listdir(big)) != ENTRIES + COPIED:
                        raise SystemExit("kivos copied %d of %d files" % (len(os.listdir(big)) - ENTRIES, COPIED))

            for i in range(RUNS):
                for run in ((peer_run, kivos_run) if i % 2 == 0 else (kivos_run, peer_run)):
                    run()
            results[case] = (min(kivos_times), min(peer_times), statistics.median(kivos_times),
                             statistics.median(peer_times))

        names = {"delete": ("F2 of 999 files", "rm + ls -l"), "copy": ("F1 of 300 files", "cp + ls -l")}
        print("in a directory of %d entries" % ENTRIES)
        print("%-20s %10s %10s %8s %8s %8s" % ("case", "kivos s", "peer s", "ratio", "target", "median"))
        for case, (k, p, km, pm) in results.items():
            label, peer = names[case]
            print("%-20s %10.3f %10.3f %8.2f %8.1f %8.2f   (peer: %s)" % (label, k, p, k / p, 2.0, km / pm, peer))
    finally:
        if WORK is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
