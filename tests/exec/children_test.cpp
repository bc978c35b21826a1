// Real child programs in a window: output drawn inside the frame only, the
// pseudo-terminal's size and type, UTF-8 shown as code page 437, redirected
// output kept out of the window, keys and Ctrl-C reaching the child, a
// grandchild that keeps the terminal open, an empty COMSPEC, and the DOS
// state going to kivocmd and coming back from it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "exec/runner.h"
#include "exec/winexec.h"
#include "platform/dos/dos.h"
#include "platform/dos/exec.h"
#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "tests/exec/exec_support.h"
#include "tui/screen.h"

using namespace exectest;

namespace {

class ChildTest : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    setenv("COMSPEC", "/bin/sh", 1);
  }
  void TearDown() override { unsetenv("COMSPEC"); }
  TempDir dir;
};

// The window of most cases: columns 11..39, rows 6..11 (1-based), so the
// terminal is 29 x 6.
constexpr int L = 11, T = 6, R = 39, B = 11;

uint16_t runSh(const std::string& command) {
  return ExecInWindow("/bin/sh", Str("/C " + command), L, T, R, B, 0x1E);
}

TEST_F(ChildTest, OutputDrawnInsideTheFrameOnly) {
  FillPattern();
  BiosSetCursor(0, 0, 0);
  ScreenShot before = TakeScreenShot();
  RunCommand("echo $TERM; stty size; echo 0123456789abcdefghijklmnopqrstuvwxyz", L - 1, T - 1, R + 1, B + 1, 14, 1,
             false, false, false);

  EXPECT_EQ(ChangedOutside(before, L - 1, T - 1, R + 1, B + 1), "");
  EXPECT_EQ(CharAt(L - 1, T - 1), 0xDA) << "the frame's top-left corner";
  EXPECT_EQ(CharAt(R + 1, B + 1), 0xD9) << "the frame's bottom-right corner";
  EXPECT_EQ(RowBytes(T, L, L + 14),
            "xterm-256color" + std::string(1, static_cast<char>(before.cells[T - 1][L + 13].ch)));
  EXPECT_EQ(RowBytes(T + 1, L, L + 3), "6 29");
  // 36 characters in a 29-column window: the rest goes on the next row.
  EXPECT_EQ(RowBytes(T + 2, L, R), "0123456789abcdefghijklmnopqrs");
  EXPECT_EQ(RowBytes(T + 3, L, L + 6), "tuvwxyz");
  EXPECT_EQ(AttrAt(L, T + 2), 0x1E);
  // The interior is not cleared: a cell no output reached keeps what it had.
  EXPECT_EQ(CharAt(R, T), before.cells[T - 1][R - 1].ch);
}

TEST_F(ChildTest, Utf8OutputShownAsCodePage437) {
  const struct {
    const char* printed;  // printf octal escapes
    std::string cells;
  } cases[] = {
      {"caf\\303\\251", "caf\x82"},                // é
      {"\\303\\274ber", "\x81" "ber"},             // ü
      {"\\342\\224\\200\\342\\225\\220", "\xC4\xCD"},  // ─ ═
      {"\\342\\202\\254!", "?!"},                  // € has no glyph
      {"\\303A", "?A"},                            // a broken sequence
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.printed);
    FillPattern();
    BiosSetCursor(0, T - 1, L - 1);
    ASSERT_EQ(runSh(std::string("printf '") + tc.printed + "'"), 0);
    EXPECT_EQ(RowBytes(T, L, L + static_cast<int>(tc.cells.size()) - 1), tc.cells);
  }
}

// A child's own redirection wins: the file gets the output, the window does not.
TEST_F(ChildTest, RedirectedOutputGoesToTheFile) {
  FillPattern();
  BiosSetCursor(0, T - 1, L - 1);
  ASSERT_EQ(runSh("echo secret > '" + dir.path + "/out.txt'; echo shown"), 0);
  EXPECT_EQ(dir.Read("out.txt"), "secret\n");
  EXPECT_EQ(RowBytes(T, L, L + 4), "shown");
  EXPECT_EQ(ScreenText().find("secret"), std::string::npos);
}

// Typed keys reach the child as a terminal sends them: Enter as CR, Ctrl-C as
// an interrupt.
TEST_F(ChildTest, KeysReachTheChild) {
  Deadline guard(20);
  FillPattern();
  BiosSetCursor(0, T - 1, L - 1);
  HeadlessPushChildInput("hello\r");
  ASSERT_EQ(runSh("read line; echo \"got:$line\""), 0);
  EXPECT_EQ(RowBytes(T, L, L + 4), "hello") << "the terminal echoes what is typed";
  EXPECT_EQ(RowBytes(T + 1, L, L + 8), "got:hello");
  EXPECT_EQ(DosExecExitStatus(), 0);

  HeadlessPushChildInput("\x03");
  EXPECT_EQ(runSh("while :; do sleep 1; done"), 0);
  EXPECT_EQ(DosExecExitStatus(), 128 + SIGINT);
}

