"""Long host names as the real kivos lists them in tmux at 80 x 25: each one
under its readable DOS alias, names that share one under hash forms, the
real name on the list window's bottom border; deleting two of three names
that share an alias, selected by the names shown, removes exactly those two
and hands the readable alias on to the one left."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402


def wait_until(test, timeout=10.0):
    end = time.time() + timeout
    while not test() and time.time() < end:
        time.sleep(0.05)
    return test()


class ShortNames(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        for name in ("python3-apt", "python3-six", "python3-yaml", "CMakeLists.txt", "budget 2024.xlsx"):
            tmuxlib.write_file(os.path.join(self.root, name), name + "\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def select(self, s, shown, files):
        # The search field takes eight characters and ends at the eighth.
        s.type("+")
        s.wait_for("Search String")
        s.type(shown[:7])
        s.keys("Enter")
        s.wait_for("In ____%d Files." % files)

    def test_readable_aliases_and_deleting_by_the_names_shown(self):
        env = tmuxlib.kivos_env(self.root)
        with tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=env) as s:
            s.wait_for("Kivo's Help")
            screen = s.screen()
            for shown in ("PYTHON~1", "PY9BE9~2", "PY83C4~2", "CMAKEL~1.TXT", "BUDGET~1.XLS"):
                self.assertIn(shown, screen)
            # python3-apt, the byte-smallest, keeps the readable alias.
            self.select(s, "PYTHON~1", 1)
            self.select(s, "PY9BE9~2", 2)
            s.keys("F2")
            s.wait_for("Are You Sure")
            s.type("y")
            self.assertTrue(wait_until(lambda: "PY83C4~2" not in s.screen() and "PY9BE9~2" not in s.screen()),
                            s.screen())
            s.wait_for("PYTHON~1")
            self.assertEqual(sorted(os.listdir(self.root)), ["CMakeLists.txt", "budget 2024.xlsx", "python3-yaml"])
            with open(os.path.join(self.root, "python3-yaml")) as f:
                self.assertEqual(f.read(), "python3-yaml\n")
            # The one left shows the readable alias, its real name on the border.
            s.keys("Home")
            for _ in range(3):
                if "└─python3-yaml─" in s.screen():
                    break
                s.keys("Down")
                time.sleep(0.2)
            self.assertIn("└─python3-yaml─", s.screen())
            s.keys("Escape")


if __name__ == "__main__":
    unittest.main()
