"""Typed DOS commands in the real file manager, in tmux at 80 x 25.

A letter opens the command prompt on row 25; the command runs through
kivocmd in a window over rows 2-25 and waits at the pause prompt; after a key
the screen comes back and the list is read again, following a CD made by
the command. The executing header appears only once the open-entry menu has
been used.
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


class TypedCommand(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS) or not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivos or kivocmd is not built")
        self.root = tmuxlib.fixture_dir()
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub"))
        with open(os.path.join(self.src, "a.txt"), "w") as f:
            f.write("alpha\n")
        with open(os.path.join(self.src, "notes.txt"), "w") as f:
            f.write("some notes\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self):
        s = tmuxlib.Session([tmuxlib.KIVOS], cwd=self.src, env=tmuxlib.kivos_env(self.root))
        # The tests close it with "with", but only once start() has returned.
        self.addCleanup(s.close)
        s.wait_for("Kivo's Help")
        s.wait_for("C:\\SRC >")
        return s

    def at_pause(self, s):
        s.wait_for(PAUSE)
        time.sleep(0.2)
        return rows(s.screen())

    def run_typed(self, s, line):
        """Types the command line, runs it and gives the rows at the pause."""
        s.type(line)
        s.keys("Enter")
        return self.at_pause(s)

    def test_dir_runs_in_a_window_then_the_screen_comes_back(self):
        with self.start() as s:
            before = tmuxlib.without_clock(s.screen())
            s.type("DIR")
            s.wait_for("C:\\SRC> DIR")
            s.keys("Enter")
            r = self.at_pause(s)
            # The window covers rows 2-25; the title row stays.
            self.assertIn("Kivo's", r[0])
            self.assertEqual(r[1][0], "┌")
            self.assertEqual(r[1][79], "┐")
            self.assertNotIn("[ Executing ", r[1], "no header before the open-entry menu was used")
            self.assertEqual(r[24][0], "└")
            self.assertEqual(r[24][28:51], PAUSE)
            self.assertEqual(r[24][79], "┘")
            listing = "\n".join(r[2:24])
            self.assertIn("Directory of C:\\SRC", listing)
            self.assertRegex(listing, r"│NOTES +TXT +11 ")
            for line in r[2:24]:
                self.assertEqual(line[0], "│")
                self.assertEqual(line[79], "│")

            s.keys("x")
            deadline = time.time() + 5
            while tmuxlib.without_clock(s.screen()) != before and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(tmuxlib.without_clock(s.screen()), before)

    def test_batch_file_in_the_window(self):
        # CLS clears the window and puts the cursor in its first row; DIR /W
        # fits four cells in the 78 columns; COPY in a batch file asks before
        # it replaces only with /-Y.
        with open(os.path.join(self.src, "show.bat"), "w") as f:
            f.write("@ECHO OFF\r\nDIR\r\nCLS\r\nECHO top\r\nDIR /W\r\nCOPY A.TXT NOTES.TXT /-Y\r\n")
        with self.start() as s:
            s.type("SHOW")
            s.keys("Enter")
            s.wait_for("(Yes/No/All)?")
            s.keys("n")
            r = self.at_pause(s)
            self.assertEqual(r[2], "│top" + " " * 75 + "│")
            listing = "\n".join(r[2:24])
            self.assertRegex(listing, r"\n│\[\.\] +\[\.\.\] +\S+ +\S+ *│\n│\S+ +\S+ *│\n")
            for line in r[2:24]:
                self.assertEqual(line[79], "│", line)
            self.assertIn("Overwrite C:\\SRC\\NOTES.TXT (Yes/No/All)?N", listing)
        with open(os.path.join(self.src, "notes.txt")) as f:
            self.assertEqual(f.read(), "some notes\n")

    def test_the_list_is_read_again_after_the_command(self):
        with self.start() as s:
            self.run_typed(s, "ECHO made>NEW.TXT")
            s.keys("x")
            screen = s.wait_for("NEW     .TXT")
            self.assertNotIn(PAUSE, screen)
            with open(os.path.join(self.src, "new.txt")) as f:
                self.assertEqual(f.read().strip(), "made")  # the line keeps the case it was typed in

    def test_cd_to_the_root_moves_the_source_directory(self):
        with self.start() as s:
            self.run_typed(s, "CD \\")
            s.keys("x")
            screen = s.wait_for("Source Directory: C:\\\n")
            r = rows(screen)
            self.assertIn("Destination Directory: C:\\SRC", r[2])
            self.assertRegex(r[4], r"│→ SRC +< Dir >")
            self.assertTrue(r[24].startswith("C:\\ >"), r[24])

    def test_lower_case_letter_opens_the_prompt_with_it_as_typed(self):
        with self.start() as s:
            s.type("d")
            screen = s.wait_for("C:\\SRC> d")
            self.assertNotIn("C:\\SRC> D", screen)
            # An emptied line runs nothing.
            s.keys("BSpace", "Enter")
            time.sleep(0.5)
            self.assertNotIn(PAUSE, s.screen())
            s.wait_for("C:\\SRC >")

    def test_header_shows_once_the_open_entry_menu_was_used(self):
        with self.start() as s:
            r = self.run_typed(s, "VER")
            self.assertNotIn("[ Executing ", r[1])
            s.keys("x")
            s.wait_for("Kivo's Help")
            # Enter on a file opens the menu; Esc leaves it.
            s.keys("Down", "Down")
            s.keys("Enter")
            s.wait_for("What do you want to do")
            s.keys("Escape")
            time.sleep(0.5)
            s.wait_for("Kivo's Help")
            r = self.run_typed(s, "VER")
            self.assertTrue(r[1].startswith("┌──[ Executing VER ]─"), r[1])
            s.keys("x")


if __name__ == "__main__":
    unittest.main()
