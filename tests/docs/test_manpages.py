"""The manual pages kivos(1), kivoset(1) and kivocmd(1): they render at 80
columns without a warning from groff or mandoc, cmake --install puts them
under share/man/man1 where man finds them, and kivocmd(1) names every
internal command of the interpreter's command table."""
import os
import re
import subprocess
import tempfile
import unittest

SRC = os.environ.get("KIVOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
BIN = os.environ.get("KIVOS_BIN_DIR", os.path.join(SRC, "build"))
PAGES = ["kivos.1", "kivoset.1", "kivocmd.1"]


def page(name):
    return os.path.join(SRC, "doc", "man", name)


def run(cmd, **kw):
    env = {**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""}
    return subprocess.run(cmd, capture_output=True, text=True, timeout=60, env=env, **kw)


class ManPagesTest(unittest.TestCase):
    def test_pages_render_without_warnings_at_80_columns(self):
        for name in PAGES:
            with self.subTest(page=name):
                r = run(["groff", "-ww", "-z", "-man", "-Tutf8", "-rLL=80n", page(name)])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                r = run(["mandoc", "-T", "lint", "-W", "warning", page(name)])
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
                r = run(["man", "--warnings", "-l", page(name)])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = r.stdout.splitlines()
                self.assertGreater(len(lines), 20)
                wide = [line for line in lines if len(line) > 80]
                self.assertEqual(wide, [])
                for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"]:
                    self.assertIn(section, lines)
                self.assertIn("--version", r.stdout)

    def test_install_puts_them_where_man_finds_them(self):
        with tempfile.TemporaryDirectory() as prefix:
            r = run(["cmake", "--install", BIN, "--prefix", prefix])
            self.assertEqual(r.returncode, 0, r.stderr)
            for name in PAGES:
                with self.subTest(page=name):
                    installed = os.path.join(prefix, "share", "man", "man1", name + ".gz")
                    self.assertTrue(os.path.isfile(installed), installed)
                    r = run(["man", "-w", "-M", os.path.join(prefix, "share", "man"), name[:-2]])
                    self.assertEqual(r.stdout.strip(), installed)
                    r = run(["man", "--warnings", "-l", installed])
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
            for doc in ["README.md", "copyright"]:
                self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "doc", "kivos", doc)), doc)

    def test_kivocmd_page_names_every_internal_command(self):
        with open(os.path.join(SRC, "command", "internal.cpp"), encoding="utf-8") as f:
            source = f.read()
        commands = set(re.findall(r'\{"([A-Z]+)", *\w+\}', source))
        self.assertGreater(len(commands), 20)
        text = run(["man", "-l", page("kivocmd.1")]).stdout
        missing = sorted(c for c in commands if not re.search(r"\b%s\b" % c, text))
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
