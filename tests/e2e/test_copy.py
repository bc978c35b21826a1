"""Copying a selection in the real file manager, in tmux at 80 x 25.

Selects with "+" (a text, then "*") and Space, sets the destination with F6,
copies with F1, answers the overwrite question, watches the progress window
and finds the copies on disk with their contents.
"""
import hashlib
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxlib  # noqa: E402

BIG = 192 * 1024 * 1024


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class CopySelection(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        src = os.path.join(self.root, "src")
        os.makedirs(src)
        os.makedirs(os.path.join(self.root, "dst"))
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("alpha\n")
        with open(os.path.join(src, "b.txt"), "w") as f:
            f.write("bravo\n")
        with open(os.path.join(self.root, "dst", "b.txt"), "w") as f:
            f.write("old\n")
        # Two large files, so the progress window stays up long enough to see.
        block = bytes(range(256)) * 4096
        for name, salt in (("big1.dat", b"1"), ("big2.dat", b"2")):
            with open(os.path.join(src, name), "wb") as f:
                f.write(salt)
                for _ in range(BIG // len(block)):
                    f.write(block)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_select_copy_answer_and_find_the_copies(self):
        env = tmuxlib.kivos_env(self.root)
        # The exit status is written by a shell around kivos: tmux can report
        # the pane dead before it has collected the status.
        status_file = os.path.join(self.root, "status")
        command = ["sh", "-c", '"$0"; echo $? > "$1"', tmuxlib.KIVOS, status_file]
        with tmuxlib.Session(command, cwd=os.path.join(self.root, "src"), env=env) as s:
            s.wait_for("Kivo's Help")
            s.type("+")
            s.wait_for("Search String")
            s.type(".TXT")
            s.keys("Enter")
            s.wait_for("________12 In ____2 Files.")
            s.type("+")
            s.wait_for("Search String")
            s.type("*")
            s.keys("Enter")
            s.wait_for("In ____5 Files.")  # the parent line is selected too
            s.keys("Space")  # the cursor stands on the parent line: unselect it
            s.wait_for("In ____4 Files.")

            s.keys("F6")
            s.wait_for("New Destination")
            s.type("C:\\DST")
            s.keys("Enter")
            s.wait_for("C:\\DST")

            s.keys("F1")
            seen_progress = False
            end = time.time() + 60
            while time.time() < end:
                screen = s.screen()
                if " Copying " in screen and "C:\\SRC\\BIG" in screen:
                    seen_progress = True
                if "EXISTS AT DESTINATION" in screen:
                    break
                time.sleep(0.005)
            self.assertTrue(seen_progress, "the progress window never showed")
            screen = s.wait_for("FILE : B.TXT EXISTS AT DESTINATION")
            self.assertIn("OverWrite >> _", screen)
            s.type("y")
            screen = s.wait_for("_________0 In ____0 Files.", timeout=30)
            self.assertNotIn("Error Detected", screen)

            s.keys("Escape")
            end = time.time() + 15
            while not os.path.exists(status_file) and time.time() < end:
                time.sleep(0.1)
            time.sleep(0.1)
            with open(status_file) as f:
                self.assertEqual(f.read().strip(), "0")

        for name in ("a.txt", "b.txt", "big1.dat", "big2.dat"):
            src = os.path.join(self.root, "src", name)
            dst = os.path.join(self.root, "dst", name)
            self.assertTrue(os.path.exists(dst), name)
            self.assertEqual(digest(dst), digest(src), name)
        with open(os.path.join(self.root, "dst", "b.txt")) as f:
            self.assertEqual(f.read(), "bravo\n")


if __name__ == "__main__":
    unittest.main()
