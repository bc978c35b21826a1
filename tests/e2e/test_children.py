"""Children of the file manager end with it, in tmux at 80 x 25.

A typed command runs a script that ignores HUP, INT and TERM and keeps
printing. Closing the terminal (tmux kills its server) or killing kivos with
TERM ends the script's whole session shortly after, and so does the normal
exit for a script left running in the background; while it runs, a second
Ctrl-C within a second, or Ctrl-\\, ends it and the window pauses as after
any command; a program that reads those keys itself gets them instead.
"""
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

STUBBORN = """#!/bin/sh
trap '' HUP INT TERM
echo $$ > '%s'
echo stubborn-running
while :; do echo tick; sleep 0.05; done
"""


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


class ChildrenEndWithKivos(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        self.bin = tmuxlib.fixture_dir()
        self.pidfile = os.path.join(self.bin, "stubborn.pid")
        path = os.path.join(self.bin, "stubborn")
        with open(path, "w") as f:
            f.write(STUBBORN % self.pidfile)
        os.chmod(path, 0o755)
        self.pids = []

    def tearDown(self):
        for pid in self.pids:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.bin, ignore_errors=True)

    def start_stubborn(self, command="STUBBORN"):
        env = tmuxlib.kivos_env(self.root, tools=self.bin)
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=env)
        self.addCleanup(s.close)
        s.wait_for("C:\\ >")
        s.type(command)
        s.keys("Enter")
        s.wait_for("stubborn-running")
        pid = self.stubborn_pid()
        self.assertTrue(alive(pid))
        return s, pid

    def stubborn_pid(self):
        """Waits for the stubborn script's pid file; the pid is killed in tearDown."""
        end = time.time() + 5
        while not os.path.exists(self.pidfile) and time.time() < end:
            time.sleep(0.05)
        with open(self.pidfile) as f:
            pid = int(f.read())
        self.pids.append(pid)
        return pid

    def assert_ends(self, pid, within=3.0):
        end = time.time() + within
        while alive(pid) and time.time() < end:
            time.sleep(0.05)
        self.assertFalse(alive(pid), "the child still runs")

    def kivos_pid(self, s):
        pid = int(s.tmux("display-message", "-p", "#{pane_pid}").strip())
        for _ in range(3):
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "kivos":
                    return pid
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                pid = int(f.read().split()[0])
        self.fail("kivos not found under the pane")

    def test_closing_the_terminal_ends_the_child(self):
        s, pid = self.start_stubborn()
        s.tmux("kill-server", check=False)
        self.assert_ends(pid)

    def test_a_job_in_a_process_group_of_its_own_ends_too(self):
        # A shell with job control puts its job in a group of its own, still
        # in the child's session.
        with open(os.path.join(self.bin, "jobs"), "w") as f:
            f.write("#!/bin/sh\nset -m\nstubborn &\nwait\n")
        os.chmod(os.path.join(self.bin, "jobs"), 0o755)
        s, pid = self.start_stubborn("JOBS")
        self.assertNotEqual(os.getpgid(pid), os.getsid(pid), "the job has a group of its own")
        s.tmux("kill-server", check=False)
        self.assert_ends(pid)

    def test_kivos_killed_with_term_ends_the_child(self):
        s, pid = self.start_stubborn()
        os.kill(self.kivos_pid(s), signal.SIGTERM)
        self.assert_ends(pid)

    def test_a_process_left_behind_ends_when_kivos_exits(self):
        env = tmuxlib.kivos_env(self.root, tools=self.bin)
        # The typed command starts the script in the background and returns;
        # the script outlives the run, and ends with kivos.
        with open(os.path.join(self.bin, "leaver"), "w") as f:
            f.write("#!/bin/sh\ntrap '' HUP\nstubborn > /dev/null 2>&1 &\necho left\n")
        os.chmod(os.path.join(self.bin, "leaver"), 0o755)
        s = tmuxlib.Session(["sh", "-c", '"$0"; echo "KIVOS-EXIT=$?"; exec sleep 300', tmuxlib.KIVOS],
                            cwd=self.root, env=env)
        self.addCleanup(s.close)
        s.wait_for("C:\\ >")
        s.type("LEAVER")
        s.keys("Enter")
        s.wait_for("PAUSED  - Press a key")
        pid = self.stubborn_pid()
        s.keys("Space")
        s.wait_for("C:\\ >")
        self.assertTrue(alive(pid), "it runs on while kivos runs")
        s.keys("Escape")
        s.wait_for("KIVOS-EXIT=0")
        self.assert_ends(pid)

    def test_ctrl_c_and_ctrl_backslash_read_as_keys_never_end_the_child(self):
        # A program whose terminal makes no signals of keys (vim, nano) gets
        # Ctrl-C twice and Ctrl-\ as keys.
        with open(os.path.join(self.bin, "keyreader"), "w") as f:
            f.write('#!/bin/sh\nstty -isig\necho ready\nread line\necho "ok:${#line}"\n')
        os.chmod(os.path.join(self.bin, "keyreader"), 0o755)
        env = tmuxlib.kivos_env(self.root, tools=self.bin)
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=env)
        self.addCleanup(s.close)
        s.wait_for("C:\\ >")
        s.type("KEYREADER")
        s.keys("Enter")
        s.wait_for("ready")
        s.keys("C-c", "C-c", "C-\\", "Enter")
        screen = s.wait_for("PAUSED  - Press a key")
        self.assertIn("ok:3", screen)

    def test_second_ctrl_c_or_ctrl_backslash_ends_the_child(self):
        for keys in (["C-c", "C-c"], ["C-\\"]):
            with self.subTest(keys=keys):
                if os.path.exists(self.pidfile):
                    os.unlink(self.pidfile)
                s, pid = self.start_stubborn()
                if len(keys) == 2:
                    s.keys(keys[0])
                    time.sleep(0.3)
                    self.assertTrue(alive(pid), "one Ctrl-C is only an interrupt, which it ignores")
                s.keys(keys[-1])
                self.assert_ends(pid)
                s.wait_for("PAUSED  - Press a key")
                s.keys("Space")
                s.wait_for("C:\\ >")
                s.close()


if __name__ == "__main__":
    unittest.main()
