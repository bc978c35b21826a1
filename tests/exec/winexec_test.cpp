// Windowed output: the control characters, wrapping and scrolling of
// WindowPutChar, the corner checks and cursor placement of ExecInWindow,
// the command tail cut, and the DOS error codes of a program that cannot run.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/winexec.h"
#include "platform/dos/dos.h"
#include "platform/dos/exec.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "tests/exec/exec_support.h"

using namespace exectest;

namespace {

// The window of the WindowPutChar cases: columns 2..11, rows 3..5 (0-based),
// its rows filled with A, B and C in attribute 07h; what is drawn comes in 1Eh.
constexpr uint8_t WinLeft = 2, WinTop = 3, WinRight = 11, WinBottom = 5;
constexpr uint8_t FillAttr = 0x07, DrawAttr = 0x1E;

void fillWindow() {
  FillPattern();
  for (int r = WinTop; r <= WinBottom; ++r)
    for (int c = WinLeft; c <= WinRight; ++c)
      VideoMemory[r][c] = VideoCell{static_cast<uint8_t>('A' + r - WinTop), FillAttr};
  OutputWindow = OutputWindowRec{WinLeft, WinTop, WinRight, WinBottom, DrawAttr};
}

struct PutCase {
  const char* name;
  uint8_t col, row;           // WindowCursor before (0-based)
  std::string bytes;          // handed to WindowPutChar one by one
  std::string rows[3];        // the window's rows after; capitals are the fill
  uint8_t endCol, endRow;
};

const PutCase putCases[] = {
    {"bell draws nothing", 5, 4, "\a", {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}, 5, 4},
    {"backspace at the left edge", 2, 4, "\b", {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}, 2, 4},
    {"backspace away from the edge", 5, 4, "\b", {"AAAAAAAAAA", "BB BBBBBBB", "CCCCCCCCCC"}, 4, 4},
    {"tab from Left + 3", 5, 4, "\t", {"AAAAAAAAAA", "BBB     BB", "CCCCCCCCCC"}, 10, 4},
    {"tab from a tab stop", 2, 4, "\t", {"AAAAAAAAAA", "        BB", "CCCCCCCCCC"}, 10, 4},
    {"tab at the right edge wraps", 10, 4, "\t", {"AAAAAAAAAA", "BBBBBBBB  ", "      CCCC"}, 8, 5},
    {"line feed keeps the column", 5, 3, "\n", {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}, 5, 4},
    {"line feed on the bottom row scrolls", 5, 5, "\n", {"BBBBBBBBBB", "CCCCCCCCCC", "          "}, 5, 5},
    {"carriage return", 7, 4, "\r", {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}, 2, 4},
    {"right edge goes to the next row", 11, 3, "x", {"AAAAAAAAAx", "BBBBBBBBBB", "CCCCCCCCCC"}, 2, 4},
    {"bottom-right cell scrolls at once", 11, 5, "x", {"BBBBBBBBBB", "CCCCCCCCCx", "          "}, 2, 5},
    {"other control codes are glyphs", 2, 4, std::string("\x01\x1b\x00", 3),
     {"AAAAAAAAAA", std::string("\x01\x1b\x00" "BBBBBBB", 10), "CCCCCCCCCC"}, 5, 4},
    {"a line ending in CR LF", 2, 3, "ab\r\ncd", {"abAAAAAAAA", "cdBBBBBBBB", "CCCCCCCCCC"}, 4, 4},
};

class WindowPutCharTest : public KivoTest {};

TEST_F(WindowPutCharTest, ControlCharactersWrapAndScroll) {
  for (const PutCase& tc : putCases) {
    SCOPED_TRACE(tc.name);
    fillWindow();
    ClearToneLog();
    int bellsBefore = BellCount();
    ScreenShot before = TakeScreenShot();
    WindowCursor = WindowCursorRec{tc.col, tc.row};
    BiosSetCursor(0, tc.row, tc.col);
    for (char ch : tc.bytes) WindowPutChar(static_cast<uint8_t>(ch));

    for (int i = 0; i < 3; ++i) {
      int row = WinTop + i;
      const std::string& want = tc.rows[i];
      EXPECT_EQ(RowBytes(row + 1, WinLeft + 1, WinRight + 1), want) << "window row " << i;
      for (int c = 0; c < 10; ++c) {
        bool fill = want[c] >= 'A' && want[c] <= 'C';
        EXPECT_EQ(VideoMemory[row][WinLeft + c].attr, fill ? FillAttr : DrawAttr) << "cell " << c << " of row " << i;
      }
    }
    EXPECT_EQ(ChangedOutside(before, WinLeft + 1, WinTop + 1, WinRight + 1, WinBottom + 1), "");
    EXPECT_EQ(WindowCursor.col, tc.endCol);
    EXPECT_EQ(WindowCursor.row, tc.endRow);
    uint8_t row, col, s, e;
    BiosReadCursor(0, row, col, s, e);
    EXPECT_EQ(col, tc.endCol) << "hardware cursor";
    EXPECT_EQ(row, tc.endRow) << "hardware cursor";
    EXPECT_TRUE(ToneLog().empty());
    EXPECT_EQ(BellCount(), bellsBefore);
  }
}

class ExecInWindowTest : public KivoTest {
 protected:
  TempDir dir;
};

// Corners that are rejected: nothing runs, the cursor stays where it was.
TEST_F(ExecInWindowTest, BadCornersGive99AndRunNothing) {
  std::string prog = Script(dir, "touch.sh", "touch \"$(dirname \"$0\")/ran\"");
  // Control: the same program with good corners does run.
  ASSERT_EQ(ExecInWindow(prog, "", 1, 1, 80, 25, 7), 0);
  ASSERT_TRUE(dir.Exists("ran"));
  std::remove((dir.path + "/ran").c_str());

  const struct {
    int left, top, right, bottom;
  } bad[] = {{0, 2, 10, 10}, {2, 0, 10, 10}, {11, 2, 10, 10}, {2, 11, 10, 10}, {0, 0, 0, 0}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b.left << "," << b.top << "," << b.right << "," << b.bottom);
    BiosSetCursor(0, 20, 70);
    EXPECT_EQ(ExecInWindow(prog, "", b.left, b.top, b.right, b.bottom, 7), BadWindowResult);
    uint8_t row, col, s, e;
    BiosReadCursor(0, row, col, s, e);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(col, 70);
    EXPECT_FALSE(dir.Exists("ran"));
  }
}

