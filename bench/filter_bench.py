#!/usr/bin/env python3
"""Speed of kivocmd's text filters against the plain tools, measured in the
same run.

  1. FIND "x" over a 100 MB text file, against grep -F x (both writing the
     lines found to a file: grep given /dev/null stops at the first match);
  2. SORT of 1,000,000 lines (a batch file's SORT < LINES.TXT > OUT.TXT),
     against LC_ALL=C sort lines.txt > out.txt.
The text is made of words drawn with a fixed seed, so every run sorts and
searches the same bytes. Each figure is the best of several runs of the
whole program (start-up included), the two tools taking turns at going
first; the ratio is kivocmd / the plain tool, and the target is at most 1.5.

Usage: bench/filter_bench.py [path to kivocmd] [work directory]
  defaults: build/command/kivocmd and a fresh directory under /var/tmp.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KIVOCMD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "command", "kivocmd"))
WORK = sys.argv[2] if len(sys.argv) > 2 else None
RUNS = 5
TARGET = 1.5
WORDS = ["alpha", "beta", "gamma", "delta", "Epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu",
         "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"]


def make_text(path, size):
    rng = random.Random(1)
    with open(path, "w") as f:
        n = 0
        while n < size:
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))) + "\n"
            f.write(line)
            n += len(line)


def make_lines(path, count):
    rng = random.Random(2)
    with open(path, "w") as f:
        for _ in range(count):
            f.write(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 5))) + str(rng.randint(0, 99999)) + "\n")


def timed(argv, cwd, env, out):
    with open(out, "wb") as o:
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, env=env, stdout=o, stderr=subprocess.PIPE, check=False)
        return time.perf_counter() - start


def best_pair(a, b, cwd, env):
    """The best times of two commands (argv, output file), taking turns."""
    ta, tb = [], []
    for i in range(RUNS):
        order = [(a, ta), (b, tb)] if i % 2 == 0 else [(b, tb), (a, ta)]
        for (argv, out), times in order:
            times.append(timed(argv, cwd, env, out))
    return min(ta), min(tb)


def main():
    if not os.path.exists(KIVOCMD):
        sys.exit("build kivocmd first: " + KIVOCMD)
    root = WORK or tempfile.mkdtemp(prefix="kivocmd-filter-bench-", dir="/var/tmp")
    try:
        make_text(os.path.join(root, "big.txt"), 100 * 1024 * 1024)
        make_lines(os.path.join(root, "lines.txt"), 1000000)
        with open(os.path.join(root, "sortit.bat"), "w") as f:
            f.write("@SORT < LINES.TXT > SORTED.TXT\r\n")
        env = dict(os.environ, KIVOS_DRIVES="C=" + root, TERM="dumb", LC_ALL="C")
        env.pop("KIVOS_DOSSTATE", None)
        cases = [
            ('FIND "x" over 100 MB', ([KIVOCMD, "/C", 'FIND "x" BIG.TXT'], os.path.join(root, "find.out")),
             (["grep", "-F", "x", "big.txt"], os.path.join(root, "grep.out")), "grep -F"),
            ("SORT of 1,000,000 lines", ([KIVOCMD, "/C", ".\\SORTIT"], os.path.join(root, "none.out")),
             (["sort", "-o", "plain.txt", "lines.txt"], os.path.join(root, "none2.out")), "sort"),
        ]
        ok = True
        for name, kivo, plain, plain_name in cases:
            k, p = best_pair(kivo, plain, root, env)
            ratio = k / p
            ok = ok and ratio <= TARGET
            print("%-26s kivocmd %7.1f ms   %-8s %7.1f ms   ratio %.2f (target <= %.1f)"
                  % (name, k * 1000, plain_name, p * 1000, ratio, TARGET))
        # The same lines found, and the sort gave every line.
        with open(os.path.join(root, "find.out"), "rb") as f:
            found = f.read().split(b"\n", 2)[2]
        with open(os.path.join(root, "grep.out"), "rb") as f:
            if found != f.read():
                sys.exit("FIND and grep found different lines")
        if os.path.getsize(os.path.join(root, "sorted.txt")) != os.path.getsize(os.path.join(root, "lines.txt")):
            sys.exit("SORT lost lines")
        return 0 if ok else 1
    finally:
        if not WORK:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
