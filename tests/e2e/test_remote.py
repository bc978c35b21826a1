"""Drive letters onto a remote host, an rclone remote and archives, in the
real file manager in tmux at 80 x 25.

The remote host is the test's own sshd on 127.0.0.1 (a free port, host and
user keys made in the test's directory, the host key in the test's
known_hosts, strict host key checking on); E: is mapped as ssh://, F: as an
rclone remote of type local (a config file of the test's), G: and H: as a
zip and a tar.gz the test makes. Every mount lies in the test's runtime
directory and is removed at the end, whatever happened.
"""
import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import tmuxlib  # noqa: E402

LONG = "A long file name with blanks and more than eight characters.text"
BIG = 96 * 1024 * 1024


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def tree_digest(root):
    """Every file's path and content under root, to show nothing changed."""
    out = []
    for d, dirs, files in sorted(os.walk(root)):
        for f in sorted(files):
            p = os.path.join(d, f)
            out.append((os.path.relpath(p, root), digest(p)))
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mounts_under(root):
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    points = [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), p) for p in points]
    return [p for p in points if p.startswith(root + "/")]


def children(pid):
    """Every process below pid."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid:
            out.append(int(entry))
    for c in list(out):
        out.extend(children(c))
    return out


class SshServer:
    """sshd on 127.0.0.1 with keys of its own, for root's public key made
    here; ssh_config names it as the Host kivotest."""

    def __init__(self, root):
        self.root = root
        self.port = free_port()
        for key in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(root, key)],
                           check=True, timeout=30)
        shutil.copy(os.path.join(root, "user_key.pub"), os.path.join(root, "authorized_keys"))
        with open(os.path.join(root, "host_key.pub")) as f:
            host_key = " ".join(f.read().split()[:2])
        with open(os.path.join(root, "known_hosts"), "w") as f:
            f.write("[127.0.0.1]:%d %s\n" % (self.port, host_key))
        with open(os.path.join(root, "sshd_config"), "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/host_key\nPidFile %s/sshd.pid\n"
                    "AuthorizedKeysFile %s/authorized_keys\nStrictModes no\nUsePAM no\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\n"
                    % (self.port, root, root, root))
        self.config = os.path.join(root, "ssh_config")
        with open(self.config, "w") as f:
            f.write("Host kivotest\n  HostName 127.0.0.1\n  Port %d\n  User root\n  IdentityFile %s/user_key\n"
                    "  IdentitiesOnly yes\n  UserKnownHostsFile %s/known_hosts\n"
                    "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n" % (self.port, root, root))
        # sshd's privilege separation directory, which it cannot be told
        # to look for elsewhere.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.log = open(os.path.join(root, "sshd.log"), "w")
        self.proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(root, "sshd_config")],
                                     stdout=self.log, stderr=self.log)
        end = time.time() + 10
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise AssertionError("sshd did not start")

    def sessions(self):
        return children(self.proc.pid)

    def signal_sessions(self, sig):
        for pid in self.sessions():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass

    def stop(self):
        self.signal_sessions(signal.SIGCONT)
        self.proc.kill()
        self.proc.wait(timeout=10)
        for pid in self.sessions():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.log.close()


@unittest.skipUnless(os.path.exists("/dev/fuse"), "/dev/fuse is missing: no FUSE mounts on this machine")
class RemoteDrives(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        os.chmod(self.root, 0o700)
        self.c = os.path.join(self.root, "c")
        self.remote = os.path.join(self.root, "remote")
        self.run_dir = os.path.join(self.root, "run")
        for d in (self.c, self.remote, self.run_dir, os.path.join(self.root, "home")):
            os.makedirs(d, mode=0o700)
        self.addCleanup(self.clean_mounts)
        self.server = None

    def clean_mounts(self):
        for point in mounts_under(self.root):
            subprocess.run(["fusermount3", "-u", "-z", point], timeout=30, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.server:
            self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def ssh(self):
        self.server = SshServer(self.root)
        return self.server

    def env(self, drives, **more):
        env = tmuxlib.kivos_env(self.c)
        env.update({"KIVOS_DRIVES": "C=" + self.c + "," + drives, "XDG_RUNTIME_DIR": self.run_dir,
                    "HOME": os.path.join(self.root, "home"), "XDG_CONFIG_HOME": os.path.join(self.root, "home")})
        if self.server:
            env["KIVOS_SSH_CONFIG"] = self.server.config
        env.update(more)
        return env

    # ---- keys of the file manager ----

    def change(self, s, key, path, done=True):
        s.keys(key)
        s.wait_for("New Source" if key == "F5" else "New Destination")
        s.type(path)
        s.keys("Enter")
        if done:
            row = ("     Source Directory: " if key == "F5" else "Destination Directory: ") + path.rstrip("\\")
            s.wait_for(row, timeout=30)

    def select(self, s, pattern):
        """Selects the entries whose line holds pattern (fewer than 8
        characters, the search string's width)."""
        s.type("+")
        s.wait_for("Search String")
        s.type(pattern)
        s.keys("Enter")

    def wait_selected(self, s, count, timeout=10):
        """Waits until the Selected Files row counts count files (0: a
        command over the selection has ended)."""
        want = "In ____%d Files." % count
        end = time.time() + timeout
        while True:
            screen = s.screen()
            row = [line for line in screen.splitlines() if "Selected Files -" in line]
            if row and want in row[0] and (count or "_________0" in row[0]):
                return screen
            if time.time() > end:
                raise AssertionError("the selection never came to %d; screen was:\n%s" % (count, screen))
            time.sleep(0.1)

    def start(self, env):
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.c, env=env)
        self.addCleanup(s.close)
        s.wait_for("Kivo's Help")
        return s

    # ---- sshfs ----

    def test_ssh_drive_lists_copies_both_ways_moves_a_tree_deletes_and_runs_a_typed_command_there(self):
        self.ssh()
        with open(os.path.join(self.remote, "report.txt"), "w") as f:
            f.write("remote report\n")
        os.makedirs(os.path.join(self.remote, "docs"))
        with open(os.path.join(self.c, "local.txt"), "w") as f:
            f.write("local text\n")
        os.makedirs(os.path.join(self.c, "tree", "sub"))
        for name, size in (("tree/top.bin", 5000), ("tree/sub/" + LONG, 300000)):
            with open(os.path.join(self.c, name), "wb") as f:
                f.write(os.urandom(size))
        tree_before = tree_digest(os.path.join(self.c, "tree"))
        s = self.start(self.env("E=ssh://kivotest" + self.remote))

        self.change(s, "F5", "E:\\")
        screen = s.wait_for("REPORT  .TXT")
        self.assertIn("DOCS", screen)
        self.assertIn("E:\\", screen)
        self.assertTrue(mounts_under(self.run_dir), "E: is not mounted in the runtime directory")

        # E: to C:, with verify.
        self.change(s, "F6", "C:\\")
        self.select(s, "REPORT")
        self.wait_selected(s, 1)
        s.keys("F1")
        self.wait_selected(s, 0, timeout=30)
        self.assertNotIn("Error Detected", s.screen())
        self.assertEqual(digest(os.path.join(self.c, "report.txt")), digest(os.path.join(self.remote, "report.txt")))

        # C: to E:.
        self.change(s, "F5", "C:\\")
        s.wait_for("LOCAL   .TXT")
        self.change(s, "F6", "E:\\")
        self.select(s, "LOCAL")
        self.wait_selected(s, 1)
        s.keys("F1")
        self.wait_selected(s, 0, timeout=30)
        self.assertEqual(digest(os.path.join(self.remote, "local.txt")), digest(os.path.join(self.c, "local.txt")))

        # A tree moved there: copied, verified, and only then removed here
        # (a rename cannot cross the mount).
        self.change(s, "F5", "C:\\")
        s.wait_for("TREE")
        self.select(s, "TREE ")
        self.wait_selected(s, 1)
        s.keys("F3")
        s.wait_for("Are You Sure")
        s.type("y")
        end = time.time() + 30
        while os.path.exists(os.path.join(self.c, "tree")) and time.time() < end:
            time.sleep(0.1)
        self.assertFalse(os.path.exists(os.path.join(self.c, "tree")), "the tree's source stayed")
        self.assertEqual(tree_digest(os.path.join(self.remote, "tree")), tree_before)

        # Deleted there.
        self.change(s, "F5", "E:\\")
        s.wait_for("LOCAL   .TXT")
        self.select(s, "LOCAL")
        self.wait_selected(s, 1)
        s.keys("F2")
        s.wait_for("Are You Sure")
        s.type("y")
        end = time.time() + 15
        while os.path.exists(os.path.join(self.remote, "local.txt")) and time.time() < end:
            time.sleep(0.1)
        self.assertFalse(os.path.exists(os.path.join(self.remote, "local.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.remote, "report.txt")))

        # A typed command runs in the remote directory: its working
        # directory is the mount.
        s.type("touch made-there.txt")
        s.keys("Enter")
        end = time.time() + 15
        while not os.path.exists(os.path.join(self.remote, "made-there.txt")) and time.time() < end:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(os.path.join(self.remote, "made-there.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.c, "made-there.txt")))
        s.wait_for("Press a key")
        s.keys("Enter")
        s.wait_for("Kivo's Help")

        s.keys("Escape")
        end = time.time() + 15
        while mounts_under(self.run_dir) and time.time() < end:
            time.sleep(0.1)
        self.assertEqual(mounts_under(self.run_dir), [], "the mount outlived the last program using it")

    def stalled_copy(self, s):
        """Copies BIG.DAT from E: to C:, stalls the link once the copy is
        under way, and gives back the seconds until the question showed."""
        self.change(s, "F6", "C:\\")
        self.change(s, "F5", "E:\\")
        s.wait_for("BIG     .DAT")
        self.select(s, "BIG  ")
        self.wait_selected(s, 1)
        s.keys("F1")
        s.wait_for(" Copying ", timeout=20)
        self.server.signal_sessions(signal.SIGSTOP)
        stalled = time.time()
        s.wait_for("Not ready reading drive E", timeout=10)
        took = time.time() - stalled
        self.assertIn("Abort, Retry, Fail?", s.screen())
        return took

    def test_a_stalled_link_asks_abort_retry_fail_while_the_clock_runs(self):
        self.ssh()
        block = bytes(range(256)) * 4096
        big = os.path.join(self.remote, "big.dat")
        with open(big, "wb") as f:
            for _ in range(BIG // len(block)):
                f.write(block)
        before = digest(big)
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))

        took = self.stalled_copy(s)
        self.assertLessEqual(took, 2 + 1, "the question came %.1f s after the stall" % took)
        # The clock goes on while the call waits.
        first = tmuxlib.CLOCK.search(s.screen()).group(0)
        end = time.time() + 5
        while tmuxlib.CLOCK.search(s.screen()).group(0) == first and time.time() < end:
            time.sleep(0.1)
        self.assertNotEqual(tmuxlib.CLOCK.search(s.screen()).group(0), first, "the clock stood still")
        # Abort: the copy ends with its usual error, the source as it was.
        s.type("a")
        s.wait_for("Unrecoverable Error during Copy", timeout=10)
        s.keys("Enter")
        self.assertFalse(os.path.exists(os.path.join(self.c, "big.dat")), "a partial copy was left")
        self.server.signal_sessions(signal.SIGCONT)
        s.wait_for("BIG     .DAT", timeout=20)
        self.assertEqual(digest(big), before)

        # Retry once the link is back: the copy finishes, verified.
        self.stalled_copy(s)
        self.server.signal_sessions(signal.SIGCONT)
        s.type("r")
        self.wait_selected(s, 0, timeout=60)
        self.assertNotIn("Error Detected", s.screen())
        self.assertEqual(digest(os.path.join(self.c, "big.dat")), before)

    def test_a_listing_on_a_stalled_link_asks_too(self):
        self.ssh()
        os.makedirs(os.path.join(self.remote, "docs"))
        with open(os.path.join(self.remote, "docs", "paper.txt"), "w") as f:
            f.write("paper\n")
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))
        self.change(s, "F5", "E:\\")
        s.wait_for("DOCS")
        self.server.signal_sessions(signal.SIGSTOP)
        stalled = time.time()
        self.change(s, "F5", "E:\\DOCS", done=False)
        s.wait_for("Not ready reading drive E", timeout=10)
        self.assertLessEqual(time.time() - stalled, 2 + 1 + 1)  # the keys of F5 take their time too
        first = tmuxlib.CLOCK.search(s.screen()).group(0)
        end = time.time() + 5
        while tmuxlib.CLOCK.search(s.screen()).group(0) == first and time.time() < end:
            time.sleep(0.1)
        self.assertNotEqual(tmuxlib.CLOCK.search(s.screen()).group(0), first, "the clock stood still")
        # Retry once the link is back: the listing comes.
        self.server.signal_sessions(signal.SIGCONT)
        s.type("r")
        s.wait_for("PAPER   .TXT", timeout=20)

    def test_a_copy_started_on_a_stalled_link_asks_before_it_opens_anything(self):
        self.ssh()
        with open(os.path.join(self.remote, "paper.txt"), "w") as f:
            f.write("paper\n")
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))
        self.change(s, "F6", "C:\\")
        self.change(s, "F5", "E:\\")
        s.wait_for("PAPER   .TXT")
        self.select(s, "PAPER ")
        self.wait_selected(s, 1)
        self.server.signal_sessions(signal.SIGSTOP)
        stalled = time.time()
        s.keys("F1")
        s.wait_for("Not ready reading drive E", timeout=10)
        self.assertLessEqual(time.time() - stalled, 2 + 1)
        self.server.signal_sessions(signal.SIGCONT)
        s.type("r")
        self.wait_selected(s, 0, timeout=30)
        self.assertNotIn("Error Detected", s.screen())
        with open(os.path.join(self.c, "paper.txt")) as f:
            self.assertEqual(f.read(), "paper\n")

    def test_a_delete_on_a_stalled_link_asks_and_retry_deletes(self):
        self.ssh()
        for name in ("gone.txt", "kept.txt"):
            with open(os.path.join(self.remote, name), "w") as f:
                f.write(name)
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))
        self.change(s, "F5", "E:\\")
        s.wait_for("GONE    .TXT")
        self.select(s, "GONE ")
        self.wait_selected(s, 1)
        s.keys("F2")
        s.wait_for("Are You Sure")
        self.server.signal_sessions(signal.SIGSTOP)
        stalled = time.time()
        s.type("y")
        s.wait_for("Not ready writing drive E", timeout=10)
        self.assertLessEqual(time.time() - stalled, 2 + 1)
        self.assertTrue(os.path.exists(os.path.join(self.remote, "gone.txt")))
        self.server.signal_sessions(signal.SIGCONT)
        s.type("r")
        end = time.time() + 20
        while os.path.exists(os.path.join(self.remote, "gone.txt")) and time.time() < end:
            time.sleep(0.1)
        self.assertFalse(os.path.exists(os.path.join(self.remote, "gone.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.remote, "kept.txt")))

    def assert_clock_runs(self, s):
        first = tmuxlib.CLOCK.search(s.screen()).group(0)
        end = time.time() + 5
        while tmuxlib.CLOCK.search(s.screen()).group(0) == first and time.time() < end:
            time.sleep(0.1)
        self.assertNotEqual(tmuxlib.CLOCK.search(s.screen()).group(0), first, "the clock stood still")

    def wait_until(self, check, timeout=20):
        end = time.time() + timeout
        while not check() and time.time() < end:
            time.sleep(0.1)
        return check()

    def test_a_change_on_a_stalled_link_asks_abort_leaves_it_whole_and_retry_finishes(self):
        """F4 and a rename on the stalled drive: each asks within the
        deadline and a second, the clock going on; Abort ends the command
        with its usual error and changes nothing (no entry left under the new
        name), and Retry once the link is back finishes the change."""
        self.ssh()
        os.makedirs(os.path.join(self.remote, "docs"))
        with open(os.path.join(self.remote, "old.txt"), "w") as f:
            f.write("old\n")
        rpath = lambda *p: os.path.join(self.remote, *p)

        def make_dir(s):
            s.keys("F4")
            s.wait_for("New Directory Name")
            s.type("NEWDIR")
            s.keys("Enter")

        def rename(s):
            s.keys("End", "Right")  # the files come after the directories
            s.keys(*["BSpace"] * 12)
            s.type("NEW.TXT")
            s.keys("Enter")

        cases = [
            ("F4", make_dir, lambda: not os.path.exists(rpath("newdir")), lambda: os.path.isdir(rpath("newdir"))),
            ("rename", rename, lambda: os.path.exists(rpath("old.txt")) and not os.path.exists(rpath("new.txt")),
             lambda: os.path.exists(rpath("new.txt")) and not os.path.exists(rpath("old.txt"))),
        ]
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))
        for name, act, whole, done in cases:
            with self.subTest(name):
                self.change(s, "F5", "E:\\")
                s.wait_for("OLD     .TXT")
                self.server.signal_sessions(signal.SIGSTOP)
                stalled = time.time()
                act(s)
                s.wait_for("Not ready ", timeout=10)
                self.assertLessEqual(time.time() - stalled, 2 + 1 + 1)  # the keys take their time too
                self.assertRegex(s.screen(), r"Not ready (reading|writing) drive E")
                self.assertIn("Abort, Retry, Fail?", s.screen())
                self.assert_clock_runs(s)
                s.type("a")
                s.wait_for("Error Detected")  # the command's usual error
                s.keys("Enter")
                self.server.signal_sessions(signal.SIGCONT)
                time.sleep(2.5)  # a worker given up on has ended by now
                self.assertTrue(whole(), "the aborted change left something behind")
                self.assertNotIn("Not ready", s.screen())

                # Retry once the link is back: the change is made.
                self.change(s, "F5", "E:\\")
                self.server.signal_sessions(signal.SIGSTOP)
                act(s)
                s.wait_for("Not ready ", timeout=10)
                self.server.signal_sessions(signal.SIGCONT)
                s.type("r")
                self.assertTrue(self.wait_until(done), "Retry did not finish the change")

    def make_tree(self):
        """C:\\TREE with a subdirectory, a long name and a file of some size;
        E: has an empty DOCS. Gives the tree's digest."""
        os.makedirs(os.path.join(self.c, "tree", "sub", "deeper"))
        os.makedirs(os.path.join(self.remote, "docs"))
        for name, size in (("top.bin", 400000), ("sub/" + LONG, 3000), ("sub/deeper/note.txt", 10)):
            with open(os.path.join(self.c, "tree", name), "wb") as f:
                f.write(os.urandom(size))
        return tree_digest(os.path.join(self.c, "tree"))

    def assert_nothing_half_written(self, dest, source):
        """Every file under dest (the remote side) is whole, as its source
        is, and no hidden name of a replacement is left."""
        for top, _, files in os.walk(dest):
            for name in files:
                self.assertFalse(name.endswith(".kvt"), "a replacement's hidden name was left: " + name)
                rel = os.path.relpath(os.path.join(top, name), dest)
                self.assertEqual(digest(os.path.join(dest, rel)), digest(os.path.join(source, rel)),
                                 rel + " was left half written")

    def test_f1_of_a_tree_onto_a_stalled_link_asks_abort_ends_it_and_retry_finishes_it(self):
        """Every call of the tree engine on the stalled drive has the
        deadline: the question within it and a second, the clock going on;
        Abort ends the job at once (no second question), the source whole
        and nothing half written at the destination; Retry once the link is
        back copies the whole tree, verified."""
        self.ssh()
        before = self.make_tree()
        s = self.start(self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2"))
        self.change(s, "F6", "E:\\")
        self.change(s, "F5", "C:\\")
        s.wait_for("TREE")
        dest = os.path.join(self.remote, "tree")
        for answer in ("a", "r"):
            with self.subTest(answer=answer):
                self.select(s, "TREE ")
                self.wait_selected(s, 1)
                self.server.signal_sessions(signal.SIGSTOP)
                stalled = time.time()
                s.keys("F1")
                s.wait_for("Not ready ", timeout=10)
                self.assertLessEqual(time.time() - stalled, 2 + 1, "the question came too late")
                self.assertRegex(s.screen(), r"Not ready (reading|writing) drive E")
                self.assertIn("Abort, Retry, Fail?", s.screen())
                self.assert_clock_runs(s)
                if answer == "r":
                    self.server.signal_sessions(signal.SIGCONT)
                    s.type("r")
                    self.wait_selected(s, 0, timeout=60)
                    self.assertNotIn("Error Detected", s.screen())
                    self.assertEqual(tree_digest(dest), before)
                    continue
                s.type("a")
                # The job's error, and no question again for the rest of it.
                s.wait_for("Error Detected", timeout=10)
                end = time.time() + 1.5
                while time.time() < end:
                    screen = s.screen()
                    self.assertNotIn("Not ready", screen, "Abort did not end the job")
                    if "Error Detected" in screen:
                        s.keys("Enter")
                        end = time.time() + 1.5
                    time.sleep(0.1)
                self.server.signal_sessions(signal.SIGCONT)
                time.sleep(2.5)  # the calls given up on have ended by now
                self.assertEqual(tree_digest(os.path.join(self.c, "tree")), before)
                self.assert_nothing_half_written(dest, os.path.join(self.c, "tree"))
                self.change(s, "F5", "C:\\")  # a fresh listing, the selection cleared
                s.wait_for("TREE")

    def test_kivocmd_xcopy_and_copy_onto_a_stalled_link_ask_abort_ends_them_and_retry_finishes(self):
        """XCOPY /S and COPY onto the stalled drive from a kivocmd prompt:
        the question within the deadline and a second; Abort ends the
        command with no second question, nothing half written left; Retry
        once the link is back finishes it."""
        self.ssh()
        before = self.make_tree()
        docs = os.path.join(self.remote, "docs")
        src = os.path.join(self.c, "tree")
        cases = [
            ("XCOPY", "XCOPY TREE E:\\DOCS /S", lambda: tree_digest(docs) == before),
            ("COPY", "COPY TREE\\TOP.BIN E:\\DOCS",
             lambda: os.path.exists(os.path.join(docs, "top.bin")) and
             digest(os.path.join(docs, "top.bin")) == digest(os.path.join(src, "top.bin"))),
        ]
        s = tmuxlib.Session([tmuxlib.KIVOCMD], cwd=self.c, env=self.env("E=ssh://kivotest" + self.remote,
                                                                      KIVOS_DRIVE_TIMEOUT="2"))
        self.addCleanup(s.close)
        s.wait_for("C:\\>")
        s.type("DIR E:\\")  # mounted, and its root listed
        s.keys("Enter")
        s.wait_for("DOCS", timeout=30)
        for name, line, done in cases:
            for answer in ("A", "R"):
                with self.subTest(name, answer=answer):
                    s.type("CLS")
                    s.keys("Enter")
                    time.sleep(0.3)
                    self.server.signal_sessions(signal.SIGSTOP)
                    stalled = time.time()
                    s.type(line)
                    s.keys("Enter")
                    s.wait_for("Abort, Retry, Fail?", timeout=10)
                    self.assertLessEqual(time.time() - stalled, 2 + 1, "the question came too late")
                    self.assertRegex(s.screen(), r"Not ready (reading|writing) drive E")
                    if answer == "R":
                        self.server.signal_sessions(signal.SIGCONT)
                        s.type("R")
                        self.assertTrue(self.wait_until(done, timeout=30), "Retry did not finish " + name)
                        continue
                    s.type("A")
                    s.wait_for("C:\\>", timeout=10)
                    time.sleep(1)
                    self.assertEqual(s.screen().count("Abort, Retry, Fail?"), 1, "Abort did not end " + name)
                    self.server.signal_sessions(signal.SIGCONT)
                    time.sleep(2.5)
                    self.assertEqual(tree_digest(src), before)
                    self.assert_nothing_half_written(docs, src)
            for top, dirs, files in os.walk(docs, topdown=False):
                for f in files:
                    os.unlink(os.path.join(top, f))
                for d in dirs:
                    os.rmdir(os.path.join(top, d))

    def engine_without_link_cache(self):
        """A PATH whose sshfs is the real one with its cache of link targets
        off, so a look through a link reaches the server while the
        directory's status and its names still come from sshfs's cache."""
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        wrapper = os.path.join(bin_dir, "sshfs")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec %s -o dcache_link_timeout=0 "$@"\n' % shutil.which("sshfs"))
        os.chmod(wrapper, 0o755)
        return bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    def reading(self, session, name):
        """True once a process of session holds the remote file name open
        and has read some of it."""
        pane = int(session.tmux("display-message", "-p", "#{pane_pid}").strip())
        for pid in [pane] + children(pane):
            try:
                fds = os.listdir("/proc/%d/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/" + name):
                        with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                            if int(f.readline().split()[1]) > 0:
                                return True
                except (OSError, ValueError, IndexError):
                    continue  # closed meanwhile
        return False

    def test_kivocmd_looks_and_reads_on_a_stalled_link_ask_abort_ends_them_and_retry_finishes(self):
        """A look at an entry's attributes (IF EXIST of a directory, through
        a link), the looks at the entries of a listing and the reads of FIND
        on the stalled drive: each asks
        within the deadline and a second; Abort ends the command with no
        second question; Retry once the link is back finishes it."""
        self.ssh()
        with open(os.path.join(self.remote, "x.txt"), "w") as f:
            f.write("x\n")
        os.symlink("x.txt", os.path.join(self.remote, "link.txt"))
        os.makedirs(os.path.join(self.remote, "docs"))
        os.symlink("docs", os.path.join(self.remote, "place"))
        line = b"a line of text that FIND reads through\r\n"
        with open(os.path.join(self.remote, "big.txt"), "wb") as f:
            for _ in range(4):
                f.write(line * (BIG // 4 // len(line)))
        was_read = lambda s: self.reading(s, "big.txt")
        cases = [
            # (command, stall once this holds, finished once this holds)
            ("IF EXIST E:\\PLACE\\NUL ECHO THERE", None, lambda s: "\nTHERE" in s.screen()),
            ("DIR E:\\", None, lambda s: "bytes free" in s.screen()),
            ('FIND "NOWHERE" E:\\BIG.TXT', was_read, lambda s: s.screen().rstrip().endswith("C:\\>")),
        ]
        env = self.env("E=ssh://kivotest" + self.remote, KIVOS_DRIVE_TIMEOUT="2", PATH=self.engine_without_link_cache())
        s = tmuxlib.Session([tmuxlib.KIVOCMD], cwd=self.c, env=env)
        self.addCleanup(s.close)
        s.wait_for("C:\\>")
        for command, under_way, done in cases:
            for answer in ("A", "R"):
                with self.subTest(command, answer=answer):
                    try:
                        s.type("DIR E:\\X.TXT")  # the drive's caches are fresh
                        s.keys("Enter")
                        s.wait_for("bytes free", timeout=30)
                        s.type("CLS")
                        s.keys("Enter")
                        time.sleep(0.3)
                        if under_way is None:
                            self.server.signal_sessions(signal.SIGSTOP)
                        s.type(command)
                        s.keys("Enter")
                        if under_way is not None:
                            end = time.time() + 20
                            while not under_way(s) and time.time() < end:
                                time.sleep(0.01)
                            self.assertTrue(under_way(s), "it never got under way")
                            self.server.signal_sessions(signal.SIGSTOP)
                        stalled = time.time()
                        s.wait_for("Abort, Retry, Fail?", timeout=10)
                        self.assertLessEqual(time.time() - stalled, 2 + 1, "the question came too late")
                        self.assertIn("Not ready reading drive E", s.screen())
                        if answer == "R":
                            self.server.signal_sessions(signal.SIGCONT)
                            s.type("R")
                            self.assertTrue(self.wait_until(lambda: done(s), timeout=30), "Retry did not finish it")
                            continue
                        s.type("A")
                        s.wait_for("C:\\>", timeout=10)
                        time.sleep(1)
                        self.assertEqual(s.screen().count("Abort, Retry, Fail?"), 1, "Abort did not end it")
                        self.server.signal_sessions(signal.SIGCONT)
                        time.sleep(2.5)  # the call given up on has ended by now
                    finally:
                        self.server.signal_sessions(signal.SIGCONT)  # a failed case leaves no stall behind

    def test_kill_of_kivos_leaves_no_stale_mount_after_the_next_start(self):
        self.ssh()
        with open(os.path.join(self.remote, "x.txt"), "w") as f:
            f.write("x\n")
        env = self.env("E=ssh://kivotest" + self.remote)
        s = self.start(env)
        self.change(s, "F5", "E:\\")
        s.wait_for("X       .TXT")
        self.assertTrue(mounts_under(self.run_dir))
        pid = int(s.tmux("display-message", "-p", "#{pane_pid}").strip())
        os.kill(pid, signal.SIGKILL)
        s.close()
        # The next start, on C: only, finds the mount held by nobody.
        r = subprocess.run([tmuxlib.KIVOCMD, "/C", "ECHO next"], cwd=self.c, env=dict(os.environ, **env),
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.stdout.strip(), "next")
        self.assertEqual(mounts_under(self.run_dir), [])

    def test_a_drive_that_cannot_be_mounted_gives_the_engines_reason(self):
        self.ssh()
        # A known_hosts with another key for the server: strict checking
        # refuses it, and the reason is ssh's own.
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.root, "other")],
                       check=True, timeout=30)
        with open(os.path.join(self.root, "other.pub")) as f:
            other = " ".join(f.read().split()[:2])
        with open(os.path.join(self.root, "known_hosts"), "w") as f:
            f.write("[127.0.0.1]:%d %s\n" % (self.server.port, other))
        empty = os.path.join(self.root, "empty")
        os.makedirs(empty)
        cases = [
            ("E=ssh://kivotest" + self.remote, {}, "Host key verification failed"),
            ("E=rclone:nosuchremote:x", {}, "Failed to create file system"),
            # No engine on PATH: the package to install.
            ("E=ssh://kivotest" + self.remote, {"PATH": empty}, "sshfs is not installed (Debian package sshfs)"),
            ("E=" + os.path.join(self.root, "known_hosts"), {"PATH": empty},
             "archivemount is not installed (Debian package archivemount)"),
        ]
        for drives, more, reason in cases:
            with self.subTest(drives=drives, env=more):
                r = subprocess.run([tmuxlib.KIVOCMD, "/C", "E:"], cwd=self.c,
                                   env=dict(os.environ, **self.env(drives, **more)), capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 1)
                lines = r.stderr.splitlines()
                self.assertEqual(lines[0], tmuxlib.DRIVE_REFUSED)
                self.assertIn(reason, lines[1])
                self.assertEqual(mounts_under(self.run_dir), [])
        s = self.start(self.env("E=ssh://kivotest" + self.remote))
        self.change(s, "F5", "E:\\", done=False)
        screen = s.wait_for(tmuxlib.DRIVE_REFUSED, timeout=30)
        self.assertIn("Host key verification failed", screen)

    def password_sshfs(self):
        """An sshfs of the test's own that refuses keys as ssh would, and
        records how it was started and what its standard input held: the
        directory it is in, and its log."""
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools)
        log = os.path.join(self.root, "sshfs.log")
        tmuxlib.write_file(os.path.join(tools, "sshfs"),
                           "#!/bin/sh\n{ echo \"ARGS $*\"; env | sed 's/^/ENV /'; echo \"STDIN $(cat)\"; } >> %s\n"
                           "echo 'root@127.0.0.1: Permission denied (publickey,password).' >&2\nexit 1\n" % log,
                           mode=0o755)
        return tools, log

    def assert_password_on_the_pipe_only(self, log, password):
        with open(log) as f:
            runs = f.read().split("ARGS ")[1:]
        self.assertEqual(len(runs), 2, runs)
        self.assertIn("BatchMode=yes", runs[0])  # keys first, no question
        self.assertIn("password_stdin", runs[1])
        for run in runs:
            lines = run.splitlines()
            self.assertNotIn(password, lines[0])  # never on the command line
            self.assertFalse([l for l in lines if l.startswith("ENV ") and password in l])
        self.assertEqual([l for l in runs[1].splitlines() if l.startswith("STDIN")], ["STDIN " + password])
        self.assertEqual([l for l in runs[0].splitlines() if l.startswith("STDIN")], ["STDIN "])

    def test_a_password_is_asked_and_handed_over_on_a_pipe_only(self):
        tools, log = self.password_sshfs()
        r = subprocess.run([tmuxlib.KIVOCMD, "/C", "E:"], cwd=self.c, input="s3cr3t-pw\n",
                           env=dict(os.environ, **self.env("E=ssh://ann@files.example.org/srv",
                                                           PATH=tools + ":" + os.environ["PATH"])),
                           capture_output=True, text=True, timeout=60)
        self.assertIn("Password for ssh://ann@files.example.org/srv:", r.stdout)
        self.assertNotIn("s3cr3t-pw", r.stdout + r.stderr)  # never shown
        self.assertIn("Permission denied", r.stderr)
        self.assert_password_on_the_pipe_only(log, "s3cr3t-pw")

    def test_kivos_asks_the_password_in_a_box_with_hidden_input(self):
        tools, log = self.password_sshfs()
        s = self.start(self.env("E=ssh://ann@files.example.org/srv", PATH=tools + ":" + os.environ["PATH"]))
        s.keys("F5")
        s.wait_for("New Source")
        s.type("E:\\")
        s.keys("Enter")
        s.wait_for("Password for ssh://ann@files.example.org/srv", timeout=30)
        s.type("s3cr3t-pw")
        screen = s.wait_for("*********")
        self.assertNotIn("s3cr3t-pw", screen)  # hidden while typed
        s.keys("Enter")
        screen = s.wait_for(tmuxlib.DRIVE_REFUSED, timeout=30)
        self.assertIn("Permission denied", screen)  # the engine's own reason
        self.assertNotIn("s3cr3t-pw", screen)
        self.assert_password_on_the_pipe_only(log, "s3cr3t-pw")

    # ---- rclone ----

    def test_rclone_remote_lists_and_copies_with_verify(self):
        conf = os.path.join(self.root, "rclone.conf")
        with open(conf, "w") as f:
            f.write("[kivolocal]\ntype = local\n")
        os.makedirs(os.path.join(self.remote, "photos"))
        with open(os.path.join(self.remote, "photos", "cat.jpg"), "wb") as f:
            f.write(os.urandom(300000))
        s = self.start(self.env("F=rclone:kivolocal:" + self.remote + "/photos", RCLONE_CONFIG=conf))
        self.change(s, "F6", "C:\\")
        self.change(s, "F5", "F:\\")
        s.wait_for("CAT     .JPG", timeout=30)
        self.select(s, "CAT  ")
        self.wait_selected(s, 1)
        s.keys("F1")
        self.wait_selected(s, 0, timeout=30)
        self.assertNotIn("Error Detected", s.screen())
        self.assertEqual(digest(os.path.join(self.c, "cat.jpg")), digest(os.path.join(self.remote, "photos", "cat.jpg")))

    def test_a_mount_gone_while_held_is_mounted_again_and_takes_no_file_locally(self):
        # The engine's mount goes away under a running kivocmd (unmounted from
        # outside): the next command on the drive mounts it again, and a copy
        # reaches the remote, never the bare mount point left behind.
        conf = os.path.join(self.root, "rclone.conf")
        with open(conf, "w") as f:
            f.write("[kivolocal]\ntype = local\n")
        os.makedirs(os.path.join(self.remote, "box"))
        with open(os.path.join(self.c, "in.txt"), "w") as f:
            f.write("in\n")
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools, exist_ok=True)
        with open(os.path.join(tools, "unmnt"), "w") as f:
            f.write("#!/bin/sh\nawk -v d=%s 'index($5, d) == 1 {print $5}' /proc/self/mountinfo |\n"
                    "while read p; do fusermount3 -u -z \"$p\"; done\n" % self.run_dir)
        os.chmod(os.path.join(tools, "unmnt"), 0o755)
        with open(os.path.join(self.c, "go.bat"), "w") as f:
            f.write("@ECHO OFF\r\nDIR F:\\ > NUL\r\nunmnt\r\nCOPY IN.TXT F:\\\r\n")
        env = self.env("F=rclone:kivolocal:" + self.remote + "/box", RCLONE_CONFIG=conf)
        env["PATH"] = tools + ":" + env.get("PATH", os.environ["PATH"])
        r = subprocess.run([tmuxlib.KIVOCMD, "/C", "GO"], cwd=self.c, env=env, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.remote, "box", "in.txt")) as f:
            self.assertEqual(f.read(), "in\n")
        end = time.time() + 15
        while mounts_under(self.run_dir) and time.time() < end:
            time.sleep(0.1)
        self.assertEqual(mounts_under(self.run_dir), [])
        for top, _, files in os.walk(self.run_dir):
            self.assertNotIn("in.txt", files, top)

    # ---- archives ----

    def refused(self, s, drive):
        """The write-protect question shows; Fail, then the command's own
        error boxes are dismissed until the screen is quiet."""
        s.wait_for("Write protect error writing drive " + drive, timeout=10)
        self.assertIn("Abort, Retry, Fail?", s.screen())
        key = "f"
        quiet = time.time() + 1.0
        end = time.time() + 15
        while key and time.time() < end:
            text = "Write protect error" if key == "f" else "Error Detected"
            s.type(key) if key == "f" else s.keys(key)
            while text in s.screen() and time.time() < end:
                time.sleep(0.05)
            key = None
            quiet = time.time() + 1.0
            while not key and time.time() < quiet:
                screen = s.screen()
                key = "f" if "Write protect error" in screen else "Enter" if "Error Detected" in screen else None
                time.sleep(0.05)

    def make_archives(self):
        src = os.path.join(self.root, "content")
        os.makedirs(os.path.join(src, "sub", "deeper"))
        files = {"readme.txt": b"top\n", "sub/" + LONG: os.urandom(70000), "sub/deeper/note.txt": b"deep\n"}
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        zip_path = os.path.join(self.root, "pack.zip")
        with zipfile.ZipFile(zip_path, "w") as z:
            for name in files:
                z.write(os.path.join(src, name), name)
        tgz_path = os.path.join(self.root, "pack.tar.gz")
        with tarfile.open(tgz_path, "w:gz") as t:
            t.add(src, arcname=".")
        return src, zip_path, tgz_path

    def test_archives_browse_copy_out_and_refuse_every_write(self):
        src, zip_path, tgz_path = self.make_archives()
        before = {p: digest(p) for p in (zip_path, tgz_path)}
        with open(os.path.join(self.c, "in.txt"), "w") as f:
            f.write("in\n")
        s = self.start(self.env("G=" + zip_path + ",H=" + tgz_path))
        for drive in ("G", "H"):
            with self.subTest(drive=drive):
                # Browse into the subdirectory, copy the long name out.
                self.change(s, "F6", "C:\\")
                self.change(s, "F5", drive + ":\\SUB")
                screen = s.wait_for("DEEPER")
                self.assertIn("ALONGF~1.TEX", screen)
                self.select(s, "ALONGF~")
                self.wait_selected(s, 1)
                s.keys("F1")
                self.wait_selected(s, 0, timeout=30)
                self.assertEqual(digest(os.path.join(self.c, LONG)), digest(os.path.join(src, "sub", LONG)))
                os.unlink(os.path.join(self.c, LONG))

                # F2, F4 and F3 onto it are refused with the write-protect
                # question, and nothing changes.
                self.select(s, "ALONGF~")
                self.wait_selected(s, 1)
                s.keys("F2")
                s.wait_for("Are You Sure")
                s.type("y")
                self.refused(s, drive)
                s.keys("F4")
                s.wait_for("New Directory Name")
                s.type("NEWDIR")
                s.keys("Enter")
                self.refused(s, drive)
                self.change(s, "F6", drive + ":\\")
                self.change(s, "F5", "C:\\")
                s.wait_for("IN      .TXT")
                self.select(s, "IN    ")
                self.wait_selected(s, 1)
                s.keys("F3")
                s.wait_for("Are You Sure")
                s.type("y")
                self.refused(s, drive)
                self.assertTrue(os.path.exists(os.path.join(self.c, "in.txt")), "the moved file's source went")
        s.keys("Escape")
        for p, d in before.items():
            self.assertEqual(digest(p), d, p + " changed")

    def test_a_drive_subst_makes_in_a_typed_command_stays_for_kivos_and_the_next_command(self):
        _, zip_path, _ = self.make_archives()
        s = self.start(self.env("D=" + self.remote))
        s.type("SUBST G: " + zip_path)
        s.keys("Enter")
        s.wait_for("Press a key")
        s.keys("Enter")
        s.wait_for("Kivo's Help")
        self.change(s, "F5", "G:\\")
        s.wait_for("README  .TXT")
        s.type("SUBST")
        s.keys("Enter")
        screen = s.wait_for("Press a key")
        self.assertIn("G: => " + zip_path, screen)
        s.keys("Enter")
        s.wait_for("Kivo's Help")
        s.keys("Escape")
        end = time.time() + 15
        while mounts_under(self.run_dir) and time.time() < end:
            time.sleep(0.1)
        self.assertEqual(mounts_under(self.run_dir), [])

    def test_kivocmd_refuses_writes_onto_an_archive(self):
        src, zip_path, _ = self.make_archives()
        before = digest(zip_path)
        with open(os.path.join(self.c, "in.txt"), "w") as f:
            f.write("in\n")
        for line in ("DEL G:\\README.TXT", "COPY IN.TXT G:\\", "MD G:\\NEWDIR"):
            with self.subTest(line=line):
                r = subprocess.run([tmuxlib.KIVOCMD, "/C", line], cwd=self.c, input="F",
                                   env=dict(os.environ, **self.env("G=" + zip_path)), capture_output=True,
                                   text=True, timeout=60)
                self.assertIn("Write protect error writing drive G", r.stdout)
                self.assertIn("Abort, Retry, Fail?", r.stdout)
                self.assertNotEqual(r.returncode, 0)
        self.assertEqual(digest(zip_path), before)
        self.assertEqual(mounts_under(self.run_dir), [])


if __name__ == "__main__":
    unittest.main()
