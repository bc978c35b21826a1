"""The file manager in tmux at 80 x 25: the listing, the cursor bar under
Down, PgDn, End and Home, resizing, Esc with the farewell lines left on the
terminal, and directories that are hard to show (unreadable, 100,000 entries,
names that are not UTF-8, removed while shown)."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxlib  # noqa: E402

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
LIGHT_GREY = 7
EXIT_MARK = "KIVOS-EXIT="
CLOCK_ROW = 19


def cells(line):
    """The cells of one captured line as (character, background colour or None)."""
    out = []
    bg = None
    pos = 0
    for m in SGR.finditer(line + "\x1b[m"):
        for ch in line[pos:m.start()]:
            out.append((ch, bg))
        pos = m.end()
        params = [p for p in re.split("[;:]", m.group(1))] if m.group(1) else ["0"]
        i = 0
        while i < len(params):
            p = int(params[i] or 0)
            if p == 0:
                bg = None
            elif 40 <= p <= 47:
                bg = p - 40
            elif 100 <= p <= 107:
                bg = p - 100 + 8
            elif p == 49:
                bg = None
            elif p == 48 and i + 2 < len(params) and params[i + 1] == "5":
                bg = int(params[i + 2])
                i += 2
            elif p == 48 and i + 4 < len(params) and params[i + 1] == "2":
                bg = ("rgb", params[i + 2], params[i + 3], params[i + 4])
                i += 4
            elif p in (38,) and i + 1 < len(params):
                i += 2 if params[i + 1] == "5" else 4
            i += 1
    return out


def bar_rows(session):
    """Screen rows (1-based) of the list window whose columns 2-47 are on light grey."""
    lines = session.screen(colours=True).split("\n")
    rows = []
    for r in range(5, 21):
        if r - 1 >= len(lines):
            break
        c = cells(lines[r - 1])
        if len(c) >= 47 and all(c[x][1] == LIGHT_GREY for x in range(1, 47)):
            rows.append(r)
    return rows


def wait_until(check, what, session, timeout=10.0):
    end = time.time() + timeout
    while True:
        if check():
            return
        if time.time() > end:
            raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, session.screen()))
        time.sleep(0.05)


def row_text(session, row):
    lines = session.screen().split("\n")
    return lines[row - 1] if row - 1 < len(lines) else ""


def without_clock(screen):
    """The screen rows with the running time of row 19 left out."""
    lines = screen.split("\n")
    if len(lines) >= CLOCK_ROW:
        lines[CLOCK_ROW - 1] = lines[CLOCK_ROW - 1][:59]
    return lines


class NavigationTest(unittest.TestCase):
    def setUp(self):
        self.root = tmuxlib.fixture_dir()
        os.chmod(self.root, 0o755)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        subprocess.run(["chmod", "-R", "u+rwx", self.root], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, cwd, prefix=(), width=80, height=25, env=None, args=()):
        # Run from a shell that reports the exit status where its prompt would
        # come, so the test sees what the user's terminal keeps after the exit.
        shell = ["sh", "-c", '"$0" "$@"; echo "%s$?"; exec sleep 300' % EXIT_MARK, tmuxlib.KIVOS] + list(args)
        cmd = list(prefix) + shell
        full_env = tmuxlib.kivos_env(self.root)
        full_env.update(env or {})
        s = tmuxlib.Session(cmd, cwd=cwd, env=full_env, width=width, height=height)
        self.sessions.append(s)
        s.wait_for("Kivo's Help", timeout=30)
        return s

    def finish(self, s, timeout=10):
        """Esc ends the program with exit status 0."""
        s.keys("Escape")
        s.wait_for(EXIT_MARK, timeout=timeout)
        self.assertIn(EXIT_MARK + "0", s.screen())

    def expect_bar(self, s, row, top_name):
        wait_until(lambda: bar_rows(s) == [row] and top_name in row_text(s, 5),
                   "the cursor bar on row %d under %s" % (row, top_name), s)

    def test_moves_resizes_and_ends_with_the_farewell(self):
        for i in range(40):
            open(os.path.join(self.root, "f%02d.txt" % i), "w").close()
        s = self.start(self.root)
        s.wait_for("F00     .TXT")
        screen = s.screen()
        self.assertIn("F15     .TXT", screen)
        self.assertNotIn("F16     .TXT", screen)
        self.assertIn("C:\\ >", row_text(s, 25))
        self.expect_bar(s, 5, "F00")

        s.keys("Down")
        self.expect_bar(s, 6, "F00")
        s.keys("PgDn")
        self.expect_bar(s, 6, "F16")
        s.keys("PgDn")
        self.expect_bar(s, 20, "F24")
        self.assertIn("F39", row_text(s, 20))
        s.keys("Home")
        self.expect_bar(s, 5, "F00")
        s.keys("End")
        self.expect_bar(s, 20, "F24")

        # Larger: the screen stays whole; smaller than 80 x 25 and back: redrawn.
        before = without_clock(s.screen())
        s.resize(100, 30)
        wait_until(lambda: "Kivo's Help" in s.screen() and "F39" in s.screen(), "the larger screen", s)
        s.resize(40, 10)
        wait_until(lambda: "80 x 25" in s.screen() and "Kivo's Help" not in s.screen(),
                   "the notice of a terminal too small", s)
        s.resize(80, 25)
        wait_until(lambda: without_clock(s.screen()) == before, "the screen redrawn at 80 x 25", s)
        self.assertEqual(bar_rows(s), [20])

        self.finish(s, timeout=15)
        # The farewell stays on the rows where it was written, the shell's
        # output follows on row 10, on the normal screen with the cursor shown.
        rows = s.screen().split("\n")
        self.assertEqual(rows[0].rstrip(), "   Thank You For Using Kivo's v2.5")
        self.assertEqual(rows[3].rstrip(), "   Or If You Have Any Bug Reports, Write To:")
        self.assertEqual(rows[5].rstrip(), " " * 18 + "The Kivo's project")
        self.assertEqual(rows[9].rstrip(), EXIT_MARK + "0")
        coloured = s.screen(colours=True).split("\n")
        self.assertIn("\x1b[", coloured[5], "the address line keeps its colour")
        state = s.tmux("display-message", "-p", "#{alternate_on} #{cursor_flag}").split()
        self.assertEqual(state, ["0", "1"], "normal screen and a visible cursor after the exit")

    def test_a_key_whose_bytes_arrive_apart_is_one_key(self):
        # A slow link splits Down (ESC [ B) after its ESC; within the Esc wait
        # (100 ms, or ESCDELAY) the bytes are one key, not Esc and "[B".
        for i in range(3):
            open(os.path.join(self.root, "f%d.txt" % i), "w").close()
        for env, gap in (({}, 0.06), ({"ESCDELAY": "400"}, 0.2)):
            with self.subTest(env=env, gap=gap):
                s = self.start(self.root, env=env)
                s.wait_for("F2      .TXT")
                self.expect_bar(s, 5, "F0")
                s.tmux("send-keys", "-H", "1b")
                time.sleep(gap)
                s.tmux("send-keys", "-l", "[B")
                self.expect_bar(s, 6, "F0")
                self.assertNotIn(EXIT_MARK, s.screen())
                self.finish(s)

    def test_starts_in_the_directory_given(self):
        deep = os.path.join(self.root, "sub", "deep")
        os.makedirs(deep)
        open(os.path.join(deep, "inner.txt"), "w").close()
        open(os.path.join(self.root, "sub", "mid.txt"), "w").close()
        # (parameters, the directory shown, a file listed there, monochrome)
        for args, shown, listed, mono in [(["sub"], "C:\\SUB", "MID", False),
                                          ([deep], "C:\\SUB\\DEEP", "INNER", False),
                                          (["C:\\SUB"], "C:\\SUB", "MID", False),
                                          (["SUB"], "C:\\SUB", "MID", False),
                                          (["/M", "\\sub\\deep"], "C:\\SUB\\DEEP", "INNER", True),
                                          (["/m"], "C:\\", "SUB", True)]:
            with self.subTest(args=args):
                s = self.start(self.root, args=args)
                s.wait_for(listed)
                self.assertIn("Source Directory: %s" % shown, row_text(s, 2))
                self.assertEqual("\x1b[41m" not in s.screen(colours=True).split("\n")[0], mono)
                self.finish(s)

    def test_rows_off_the_first_screen_show_their_own_sizes_and_dates(self):
        # The first screen is drawn before the entries below it are looked
        # at; scrolled into view they show what a listing in full shows.
        for i in range(40):
            path = os.path.join(self.root, "f%02d.txt" % i)
            with open(path, "w") as f:
                f.write("x" * (i * 10))
            stamp = time.mktime((2001, 2, 3, 4, i, 0, 0, 0, -1))
            os.utime(path, (stamp, stamp))
        s = self.start(self.root)
        s.wait_for("F00     .TXT")
        self.assertRegex(row_text(s, 5), r"F00     \.TXT +0  02-03-01  04:00")
        s.keys("End")
        self.expect_bar(s, 20, "F24")
        for k in range(24, 40):
            self.assertRegex(row_text(s, 5 + k - 24), r"F%02d     \.TXT +%d  02-03-01  04:%02d    A" % (k, k * 10, k))
        self.finish(s)

    def test_hundred_thousand_entries(self):
        big = os.path.join(self.root, "big")
        os.mkdir(big)
        for i in range(100000):
            open(os.path.join(big, "n%06d" % i), "w").close()
        s = self.start(big)
        s.wait_for("UP DIR", timeout=60)
        self.expect_bar(s, 5, "UP DIR")
        s.keys("End")
        wait_until(lambda: bar_rows(s) == [20], "the bar on row 20 after End", s)
        self.assertIn("In __97K Files.", row_text(s, 23))  # 100,000 files, in 1,024s
        self.finish(s, timeout=20)

    def test_names_that_are_not_utf8(self):
        d = os.path.join(self.root, "odd").encode()
        os.mkdir(d)
        for name in (b"\xff\xfe.txt", b"caf\xe9", b"\x80\x81\x82", b"ok.txt"):
            open(os.path.join(d, name), "w").close()
        s = self.start(d.decode())
        s.wait_for("OK      .TXT")
        listed = [r for r in range(5, 21) if row_text(s, r)[1:47].strip()]
        self.assertEqual(len(listed), 5, s.screen())  # the parent line and four files
        s.keys("Down", "Down", "Down", "Down", "Down")
        wait_until(lambda: bar_rows(s) == [9], "the bar on the last entry", s)
        self.finish(s)

    def test_unreadable_directory(self):
        d = os.path.join(self.root, "locked")
        os.mkdir(d)
        open(os.path.join(d, "secret.txt"), "w").close()
        os.chmod(d, 0o311)  # may be entered, not read
        # As root the program runs as nobody, whom the mode keeps out; any
        # other user is kept out by the same mode as the directory's owner.
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []
        s = self.start(d, prefix=prefix)
        # It is not shown as an empty directory: the error box says why.
        s.wait_for("Error Detected - Access denied")
        s.keys("x")
        s.wait_for("UP DIR")
        self.assertNotIn("SECRET", s.screen())
        s.keys("Down", "End", "PgDn")
        self.expect_bar(s, 5, "UP DIR")
        self.finish(s)

    def test_current_directory_removed_while_shown(self):
        d = os.path.join(self.root, "gone")
        os.mkdir(d)
        for i in range(3):
            open(os.path.join(d, "g%d.txt" % i), "w").close()
        open(os.path.join(self.root, "stay.txt"), "w").close()
        s = self.start(d)
        s.wait_for("G2      .TXT")
        shutil.rmtree(d)
        s.keys("Down", "Down", "Home", "End")
        wait_until(lambda: bar_rows(s) == [8], "the bar on the last entry", s)
        # Enter on the parent line reads the directory above.
        s.keys("Home", "Enter")
        s.wait_for("STAY    .TXT")
        self.finish(s)


if __name__ == "__main__":
    unittest.main()
