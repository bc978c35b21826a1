"""Copying and moving executable scripts in the real file manager, in tmux.

F1 copies one script and F3 moves another to the destination set with F6;
both arrive with their permission bits and still run.
"""
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxlib  # noqa: E402


class ScriptModes(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        os.makedirs(os.path.join(self.root, "src"))
        os.makedirs(os.path.join(self.root, "dst"))
        tmuxlib.write_file(os.path.join(self.root, "src", "build.sh"), "#!/bin/sh\necho built\n", 0o755)
        tmuxlib.write_file(os.path.join(self.root, "src", "deploy.sh"), "#!/bin/sh\necho deployed\n", 0o750)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def mode(self, *parts):
        return stat.S_IMODE(os.stat(os.path.join(self.root, *parts)).st_mode)

    def test_f1_and_f3_of_an_executable_script_keep_its_mode(self):
        env = tmuxlib.kivos_env(self.root)
        command = ["sh", "-c", 'umask 022; exec "$0"', tmuxlib.KIVOS]
        with tmuxlib.Session(command, cwd=os.path.join(self.root, "src"), env=env) as s:
            s.wait_for("Kivo's Help")
            s.keys("F6")
            s.wait_for("New Destination")
            s.type("C:\\DST")
            s.keys("Enter")
            s.wait_for("C:\\DST")

            s.type("+")
            s.wait_for("Search String")
            s.type("BUILD")
            s.keys("Enter")
            s.wait_for("In ____1 Files.")
            s.keys("F1")
            screen = s.wait_for("_________0 In ____0 Files.")
            self.assertNotIn("Error Detected", screen)

            s.type("+")
            s.wait_for("Search String")
            s.type("DEPLOY")
            s.keys("Enter")
            s.wait_for("In ____1 Files.")
            s.keys("F3")
            s.wait_for("Are You Sure")
            s.type("y")
            screen = s.wait_for("In ____2 Files.")  # the destination now holds both
            self.assertNotIn("Error Detected", screen)
            s.keys("Escape")

        self.assertEqual(self.mode("dst", "build.sh"), 0o755)
        self.assertEqual(self.mode("src", "build.sh"), 0o755)
        self.assertEqual(self.mode("dst", "deploy.sh"), 0o750)
        self.assertFalse(os.path.exists(os.path.join(self.root, "src", "deploy.sh")))
        for name, said in (("build.sh", "built"), ("deploy.sh", "deployed")):
            out = subprocess.run([os.path.join(self.root, "dst", name)], capture_output=True, text=True, timeout=10)
            self.assertEqual(out.stdout.strip(), said)


if __name__ == "__main__":
    unittest.main()