// The cursor is pulled into the window one axis at a time, before the load,
// so even a program that cannot be found leaves it there.
TEST_F(ExecInWindowTest, CursorPulledIntoWindowAxisByAxis) {
  const struct {
    uint8_t row, col, wantRow, wantCol;
  } cases[] = {
      {0, 0, 5, 10},     // top-left of the screen: the window's top-left cell
      {24, 79, 11, 29},  // bottom-right of the screen: the window's bottom-right cell
      {2, 20, 5, 20},    // above: only the row moves
      {8, 3, 8, 10},     // to the left: only the column moves
      {20, 50, 11, 29},  // below and to the right
      {8, 15, 8, 15},    // inside: stays
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << "from row " << int(tc.row) << " col " << int(tc.col));
    BiosSetCursor(0, tc.row, tc.col);
    EXPECT_EQ(ExecInWindow(dir.path + "/missing", "", 11, 6, 30, 12, 7), DosErrFileNotFound);
    uint8_t row, col, s, e;
    BiosReadCursor(0, row, col, s, e);
    EXPECT_EQ(row, tc.wantRow);
    EXPECT_EQ(col, tc.wantCol);
    EXPECT_EQ(WindowCursor.row, tc.wantRow);
    EXPECT_EQ(WindowCursor.col, tc.wantCol);
  }
}

