"""Opening entries, the format command, the blanker and the installer with
the real programs in tmux at 80 x 25: the menu starts the tools named in the
slots through kivocmd (host programs on PATH that log their arguments),
EXECUTE runs a program in a pop-up window and waits for a key, F7 runs
FORMAT, Alt-B blanks and gives the screen back, and kivoset's rewrite of a
copy of kivos changes the text editor that copy starts."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
RECORDER = "#!/bin/sh\nprintf '%%s\\n' \"$(basename \"$0\") $*\" >> '%s'\necho \"$(basename \"$0\") ran\"\n"


write = tmuxlib.write_file
read = tmuxlib.read_lines


class OpenTest(unittest.TestCase):
    def setUp(self):
        self.root = tmuxlib.fixture_dir()
        self.bin = tmuxlib.fixture_dir()
        self.log = os.path.join(self.bin, "run.log")
        for tool in ("hexedit", "editor", "pager", "format", "myed"):
            write(os.path.join(self.bin, tool), RECORDER % self.log, 0o755)
        # The listing: README.DOC, GAME.EXE, LETTER.TXT (sorted by extension).
        write(os.path.join(self.root, "readme.doc"), "doc\n")
        write(os.path.join(self.root, "letter.txt"), "dear\n")
        write(os.path.join(self.root, "game.exe"), RECORDER % self.log, 0o755)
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
        s.wait_for("README  .DOC")
        return s

    def wait_log(self, want, session, timeout=10.0):
        end = time.time() + timeout
        while read(self.log) != want:
            if time.time() > end:
                self.fail("log is %r, not %r; screen:\n%s" % (read(self.log), want, session.screen()))
            time.sleep(0.05)

    def test_menu_runs_the_tools_and_execute_pauses(self):
        s = self.start()
        main = tmuxlib.without_clock(s.screen())
        # EDIT, then Esc at BINARY/TEXT: the text editor on LETTER.TXT.
        s.keys("Down", "Down", "Enter")
        s.wait_for("What do you want to do:")
        s.keys("Right", "Enter")
        s.wait_for("BINARY")
        s.keys("Escape")
        self.wait_log(["editor letter.txt"], s)
        s.wait_for("README  .DOC")
        # EXECUTE on a document runs nothing: it says why and waits for a key.
        s.keys("Home", "Enter")
        s.wait_for("What do you want to do:")
        s.keys("Left", "Enter")
        s.wait_for("Cannot execute README.DOC")
        s.keys("Space")
        s.wait_for("README  .DOC")
        time.sleep(0.3)
        self.assertEqual(read(self.log), ["editor letter.txt"])
        # EXECUTE on GAME.EXE: a pop-up window, its output, then the pause.
        s.keys("Down", "Enter")
        s.wait_for("What do you want to do:")
        s.keys("Left", "Enter")
        screen = s.wait_for("PAUSED  - Press a key")
        self.assertIn("game.exe ran", screen)
        self.assertIn("Executing .\\GAME.EXE", screen)
        self.assertEqual(read(self.log), ["editor letter.txt", "game.exe "])
        s.keys("Space")
        end = time.time() + 10
        while "PAUSED" in s.screen() and time.time() < end:
            time.sleep(0.05)
        s.wait_for("README  .DOC")
        # The main screen is back as it was, cursor bar on GAME.EXE.
        back = tmuxlib.without_clock(s.screen())
        self.assertEqual([l for i, l in enumerate(back.split("\n")) if i not in (5, 6)],
                         [l for i, l in enumerate(main.split("\n")) if i not in (5, 6)])

    def test_format_with_five_escapes_reaches_the_interpreter(self):
        s = self.start()
        s.keys("F7")
        for question in ("Which Drive:", "Special Size:", "Format Type:", "Include DOS:", "Care about Contents:"):
            s.wait_for(question)
            s.keys("Escape")
        s.wait_for("PAUSED  - Press a key")
        # kivocmd hands the switches over as they were written, as it does
        # every argument that names no file.
        self.assertEqual(read(self.log), ["format A:/F:720/Q/U"])
        s.keys("Space")
        s.wait_for("README  .DOC")

    def test_blanker_and_back(self):
        s = self.start()
        before = tmuxlib.without_clock(s.screen())
        s.keys("M-b")
        s.wait_for("PRESS A KEY TO RETURN")
        blank = s.screen()
        self.assertIn("Kivo's Paused", blank)
        self.assertNotIn("README", blank)
        # An arrow key brings the screen back and does nothing else.
        s.keys("Down")
        s.wait_for("README  .DOC")
        time.sleep(0.3)
        self.assertEqual(tmuxlib.without_clock(s.screen()), before)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tmuxlib.fixture_dir()
        self.kivos = os.path.join(self.dir, "kivos")
        shutil.copy(tmuxlib.KIVOS, self.kivos)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def slots(self):
        with open(self.kivos, "rb") as f:
            f.seek(tmuxlib.TOOL_SLOTS)
            return f.read(39)

    def test_dialogue_colours_and_the_new_editor_started(self):
        bin_dir = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, bin_dir, True)
        log = os.path.join(bin_dir, "run.log")
        write(os.path.join(bin_dir, "myed"), RECORDER % log, 0o755)
        shell = '"$0"; echo "KIVOSET-EXIT=$?"; exec /bin/sleep 300'
        s = tmuxlib.Session(["/usr/bin/env", "PATH=/nonexistent", "/bin/sh", "-c", shell, tmuxlib.KIVOSET], cwd=self.dir)
        self.sessions.append(s)
        s.wait_for("Enter Name of BINARY EDITOR you wish to Install:")
        # The current name in black on light grey, one space either side.
        line = [l for l in s.screen(colours=True).split("\n") if "Current Binary Editor:" in l][0]
        m = re.search(r"Current Binary Editor:((?:\x1b\[[0-9;]*m)+) HEXEDIT", line)
        self.assertIsNotNone(m, repr(line))
        params = [p for sgr in SGR.findall(m.group(1)) for p in sgr.split(";")]
        self.assertIn("30", params)
        self.assertIn("47", params)
        s.type("\r")
        s.wait_for("Enter Name of TEXT EDITOR you wish to Install:")
        s.type("myed\r")
        s.wait_for("Enter Name of BROWSER you wish to Install:")
        # Nothing is written before the last answer.
        self.assertEqual(self.slots()[14:26], b"EDITOR      ")
        s.type("\r")
        s.wait_for("Kivo's Installed with below parameters:")
        screen = s.wait_for("KIVOSET-EXIT=")
        self.assertIn("KIVOSET-EXIT=0", screen)
        self.assertIn("TEXT EDITOR   : myed", screen)
        self.assertEqual(self.slots(), b"\x0cHEXEDIT     \x0cmyed        \x0cPAGER       ")

        # The rewritten copy starts the new text editor from the menu.
        write(os.path.join(self.dir, "letter.txt"), "dear\n")
        env = tmuxlib.kivos_env(self.dir)
        env["PATH"] = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        k = tmuxlib.Session([self.kivos], cwd=self.dir, env=env)
        self.sessions.append(k)
        k.wait_for("LETTER  .TXT")
        k.keys("End", "Enter")
        k.wait_for("What do you want to do:")
        k.keys("Right", "Enter")
        k.wait_for("BINARY")
        k.keys("Escape")
        end = time.time() + 10
        while read(log) != ["myed letter.txt"] and time.time() < end:
            time.sleep(0.05)
        self.assertEqual(read(log), ["myed letter.txt"])


if __name__ == "__main__":
    unittest.main()
