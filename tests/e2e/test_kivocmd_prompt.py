"""kivocmd's prompt driven in a pseudo-terminal, keys as xterm sends them.

The screen is rendered by a terminal emulator (pyte), so each check reads
the line as the user sees it while editing, and the output of the command
the edited line then runs: F3 and F1 copy from the last line, Up and Down
walk the history, Left, Right, Home, End, Ins, Del and Backspace edit, and
Esc clears the line; a terminal's answers to queries are never typed text.
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

import pexpect
import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

KEYS = {
    "F1": "\x1bOP", "F2": "\x1bOQ", "F3": "\x1bOR", "F4": "\x1bOS", "F5": "\x1b[15~",
    "PgUp": "\x1b[5~", "PgDn": "\x1b[6~", "Up": "\x1b[A", "Down": "\x1b[B", "Left": "\x1b[D",
    "Right": "\x1b[C", "Home": "\x1b[H", "End": "\x1b[F", "Ins": "\x1b[2~", "Del": "\x1b[3~",
    "Esc": "\x1b", "BSpace": "\x7f", "Enter": "\r",
}


class Prompt(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOCMD):
            self.skipTest("kivocmd is not built")
        self.root = tempfile.mkdtemp(prefix="kivocmd-prompt-")
        env = dict(os.environ, TERM="xterm-256color", KIVOS_DRIVES="C=" + self.root)
        env.pop("KIVOS_DOSSTATE", None)
        self.child = pexpect.spawn(tmuxlib.KIVOCMD, env=env, cwd=self.root, dimensions=(25, 80),
                                   encoding="utf-8", timeout=5)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.wait_for("C:\\>")

    def tearDown(self):
        self.child.close(force=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def pump(self):
        try:
            while True:
                self.stream.feed(self.child.read_nonblocking(4096, timeout=0.05))
        except (pexpect.TIMEOUT, pexpect.EOF):
            pass

    def wait_for(self, text, timeout=5.0):
        end = time.time() + timeout
        while time.time() < end:
            self.pump()
            if text in "\n".join(self.screen.display):
                return
        self.fail("%r not on screen:\n%s" % (text, "\n".join(self.screen.display)))

    def line(self):
        """The row the cursor is on, and the cursor's column in it."""
        self.pump()
        return self.screen.display[self.screen.cursor.y].rstrip(), self.screen.cursor.x

    def type(self, *parts):
        """Text, or key names from KEYS in a list."""
        for p in parts:
            if isinstance(p, list):
                for k in p:
                    self.child.send(KEYS[k])
                    time.sleep(0.06 if k == "Esc" else 0.01)
            else:
                self.child.send(p)
        time.sleep(0.15)
        self.pump()

    def run_line(self, *parts):
        """Types the parts, then Enter; waits for the next prompt."""
        self.type(*parts)
        self.pump()
        self.screen.reset()
        self.type(["Enter"])
        self.wait_for("C:\\>")
        return [r.rstrip() for r in self.screen.display if r.strip()]

    def test_editing_keys(self):
        cases = [
            # parts typed, the line shown before Enter, the cursor column
            (("ECHO abc", ["Left", "Left"], "X"), "C:\\>ECHO aXc", 11),
            # Ins switches to inserting and back (the cases share one line,
            # as Esc clears the text only).
            (("ECHO abc", ["Left", "Left", "Ins"], "X", ["Ins"], "Y"), "C:\\>ECHO aXYc", 12),
            (("ECHO abc", ["Left", "Left", "Del"]), "C:\\>ECHO ac", 10),
            (("ECHO abc", ["BSpace"]), "C:\\>ECHO ab", 11),
            (("ECHO abc", ["Home"], "R", ["End"], "d"), "C:\\>RCHO abcd", 13),
            (("ECHO junk", ["Esc"]), "C:\\>", 4),
            (("ECHO junk", ["Esc"], "ECHO new"), "C:\\>ECHO new", 12),
            # Ctrl-Z is a key that adds nothing; it never stops the interpreter.
            (("ECHO z\x1a",), "C:\\>ECHO z", 10),
        ]
        for parts, shown, column in cases:
            with self.subTest(parts=parts):
                self.type(*parts)
                self.assertEqual(self.line(), (shown, column))
                self.type(["Esc"])
        out = self.run_line("ECHO abc", ["Left", "Left", "Ins"], "X")
        self.assertEqual(out[0], "aXbc")

    def test_prompt_with_codes(self):
        # $H takes a character back and $E[...m changes colours only: the
        # line starts where the prompt leaves the cursor.
        self.run_line("PROMPT $E[1m$P$G$E[0m xx$H")
        self.type("ECHO abc", ["Left", "Left"], "X")
        self.assertEqual(self.line(), ("C:\\> xECHO aXc", 13))
        out = self.run_line()
        self.assertEqual(out[0], "aXc")

    def test_long_line_wraps(self):
        # 4 columns of prompt and 85 of line: the line goes on in row 2.
        self.type("ECHO " + "a" * 80)
        top = self.screen.cursor.y - 1
        self.assertEqual((self.screen.cursor.x, self.screen.cursor.y), (9, top + 1))
        self.type(["Home"])
        self.assertEqual((self.screen.cursor.x, self.screen.cursor.y), (4, top))
        self.type(["Right"] * 5, "b", ["End"], ["Left"] * 10)
        self.pump()
        self.assertEqual((self.screen.cursor.x, self.screen.cursor.y), (79, top))
        self.type(["Del"])
        self.assertEqual(self.screen.display[top + 1].rstrip(), "a" * 8)
        out = self.run_line()
        self.assertEqual(out[0], "b" + "a" * 78)

    def test_template_and_history(self):
        self.run_line("ECHO first")
        self.run_line("ECHO second")
        # F3 copies the last line, F1 one character of it at a time.
        self.type(["F3"])
        self.assertEqual(self.line()[0], "C:\\>ECHO second")
        self.type(["Esc", "F1", "F1"])
        self.assertEqual(self.line()[0], "C:\\>EC")
        self.type(["Esc"], "ECHO th", ["F3"])
        self.assertEqual(self.line()[0], "C:\\>ECHO thcond")
        self.type(["Esc"])
        # Up and Down walk the history; it stops at either end.
        self.type(["Up"])
        self.assertEqual(self.line()[0], "C:\\>ECHO second")
        self.type(["Up", "Up", "Up"])
        self.assertEqual(self.line()[0], "C:\\>ECHO first")
        self.type(["Down"])
        self.assertEqual(self.line()[0], "C:\\>ECHO second")
        self.type(["PgUp"])
        self.assertEqual(self.line()[0], "C:\\>ECHO first")
        self.type(["PgDn"])
        self.assertEqual(self.line()[0], "C:\\>ECHO second")
        self.type(["Esc"])
        # F2 x copies the template up to the next x; F4 x deletes from the
        # line up to the next x.
        self.type(["F2"], "o")
        self.assertEqual(self.line()[0], "C:\\>ECHO sec")
        self.type(["Home", "F4"], " ")
        self.assertEqual(self.line(), ("C:\\> sec", 4))
        self.type(["Esc"])
        # F5 makes the line the template and starts a fresh one below "@".
        self.type("ECHO fifth", ["F5"])
        self.assertEqual(self.line(), ("", 0))
        self.type(["F3"])
        self.assertEqual(self.line()[0], "ECHO fifth")
        self.type(["Esc"])
        out = self.run_line(["Up", "Up"])
        self.assertEqual(out[0], "first")
        out = self.run_line(["F3"])
        self.assertEqual(out[0], "first")

    def test_terminal_answers_are_not_typed(self):
        # A program asked the terminal something and ended before the answer
        # came: the answer arrives at the prompt, where it is no key, and
        # the keys typed after it in the same burst stay.
        answers = [
            "\x1b[?62;1;2;6;7;8;9;15;18;21;22c",  # device attributes
            "\x1b[>41;390;0c",                      # secondary device attributes
            "\x1b[24;80R",                          # cursor position
            "\x1b[?2026;2$y",                       # a mode's setting
            "\x1b]11;rgb:0000/0000/0000\x1b\\",   # background colour, ST
            "\x1b]10;rgb:ffff/ffff/ffff\x07",       # foreground colour, BEL
            "\x1bP1$r0;1m\x1b\\",                 # a setting, as DCS
        ]
        for answer in answers:
            with self.subTest(answer=answer):
                self.type(answer + "ECHO ok")
                self.assertEqual(self.line(), ("C:\\>ECHO ok", 11))
                self.type(["Esc"])
        out = self.run_line("ECHO a" + answers[0] + "b")
        self.assertEqual(out[0], "ab")

    def test_pause_takes_one_key(self):
        self.type("PAUSE")
        self.pump()
        self.screen.reset()
        self.type(["Enter"])
        self.wait_for("Press any key to continue . . .")
        # A single key goes on, without Enter; the next line is typed freshly.
        self.type("x")
        self.wait_for("C:\\>")
        out = self.run_line("ECHO after")
        self.assertIn("after", out)


if __name__ == "__main__":
    unittest.main()
