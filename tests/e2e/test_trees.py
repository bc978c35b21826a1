"""F1 and F3 on a selected directory in the real file manager, in tmux at 80 x 25.

A tree with subdirectories, a link to outside it, a hard-linked pair, a FIFO
and a sparse file is copied and compared with diff -r and stat; a tree is
moved within one file system (its inode stays) and across file systems into
a small tmpfs that fills half way (every source not moved whole stays, byte
for byte); a tree into itself gives message 1; Esc at the overwrite question
keeps the old file, and a confirmed overwrite that fails on a full disk
keeps it too, with no hidden file left.

The small file system is a tmpfs mounted in a mount namespace of this test's
own (root only), which the tmux server it starts inherits.
"""
import ctypes
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxlib  # noqa: E402

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
SELECTED = re.compile(r"Selected Files - +Bytes: [_0-9]+[KMGT]? In _*(\d+) Files\.")

_namespace = None


def private_mounts():
    """A mount namespace of this process's own, once; None when it cannot be had."""
    global _namespace
    if _namespace is None:
        libc = ctypes.CDLL(None, use_errno=True)
        _namespace = (os.geteuid() == 0 and libc.unshare(CLONE_NEWNS) == 0
                      and libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) == 0)
    return _namespace


def mount_tmpfs(path, size):
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.mount(b"tmpfs", path.encode(), b"tmpfs", 0, ("size=" + size).encode()) == 0


