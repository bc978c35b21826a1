"""--help and --version of the three programs, run as a script or a package
manager would run them: no terminal (a new session, standard input from
/dev/null, output into pipes). Unknown options end with exit code 2 and one
line on standard error; kivocmd's options stop at its /C."""
import os
import subprocess
import unittest

BIN = os.environ.get("KIVOS_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
PROGRAMS = {
    "kivos": os.path.join(BIN, "shell/kivos"),
    "kivoset": os.path.join(BIN, "installer/kivoset"),
    "kivocmd": os.path.join(BIN, "command/kivocmd"),
}


def run(program, *args):
    return subprocess.run([PROGRAMS[program], *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=20, start_new_session=True)


class OptionsTest(unittest.TestCase):
    def test_help_and_version_need_no_terminal(self):
        # (arguments, text that must start standard output)
        for name in PROGRAMS:
            for args, start in [(["--version"], f"{name} (Kivo's) 2.5\n"),
                                (["--help"], f"Usage: {name}"),
                                (["-h"], f"Usage: {name}"),
                                (["/?"], f"Usage: {name}")]:
                with self.subTest(program=name, args=args):
                    r = run(name, *args)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(r.stdout.startswith(start), r.stdout)
                    self.assertEqual(r.stderr, "")
            with self.subTest(program=name, text="manual"):
                help_text = run(name, "--help").stdout
                self.assertIn(f"{name}(1)", help_text)
                self.assertTrue(all(len(line) <= 80 for line in help_text.splitlines()), help_text)

    def test_unknown_options_give_one_line_and_exit_2(self):
        for name in PROGRAMS:
            for option in ["-x", "--helpme", "--verbose", "-M"]:
                with self.subTest(program=name, option=option):
                    r = run(name, option)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(r.stderr, f"{name}: unknown option '{option}' (try '{name} --help')\n")

    def test_kivos_without_a_terminal_still_refuses_to_start(self):
        # /M is the program's own switch, not an option; without a terminal
        # the program says so instead of starting.
        r = run("kivos", "/M")
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("unknown option", r.stderr)
        self.assertTrue(r.stderr.strip())

    def test_kivos_in_a_directory_it_cannot_start_in_gives_one_line_and_exit_2(self):
        # Told before the terminal is looked for, so here without one.
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            open(os.path.join(root, "file.txt"), "w").close()
            env = dict(os.environ, KIVOS_DRIVES="C=" + root)
            for args, why in [([root + "/none"], "no such directory"),
                              ([root + "/file.txt"], "not a directory"),
                              (["C:\\NONE"], "no such directory"),
                              (["/M", "Q:\\"], "no such drive"),
                              (["/tmp" if not root.startswith("/tmp/") else "/usr"],
                               "it is on no drive of KIVOS_DRIVES"),
                              (["C:\\" + "A" * 300], "no such directory")]:
                with self.subTest(args=args):
                    r = subprocess.run([PROGRAMS["kivos"], *args], stdin=subprocess.DEVNULL, capture_output=True,
                                       text=True, timeout=20, start_new_session=True, env=env)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(r.stderr, "kivos: cannot start in '%s': %s\n" % (args[-1], why))
            for args, line in [([root, root], "one directory at most, not '%s' too" % root),
                               ([root, "/m"], "/m comes before the directory")]:
                with self.subTest(args=args):
                    r = run("kivos", *args)
                    self.assertEqual((r.returncode, r.stderr), (2, "kivos: %s (try 'kivos --help')\n" % line))

    def test_kivocmd_reads_options_only_before_its_command(self):
        for args, out in [(["/C", "ECHO", "--help"], "--help\n"),
                          (["/c", "echo", "-x", "--version"], "-x --version\n"),
                          (["/C", "VER", "/?"], None)]:
            with self.subTest(args=args):
                r = run("kivocmd", *args)
                self.assertNotIn("unknown option", r.stderr)
                self.assertNotIn("Usage: kivocmd", r.stdout)
                if out is not None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, out)

    def test_a_closed_output_is_an_error(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                r = subprocess.run(f'exec "{PROGRAMS[name]}" --help >&-', shell=True,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                self.assertEqual(r.returncode, 1)


if __name__ == "__main__":
    unittest.main()
