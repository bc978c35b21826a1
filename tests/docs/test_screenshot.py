"""The picture of the main screen in README.md can never drift from the
program: scripts/screenshot.py --check makes it again from the program's
headless screen dump and compares it with doc/screen.svg, doc/screen.txt
and the text in README.md."""
import os
import subprocess
import sys
import unittest

SRC = os.environ.get("KIVOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
BIN = os.environ.get("KIVOS_BIN_DIR", os.path.join(SRC, "build"))


class ScreenshotTest(unittest.TestCase):
    def test_committed_picture_matches_the_program(self):
        r = subprocess.run([sys.executable, os.path.join(SRC, "scripts", "screenshot.py"), "--check",
                            "--build", BIN], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
