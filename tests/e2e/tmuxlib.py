"""Drives the real programs in tmux at 80 x 25 for the end-to-end tests.

Each Session starts one program in a private tmux server (its own socket),
sends keys by tmux name, and reads the pane back as text or with colours.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

BIN_DIR = os.environ.get("KIVOS_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
KIVOS = os.path.join(BIN_DIR, "shell", "kivos")
KIVOSET = os.path.join(BIN_DIR, "installer", "kivoset")
KIVOCMD = os.path.join(BIN_DIR, "command", "kivocmd")
# The file offset of the tool-name slots in the kivos executable
# (shell/toolslots.h): a length byte and a 12-character name per slot.
TOOL_SLOTS = 12798
CLOCK = re.compile(r"Time: +\d+:\d\d:\d\d [ap]\.m\.")
# The free space of rows 23 and 24: the disk's own figure, which changes
# whenever anything on that disk writes.
# DOS's message for a drive letter that names no drive it can use, as
# kivocmd prints it and kivos's box shows it (one text in the DOS layer).
DRIVE_REFUSED = "Invalid drive specification"
FREE = re.compile(r"Bytes Free: [_0-9]+[KMGT]?")


class Session:
    def __init__(self, command, cwd=None, env=None, width=80, height=25):
        self.sock = tempfile.mktemp(prefix="kivos-e2e-", dir="/tmp")
        full_env = dict(os.environ)
        full_env["TERM"] = "xterm-256color"
        full_env.pop("TMUX", None)
        if env:
            full_env.update(env)
        self.env = full_env
        if isinstance(command, (list, tuple)):
            command = " ".join(shlex_quote(c) for c in command)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd or os.getcwd(), command)
        try:
            self.tmux("set-option", "-g", "remain-on-exit", "on")
        except BaseException:
            # The caller never gets this Session to close: end its server here.
            self.close()
            raise

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.sock] + list(args), env=self.env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def keys(self, *keys):
        """Sends tmux key names (Enter, Escape, Down, F1, C-c, ...) one at a time."""
        for k in keys:
            self.tmux("send-keys", k)
            time.sleep(0.08)

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        time.sleep(0.08)

    def screen(self, colours=False):
        args = ["capture-pane", "-p"]
        if colours:
            args.append("-e")
        return self.tmux(*args)

    def wait_for(self, text, timeout=10.0):
        """Waits until the text shows on the pane; returns the screen, raises on timeout."""
        end = time.time() + timeout
        while True:
            s = self.screen()
            if text in s:
                return s
            if time.time() > end:
                raise AssertionError("timed out waiting for %r; screen was:\n%s" % (text, s))
            time.sleep(0.1)

    def exit_status(self, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            out = self.tmux("display-message", "-p", "#{pane_dead} #{pane_dead_status}", check=False).split()
            # tmux can mark the pane dead a moment before it has collected the
            # status; keep asking until the status is there too.
            if out and out[0] == "1" and len(out) > 1:
                return int(out[1])
            time.sleep(0.1)
        raise AssertionError("program did not end; screen:\n" + self.screen())

    def resize(self, width, height):
        self.tmux("resize-window", "-x", str(width), "-y", str(height))
        time.sleep(0.3)

    def close(self):
        self.tmux("kill-server", check=False)
        try:
            os.unlink(self.sock)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def without_clock(screen):
    """The screen with the running clock and the free-space figures masked,
    for comparisons."""
    return FREE.sub("Bytes Free: <free>", CLOCK.sub("Time: <clock>", screen))


def fixture_dir():
    """A fresh temporary directory, removed by the caller with shutil.rmtree."""
    return tempfile.mkdtemp(prefix="kivos-e2e-dir-")


def write_file(path, text, mode=0o644):
    """Writes a text file with the given mode."""
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def read_lines(path):
    """The lines of a file (a recording program's log); none when it is missing."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def kivos_env(root, comspec=None, tools=None):
    """Environment that maps drive C: onto root and names kivocmd as COMSPEC;
    a tools directory, when given, comes first on PATH."""
    env = {"KIVOS_DRIVES": "C=" + root}
    env["COMSPEC"] = comspec if comspec is not None else KIVOCMD
    if tools is not None:
        env["PATH"] = tools + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    return env