// Ctrl-\ gives up on a child whose terminal makes signals of keys. A child
// that reads keys raw (nano's Replace, vim's Ctrl-\ Ctrl-N) gets it as 1Ch,
// however often and fast it is pressed; only one that has left a Ctrl-\ key
// unread for a second (it hangs) is ended by the next.
TEST_F(ChildTest, CtrlBackslashEndsOnlyAChildThatDoesNotReadIt) {
  const struct {
    const char* what;
    const char* command;
    // Bytes typed, each after its pause (ms; the first gives the shell time
    // to set its terminal's modes).
    std::vector<std::pair<std::string, int>> typed;
    bool ended;
    const char* shown;  // in the window
  } cases[] = {
      {"signals on", "echo go; sleep 5", {{"\x1c", 0}}, true, ""},
      {"raw, read", "stty raw -echo; echo go; dd bs=1 count=2 2>/dev/null | od -An -tx1", {{"\x1c", 400}, {"\x1c", 1300}},
       false, " 1c 1c"},
      {"raw, pressed twice at once", "stty raw -echo; echo go; sleep 2", {{"\x1c\x1c", 400}}, false, ""},
      {"raw, left unread", "stty raw -echo; echo go; sleep 5", {{"\x1c", 400}, {"\x1c", 1300}}, true, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Deadline guard(20);
    FillPattern();
    BiosSetCursor(0, T - 1, L - 1);
    for (const auto& [bytes, afterMs] : tc.typed) HeadlessPushChildInput(bytes, afterMs);
    ASSERT_EQ(runSh(tc.command), 0);
    if (tc.ended) {
      EXPECT_EQ(DosExecExitStatus(), 128 + SIGHUP);
    } else {
      EXPECT_EQ(DosExecExitStatus(), 0);
      EXPECT_NE(ScreenText().find(tc.shown), std::string::npos) << ScreenText();
    }
  }
}

// The child's end ends the run even when a process it left behind keeps the
// terminal open, silent or still writing.
TEST_F(ChildTest, GrandchildHoldingTheTerminalDoesNotHang) {
  const struct {
    const char* what;
    const char* background;
    bool startedStays;  // a writing grandchild scrolls it away
  } cases[] = {
      {"silent", "exec sleep 30", true},
      {"still writing", "while :; do echo tick; sleep 0.02; done", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Deadline guard(10);
    FillPattern();
    BiosSetCursor(0, T - 1, L - 1);
    std::string pidFile = dir.path + "/bg.pid";
    uint16_t rc = runSh(std::string("(trap '' HUP; ") + tc.background + ") & echo $! > '" + pidFile +
                        "'; echo started");
    KillPidIn(dir, "bg.pid");
    EXPECT_EQ(rc, 0);
    if (tc.startedStays) {
      EXPECT_EQ(RowBytes(T, L, L + 6), "started");
    }
  }
}

// What a run leaves behind ends with the program, also a job that a shell
// with job control put in a process group of its own (the session's leader
// and its group are gone by then).
TEST_F(ChildTest, AJobLeftInAGroupOfItsOwnEndsWithTheProgram) {
  Deadline guard(20);
  std::string pidFile = dir.path + "/job.pid";
  ASSERT_EQ(runSh("set -m; (trap '' HUP INT TERM; while :; do sleep 0.1; done) > /dev/null 2>&1 & echo $! > '" +
                  pidFile + "'"),
            0);
  int pid = std::atoi(dir.Read("job.pid").c_str());
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, 0), 0) << "the job runs on after the run";
  EXPECT_NE(getpgid(pid), getsid(pid)) << "the job has a group of its own";
  DosEndChildren();
  int tries = 0;
  while (kill(pid, 0) == 0 && tries++ < 200) usleep(10000);
  EXPECT_NE(kill(pid, 0), 0) << "the job outlived the program";
  KillPidIn(dir, "job.pid");
}

