"""The file manager's use of the terminal, in tmux: box glyphs as Unicode,
the screen centred in a larger terminal, a notice in a smaller one (keys typed
at it do nothing) and the redraw when it is large again (also while a program
runs in the window), and the terminal given back in a usable state (normal
screen, echo and line editing on) when the program is ended by a signal or
leaves normally."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PROMPT = "READY$ "


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.root = tmuxlib.fixture_dir()
        for name in ("alpha.txt", "beta.doc"):
            with open(os.path.join(self.root, name), "w") as f:
                f.write("x" * 100)
        os.mkdir(os.path.join(self.root, "sub"))
        self.env = tmuxlib.kivos_env(self.root)
        self.pidfile = os.path.join(self.root, "kivos.pid")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, width=80, height=25):
        """kivos under a shell that afterwards reports the exit status and the
        terminal settings, then waits at a prompt for more commands."""
        inner = "echo $$ > %s; exec %s" % (tmuxlib.shlex_quote(self.pidfile), tmuxlib.shlex_quote(tmuxlib.KIVOS))
        flags = ("for f in echo icanon isig; do if stty -a | tr ' ;' '\\n\\n' | grep -qx -- -$f; "
                 "then printf 'OFF:%s ' $f; else printf 'ON:%s ' $f; fi; done; echo")
        script = ("ulimit -c 0; echo before-kivos; sh -c %s; echo STATUS=$?; %s; PS1=%s exec bash --norc --noprofile"
                  % (tmuxlib.shlex_quote(inner), flags, tmuxlib.shlex_quote(PROMPT)))
        s = tmuxlib.Session(["bash", "--norc", "--noprofile", "-c", script], cwd=self.root, env=self.env,
                            width=width, height=height)
        self.addCleanup(s.close)
        s.wait_for("Kivo's Help")
        return s

    def kivos_pid(self):
        with open(self.pidfile) as f:
            return int(f.read())

    def assert_terminal_given_back(self, s, status):
        screen = s.wait_for(PROMPT.rstrip())
        self.assertIn("STATUS=%d" % status, screen)
        self.assertIn("before-kivos", screen, "the normal screen with its earlier lines is back")
        self.assertNotIn("Kivo's Help", screen, "no frame of the program left on the normal screen")
        self.assertIn("ON:echo ON:icanon ON:isig", screen, "terminal settings restored")
        # The shell reads a line with echo: the typed text shows and runs.
        s.type("echo typed-$((6*7))")
        s.keys("Enter")
        s.wait_for("typed-42")
        self.assertIn(PROMPT + "echo typed-$((6*7))", s.screen())

    def test_box_glyphs_and_colours_show_as_unicode(self):
        s = self.start()
        lines = s.screen().splitlines()
        self.assertTrue(lines[3].startswith("┌" + "─" * 46 + "┐"), lines[3])
        self.assertIn("│┌──────────────────┐│", lines[4])
        self.assertIn("→......Rename File", s.screen())
        coloured = s.screen(colours=True).splitlines()[0]
        self.assertIn("\x1b[97m", coloured)  # bright white on red title row
        self.assertIn("\x1b[41m", coloured)

    def test_resize_centres_then_notice_then_redraw(self):
        s = self.start()
        s.resize(100, 31)
        screen = s.wait_for("Kivo's Help")
        lines = screen.splitlines()
        self.assertEqual(lines[0].strip(), "")
        self.assertTrue(lines[3].startswith(" " * 10 + " Kivo's v"), lines[3])
        self.assertTrue(lines[6].startswith(" " * 10 + "┌───"), lines[6])

        s.resize(60, 20)
        screen = s.wait_for("Kivo's needs 80 x 25")
        self.assertNotIn("Kivo's Help", screen)
        self.assertTrue(all(not l.strip() for l in screen.splitlines()[1:]), screen)

        s.resize(80, 25)
        screen = s.wait_for("Kivo's Help")
        lines = screen.splitlines()
        self.assertTrue(lines[0].startswith(" Kivo's v"), lines[0])
        self.assertTrue(lines[3].startswith("┌───"), lines[3])
        self.assertNotIn("needs", screen)

    def test_keys_at_the_notice_do_nothing(self):
        # Down, Space, F2, y would delete a file; typed while the notice
        # hides the screen they reach neither kivos nor a child program.
        s = self.start()
        s.resize(60, 20)
        s.wait_for("Kivo's needs 80 x 25")
        s.keys("Down", "Space", "F2", "y", "y", "Enter")
        time.sleep(0.3)
        s.resize(80, 25)
        screen = s.wait_for("Kivo's Help")
        time.sleep(0.3)
        self.assertEqual(sorted(os.listdir(self.root)), ["alpha.txt", "beta.doc", "kivos.pid", "sub"])
        self.assertIn("Bytes: _________0 In ____0 Files.", s.screen(), "nothing selected")
        self.assertNotIn("Delete", s.screen().splitlines()[4], "no question asked")
        # A program in the window gets nothing typed at the notice either.
        s.type("cat")
        s.keys("Enter")
        s.type("seen")
        s.keys("Enter")
        s.wait_for("│seen")
        s.resize(70, 20)
        s.wait_for("Kivo's needs")
        s.type("unseen")
        s.keys("Enter")
        time.sleep(0.3)
        s.resize(80, 25)
        s.wait_for("seen")
        s.type("back")
        s.keys("Enter")
        screen = s.wait_for("│back")
        self.assertNotIn("unseen", screen)

    def test_resize_while_a_program_runs_in_the_window(self):
        # The notice and the whole screen again come at the resize itself,
        # not at the program's next output (cat writes nothing meanwhile).
        s = self.start()
        s.type("cat")
        s.keys("Enter")
        s.type("hello")
        s.keys("Enter")
        s.wait_for("│hello")
        s.resize(70, 20)
        screen = s.wait_for("Kivo's needs")
        self.assertNotIn("hello", screen)
        s.resize(80, 25)
        screen = s.wait_for("hello")
        lines = screen.splitlines()
        self.assertTrue(lines[1].startswith("┌───"), lines[1])
        self.assertTrue(lines[24].startswith("└───"), screen)
        self.assertTrue(all(l.startswith("│") for l in lines[19:24]), screen)
        self.assertNotIn("needs", screen)
        s.keys("C-d")
        s.wait_for("PAUSED  - Press a key")

    def test_signals_give_the_terminal_back(self):
        import signal
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                s = self.start()
                os.kill(self.kivos_pid(), sig)
                self.assert_terminal_given_back(s, 128 + sig)
                s.close()

    def test_stop_gives_the_terminal_back_and_continue_redraws(self):
        import signal
        s = self.start()
        pid = self.kivos_pid()
        os.kill(pid, signal.SIGTSTP)
        screen = s.wait_for("before-kivos")
        self.assertNotIn("Kivo's Help", screen)
        os.kill(pid, signal.SIGCONT)
        screen = s.wait_for("Kivo's Help")
        self.assertTrue(screen.splitlines()[3].startswith("┌───"), screen)
        s.keys("Escape")
        self.assertIn("STATUS=0", s.wait_for(PROMPT.rstrip()))

    def test_normal_exit_leaves_farewell_rows_above_the_prompt(self):
        s = self.start()
        s.keys("Escape")
        screen = s.wait_for(PROMPT.rstrip())
        self.assertIn("Thank You For Using Kivo's", screen)
        lines = screen.splitlines()
        first = next(i for i, l in enumerate(lines) if "Thank You" in l)
        self.assertEqual(lines[first - 1], "before-kivos")
        status = next(i for i, l in enumerate(lines) if l.startswith("STATUS="))
        self.assertEqual(lines[status], "STATUS=0")
        self.assertIn('section "Reporting problems"', lines[status - 2])
        colours = s.screen(colours=True)
        self.assertIn("\x1b[97m", colours.split("Thank You")[0][-40:], "farewell keeps its colours")
        self.assertIn("ON:echo ON:icanon ON:isig", screen)
        s.type("echo typed-$((6*7))")
        s.keys("Enter")
        s.wait_for("typed-42")


if __name__ == "__main__":
    unittest.main()
