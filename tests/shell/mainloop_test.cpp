// Tests of the main program: the colour scheme and the /M switch, the start-up
// settings of other modules, the clock and date rows, the per-command reset of
// "overwrite all", and the exit sequence with its farewell lines.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileops/copy.h"
#include "platform/dos/dos.h"
#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "util/exitscreen.h"

namespace {

using shelltest::RunUntilIdle;

// The platform and the module start-up with the given program parameters and
// display, then the main start-up in root.
void startWith(const std::vector<std::string>& params, bool colourDisplay, const TempDir& root) {
  StartHeadless(params, colourDisplay);
  shelltest::StartIn(root, root.path);
}

TEST(MainStartupTest, ColourSchemeFromTheDisplayAndTheMonochromeSwitch) {
  struct Case {
    std::vector<std::string> params;
    bool colourDisplay;
    bool colour;
  };
  const Case cases[] = {
      {{}, true, true},
      {{"/m"}, true, false},
      {{"x/Mx"}, true, true},      // a directory's name, not the switch
      {{"/X", "/M"}, true, true},  // only the first parameter counts
      {{"/M"}, false, false},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    TempDir root;
    startWith(c.params, c.colourDisplay, root);
    std::string what = c.params.empty() ? "(none)" : c.params[0];
    EXPECT_EQ(ColorDisplay, c.colour) << what;
    EXPECT_EQ(AccentBack, c.colour ? 4 : 0) << what;
    EXPECT_EQ(TextFore, c.colour ? 14 : 7) << what;
    EXPECT_EQ(PopupFore, 15) << what;
    EXPECT_EQ(PopupBack, c.colour ? 1 : 0) << what;
    EXPECT_EQ(WidgetSettings.EditBack, AccentBack) << what;
    EXPECT_EQ(WidgetSettings.LabelBack, AccentBack) << what;
    // The title row is on the accent colour; the help title is yellow on every display.
    EXPECT_EQ(AttrAt(1, 1), MakeAttr(15, AccentBack)) << what;
    EXPECT_EQ(AttrAt(80, 1), MakeAttr(15, AccentBack)) << what;
    EXPECT_EQ(AttrAt(64, 6), 0x0E) << what;
    EXPECT_EQ(AttrAt(60, 8), MakeAttr(TextFore, 0)) << what;
  }
}

TEST(MainStartupTest, SettingsOfOtherModules) {
  TempDir root;
  startWith({}, true, root);
  EXPECT_TRUE(KeyClick);
  EXPECT_TRUE(VerifyCopies);
  EXPECT_EQ(WidgetSettings.EditFore, 15);
  EXPECT_EQ(WidgetSettings.LabelFore, 15);
  EXPECT_EQ(WidgetSettings.FillChar, ' ');
  EXPECT_TRUE(WidgetSettings.PromptInWindow);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(WidgetSettings.Terminators[k], k == 13 || k == 27) << k;
  EXPECT_EQ(StartDate.year, 1992);
  EXPECT_EQ(StartDate.month, 3);
  EXPECT_EQ(StartDate.day, 5);
  EXPECT_EQ(SourceDir, Str("C:\\"));
  EXPECT_EQ(DestDir, Str("C:\\"));
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(TopOffset, 0);
}

using MainLoopTest = KivoTest;

TEST_F(MainLoopTest, ClockRowFollowsTheTimeAndTheDateRowKeepsTheStartDate) {
  TempDir root;
  shelltest::StartIn(root, root.path);
  // With a key already waiting, the clock loop writes both rows once at the
  // time set and lets no time pass.
  HeadlessSetClock(1992, 3, 5, 23, 59, 59);
  PushKeys("7");
  ASSERT_TRUE(MainLoopPass());
  EXPECT_EQ(RowBytes(19, 60, 79), "Time: 11:59:59 p.m. ");
  EXPECT_EQ(RowBytes(20, 60, 79), "Date:  Mar 5, 1992  ");

  // Past midnight: the shorter time leaves nothing of the longer one behind.
  HeadlessSetClock(1992, 3, 6, 0, 0, 5);
  PushKeys("7");
  ASSERT_TRUE(MainLoopPass());
  EXPECT_EQ(RowBytes(19, 60, 79), "Time: 0:00:05 a.m.  ");
  EXPECT_EQ(RowBytes(20, 60, 79), "Date:  Mar 5, 1992  ");
  EXPECT_EQ(AttrAt(60, 19), MakeAttr(TextFore, 0));

  // While no key comes, the time row keeps running.
  HeadlessSetClock(1992, 3, 6, 0, 0, 5);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_NE(RowBytes(19, 60, 79), "Time: 0:00:05 a.m.  ");
  EXPECT_EQ(RowBytes(19, 60, 66), "Time: 0");
}

// Typed characters whose codes are those of the command keys (pasted box
// drawing: ╝ is F2's code, ┐ F5's, ┴ F7's, ░ Alt-B's, ╚ Up's) run nothing.
TEST_F(MainLoopTest, TypedCharactersWithCommandKeyCodesRunNothing) {
  TempDir root;
  root.Write("keep.txt", "k");
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  auto screen = [] {
    std::string s;
    for (int row = 1; row <= 25; ++row)
      if (row != 19) s += RowBytes(row, 1, 80);
    return s;
  };
  std::string before = screen();
  TypeText("\xbc\xbf\xc1\xb0\xc8");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(screen(), before) << ScreenText();
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

TEST_F(MainLoopTest, OverwriteAllLastsForOneCommand) {
  TempDir root;
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  AutoOverwrite = true;
  PushKeys("7");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(AutoOverwrite);
}

TEST_F(MainLoopTest, ExitSequenceWipesTheScreenAndLeavesTheFarewell) {
  TempDir root;
  shelltest::StartIn(root, root.path);
  ASSERT_TRUE(RunUntilIdle());
  uint64_t before = PlatformMillis();
  ExitWipeAndFarewell();
  // 25 rows of 15 colour pairs, 1 ms each.
  EXPECT_EQ(PlatformMillis() - before, 375u);

  struct Line {
    int row;
    std::string text;
    uint8_t attr;
  };
  const std::string indent(18, ' ');
  const Line lines[] = {
      {1, "   Thank You For Using Kivo's v2.5", 0x0F},
      {3, "   If You Find This Program Useful, Please Consider a Small Donation,", 0x07},
      {4, "   Or If You Have Any Bug Reports, Write To:", 0x07},
      {6, indent + "The Kivo's project", 0x0E},
      {7, indent + "Report faults as README.md says in its", 0x0E},
      {8, indent + "section \"Reporting problems\"", 0x0E},
  };
  // The section the farewell points to is there.
  std::ifstream readme(std::string(KIVOS_SOURCE_DIR) + "/README.md");
  std::string guide((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  EXPECT_NE(guide.find("\n## Reporting problems\n"), std::string::npos);
  for (int r = 1; r <= 25; ++r) {
    std::string want(80, ' ');
    uint8_t attr = 0x0F;
    for (const Line& l : lines)
      if (l.row == r) {
        want.replace(0, l.text.size(), l.text);
        attr = l.attr;
      }
    EXPECT_EQ(RowBytes(r), want) << "row " << r;
    EXPECT_EQ(AttrAt(1, r), attr) << "row " << r;
    EXPECT_EQ(AttrAt(80, r), 0x0F) << "row " << r << ": the rest of the row is untouched";
  }
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
}

TEST_F(MainLoopTest, ExitScreenWithoutProductAndNearTheBottom) {
  struct Case {
    int row;
    const char* product;
    int greetingRow;   // 0: none
    int addressRow;    // row of the first address line
  };
  const Case cases[] = {
      {1, "", 0, 5},
      {5, "X 1.0", 5, 10},
      {22, "X 1.0", 17, 22},  // eight lines from row 22 push the screen up by five
  };
  for (const Case& c : cases) {
    FillRect(1, 1, 80, 25, 15, 0);
    WriteAt(1, 21, 15, 0, "bottom");
    ExitScreen(c.row, 15, 7, 14, 1, c.product);
    if (c.greetingRow) {
      EXPECT_EQ(RowBytes(c.greetingRow, 1, 28), std::string("   Thank You For Using ") + c.product);
    }
    EXPECT_EQ(RowBytes(c.addressRow, 1, 36), std::string(18, ' ') + "The Kivo's project");
    EXPECT_EQ(AttrAt(19, c.addressRow), 0x1E);
    EXPECT_EQ(RowBytes(c.addressRow - 3, 1, 20), "   If You Find This ");
    EXPECT_EQ(AttrAt(4, c.addressRow - 3), 0x17);
    if (c.row == 22) {
      EXPECT_EQ(RowBytes(16, 1, 6), "bottom");
      // Rows scrolled in take the background in force.
      EXPECT_EQ(AttrAt(80, 25) >> 4, 1);
    }
  }
}

}  // namespace
