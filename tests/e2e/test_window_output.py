"""Hostile output in the file manager's window, in tmux at 80 x 25: text
files that TYPE shows in the window of a typed command, each made to break
the terminal emulator (C1 controls that moved its cursor out of the row, a
CSI of more arguments than it holds, a DECRQSS it does not know, a repeat
with no glyph before it). Each run, in a kivos of its own, ends at the pause
prompt with the window's frame whole, the row above it as it was and the
text after the attack shown; after a key the screen comes back.
"""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PAUSE = " PAUSED  - Press a key "
ESC = b"\x1b"

# Each file, and the text it shows last.
FILES = [
    # 4 MB of U+008E, each of which moved libvterm's cursor a column left,
    # with a glyph after every 99 of them.
    ("c1.txt", (b"\xc2\x8e" * 99 + b"x") * 21000 + b"\r\nC1-END\r\n", "C1-END"),
    # The attack as found: many C1 controls, then glyphs written before the row.
    ("c1glyphs.txt", b"\xc2\x85" * 300 + b"PWNED!!" * 40 + b"\r\nGLYPHS-END\r\n", "GLYPHS-END"),
    ("sgr17.txt", ESC + b"[" + b"1;" * 16 + b"31mSGR17-END\r\n", "SGR17-END"),
    ("decrqss.txt", ESC + b"P$qx" + ESC + b"\\\r\nDECRQSS-END\r\n", "DECRQSS-END"),
    ("repeat.txt", ESC + b"[5b\r\nREPEAT-END\r\n", "REPEAT-END"),
]


def rows(screen):
    lines = screen.split("\n")
    return (lines + [""] * 25)[:25]


class HostileOutput(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        self.src = os.path.join(self.root, "src")
        os.makedirs(self.src)
        for name, data, _ in FILES:
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_each_file_shown_by_type_stays_in_the_window(self):
        for name, _, marker in FILES:
            with self.subTest(name), tmuxlib.Session([tmuxlib.KIVOS], cwd=self.src,
                                                     env=tmuxlib.kivos_env(self.root)) as s:
                s.wait_for("Kivo's Help")
                s.wait_for("C:\\SRC >")
                title = rows(s.screen())[0]
                command = "TYPE " + name.upper()
                s.type(command)
                s.wait_for("C:\\SRC> " + command)
                s.keys("Enter")
                s.wait_for(PAUSE, timeout=60)
                time.sleep(0.2)
                r = rows(s.screen())
                self.assertEqual(r[0], title, "the row above the window is untouched")
                self.assertEqual((r[1][0], r[1][79]), ("┌", "┐"))
                self.assertEqual((r[24][0], r[24][79]), ("└", "┘"))
                for line in r[2:24]:
                    self.assertEqual((line[0], line[79]), ("│", "│"), line)
                self.assertIn(marker, "\n".join(r[2:24]))
                s.keys("x")
                s.wait_for("Kivo's Help")
                s.wait_for("C:\\SRC >")


if __name__ == "__main__":
    unittest.main()