TEST_F(ExecInWindowTest, CommandTailCutTo126Characters) {
  std::string prog = Script(dir, "args.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"");
  std::string tail(200, 'x');
  for (int i = 0; i < 200; ++i) tail[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(ExecInWindow(prog, Str(tail), 1, 1, 80, 25, 7), 0);
  EXPECT_EQ(dir.Read("args"), tail.substr(0, 126) + "\n");

  // Blank-separated words arrive as separate arguments.
  ASSERT_EQ(ExecInWindow(prog, "one  two", 1, 1, 80, 25, 7), 0);
  EXPECT_EQ(dir.Read("args"), "one\ntwo\n");
}

// A bare program name is looked for along PATH before the current directory,
// an empty PATH entry included: a program in the working directory runs only
// when PATH has nothing of its name.
TEST_F(ExecInWindowTest, BareNamesSearchPathBeforeTheWorkingDirectory) {
  dir.Make("bin");
  dir.Make("here");
  const std::string mark = "echo \"$0\" > \"" + dir.path + "/ran\"";
  Script(dir, "bin/tool", mark);
  Script(dir, "here/tool", mark);
  Script(dir, "here/local", mark);
  char* oldPath = std::getenv("PATH");
  std::string keptPath = oldPath ? oldPath : "";
  std::string keptCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path + "/here");
  const struct {
    const char* program;
    std::string path, ran;
  } cases[] = {
      {"tool", dir.path + "/bin", dir.path + "/bin/tool"},
      {"tool", ":" + dir.path + "/bin:", dir.path + "/bin/tool"},
      {"local", dir.path + "/bin", "./local"},
      {"./tool", dir.path + "/bin", "./tool"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.program) + " with PATH=" + tc.path);
    std::remove((dir.path + "/ran").c_str());
    setenv("PATH", tc.path.c_str(), 1);
    EXPECT_EQ(ExecInWindow(tc.program, "", 1, 1, 80, 25, 7), 0);
    EXPECT_EQ(dir.Read("ran"), tc.ran + "\n");
  }
  setenv("PATH", keptPath.c_str(), 1);
  std::filesystem::current_path(keptCwd);
}

// A program that cannot be started gives the DOS error code of the load.
TEST_F(ExecInWindowTest, StartFailuresGiveDosErrorCodes) {
  dir.Make("adir");
  std::string plain = dir.Write("plain.sh", "#!/bin/sh\necho hi\n");
  chmod(plain.c_str(), 0644);
  std::string junk = dir.Write("junk", "this is not a program\n");
  chmod(junk.c_str(), 0755);
  const struct {
    const char* what;
    std::string program;
    uint16_t code;
  } cases[] = {
      {"missing file", dir.path + "/nothere", DosErrFileNotFound},
      {"empty name", "", DosErrFileNotFound},
      {"bare name not on PATH", "no-such-program-kivo", DosErrFileNotFound},
      {"a directory", dir.path + "/adir", DosErrAccessDenied},
      {"no execute permission", plain, DosErrAccessDenied},
      {"not a program format", junk, DosErrBadFormat},
  };
  FillPattern();
  ScreenShot before = TakeScreenShot();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_EQ(ExecInWindow(Str(tc.program), "/C ECHO HI", 2, 2, 40, 10, 7), tc.code);
  }
  EXPECT_TRUE(SameCells(before)) << "nothing may be drawn by a run that did not start";

  // An environment too large to hand over: not enough memory.
  std::string big(200000, 'e');
  setenv("KIVOS_TEST_HUGE", big.c_str(), 1);
  EXPECT_EQ(ExecInWindow("/bin/true", "", 2, 2, 40, 10, 7), DosErrNotEnoughMemory);
  unsetenv("KIVOS_TEST_HUGE");
  EXPECT_EQ(ExecInWindow("/bin/true", "", 2, 2, 40, 10, 7), 0);
}

}  // namespace
