"""Whole trees onto and off archive drives, in the real programs: kivos in
tmux at 80 x 25 and kivocmd. A job that would write to the archive asks the
write-protect question once, before it writes anything, and the archive and
the local tree stay as they were. Also the boxes of a drive question, which
stay within the screen whatever the length of their text.

The archives are made by the test and mounted through archivemount into the
test's own runtime directory; the helpers are those of test_remote.py.
"""
import os
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import test_remote  # noqa: E402
import tmuxlib  # noqa: E402

QUESTION = "Write protect error writing drive G"


@unittest.skipUnless(os.path.exists("/dev/fuse"), "/dev/fuse is missing: no FUSE mounts on this machine")
class ArchiveTrees(unittest.TestCase):
    # The fixture and the keys of the remote drive tests.
    setUp = test_remote.RemoteDrives.setUp
    clean_mounts = test_remote.RemoteDrives.clean_mounts
    env = test_remote.RemoteDrives.env
    start = test_remote.RemoteDrives.start
    change = test_remote.RemoteDrives.change
    select = test_remote.RemoteDrives.select
    wait_selected = test_remote.RemoteDrives.wait_selected

    def fixture(self):
        """C:\\TREE (a file, a subdirectory with a file) and G: a zip that
        holds a directory TREE of its own, so a job that went entry by entry
        would meet every one of them; the state of both, to compare with."""
        for name, data in (("tree/top.txt", b"top\n"), ("tree/sub/low.txt", b"low\n")):
            os.makedirs(os.path.dirname(os.path.join(self.c, name)), exist_ok=True)
            with open(os.path.join(self.c, name), "wb") as f:
                f.write(data)
        self.zip = os.path.join(self.root, "pack.zip")
        with zipfile.ZipFile(self.zip, "w") as z:
            z.writestr("readme.txt", "readme\n")
            z.writestr("tree/top.txt", "old top\n")
            z.writestr("docs/sub/paper.txt", "paper\n")
        return self.state()

    def state(self):
        return test_remote.digest(self.zip), test_remote.tree_digest(self.c)

    def answer_once(self, s, key):
        """The question shows; key answers it; then it never shows again,
        and the one error box that ends the job is dismissed."""
        s.wait_for(QUESTION, timeout=15)
        self.assertIn("Abort, Retry, Fail?", s.screen())
        s.type(key)
        end = time.time() + 10
        while QUESTION in s.screen() and time.time() < end:
            time.sleep(0.05)
        boxes = 0
        quiet = time.time() + 1.5
        while time.time() < quiet:
            screen = s.screen()
            self.assertNotIn(QUESTION, screen, "the question came again")
            if "Error Detected" in screen:
                boxes += 1
                s.keys("Enter")
                while "Error Detected" in s.screen() and time.time() < quiet + 5:
                    time.sleep(0.05)
                quiet = time.time() + 1.5
            time.sleep(0.05)
        return boxes

    def test_kivos_tree_jobs_onto_and_off_an_archive_ask_once_and_change_nothing(self):
        before = self.fixture()
        s = self.start(self.env("G=" + self.zip))
        # F1 of C:\TREE onto G:, Abort: one question, one box, nothing written.
        self.change(s, "F6", "G:\\")
        self.change(s, "F5", "C:\\")
        s.wait_for("TREE")
        self.select(s, "TREE ")
        self.wait_selected(s, 1)
        s.keys("F1")
        self.assertEqual(self.answer_once(s, "a"), 1)
        self.wait_selected(s, 1)  # the tree stays selected: it was not copied
        self.assertEqual(self.state(), before)

        # F3 of the same onto G:, Fail.
        s.keys("F3")
        s.wait_for("Are You Sure")
        s.type("y")
        self.assertEqual(self.answer_once(s, "f"), 1)
        self.assertEqual(self.state(), before)

        # F3 of G:\DOCS off the archive onto C:: asked before anything is
        # copied, so C: gets no DOCS at all.
        self.change(s, "F6", "C:\\")
        self.change(s, "F5", "G:\\")
        s.wait_for("DOCS")
        self.select(s, "DOCS ")
        self.wait_selected(s, 1)
        s.keys("F3")
        s.wait_for("Are You Sure")
        s.type("y")
        self.assertEqual(self.answer_once(s, "a"), 1)
        self.assertEqual(self.state(), before)
        self.assertFalse(os.path.exists(os.path.join(self.c, "docs")))

        # F3 of a file off the archive likewise: asked once, before it is
        # copied, so no copy of it is left on C: beside the source kept.
        self.wait_selected(s, 1)
        s.type("-")  # DOCS unselected again
        s.wait_for("Search String")
        s.type("DOCS ")
        s.keys("Enter")
        self.wait_selected(s, 0)
        self.select(s, "README")
        self.wait_selected(s, 1)
        s.keys("F3")
        s.wait_for("Are You Sure")
        s.type("y")
        self.assertEqual(self.answer_once(s, "a"), 1)
        self.assertEqual(self.state(), before)
        self.assertFalse(os.path.exists(os.path.join(self.c, "readme.txt")))
        s.keys("Escape")

    def test_kivocmd_tree_commands_on_an_archive_ask_once_and_change_nothing(self):
        before = self.fixture()
        cases = [
            ("XCOPY TREE G:\\TREE\\ /S", "File creation error - G:\\TREE", 5),
            ("XCOPY TREE G:\\NEW\\ /S /E", "File creation error - G:\\NEW", 5),
            ("DELTREE /Y G:\\DOCS", "Access denied - G:\\DOCS", 1),
            ("MOVE G:\\DOCS C:\\DOCS", "Cannot move G:\\DOCS - Permission denied", 1),
            ("MOVE TREE G:\\", "Cannot move TREE - Permission denied", 1),
        ]
        for line, says, status in cases:
            for answer in ("F", "A"):
                with self.subTest(line=line, answer=answer):
                    r = test_remote.subprocess.run(
                        [tmuxlib.KIVOCMD, "/C", line], cwd=self.c, input=answer,
                        env=dict(os.environ, **self.env("G=" + self.zip)), capture_output=True, text=True,
                        timeout=60)
                    self.assertEqual(r.stdout.count(QUESTION), 1, r.stdout + r.stderr)
                    self.assertEqual(r.stdout.count("Abort, Retry, Fail?"), 1, r.stdout)
                    self.assertEqual(r.stderr.splitlines(), [says])
                    self.assertEqual(r.returncode, status)
                    self.assertEqual(self.state(), before)
        self.assertEqual(test_remote.mounts_under(self.run_dir), [])

    def test_a_long_text_keeps_the_box_of_a_drive_question_within_the_screen(self):
        tools = os.path.join(self.root, "tools")
        os.makedirs(tools)
        reason = "archivemount: " + "the archive could not be read at all, " * 3
        tmuxlib.write_file(os.path.join(tools, "archivemount"), "#!/bin/sh\necho '%s' >&2\nexit 1\n" % reason,
                           mode=0o755)
        tmuxlib.write_file(os.path.join(tools, "sshfs"), "#!/bin/sh\ncat > /dev/null\n"
                           "echo 'root@127.0.0.1: Permission denied (publickey,password).' >&2\nexit 1\n", mode=0o755)
        zip_path = os.path.join(self.root, "bad.zip")
        with open(zip_path, "w") as f:
            f.write("not a zip\n")
        host = "files." + "a" * 70 + ".example.org"
        cases = [
            # The reason of a drive that cannot be mounted, cut by the box.
            ("G=" + zip_path, "G:\\", "archivemount: the archive could not", tmuxlib.DRIVE_REFUSED),
            # The password question about a long target.
            ("E=ssh://ann@" + host + "/srv", "E:\\", "Password for ssh://ann@files.aaa", None),
        ]
        for drives, path, text, title in cases:
            with self.subTest(drives=drives):
                s = self.start(self.env(drives, PATH=tools + ":" + os.environ["PATH"]))
                self.change(s, "F5", path, done=False)
                screen = s.wait_for(text, timeout=30)
                # The box holds rows 10 to 13: a corner on either side of
                # its top and bottom lines, a side on either side of its
                # text, all on the screen.
                lines = screen.splitlines()[9:13]
                for line, ends in zip(lines, ("┌┐", "││", "││", "└┘")):
                    line = line.rstrip()
                    self.assertLessEqual(len(line), 80)
                    self.assertIn(ends[0], line[:2], line)
                    self.assertIn(ends[1], line[1:], line)
                    self.assertLess(line.index(ends[0]), line.rindex(ends[1]))
                box = "\n".join(lines)
                if title:
                    self.assertIn(title, box)
                self.assertIn(text, box)
                self.assertIn("...", box)
                s.keys("Escape")
                s.close()


if __name__ == "__main__":
    unittest.main()
