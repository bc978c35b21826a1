"""The file manager at home on a case-sensitive, multi-user host, with the
real programs in tmux at 80 x 25: typed command lines reach host programs in
the case they were typed in (recording programs on PATH log what they
received), Esc in the command prompt runs nothing, programs in the browsed
directory never shadow those on PATH (typed or as the text editor), the real
name behind an alias shows on the list window's bottom border, and an
installed kivoset rewrites the kivos beside it while another kivos runs."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

PAUSE = " PAUSED  - Press a key "
# Logs its name and each argument in brackets, one line per run.
RECORDER = ("#!/bin/sh\n{ printf '%%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%%s]' \"$a\"; done; "
            "echo; } >> '%s'\n")
PLAIN_BORDER = "└" + "─" * 46 + "┘"


write = tmuxlib.write_file
read = tmuxlib.read_lines


def rows(screen):
    return (screen.split("\n") + [""] * 25)[:25]


def wait_until(test, timeout=10.0):
    end = time.time() + timeout
    while not test() and time.time() < end:
        time.sleep(0.05)
    return test()


class HostCase(unittest.TestCase):
    def setUp(self):
        self.root = tmuxlib.fixture_dir()
        self.bin = tmuxlib.fixture_dir()
        self.log = os.path.join(self.bin, "run.log")
        # Recorders on PATH ("t" would record a run of the letter that opened
        # the prompt).
        for tool in ("printf", "ls", "nano", "editor", "t"):
            write(os.path.join(self.bin, tool), RECORDER % self.log, 0o755)
        # The browsed directory: a program of its own, programs named like
        # tools on PATH that would leave a marker, a long name and an 8.3 one.
        write(os.path.join(self.root, "x"), RECORDER % self.log, 0o755)
        write(os.path.join(self.root, "ls"), "#!/bin/sh\ntouch '%s/shadow-ran'\n" % self.root, 0o755)
        write(os.path.join(self.root, "nano.bat"), "@ECHO x > BATRAN.TXT\r\n")
        write(os.path.join(self.root, "editor.bat"), "@ECHO x > BATRAN.TXT\r\n")
        write(os.path.join(self.root, "CMakeLists.txt"), "project(x)\n")
        write(os.path.join(self.root, "letter.txt"), "dear\n")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.bin, ignore_errors=True)

    def start(self, program=tmuxlib.KIVOS):
        env = tmuxlib.kivos_env(self.root, tools=self.bin)
        env["HOME"] = self.bin
        s = tmuxlib.Session([program], cwd=self.root, env=env)
        self.sessions.append(s)
        s.wait_for("LETTER  .TXT")
        return s

    def back_to_main(self, s):
        s.keys("Space")
        self.assertTrue(wait_until(lambda: PAUSE not in s.screen()))
        s.wait_for("C:\\ >")

    def test_typed_lines_reach_programs_as_typed(self):
        table = [
            # typed line, what the recording program received
            ("printf %s MiXeD", "printf [%s] [MiXeD]"),
            ("ls -lS", "ls [-lS]"),
            ("printf \"%s|\" \"Hello World\" 'bin:x' -m \"Fix\"", "printf [%s|] [Hello World] [bin:x] [-m] [Fix]"),  # quotes as a shell's
            ("./x One two", "x [One] [two]"),
            ("~/printf Up ~/in", "printf [Up] [%s/in]" % self.bin),  # HOME is the recorders' directory
            ("ls", "ls"),  # PATH's ls, not the one in the browsed directory
            ("printf LETTER.TXT Letter.txt", "printf [letter.txt] [letter.txt]"),  # files by their host names
        ]
        s = self.start()
        for typed, received in table:
            with self.subTest(typed=typed):
                before = len(read(self.log))
                s.type(typed)
                # The prompt shows the line as it was typed.
                s.wait_for("C:\\> " + typed)
                s.keys("Enter")
                s.wait_for(PAUSE)
                self.assertTrue(wait_until(lambda: len(read(self.log)) > before))
                self.assertEqual(read(self.log)[before:], [received])
                self.back_to_main(s)
        # A host path, opened with "/": the program's output keeps its case.
        s.type("/bin/echo Hi There")
        s.wait_for("C:\\> /bin/echo Hi There")
        s.keys("Enter")
        screen = s.wait_for(PAUSE)
        self.assertIn("│Hi There", screen)
        self.back_to_main(s)
        self.assertFalse(os.path.exists(os.path.join(self.root, "shadow-ran")))

    def test_esc_in_the_command_prompt_runs_nothing(self):
        s = self.start()
        before = tmuxlib.without_clock(s.screen())
        s.type("touch made-by-esc")
        s.wait_for("C:\\> touch made-by-esc")
        s.keys("Escape")
        self.assertTrue(wait_until(lambda: tmuxlib.without_clock(s.screen()) == before))
        time.sleep(0.5)
        self.assertNotIn(PAUSE, s.screen())
        self.assertEqual(tmuxlib.without_clock(s.screen()), before)
        self.assertFalse(os.path.exists(os.path.join(self.root, "made-by-esc")))
        self.assertEqual(read(self.log), [])

    def test_the_text_editor_comes_from_path_not_the_browsed_directory(self):
        # A copy whose text editor slot names NANO: the nano.bat beside the
        # file stays unused, the nano on PATH opens it.
        copy_dir = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, copy_dir, True)
        kivos = os.path.join(copy_dir, "kivos")
        shutil.copy(tmuxlib.KIVOS, kivos)
        with open(kivos, "r+b") as f:
            f.seek(tmuxlib.TOOL_SLOTS + 14)
            f.write(b"NANO        ")
        s = self.start(kivos)
        names = self.listed_names(s)
        s.keys("Home", *["Down"] * names.index("LETTER  .TXT"), "Enter")
        s.wait_for("What do you want to do:")
        s.keys("Right", "Enter")
        s.wait_for("BINARY")
        s.keys("Escape")  # the pre-selected TEXT
        self.assertTrue(wait_until(lambda: read(self.log) != []))
        self.assertEqual(read(self.log), ["nano [letter.txt]"])
        self.assertFalse(os.path.exists(os.path.join(self.root, "batran.txt")))

    def listed_names(self, s):
        """The name columns of the listed entries, from the top."""
        return [r[3:15] for r in rows(s.screen())[4:20] if r.startswith("│") and r[3:15].strip()]

    def test_the_bottom_border_shows_the_real_name_behind_an_alias(self):
        s = self.start()
        names = self.listed_names(s)
        alias = [n for n in names if n.startswith("CMA")][0]
        for name, border in ((alias, "└─CMakeLists.txt" + "─" * 31 + "┘"), ("LETTER  .TXT", PLAIN_BORDER)):
            with self.subTest(name=name):
                s.keys("Home", *["Down"] * names.index(name))
                self.assertTrue(wait_until(lambda: rows(s.screen())[20][:48] == border), rows(s.screen())[20])

    def test_installed_kivoset_rewrites_a_running_kivos(self):
        prefix = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", tmuxlib.BIN_DIR, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        kivos = os.path.join(prefix, "bin", "kivos")
        kivoset = os.path.join(prefix, "bin", "kivoset")
        running = self.start(kivos)
        # Run from elsewhere with nothing on PATH: kivoset finds the kivos
        # beside itself, and the running one does not stop it.
        elsewhere = tmuxlib.fixture_dir()
        self.addCleanup(shutil.rmtree, elsewhere, True)
        r = subprocess.run([kivoset], cwd=elsewhere, input="\nnano\n\n", text=True, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env={"PATH": "/nonexistent"})
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("TEXT EDITOR   : nano", r.stdout)
        with open(kivos, "rb") as f:
            f.seek(12798)
            self.assertEqual(f.read(39), b"\x0cHEXEDIT     \x0cnano        \x0cPAGER       ")
        self.assertEqual(os.stat(kivos).st_mode & 0o777, 0o755)
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), ["kivocmd", "kivos", "kivoset"])
        # The running program still works and still has the names it started with.
        names = self.listed_names(running)
        for s, wanted in ((running, "editor [letter.txt]"), (self.start(kivos), "nano [letter.txt]")):
            with self.subTest(wanted=wanted):
                before = len(read(self.log))
                s.keys("Home", *["Down"] * names.index("LETTER  .TXT"), "Enter")
                s.wait_for("What do you want to do:")
                s.keys("Right", "Enter")
                s.wait_for("BINARY")
                s.keys("Escape")
                self.assertTrue(wait_until(lambda: len(read(self.log)) > before))
                self.assertEqual(read(self.log)[before:], [wanted])
                s.wait_for("LETTER  .TXT")


if __name__ == "__main__":
    unittest.main()
