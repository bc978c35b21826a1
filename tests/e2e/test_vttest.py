"""vttest's first screens in the file manager's window against a bare tmux
pane of the window's size (78 x 22), tmux being the reference terminal.

The menu, test 1 (cursor movements) from its fourth screen on and test 2
(screen features) up to the origin-mode screen look the same in both.
Screens left out of the comparison, and why:
- test 1, screen 1 (the border of *'s and +'s): the window shows the inner
  border of +'s down the right edge, as the test asks; the tmux pane leaves
  that column empty.
- test 1, screens 2 and 3 (autowrap and the next): each begins with DECCOLM
  (80/132 columns), which tmux (as xterm) answers by clearing the screen;
  libvterm does not implement DECCOLM, so the window keeps the previous
  screen's border above and below the letters. The letters themselves stand
  in order in the window; the pane splits some pairs over two rows.
- test 2, origin mode: the window writes the line at the bottom of the
  scroll region, as the test asks; the pane writes it on row 2.
"""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

# (keys typed, compared): each step is typed at both, then both screens are
# read once they have settled.
STEPS = [("", True),   # the menu
         ("1", True), ("", False), ("", False), ("", False), ("", True), ("", True), ("", True),
         ("2", True), ("", True), ("", True), ("", True), ("", True), ("", True), ("", True), ("", True),
         ("", True), ("", True), ("", False)]


def settled(read, quiet=0.4, timeout=6.0):
    """The screen once it has not changed for `quiet` seconds."""
    last, since = read(), time.time()
    end = time.time() + timeout
    while time.time() < end:
        time.sleep(0.1)
        now = read()
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= quiet:
            break
    return last


@unittest.skipUnless(shutil.which("vttest"), "vttest is not installed")
class VttestScreens(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        # Cleanups, not tearDown: they also run when setUp fails half way.
        self.addCleanup(shutil.rmtree, self.root, True)
        self.window = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=tmuxlib.kivos_env(self.root))
        self.addCleanup(self.window.close)
        self.pane = tmuxlib.Session(["/usr/bin/env", "TERM=xterm-256color", "vttest", "22x78"], cwd=self.root,
                                    width=78, height=22)
        self.addCleanup(self.pane.close)

    def inside(self):
        lines = (self.window.screen().split("\n") + [""] * 25)[:25]
        return [l[1:79].rstrip() for l in lines[2:24]]

    def reference(self):
        return [l.rstrip() for l in (self.pane.screen().split("\n") + [""] * 22)[:22]]

    def test_first_screens_match_a_tmux_pane(self):
        self.window.wait_for("C:\\ >")
        self.window.type("V")
        self.window.wait_for("C:\\> V")
        self.window.type("TTEST 22x78")
        self.window.keys("Enter")
        self.window.wait_for("Enter choice number")
        self.pane.wait_for("Enter choice number")
        for i, (keys, compared) in enumerate(STEPS):
            for s in (self.window, self.pane):
                if i > 0:
                    if keys:
                        s.type(keys)
                    s.keys("Enter")
            window, pane = settled(self.inside), settled(self.reference)
            if compared:
                self.assertEqual(window, pane, "step %d" % i)


if __name__ == "__main__":
    unittest.main()
