#!/usr/bin/env python3
"""Speed of programs in the file manager's window, against the same programs
in a plain tmux pane, measured in the same run: output of a typed command,
and a full-screen program (vim) opening a large file and quitting.

kivos runs in an 80 x 25 tmux pane in a fixture directory; the script types
"SEQ 200000" on the command line (a letter opens it) and times from Enter
until the window's pause prompt shows on row 25, that is until kivocmd has
found the host seq along PATH, the 200,000 numbered lines have gone through
the window and the last screen is shown. The peer is `seq 200000` in another
80 x 25 pane, timed from a `tmux wait-for -S` that lets it start to the one
after it. (The start-up cost of kivocmd is in bench/exec_bench.cpp; the
rate of frames during a flood, at most 60 a second, too.)

The Unicode figure: the same for 200,000 lines of wide characters
(`yes 日本語 | head -n 200000`, run by a script the fixture holds, typed
as "SH UNI.SH"), which the window keeps as written and the terminal shows
over two cells each; the peer is the script in a pane. Both panes run in
a UTF-8 locale.

The vim figure: "VIM -u NONE BIG.TXT" typed in kivos on a 10 MB file, timed
from Enter until vim's message about the file shows, then ":q" and Enter
until the pause prompt; the peer is the same vim in a pane, from a go signal
to the file's message, then ":q" and Enter until a done signal.

Usage: bench/window_bench.py [build directory]
  default: $KIVOS_BIN_DIR, else build/. Each figure is the best of RUNS runs,
  taken in turn with its peer; the ratios are kivos / peer.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.environ.get("KIVOS_BIN_DIR", os.path.join(HERE, "..", "build")))
KIVOS = os.path.join(BIN_DIR, "shell", "kivos")
KIVOCMD = os.path.join(BIN_DIR, "command", "kivocmd")
LINES = 200000
RUNS = 3
PAUSE = " PAUSED  - Press a key "
POLL = 0.005  # seconds between two looks at the pane


class Pane:
    """One program in an 80 x 25 pane of a private tmux server."""

    def __init__(self, command, cwd, env):
        self.sock = tempfile.mktemp(prefix="kivos-bench-", dir="/tmp")
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env["TERM"] = "xterm-256color"
        self.env["LANG"] = self.env["LC_ALL"] = "C.UTF-8"
        self.env.update(env)
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", cwd, command)
        self.tmux("set-option", "-g", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, text, timeout=60.0):
        end = time.monotonic() + timeout
        while True:
            s = self.screen()
            if text in s:
                return s
            if time.monotonic() > end:
                raise SystemExit("timed out waiting for %r; screen was:\n%s" % (text, s))
            time.sleep(POLL)

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            os.unlink(self.sock)
        except OSError:
            pass


def kivos_window(root, command="SEQ %d" % LINES, last="\u2502%d " % LINES):
    """Seconds from Enter to the pause prompt for a command typed in kivos
    (SEQ); last: what the last screen shows."""
    pane = Pane(KIVOS, root, {"KIVOS_DRIVES": "C=" + root, "COMSPEC": KIVOCMD})
    try:
        pane.wait_for("C:\\ >")
        pane.tmux("send-keys", "-l", command)
        pane.wait_for("C:\\> " + command)
        start = time.monotonic()
        pane.tmux("send-keys", "Enter")
        screen = pane.wait_for(PAUSE, timeout=600)
        took = time.monotonic() - start
        if last not in screen:
            raise SystemExit("the last line is not on the screen:\n" + screen)
        return took
    finally:
        pane.close()


def tmux_pane(root, command="seq %d" % LINES, last="%d" % LINES):
    """Seconds for a command (seq) in a plain pane, from a go signal to a
    done signal; last: what the pane shows at the end."""
    pane = Pane("sh", root, {})
    try:
        pane.tmux("respawn-pane", "-k", "sh -c 'tmux -S %s wait-for go; %s; tmux -S %s wait-for -S done'"
                  % (pane.sock, command, pane.sock))
        time.sleep(0.5)
        start = time.monotonic()
        pane.tmux("wait-for", "-S", "go")
        pane.tmux("wait-for", "done")
        took = time.monotonic() - start
        if last not in pane.screen():
            raise SystemExit("the command did not finish in its pane:\n" + pane.screen())
        return took
    finally:
        pane.close()


UNICODE_WORD = "\u65e5\u672c\u8a9e"  # 日本語


BIG_BYTES = 10 * 1000 * 1000
VIM_MESSAGE = '"big.txt"'


def vim_window(root):
    """Seconds for vim to open big.txt and quit, typed in kivos."""
    pane = Pane(KIVOS, root, {"KIVOS_DRIVES": "C=" + root, "COMSPEC": KIVOCMD})
    try:
        pane.wait_for("C:\\ >")
        pane.tmux("send-keys", "-l", "VIM -u NONE BIG.TXT")
        pane.wait_for("C:\\> VIM -u NONE BIG.TXT")
        start = time.monotonic()
        pane.tmux("send-keys", "Enter")
        pane.wait_for(VIM_MESSAGE, timeout=120)
        pane.tmux("send-keys", "-l", ":q")
        pane.tmux("send-keys", "Enter")
        pane.wait_for(PAUSE, timeout=120)
        return time.monotonic() - start
    finally:
        pane.close()


def vim_pane(root):
    """Seconds for the same vim in a plain pane."""
    pane = Pane("sh", root, {})
    try:
        pane.tmux("respawn-pane", "-k", "sh -c 'tmux -S %s wait-for go; TERM=xterm-256color vim -u NONE big.txt; "
                  "tmux -S %s wait-for -S done'" % (pane.sock, pane.sock))
        time.sleep(0.5)
        start = time.monotonic()
        pane.tmux("wait-for", "-S", "go")
        pane.wait_for(VIM_MESSAGE, timeout=120)
        pane.tmux("send-keys", "-l", ":q")
        pane.tmux("send-keys", "Enter")
        pane.tmux("wait-for", "done")
        return time.monotonic() - start
    finally:
        pane.close()


def main():
    for p in (KIVOS, KIVOCMD):
        if not os.path.exists(p):
            raise SystemExit("not built: " + p)
    if not shutil.which("tmux") or not shutil.which("seq"):
        raise SystemExit("tmux and seq are needed")
    root = tempfile.mkdtemp(prefix="kivos-bench-dir-")
    try:
        with open(os.path.join(root, "readme.txt"), "w") as f:
            f.write("fixture\n")
        window, pane = [], []
        for _ in range(RUNS):
            pane.append(tmux_pane(root))
            window.append(kivos_window(root))
        w, p = min(window), min(pane)
        print("%d lines  kivos window %.3f s  tmux pane %.3f s  ratio %.2f (target <= 1.2)" % (LINES, w, p, w / p))
        with open(os.path.join(root, "uni.sh"), "w", encoding="utf-8") as f:
            f.write("yes %s | head -n %d\n" % (UNICODE_WORD, LINES))
        window, pane = [], []
        for _ in range(RUNS):
            pane.append(tmux_pane(root, "sh uni.sh", UNICODE_WORD))
            window.append(kivos_window(root, "SH UNI.SH", "\u2502" + UNICODE_WORD))
        w, p = min(window), min(pane)
        print("%d lines of %s  kivos window %.3f s  tmux pane %.3f s  ratio %.2f (target <= 1.2)"
              % (LINES, UNICODE_WORD, w, p, w / p))
        if shutil.which("vim"):
            with open(os.path.join(root, "big.txt"), "w") as f:
                line = "x" * 49 + "\n"
                f.write(line * (BIG_BYTES // len(line)))
            window, pane = [], []
            for _ in range(RUNS):
                pane.append(vim_pane(root))
                window.append(vim_window(root))
            w, p = min(window), min(pane)
            print("vim on 10 MB  kivos window %.3f s  tmux pane %.3f s  ratio %.2f (target <= 1.5)" % (w, p, w / p))

    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
