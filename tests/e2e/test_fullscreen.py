"""Real terminal programs in the file manager's window, in tmux at 80 x 25.

Typed commands run through kivocmd in the window over rows 2-25 (inside:
columns 2-79, rows 3-24, a 78 x 22 terminal): vim edits and writes a file,
less pages and quits, nano's bars stand on the right rows, ls colours come
out as PC colours, box-drawing characters as code page 437 boxes, and
cursor addressing lands inside the window. nano's screen in the window
equals nano's screen in a bare tmux pane of 78 x 22. The shipped text
editor slot opens the system's editor on the file; a tool that cannot be
found leaves its message until a key.
"""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PAUSE = "PAUSED  - Press a key"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def rows(screen):
    return (screen.split("\n") + [""] * 25)[:25]


def inner(screen):
    """The window's inside (columns 2-79, rows 3-24) as 22 lines, right-trimmed."""
    return [r[1:79].rstrip() for r in rows(screen)[2:24]]


write = tmuxlib.write_file


def have(*programs):
    return all(shutil.which(p) for p in programs)


class FullScreen(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        self.bin = tmuxlib.fixture_dir()
        write(os.path.join(self.root, "a.txt"), "hello world\nline two\n")
        write(os.path.join(self.root, "nums.txt"), "".join("number %d\n" % i for i in range(1, 201)))
        os.mkdir(os.path.join(self.root, "subdir"))
        write(os.path.join(self.root, "run.sh"), "#!/bin/sh\n", 0o755)
        write(os.path.join(self.bin, "boxes"), "#!/bin/sh\nprintf '\u250c\u2500\u2510\u2554\u2550\u2557\\n"
              "\u2514\u2500\u2518\u255a\u2550\u255d\\n'\n", 0o755)
        write(os.path.join(self.bin, "cup"), "#!/bin/sh\ntput cup 5 10; echo X\n", 0o755)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.bin, ignore_errors=True)

    def env(self):
        return tmuxlib.kivos_env(self.root, tools=self.bin)

    def start(self, program=tmuxlib.KIVOS):
        s = tmuxlib.Session([program], cwd=self.root, env=self.env())
        self.sessions.append(s)
        s.wait_for("C:\\ >")
        return s

    def run_typed(self, s, command):
        s.type(command[0])
        s.wait_for("C:\\> " + command[0])
        s.type(command[1:])
        s.keys("Enter")

    def end_pause(self, s):
        s.wait_for(PAUSE)
        s.keys("Space")
        s.wait_for("C:\\ >")

    @unittest.skipUnless(have("vim"), "vim is not installed")
    def test_vim_edits_and_writes_the_file(self):
        s = self.start()
        self.run_typed(s, "VIM -u NONE A.TXT")
        screen = s.wait_for('"a.txt" 2')
        self.assertEqual(inner(screen)[0], "hello world")
        self.assertEqual(inner(screen)[2], "~")
        s.type("ggIX")
        s.keys("Escape")
        s.type(":wq")
        s.keys("Enter")
        self.end_pause(s)
        with open(os.path.join(self.root, "a.txt")) as f:
            self.assertEqual(f.read(), "Xhello world\nline two\n")

    @unittest.skipUnless(have("less"), "less is not installed")
    def test_less_pages_with_space_and_quits_with_q(self):
        s = self.start()
        self.run_typed(s, "LESS NUMS.TXT")
        screen = s.wait_for("number 21")
        self.assertEqual(inner(screen)[0], "number 1")
        self.assertNotIn("not fully functional", screen)
        s.keys("Space")
        screen = s.wait_for("number 42")
        self.assertEqual(inner(screen)[0], "number 22")
        s.keys("q")
        self.end_pause(s)

    @unittest.skipUnless(have("nano"), "nano is not installed")
    def test_nano_bars_on_the_right_rows_and_the_same_cells_as_a_tmux_pane(self):
        s = self.start()
        self.run_typed(s, "NANO A.TXT")
        screen = s.wait_for("^X Exit")
        time.sleep(0.5)
        screen = s.screen()
        window = inner(screen)
        self.assertIn("a.txt", window[0])        # the title bar: first row of the window
        self.assertEqual(window[1], "hello world")
        self.assertTrue(window[20].startswith("^G Help"), window[20])
        self.assertTrue(window[21].startswith("^X Exit"), window[21])
        s.keys("C-x")
        self.end_pause(s)
        # tmux as the reference terminal: the same program in a pane of the
        # window's size shows the same cells.
        pane = tmuxlib.Session(["/usr/bin/env", "TERM=xterm-256color", "nano", "a.txt"], cwd=self.root,
                               env=self.env(), width=78, height=22)
        self.sessions.append(pane)
        pane.wait_for("^X Exit")
        time.sleep(0.5)
        reference = [r.rstrip() for r in (pane.screen().split("\n") + [""] * 22)[:22]]
        self.assertEqual(window, reference)

    def test_ls_colours_are_pc_colours(self):
        s = self.start()
        self.run_typed(s, "LS --color=always")
        s.wait_for(PAUSE)
        screen = s.screen(colours=True)
        # Bold blue (a directory) is light blue, bold green (an executable)
        # light green: the bright colours of a 16-colour terminal.
        self.assertRegex(screen, r"\x1b\[[0-9;]*94m(\x1b\[[0-9;]*m)*subdir")
        self.assertRegex(screen, r"\x1b\[[0-9;]*92m(\x1b\[[0-9;]*m)*run\.sh")
        plain = [l for l in screen.split("\n") if "a.txt" in l][0]
        self.assertNotIn("\u2190[", plain)  # no escape drawn as a glyph
        s.keys("Space")

    def test_box_drawing_and_cursor_addressing(self):
        s = self.start()
        self.run_typed(s, "BOXES")
        screen = s.wait_for(PAUSE)
        window = inner(screen)
        self.assertIn("\u250c\u2500\u2510\u2554\u2550\u2557", window[0])
        self.assertIn("\u2514\u2500\u2518\u255a\u2550\u255d", window[1])
        s.keys("Space")
        s.wait_for("C:\\ >")
        self.run_typed(s, "CUP")
        screen = s.wait_for(PAUSE)
        self.assertEqual(rows(screen)[2 + 5][1 + 10], "X")

    def test_shipped_text_editor_opens_the_system_editor(self):
        if not shutil.which("editor"):
            self.skipTest("no system editor")
        env = self.env()
        env["PATH"] = os.environ.get("PATH", "/usr/bin:/bin")
        env.update(VISUAL="", EDITOR="")
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=env)
        self.sessions.append(s)
        s.wait_for("A       .TXT")
        self.edit_a_txt(s)
        s.keys("Escape")
        screen = s.wait_for("hello world")
        self.assertIn("[ Executing editor A.TXT ]", screen)  # Debian's editor, no $VISUAL or $EDITOR
        if "GNU nano" in screen:
            s.keys("C-x")
        else:
            s.keys("Escape")
            s.type(":q!")
            s.keys("Enter")
        s.wait_for("A       .TXT")

    def edit_a_txt(self, s):
        """Puts the bar on A.TXT and chooses EDIT; returns at the BINARY/TEXT question."""
        for _ in range(5):
            if self.cursor_on(s, "A       .TXT"):
                break
            s.keys("Down")
        s.keys("Enter")
        s.wait_for("What do you want to do:")
        s.keys("Right", "Enter")
        s.wait_for("BINARY")

    def cursor_on(self, s, name):
        screen = s.screen(colours=True)
        for line in screen.split("\n"):
            if name in SGR.sub("", line):
                # The cursor bar is the one entry line drawn on a coloured background.
                return re.search(r"\x1b\[[0-9;]*4[1-7]m", line.split(name)[0][-40:]) is not None
        return False

    def test_missing_tool_keeps_its_message_until_a_key(self):
        kivos = os.path.join(self.bin, "kivos")
        with open(tmuxlib.KIVOS, "rb") as f:
            data = bytearray(f.read())
        data[tmuxlib.TOOL_SLOTS + 1:tmuxlib.TOOL_SLOTS + 13] = b"NOSUCHTOOL  "
        with open(kivos, "wb") as f:
            f.write(data)
        os.chmod(kivos, 0o755)
        s = self.start(kivos)
        self.edit_a_txt(s)
        s.keys("Left", "Enter")  # BINARY: the slot that names no program
        screen = s.wait_for(PAUSE)
        self.assertIn("Bad command or file name", screen)
        time.sleep(0.5)
        self.assertIn("Bad command or file name", s.screen())
        s.keys("Space")
        s.wait_for("C:\\ >")


if __name__ == "__main__":
    unittest.main()
