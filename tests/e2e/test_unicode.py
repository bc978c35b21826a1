"""Unicode in the real file manager, in tmux at 80 x 25 in a UTF-8 locale:
characters typed into a program in the window reach it as typed and the
window shows them as the program writes them (wide ones over two cells);
the list's bottom border shows an entry's real name in its own characters,
cut to the border by the columns they take, and a symbolic link as
"name -> target" with the target's control characters shown as "?".
"""
import os
import shutil
import sys
import tempfile
import time
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PAUSE = " PAUSED  - Press a key "
TYPED = "é日本😀€"
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def rows(screen):
    lines = screen.split("\n")
    return (lines + [""] * 25)[:25]


def columns(line):
    """The terminal columns a line of the pane takes."""
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in line)


def start(test, root, cwd):
    env = tmuxlib.kivos_env(root)
    env.update(UTF8)
    s = tmuxlib.Session([tmuxlib.KIVOS], cwd=cwd, env=env)
    test.addCleanup(s.close)
    s.wait_for("Kivo's Help")
    return s


class TypedIntoTheWindow(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        if not shutil.which("python3"):
            self.skipTest("python3 is not installed")
        self.root = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_python_receives_and_shows_what_was_typed(self):
        s = start(self, self.root, self.root)
        s.wait_for("C:\\ >")
        s.type("PYTHON3 -q")
        s.keys("Enter")
        s.wait_for(">>> ", timeout=20)
        # The characters, typed as the terminal sends them, are echoed by
        # the program's line editor and shown in the window.
        s.type('s = "%s"' % TYPED)
        s.wait_for('>>> s = "%s"' % TYPED)
        s.keys("Enter")
        # What arrived, code point by code point.
        s.type("print(ascii(s), len(s))")
        s.keys("Enter")
        s.wait_for("'\\xe9\\u65e5\\u672c\\U0001f600\\u20ac' 5")
        # What the program writes shows as written.
        s.type("print(s * 2)")
        s.keys("Enter")
        screen = s.wait_for(TYPED * 2)
        self.assertIn('>>> s = "%s"' % TYPED, screen)
        # The window's frame stays whole beside the wide characters: each of
        # them takes two of the row's 80 columns.
        for line in rows(screen):
            if TYPED in line:
                self.assertEqual(columns(line), 80, line)
                self.assertEqual(line[-1], "│", line)
        s.type("exit()")
        s.keys("Enter")
        s.wait_for(PAUSE, timeout=20)
        s.keys("x")
        s.wait_for("C:\\ >")


class Border(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, self.root, True)

    def border(self, s):
        time.sleep(0.3)
        return rows(s.screen())[20]

    def test_real_names_and_link_targets(self):
        # One directory per case, the entry under the cursor at the start
        # (the first of the list), and the bottom border it gives.
        long_name = "語" * 30 + ".txt"
        cases = [
            ("日本語.txt", None, "└─日本語.txt" + "─" * 35 + "┘"),
            # 30 wide characters take 60 columns: cut to 20 of them (40
            # columns) and "..." in the border's 44.
            (long_name, None, "└─" + "語" * 20 + "...──┘"),
            ("latest", "日本語.txt", "└─latest -> 日本語.txt" + "─" * 25 + "┘"),
            ("ln", "tar\x1b[2Jget\n", "└─ln -> tar?[2Jget?" + "─" * 28 + "┘"),
        ]
        for name, target, want in cases:
            with self.subTest(name):
                d = tempfile_dir(self.root)
                path = os.path.join(d, name)
                if target is None:
                    tmuxlib.write_file(path, "x\n")
                else:
                    os.symlink(target, path)
                    if target == "日本語.txt":
                        tmuxlib.write_file(os.path.join(d, target), "x\n")
                s = start(self, d, d)
                s.wait_for("C:\\ >")
                line = self.border(s)
                self.assertEqual(line[:len(want)], want, line)
                s.close()


def tempfile_dir(root):
    return tempfile.mkdtemp(dir=root)


if __name__ == "__main__":
    unittest.main()
