#!/usr/bin/env python3
"""Idle cost and the time to quit: kivos against nnn, each started the same
way (bench/peers.py's pseudo-terminal of 80 x 25, TERM=xterm-256color, the
locale of LANG, else C.UTF-8) in a directory of 1,000 empty files. After the
first screen each program is left alone for 10 s; the wake-ups in that time
are counted as the voluntary context switches of the process
(/proc/PID/status: each sleep that ends is one), with its CPU time
(/proc/PID/schedstat, in nanoseconds). Then kivos is sent Esc and the time
to its exit is set against its closing sweep (375 ms of delays) plus its Esc
wait (ESCDELAY, else 100 ms): the target is at most 1.2 times that.

A third column, the clock's floor, is a C program of a few lines that does
what any clock of seconds must do once a second and nothing more: it waits
in poll for a key or the second and writes kivos's 17-byte clock update (the
new digit and the cursor put back). It shows what the clock itself costs on
this machine; kivos / nnn stays the figure that counts. It is built with cc
when one is found, else left out.

Each run starts the programs one after the other, so that the machine's
load changes them alike; the ratios of the runs' own pairs are given too.

Usage: bench/idle_bench.py [path to kivos] [--seconds 10] [--runs 3]
nnn is installed with apt-get when it is missing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peers  # noqa: E402

FILES = 1000
ESC_WAIT = 0.100  # kivos's lone-Esc wait without ESCDELAY

# The clock's floor: one poll and one write of kivos's clock update a second.
FLOOR_C = r"""
#include <poll.h>
#include <unistd.h>
int main(void) {
  static const char first[] = "\033[2J\033[Hclock floor";
  static const char tick[] = "\033[19;72H4\033[25;13H";
  if (write(1, first, sizeof first - 1) < 0) return 1;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 1000) != 0) return 0;  /* a key (or the end of the terminal) ends it */
    if (write(1, tick, sizeof tick - 1) < 0) return 1;
  }
}
"""


def ensure_nnn():
    if shutil.which("nnn"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], env=env, check=True)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "nnn"], env=env, check=True, stdout=subprocess.DEVNULL)


def build_floor(root):
    """The floor program, built in root; None without a C compiler."""
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        return None
    src = os.path.join(root, "floor.c")
    exe = os.path.join(root, "floor")
    with open(src, "w") as f:
        f.write(FLOOR_C)
    r = subprocess.run([cc, "-O2", "-o", exe, src], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return exe if r.returncode == 0 else None


def switches(pid):
    """Voluntary and involuntary context switches of the process so far."""
    vol = invol = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                vol = int(line.split()[1])
            elif line.startswith("nonvoluntary_ctxt_switches:"):
                invol = int(line.split()[1])
    return vol, invol


def cpu_ns(pid):
    """The process's time on a CPU so far, in nanoseconds."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def idle(argv, cwd, env, seconds):
    """Starts the program, waits for its first screen, and measures it idle:
    (wake-ups per second, CPU seconds per second, the Run)."""
    run = peers.Run(argv, cwd, env)
    run.until_quiet(timeout=60)
    run.pump(1.0)  # past start-up work left for the first idle moments
    v0, _ = switches(run.pid)
    c0 = cpu_ns(run.pid)
    t0 = time.monotonic()
    run.pump(seconds)  # the output is read as it comes, as a terminal would
    span = time.monotonic() - t0
    v1, _ = switches(run.pid)
    c1 = cpu_ns(run.pid)
    return (v1 - v0) / span, (c1 - c0) / 1e9 / span, run


def stop(run, key):
    try:
        run.send(key)
        run.until_quiet(timeout=5)
    except OSError:
        pass
    try:
        os.kill(run.pid, 9)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(run.pid, 0)
    except ChildProcessError:
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kivos", nargs="?", default=peers.KIVOS)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    kivos = os.path.abspath(args.kivos)
    ensure_nnn()
    root = tempfile.mkdtemp(prefix="kivos-idle-")
    try:
        d = peers.make_dir(root, FILES)
        floor = build_floor(root)
        env = dict(os.environ, TERM="xterm-256color", KIVOS_DRIVES="C=" + root,
                   LANG=os.environ.get("LANG", "C.UTF-8"))
        env.pop("ESCDELAY", None)
        env.pop("NO_COLOR", None)
        names = ["kivos", "nnn"] + (["floor"] if floor else [])
        results = {name: [] for name in names}
        exits = []
        for _ in range(args.runs):
            w, c, run = idle([kivos], d, env, args.seconds)
            results["kivos"].append((w, c))
            exits.append(run.exit_time(b"\x1b"))
            w, c, run = idle(["nnn"], d, env, args.seconds)
            results["nnn"].append((w, c))
            stop(run, b"q")
            if floor:
                w, c, run = idle([floor], d, env, args.seconds)
                results["floor"].append((w, c))
                stop(run, b"q")
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def med(name, i):
        return statistics.median(r[i] for r in results[name])

    def ratio(a, b):
        return "%.2f" % (a / b) if b else "n/a"

    print("Idle for %.0f s at %d files (median of %d runs):" % (args.seconds, FILES, args.runs))
    print("  %-6s %14s %16s" % ("", "wake-ups / s", "CPU us / s"))
    for name in names:
        print("  %-6s %14.2f %16.1f" % (name, med(name, 0), med(name, 1) * 1e6))
    kw, nw = med("kivos", 0), med("nnn", 0)
    kc, nc = med("kivos", 1), med("nnn", 1)
    print("  kivos / nnn: wake-ups %s, CPU %s" % (ratio(kw, nw), ratio(kc, nc)))
    pairs = [k[1] / n[1] for k, n in zip(results["kivos"], results["nnn"]) if n[1]]
    if pairs:
        print("  kivos / nnn CPU of each run: %s (median %.2f)" %
              (" ".join("%.2f" % p for p in pairs), statistics.median(pairs)))
    if floor:
        print("  kivos / floor: CPU %s; nnn / floor: CPU %s" % (ratio(kc, med("floor", 1)), ratio(nc, med("floor", 1))))
    target = peers.SWEEP_SECONDS + ESC_WAIT
    ex = statistics.median(exits)
    print("Esc to exit: %.0f ms; sweep + Esc wait %.0f ms; ratio %.2f (target <= 1.2)" %
          (ex * 1000, target * 1000, ex / target))


if __name__ == "__main__":
    main()
