"""DOS tools and their host namesakes typed in the real file manager, in tmux
at 80 x 25.

At the kivos prompt, find and sort typed the Linux way run the host
programs; in a batch file MORE pages its text in the window (a real
terminal) and waits for a key at "-- More --", and CHOICE takes the key its
time out names when none is pressed.
"""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PAUSE = " PAUSED  - Press a key "


def rows(screen):
    lines = screen.split("\n")
    return (lines + [""] * 25)[:25]


class DosTools(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub"))
        tmuxlib.write_file(os.path.join(self.src, "a.txt"), "alpha\n")
        tmuxlib.write_file(os.path.join(self.src, "sub", "inner.txt"), "inner\n")
        tmuxlib.write_file(os.path.join(self.src, "words"), "beta\nAlpha\ngamma\nalpha\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self):
        # The C locale: GNU sort orders bytes, whatever the machine's locale.
        env = tmuxlib.kivos_env(self.root)
        env["LC_ALL"] = "C"
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.src, env=env)
        self.addCleanup(s.close)
        s.wait_for("Kivo's Help")
        s.wait_for("C:\\SRC >")
        return s

    def run_typed(self, s, line):
        """Types the command line, runs it and gives the window's text at the pause."""
        s.type(line)
        s.keys("Enter")
        s.wait_for(PAUSE)
        time.sleep(0.2)
        return "\n".join(r[1:79] for r in rows(s.screen())[2:24])

    def test_find_and_sort_typed_the_linux_way_run_the_host_tools(self):
        with self.start() as s:
            text = self.run_typed(s, 'find . -name "*.txt"')
            self.assertIn("./a.txt", text)
            self.assertIn("./sub/inner.txt", text)
            s.keys("x")
            s.wait_for("C:\\SRC >")
            # Single quotes work as a shell's: the pattern reaches the host's
            # find without them (DOS's FIND would refuse a string without
            # double quotes).
            text = self.run_typed(s, "find . -name '*.txt'")
            self.assertIn("./a.txt", text)
            self.assertIn("./sub/inner.txt", text)
            self.assertNotIn("Parameter format not correct", text)
            self.assertNotIn("Bad command", text)
            s.keys("x")
            s.wait_for("C:\\SRC >")
            # GNU sort -r: byte order reversed, which DOS's SORT /R (without
            # regard to case) would not give.
            text = self.run_typed(s, "sort -r words")
            lines = [l.strip() for l in text.split("\n") if l.strip()]
            self.assertEqual(lines[-4:], ["gamma", "beta", "alpha", "Alpha"], text)

    def test_more_pages_in_the_window_and_choice_times_out(self):
        with open(os.path.join(self.src, "long.txt"), "w") as f:
            f.write("".join("line %02d\n" % i for i in range(1, 41)))
        with open(os.path.join(self.src, "pages.bat"), "w") as f:
            f.write("@ECHO OFF\r\nTYPE LONG.TXT | MORE\r\nCHOICE /C:YN /T:N,01 Go on\r\n"
                    "IF ERRORLEVEL 2 ECHO timed out to N\r\n")
        with self.start() as s:
            s.type("PAGES")
            s.keys("Enter")
            screen = s.wait_for("-- More --")
            self.assertIn("line 01", screen)
            self.assertNotIn("line 40", screen)
            s.keys("Space")
            screen = s.wait_for("line 40")
            # No key for CHOICE: after its second, its time out's key.
            screen = s.wait_for("timed out to N", timeout=5)
            self.assertIn("Go on [Y,N]?N", screen)
            s.wait_for(PAUSE)


if __name__ == "__main__":
    unittest.main()
