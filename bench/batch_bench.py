#!/usr/bin/env python3
"""Batch file speed of kivocmd against sh (dash), measured in the same run.

Two loops, each written once as a batch file and once as the same loop in sh:
  1. FOR over 10,000 files: FOR %%F IN (*.TXT) DO ECHO %%F, against
     for f in *.txt; do echo "$f"; done (output to the null device in both);
  2. a GOTO loop of 10,000 turns: four counters of ten steps each, made by
     appending a letter to a variable and compared with IF, as a batch file
     counts; sh runs the same four nested loops with while and [ ].
Each loop is measured two ways, kivocmd and sh in the same run:
  best   the best of several runs of the whole interpreter (start-up
         included; the batch file is named with its directory, as sh gets
         its script directly, so no PATH search is timed);
  total  the way an outside harness sees it: the interpreter started once
         per run, the batch file named bare (found by kivocmd's own search,
         in the directory of the files for FOR) and sh given a script file,
         the wall time of all runs added up.
The ratio is kivocmd / sh; the target is at most 1.0 for both.

Usage: bench/batch_bench.py [path to kivocmd] [work directory]
  defaults: build/command/kivocmd and a fresh directory under /var/tmp.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KIVOCMD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "command", "kivocmd"))
WORK = sys.argv[2] if len(sys.argv) > 2 else None
FILES = 10000
RUNS = 20
SH = shutil.which("dash") or "/bin/sh"

FOR_BAT = "@ECHO OFF\r\nFOR %%F IN (*.TXT) DO ECHO %%F\r\n"
FOR_SH = 'for f in *.txt; do echo "$f"; done\n'

# Four digits, each a string of 0 to 9 letters: 10 x 10 x 10 x 10 turns of
# the innermost GOTO.
GOTO_BAT = "\r\n".join([
    "@ECHO OFF",
    "SET A=",
    ":A",
    "SET B=",
    ":B",
    "SET C=",
    ":C",
    "SET D=",
    ":D",
    "SET D=%D%x",
    "IF NOT \"%D%\"==\"xxxxxxxxxx\" GOTO D",
    "SET C=%C%x",
    "IF NOT \"%C%\"==\"xxxxxxxxxx\" GOTO C",
    "SET B=%B%x",
    "IF NOT \"%B%\"==\"xxxxxxxxxx\" GOTO B",
    "SET A=%A%x",
    "IF NOT \"%A%\"==\"xxxxxxxxxx\" GOTO A",
    "ECHO done",
    "",
])
GOTO_SH = """a=
while :; do
  b=
  while :; do
    c=
    while :; do
      d=
      while :; do
        d=${d}x
        if [ "$d" = xxxxxxxxxx ]; then break; fi
      done
      c=${c}x
      if [ "$c" = xxxxxxxxxx ]; then break; fi
    done
    b=${b}x
    if [ "$b" = xxxxxxxxxx ]; then break; fi
  done
  a=${a}x
  if [ "$a" = xxxxxxxxxx ]; then break; fi
done
echo done
"""


def best(argv, cwd, env, expect):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        out = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
        times.append(time.perf_counter() - start)
        if expect not in out:
            sys.exit("unexpected output of %s: %r" % (argv, out[-200:]))
    return min(times)


def total(argv, cwd, env, expect):
    start = time.perf_counter()
    for _ in range(RUNS):
        out = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
        if expect not in out:
            sys.exit("unexpected output of %s: %r" % (argv, out[-200:]))
    return time.perf_counter() - start


def main():
    if not os.path.exists(KIVOCMD):
        sys.exit("build kivocmd first: " + KIVOCMD)
    root = WORK or tempfile.mkdtemp(prefix="kivocmd-bench-", dir="/var/tmp")
    try:
        files = os.path.join(root, "files")
        os.makedirs(files, exist_ok=True)
        for i in range(FILES):
            open(os.path.join(files, "f%05d.txt" % i), "w").close()
        for directory in (root, files):
            with open(os.path.join(directory, "forloop.bat"), "w") as f:
                f.write(FOR_BAT)
            with open(os.path.join(directory, "forloop.sh"), "w") as f:
                f.write(FOR_SH)
        with open(os.path.join(root, "gotoloop.bat"), "w") as f:
            f.write(GOTO_BAT)
        with open(os.path.join(root, "gotoloop.sh"), "w") as f:
            f.write(GOTO_SH)
        env = dict(os.environ, KIVOS_DRIVES="C=" + root, TERM="dumb")
        env.pop("KIVOS_DOSSTATE", None)
        cases = [
            ("FOR over %d files" % FILES,
             [KIVOCMD, "/C", "..\\FORLOOP"], [SH, "-c", FOR_SH], [KIVOCMD, "/C", "FORLOOP"], [SH, "forloop.sh"],
             files, b"F09999.TXT", b"f09999.txt"),
            ("GOTO loop of 10,000 turns",
             [KIVOCMD, "/C", ".\\GOTOLOOP"], [SH, "-c", GOTO_SH], [KIVOCMD, "/C", "GOTOLOOP"], [SH, "gotoloop.sh"],
             root, b"done", b"done"),
        ]
        ok = True
        for name, kivo, sh, kivo_bare, sh_file, cwd, kivo_expect, sh_expect in cases:
            k = best(kivo, cwd, env, kivo_expect)
            s = best(sh, cwd, env, sh_expect)
            kt = total(kivo_bare, cwd, env, kivo_expect)
            st = total(sh_file, cwd, env, sh_expect)
            ok = ok and k / s <= 1.0 and kt / st <= 1.0
            print("%-26s best  kivocmd %7.1f ms  %s %7.1f ms  ratio %.2f (target <= 1)"
                  % (name, k * 1000, os.path.basename(SH), s * 1000, k / s))
            print("%-26s total kivocmd %7.1f ms  %s %7.1f ms  ratio %.2f (target <= 1, %d runs)"
                  % ("", kt * 1000, os.path.basename(SH), st * 1000, kt / st, RUNS))
        return 0 if ok else 1
    finally:
        if not WORK:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