bool runsOn(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A program killed with SIGKILL cannot end its child itself: a child that
// ignores HUP, INT and TERM and prints without pause still ends soon after
// (the program here is a forked copy of the test running the command).
TEST_F(ChildTest, ChildEndsWhenTheProgramIsKilledOutright) {
  Deadline guard(20);
  std::string pidFile = dir.path + "/stubborn.pid";
  std::string stubborn = Script(dir, "stubborn", "trap '' HUP INT TERM\necho $$ > '" + pidFile + ".new'\nmv '" +
                                                     pidFile + ".new' '" + pidFile + "'\nwhile :; do echo flood; done");
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    runSh("exec '" + stubborn + "'");
    _exit(0);
  }
  int pid = 0;
  for (int tries = 0; pid <= 1 && tries < 500; ++tries) {
    usleep(10000);
    pid = std::atoi(dir.Read("stubborn.pid").c_str());
  }
  ASSERT_GT(pid, 1) << "the child did not start";
  ASSERT_TRUE(runsOn(pid));
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  for (int tries = 0; runsOn(pid) && tries < 300; ++tries) usleep(10000);
  EXPECT_FALSE(runsOn(pid)) << "the child outlived the program";
  kill(pid, SIGKILL);
}

// An empty COMSPEC: the window opens, stays empty, waits at the pause prompt
// and closes with the screen as before.
struct WaitedForKey {};
[[noreturn]] void throwWaited() { throw WaitedForKey{}; }

TEST_F(ChildTest, EmptyComSpecStillPausesAndRestores) {
  setenv("COMSPEC", "", 1);
  FillPattern();
  ScreenShot before = TakeScreenShot();
  HeadlessOnStarve(throwWaited);
  bool waited = false;
  try {
    RunCommand("DIR", 1, 2, 80, 25, 15, 0, true, true, true);
  } catch (const WaitedForKey&) {
    waited = true;
  }
  ASSERT_TRUE(waited) << "the runner did not wait for a key";
  EXPECT_EQ(CharAt(1, 2), 0xDA);
  EXPECT_EQ(CharAt(80, 25), 0xD9);
  for (int r = 3; r <= 24; ++r) EXPECT_EQ(RowBytes(r, 2, 79), std::string(78, ' ')) << "row " << r;
  EXPECT_EQ(RowBytes(25, 29, 51), " PAUSED  - Press a key ");
  EXPECT_EQ(AttrAt(29, 25), 0x0F);
  EXPECT_EQ(ChangedOutside(before, 1, 2, 80, 25), "");
  EXPECT_EQ(ScreenText().find("Executing"), std::string::npos);

  // The same run with a key for the pause ends with the screen as it was.
  StartHeadless();
  setenv("COMSPEC", "", 1);
  FillPattern();
  before = TakeScreenShot();
  PushKeys("Space");
  RunCommand("DIR", 1, 2, 80, 25, 15, 0, true, true, true);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_TRUE(SameCells(before));
}

TEST_F(ChildTest, HeaderOnlyOnceShowHeaderIsSet) {
  FillPattern();
  RunCommand("echo hi", 1, 2, 80, 25, 15, 0, false, false, false);
  EXPECT_EQ(RowText(2).find("[ Executing"), std::string::npos);
  ShowHeader = true;
  RunCommand("echo hi", 1, 2, 80, 25, 15, 0, false, false, false);
  EXPECT_EQ(RowBytes(2, 4, 25), "[ Executing echo hi ]" + std::string(1, '\xC4'));
  ShowHeader = false;
}