def umount(path):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.umount2(path.encode(), 2)  # MNT_DETACH


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def pattern(n, seed):
    block = bytes((i * 131 + seed * 17) & 0xFF for i in range(4096))
    return (block * (n // 4096 + 1))[:n]


def selected_count(screen):
    m = SELECTED.search(screen)
    return int(m.group(1)) if m else -1


class Trees(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(tmuxlib.KIVOS):
            self.skipTest("kivos is not built")
        self.root = tmuxlib.fixture_dir()
        self.mounts = []
        os.makedirs(os.path.join(self.root, "dst"))
        os.makedirs(os.path.join(self.root, "outside"))

    def tearDown(self):
        for m in reversed(self.mounts):
            umount(m)
        shutil.rmtree(self.root, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.root, *parts)

    def small_disk(self, rel, size):
        if not private_mounts():
            self.skipTest("needs root and a mount namespace for a small tmpfs")
        path = self.p(rel)
        os.makedirs(path, exist_ok=True)
        if not mount_tmpfs(path, size):
            self.skipTest("mounting a tmpfs failed")
        self.mounts.append(path)
        return path

    def session(self):
        return tmuxlib.Session([tmuxlib.KIVOS], cwd=self.root, env=tmuxlib.kivos_env(self.root))

    def start(self, s, select, dest="C:\\DST"):
        """Selects the entries whose line holds select and sets the destination."""
        s.wait_for("Kivo's Help")
        s.keys("F6")
        s.wait_for("New Destination")
        s.type(dest)
        s.keys("Enter")
        s.wait_for("Destination Directory: " + dest)
        s.type("+")
        s.wait_for("Search String")
        s.type(select)
        s.keys("Enter")
        end = time.time() + 10
        while selected_count(s.screen()) < 1:
            self.assertLess(time.time(), end, s.screen())
            time.sleep(0.1)

    def run_until_settled(self, s, boxes=(), timeout=60):
        """Waits until no progress window is up, answering the boxes named
        (text -> key) as they come; returns the screen and the boxes seen."""
        seen = []
        end = time.time() + timeout
        quiet = 0
        while time.time() < end:
            screen = s.screen()
            for text, key in boxes:
                if text in screen:
                    seen.append(text)
                    if len(key) > 1:
                        s.keys(key)  # a key by its tmux name
                    else:
                        s.type(key)
                    time.sleep(0.3)
                    break
            else:
                busy = " Copying " in screen or " Moving " in screen
                quiet = 0 if busy else quiet + 1
                if quiet >= 5:
                    return screen, seen
            time.sleep(0.1)
        raise AssertionError("the job did not end; screen:\n" + s.screen())

    def test_copy_keeps_content_modes_links_and_holes_and_reports_the_fifo(self):
        tree = self.p("tree")
        os.makedirs(os.path.join(tree, "sub", "deep"))
        tmuxlib.write_file(self.p("outside", "target.txt"), "outside\n")
        tmuxlib.write_file(os.path.join(tree, "top.txt"), "top\n", 0o640)
        tmuxlib.write_file(os.path.join(tree, "sub", "run.sh"), "#!/bin/sh\n", 0o751)
        with open(os.path.join(tree, "sub", "deep", "leaf.bin"), "wb") as f:
            f.write(pattern(300000, 3))
        os.symlink(self.p("outside", "target.txt"), os.path.join(tree, "sub", "out.lnk"))
        tmuxlib.write_file(os.path.join(tree, "pair1"), "linked\n")
        os.link(os.path.join(tree, "pair1"), os.path.join(tree, "sub", "pair2"))
        os.mkfifo(os.path.join(tree, "sub", "pipe"))
        with open(os.path.join(tree, "sparse.img"), "wb") as f:
            f.write(b"head")
            f.seek(64 << 20)
            f.write(b"tail")
        os.chmod(os.path.join(tree, "sub", "deep"), 0o750)
        os.utime(os.path.join(tree, "sub"), (900000000, 900000000))

        with self.session() as s:
            self.start(s, "TREE")
            s.keys("F1")
            screen, seen = self.run_until_settled(s, [("Error Detected - Error Opening Source File", "x")])
            self.assertEqual(seen, ["Error Detected - Error Opening Source File"], "the FIFO is reported once")
            self.assertEqual(selected_count(screen), 1, "a tree copied in part stays selected")

        copy = self.p("dst", "tree")
        diff = subprocess.run(["diff", "-r", "--no-dereference", tree, copy], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        self.assertEqual(diff.stdout.strip().splitlines(), ["Only in %s/sub: pipe" % tree])
        self.assertFalse(os.path.lexists(os.path.join(copy, "sub", "pipe")))
        for rel in ("top.txt", "sub/run.sh", "sub/deep", "sub", "sub/deep/leaf.bin"):
            a, b = os.lstat(os.path.join(tree, rel)), os.lstat(os.path.join(copy, rel))
            self.assertEqual(stat.S_IMODE(a.st_mode), stat.S_IMODE(b.st_mode), rel)
            self.assertEqual(int(a.st_mtime), int(b.st_mtime), rel)
        self.assertEqual(os.readlink(os.path.join(copy, "sub", "out.lnk")), self.p("outside", "target.txt"))
        self.assertEqual(os.lstat(os.path.join(copy, "pair1")).st_ino,
                         os.lstat(os.path.join(copy, "sub", "pair2")).st_ino)
        self.assertLess(os.lstat(os.path.join(copy, "sparse.img")).st_blocks * 512, 1 << 20)

    def test_move_within_one_file_system_keeps_the_directory_inode(self):
        os.makedirs(self.p("tree", "sub"))
        tmuxlib.write_file(self.p("tree", "sub", "a.txt"), "a\n")
        ino = os.lstat(self.p("tree")).st_ino
        with self.session() as s:
            self.start(s, "TREE")
            s.keys("F3")
            s.wait_for("Are You Sure")
            s.type("y")
            screen, seen = self.run_until_settled(s)
            self.assertNotIn("Error Detected", screen)
            self.assertEqual(selected_count(screen), 0)
        self.assertFalse(os.path.lexists(self.p("tree")))
        self.assertEqual(os.lstat(self.p("dst", "tree")).st_ino, ino)
        with open(self.p("dst", "tree", "sub", "a.txt")) as f:
            self.assertEqual(f.read(), "a\n")

    def test_move_across_file_systems_into_a_full_one_keeps_every_source_not_moved_whole(self):
        self.small_disk("dst", "1m")
        data = {}
        for i in range(8):
            rel = os.path.join("one" if i < 4 else "two", "f%d.bin" % i)
            data[rel] = pattern(250000, i)
            os.makedirs(os.path.dirname(self.p("tree", rel)), exist_ok=True)
            with open(self.p("tree", rel), "wb") as f:
                f.write(data[rel])
        with self.session() as s:
            self.start(s, "TREE")
            s.keys("F3")
            s.wait_for("Are You Sure")
            s.type("y")
            screen, seen = self.run_until_settled(s, [("NOT ENOUGH SPACE", "y"),
                                                      ("Error Detected - Unrecoverable Error during Copy", "x")])
            self.assertIn("NOT ENOUGH SPACE", seen, "the space is warned about before the start")
            self.assertIn("Error Detected - Unrecoverable Error during Copy", seen, "the job says it failed")
            self.assertEqual(selected_count(screen), 1, "the tree not moved whole stays selected")
        moved = 0
        for rel, content in data.items():
            src, dst = self.p("tree", rel), self.p("dst", "tree", rel)
            self.assertNotEqual(os.path.exists(src), os.path.exists(dst), rel + " is in exactly one place")
            with open(src if os.path.exists(src) else dst, "rb") as f:
                self.assertEqual(f.read(), content, rel)
            moved += os.path.exists(dst)
        self.assertGreater(moved, 0)
        self.assertLess(moved, 8)
        self.assertEqual([n for n in os.listdir(self.p("dst", "tree", "one")) if n.endswith(".kvt")], [])

    def test_a_tree_into_itself_gives_message_1_and_writes_nothing(self):
        os.makedirs(self.p("tree", "sub"))
        tmuxlib.write_file(self.p("tree", "a.txt"), "a\n")
        before = sorted(os.walk(self.p("tree")))
        with self.session() as s:
            self.start(s, "TREE", dest="C:\\TREE\\SUB")
            s.keys("F1")
            s.wait_for("Error Detected - Source and Target the same")
            s.type("x")
            self.run_until_settled(s)
        self.assertEqual(sorted(os.walk(self.p("tree"))), before)

    def test_the_overwrite_question_inside_a_tree(self):
        # Esc keeps the old file; a confirmed replacement that does not fit
        # on the full disk keeps it too, and leaves no hidden file.
        self.small_disk("dst", "512k")
        cases = [("small.txt", b"new\n", b"old small\n", "Escape"),
                 ("large.bin", pattern(700000, 5), pattern(100000, 9), "y")]
        for name, new, old, key in cases:
            with self.subTest(name=name, key=key):
                shutil.rmtree(self.p("tree"), ignore_errors=True)
                shutil.rmtree(self.p("dst", "tree"), ignore_errors=True)
                os.makedirs(self.p("tree"))
                os.makedirs(self.p("dst", "tree"))
                with open(self.p("tree", name), "wb") as f:
                    f.write(new)
                with open(self.p("dst", "tree", name), "wb") as f:
                    f.write(old)
                with self.session() as s:
                    self.start(s, "TREE")
                    s.keys("F1")
                    screen, seen = self.run_until_settled(s, [("NOT ENOUGH SPACE", "y"),
                                                              ("EXISTS AT DESTINATION", key),
                                                              ("Error Detected", "x")])
                    self.assertIn("EXISTS AT DESTINATION", seen)
                with open(self.p("dst", "tree", name), "rb") as f:
                    self.assertEqual(f.read(), old)
                self.assertEqual(os.listdir(self.p("dst", "tree")), [name], "no hidden file is left")


if __name__ == "__main__":
    unittest.main()
