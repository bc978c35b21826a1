"""What a user does in kivos arrives intact, with the real programs in tmux at
80 x 25: the selection and its totals survive a file opened in the pager;
the shipped text editor and pager follow $VISUAL, $EDITOR and $PAGER, and a
tool installed with options by kivoset gets them; a directory that cannot
be entered says "Access denied" (as user nobody when the tests run as
root); a long typed command reaches its program exactly as typed, under a
window title cut to the frame."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

# Records its name and each argument on a line of its own.
RECORDER = "#!/bin/sh\n{ basename \"$0\"; for a in \"$@\"; do printf '[%%s]\\n' \"$a\"; done; } >> '%s'\n"
# The user's own tool settings, which each test sets for itself.
USER_TOOLS = ("VISUAL", "EDITOR", "PAGER")
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def row(s, n):
    return (s.screen().split("\n") + [""] * 25)[n - 1]


def wait_until(test, what, s, timeout=10.0):
    end = time.time() + timeout
    while not test():
        if time.time() > end:
            raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, s.screen()))
        time.sleep(0.05)


class UxTest(unittest.TestCase):
    def setUp(self):
        self.root = tmuxlib.fixture_dir()
        os.chmod(self.root, 0o755)
        self.bin = tmuxlib.fixture_dir()
        os.chmod(self.bin, 0o755)
        self.log = os.path.join(self.bin, "run.log")
        for tool in ("editor", "pager", "myed", "mypager", "rec"):
            tmuxlib.write_file(os.path.join(self.bin, tool), RECORDER % self.log, 0o755)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        for d in (self.root, self.bin):
            for dirpath, dirnames, _ in os.walk(d):
                for name in dirnames:
                    os.chmod(os.path.join(dirpath, name), 0o755)
            shutil.rmtree(d, ignore_errors=True)

    def start(self, env=None, prefix=(), kivos=tmuxlib.KIVOS, wait="Kivo's Help"):
        full = tmuxlib.kivos_env(self.root, tools=self.bin)
        for var in USER_TOOLS:
            full[var] = ""
        full.update(env or {})
        s = tmuxlib.Session(list(prefix) + [kivos], cwd=self.root, env=full)
        self.sessions.append(s)
        s.wait_for(wait)
        return s

    def runs(self):
        return tmuxlib.read_lines(self.log)

    def wait_log(self, want, s):
        wait_until(lambda: self.runs() == want, "the log %r (it is %r)" % (want, self.runs()), s)

    def test_selection_and_totals_survive_browse(self):
        if shutil.which("less") is None:
            self.skipTest("needs less, the pager quit with q")
        for name, text in (("a.txt", "abc"), ("b.txt", "hello"), ("c.doc", "doc")):
            tmuxlib.write_file(os.path.join(self.root, name), text)
        # The real pager of the system, quit with q.
        s = self.start(env={"PAGER": "less"}, wait="B       .TXT")
        s.keys("+")
        s.wait_for("Search String:")
        s.type(".TXT")
        s.keys("Enter")
        s.wait_for("In ____2 Files.")
        before = [row(s, r) for r in (5, 6, 7, 22)]
        self.assertTrue(before[1].startswith("│> A       .TXT"), before)
        self.assertTrue(before[2].startswith("│> B       .TXT"), before)
        self.assertIn("Bytes: _________8 In ____2 Files.", before[3])
        s.keys("Down", "Enter")
        s.wait_for("What do you want to do:")
        s.keys("Left", "Left", "Enter")
        s.wait_for("abc")
        s.keys("q")
        s.wait_for("B       .TXT")
        time.sleep(0.3)
        self.assertEqual([row(s, r) for r in (5, 6, 7, 22)], before)

    def test_editor_and_pager_follow_the_environment(self):
        tmuxlib.write_file(os.path.join(self.root, "letter.txt"), "dear\n")
        cases = [
            ({}, ("Right", "Enter", "Escape"), ["editor", "[letter.txt]"]),
            ({"EDITOR": "myed -n"}, ("Right", "Enter", "Escape"), ["myed", "[-n]", "[letter.txt]"]),
            ({"EDITOR": "myed", "VISUAL": "rec --wait 'a b'"}, ("Right", "Enter", "Escape"),
             ["rec", "[--wait]", "[a b]", "[letter.txt]"]),
            ({"PAGER": "mypager -R"}, ("Left", "Left", "Enter"), ["mypager", "[-R]", "[letter.txt]"]),
        ]
        for env, keys, want in cases:
            with self.subTest(env=env):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                s = self.start(env=env, wait="LETTER  .TXT")
                s.keys("Enter")
                s.wait_for("What do you want to do:")
                s.keys(*keys)
                self.wait_log(want, s)
                s.close()

    def test_kivoset_keeps_the_options_a_tool_is_installed_with(self):
        work = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, work, True)
        kivos = os.path.join(work, "kivos")
        shutil.copy(tmuxlib.KIVOS, kivos)
        done = subprocess.run([tmuxlib.KIVOSET], cwd=work, input="\n\nmypager -s\n", text=True,
                              stdout=subprocess.PIPE, env={"PATH": "/nonexistent"}, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("BROWSE        : mypager -s", done.stdout)
        tmuxlib.write_file(os.path.join(self.root, "letter.txt"), "dear\n")
        s = self.start(kivos=kivos, wait="LETTER  .TXT")
        s.keys("Enter")
        s.wait_for("What do you want to do:")
        s.keys("Left", "Left", "Enter")
        self.wait_log(["mypager", "[-s]", "[letter.txt]"], s)

    def test_a_directory_that_cannot_be_entered_is_access_denied(self):
        os.mkdir(os.path.join(self.root, "locked"))
        tmuxlib.write_file(os.path.join(self.root, "locked", "secret.txt"), "s")
        tmuxlib.write_file(os.path.join(self.root, "open.txt"), "o")
        os.chmod(os.path.join(self.root, "locked"), 0)
        # Root enters any directory: as root the program runs as nobody.
        if os.geteuid() == 0 and shutil.which("setpriv") is None:
            self.skipTest("needs setpriv to run as nobody under root")
        prefix = AS_NOBODY if os.geteuid() == 0 else []
        s = self.start(prefix=prefix, wait="LOCKED")
        # Enter on it, then F5 to it: the box each time, and the directory stays.
        for keys in (("Enter",), ("F5", "LOCKED", "Enter")):
            with self.subTest(keys=keys):
                for k in keys:
                    if k == "LOCKED":
                        s.wait_for("New Source:")
                        s.type(k)
                    else:
                        s.keys(k)
                s.wait_for("Error Detected - Access denied")
                s.keys("x")
                wait_until(lambda: "Access denied" not in s.screen(), "the box to close", s)
                self.assertEqual(row(s, 2).rstrip(), "     Source Directory: C:\\")
                self.assertIn("OPEN    .TXT", s.screen())
                self.assertNotIn("SECRET", s.screen())

    def test_a_long_typed_command_runs_exactly_as_typed(self):
        tmuxlib.write_file(os.path.join(self.root, "letter.txt"), "dear\n")
        words = ['"two words"', "-x", "--long=value"]
        while len(" ".join(["rec"] + words)) < 300:
            words.append("w%d" % len(words))
        line = " ".join(["rec"] + words)
        self.assertGreaterEqual(len(line), 300)
        s = self.start(wait="LETTER  .TXT")
        # The menu once, so windows carry their title from then on.
        s.keys("Enter")
        s.wait_for("What do you want to do:")
        s.keys("Escape")
        # Past the Esc delay, so the first letter is no Alt key.
        wait_until(lambda: "What do you want to do:" not in s.screen(), "the menu to close", s)
        time.sleep(0.3)
        s.type(line)
        time.sleep(0.3)
        # The field shows the end of the line, scrolled; nothing has run yet.
        self.assertIn(words[-1], row(s, 25))
        self.assertEqual(self.runs(), [])
        s.keys("Enter")
        s.wait_for("PAUSED  - Press a key")
        want = ["rec", "[two words]"] + ["[%s]" % w for w in words[1:]]
        self.wait_log(want, s)
        title = row(s, 2)
        self.assertTrue(title.startswith("┌──[ Executing rec \"two words\""), title)
        self.assertTrue(title.endswith("... ]─┐"), title)
        self.assertEqual(len(title), 80)
        s.keys("Space")
        s.wait_for("LETTER  .TXT")


if __name__ == "__main__":
    unittest.main()