// A command line far longer than a DOS command tail reaches the interpreter
// whole, and its header is cut to the frame, which keeps its corner: the
// header keeps the command's start and ends in "...".
TEST_F(ChildTest, ALongCommandRunsWholeUnderAHeaderCutToTheFrame) {
  std::string words;
  for (int i = 0; words.size() < 300; ++i) words += " w" + std::to_string(i);
  std::string command = "printf '%s\\n'" + words + " > '" + dir.path + "/args'";
  ASSERT_GT(command.size(), 300u);
  ShowHeader = true;
  FillPattern();
  RunCommandLine(command, 1, 2, 80, 25, 15, 0, false, false, false);
  ShowHeader = false;
  std::string want;
  for (size_t at = 1; at < words.size();) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    want += words.substr(at, end - at) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(dir.Read("args"), want);
  std::string top = RowBytes(2, 1, 80);
  EXPECT_EQ(top.substr(0, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(top.substr(3, 12 + 10), "[ Executing printf '%s");
  EXPECT_EQ(top.substr(73, 7), "... ]\xC4\xBF") << "one line of the border, then the corner";
}

class ComSpecTest : public KivoTest {
 protected:
  void TearDown() override { unsetenv("COMSPEC"); }
};

TEST_F(ComSpecTest, UnsetMeansTheKivocmdBesideTheProgram) {
  unsetenv("COMSPEC");
  std::string path = GetComSpec().Std();
  ASSERT_GE(path.size(), 16u);
  EXPECT_EQ(path.substr(path.size() - 16), "/command/kivocmd");
  setenv("COMSPEC", "", 1);
  EXPECT_TRUE(GetComSpec().Empty()) << "an empty value stays empty";
  setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(GetComSpec().Std(), "/bin/sh");
}

// kivocmd starts in the DOS state of the program and hands its final state
// back, so a drive or directory change made by a typed command holds.
TEST_F(ComSpecTest, KivocmdTakesAndGivesBackTheDosState) {
  TempDir c, d;
  c.Make("SUB/INNER");
  d.Make("DATA");
  unsetenv("COMSPEC");
  Str comspec = GetComSpec();
  const struct {
    const char* command;
    uint8_t drive;  // 2 = C:
    const char* dir;
  } cases[] = {
      {"CD \\", 2, ""},
      {"CD INNER", 2, "SUB\\INNER"},
      {"D:", 3, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.command);
    MapDrives("C=" + c.path + ",D=" + d.path, c.path + "/SUB");
    ASSERT_EQ(DosGetDrive(), 2);
    FillPattern();
    BiosSetCursor(0, 0, 0);
    ASSERT_EQ(ExecInWindow(comspec, Str(std::string("/C ") + tc.command), 1, 1, 80, 25, 7), 0);
    EXPECT_EQ(DosExecExitStatus(), 0) << ScreenText();
    EXPECT_EQ(DosGetDrive(), tc.drive);
    Str cur;
    ASSERT_EQ(DosGetCurDir(0, cur), 0);
    EXPECT_EQ(cur.Std(), tc.dir);
  }
  // The state went to the child: CD alone shows where it starts.
  MapDrives("C=" + c.path + ",D=" + d.path, c.path + "/SUB");
  FillPattern();
  BiosSetCursor(0, 0, 0);
  ASSERT_EQ(ExecInWindow(comspec, "/C CD", 1, 1, 80, 25, 7), 0);
  EXPECT_EQ(RowBytes(1, 1, 6), "C:\\SUB");
}

// A program started with its standard handles closed: the pipes that carry
// the state and a failed start land on 0-2 and must still work.
TEST_F(ComSpecTest, WorksWithTheProgramsStandardHandlesClosed) {
  TempDir c;
  c.Make("SUB");
  std::string junk = c.Write("junk", "not a program\n");
  chmod(junk.c_str(), 0755);
  MapDrives("C=" + c.path, c.path + "/SUB");
  unsetenv("COMSPEC");
  Str comspec = GetComSpec();
  int saved[3];
  for (int fd = 0; fd < 3; ++fd) saved[fd] = dup(fd);
  for (int fd = 0; fd < 3; ++fd) close(fd);
  uint16_t cdResult = ExecInWindow(comspec, "/C CD \\", 1, 1, 80, 25, 7);
  Str cur = "unread";
  DosGetCurDir(0, cur);
  uint16_t junkResult = ExecInWindow(Str(junk), "", 1, 1, 80, 25, 7);
  for (int fd = 0; fd < 3; ++fd) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  EXPECT_EQ(cdResult, 0);
  EXPECT_EQ(cur.Std(), "") << "the state came back";
  EXPECT_EQ(junkResult, DosErrBadFormat);
}

// A tool that cannot be started keeps its window until a key: kivocmd ends
// with 127 for a name it cannot find, and its message stays readable. A tool
// that ran returns at once.
TEST_F(ComSpecTest, ToolThatCannotStartWaitsForAKey) {
  unsetenv("COMSPEC");
  HeadlessOnStarve(throwWaited);
  FillPattern();
  bool waited = false;
  try {
    RunCommand("NOSUCHTOOL LETTER.TXT", 1, 2, 80, 25, 15, 0, false, false, false);
  } catch (const WaitedForKey&) {
    waited = true;
  }
  ASSERT_TRUE(waited) << ScreenText();
  EXPECT_EQ(DosExecExitStatus(), 127);
  EXPECT_NE(ScreenText().find("Bad command or file name"), std::string::npos) << ScreenText();
  EXPECT_EQ(RowBytes(25, 29, 51), " PAUSED  - Press a key ");

  StartHeadless();
  unsetenv("COMSPEC");
  HeadlessOnStarve(throwWaited);
  RunCommand("ECHO fine", 1, 2, 80, 25, 15, 0, false, false, false);
  EXPECT_EQ(DosExecExitStatus(), 0);
  EXPECT_EQ(ScreenText().find("PAUSED"), std::string::npos);
}

}  // namespace
