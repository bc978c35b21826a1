// The screen blanker on the headless screen with its virtual clock: the box
// and its texts at the places the width rule gives, the screen, cursor and
// slot given back exactly, and the key that ends it consumed whole.
#include <cstring>
#include <regex>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/windows.h"
#include "util/blanker.h"

namespace {

using Screen = ScreenShot;

Screen Snapshot() { return TakeScreenShot(); }

// The blanker only tests for keys; with an empty script the headless
// keyboard calls this after ten minutes of virtual time, while a box stands
// on the screen. The screen is kept and the blanker left.
struct Starved {};
Screen atStarve;
void takeScreenAndLeave() {
  atStarve = Snapshot();
  throw Starved{};
}

// The box found on a screen: its top-left corner (x, y), its width (the
// right border's column minus x) and height; width 0 when there is no box.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box findBox(const Screen& s) {
  Box b;
  for (int r = 1; r <= VideoRows && !b.w; ++r)
    for (int c = 1; c <= VideoCols && !b.w; ++c) {
      if (s.cells[r - 1][c - 1].ch != 0xC9) continue;
      b.x = c;
      b.y = r;
      int right = c + 1;
      while (right <= VideoCols && s.cells[r - 1][right - 1].ch == 0xCD) ++right;
      b.w = right - c;
      int bottom = r + 1;
      while (bottom <= VideoRows && s.cells[bottom - 1][c - 1].ch == 0xBA) ++bottom;
      b.h = bottom - r + 1;
    }
  return b;
}

void FillPattern() {
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c)
      VideoMemory[r][c] = {static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(1 + (r + c) % 14)};
}

class BlankerTest : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    FillPattern();
    SetCursorPos(9, 4);
    SetCursorShape(6, 7);
  }
  // Runs the blanker with no key until the headless keyboard gives up;
  // atStarve then holds the screen with a box on it.
  void blankUntilStarved(uint8_t boxColour, const std::string& name) {
    HeadlessOnStarve(takeScreenAndLeave);
    EXPECT_THROW(ScreenBlanker(boxColour, Str(name)), Starved);
    HeadlessOnStarve(nullptr);
  }
};

TEST_F(BlankerTest, BoxAndTextsStandWhereTheWidthRuleSays) {
  struct Case {
    const char* name;
    int hour;  // of the virtual clock: 9 gives a 12-character time, 10 a 13-character one
    uint8_t boxColour;
    int width;      // x + width is the right border
    int nameStart;  // column of the name line, from x
    int timeStart;
  };
  const Case cases[] = {
      {"Kivo's", 10, 0, 24, 6, 6},
      {"Kivo's", 9, 1, 24, 6, 7},
      {"ABCDEFGHIJKLMNOPQ", 10, 0, 24, 1, 6},  // 17 characters: the line covers the right border
      {"", 9, 2, 24, 9, 7},                    // " Paused" alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.hour));
    SetUp();
    HeadlessSetClock(1992, 3, 5, c.hour, 7, 0);
    blankUntilStarved(c.boxColour, c.name);
    const Screen& s = atStarve;
    Box b = findBox(s);
    ASSERT_EQ(b.w, c.width);
    EXPECT_EQ(b.h, 5);
    // The name line's last cell: the right border, unless the line covers it.
    EXPECT_EQ(s.cells[b.y][b.x + c.width - 1].ch, c.nameStart == 1 ? 'd' : 0xBA);
    uint8_t back = c.boxColour == 1 ? 1 : 0;
    EXPECT_EQ(s.cells[b.y - 1][b.x - 1].attr, back * 16 + 7);  // light grey frame

    std::string paused = std::string(c.name) + " Paused";
    EXPECT_EQ(s.RowBytes(b.y + 1, b.x + c.nameStart, b.x + c.nameStart + static_cast<int>(paused.size()) - 1), paused);
    EXPECT_EQ(s.cells[b.y][b.x + c.nameStart - 1].attr, back * 16 + 15);
    std::string press = "PRESS A KEY TO RETURN";
    EXPECT_EQ(s.RowBytes(b.y + 3, b.x + 2, b.x + 22), press);
    std::string hours = c.hour == 9 ? "9" : "10";
    std::string time = s.RowBytes(b.y + 2, b.x + c.timeStart, b.x + c.timeStart + static_cast<int>(hours.size()) + 10);
    EXPECT_TRUE(std::regex_match(time, std::regex(hours + ":[0-5][0-9]:[0-5][0-9] a\\.m\\."))) << time;

    // Everything outside the box is blank, white on black; the cursor hidden.
    for (int r = 1; r <= VideoRows; ++r)
      for (int col = 1; col <= VideoCols; ++col) {
        bool inBox = col >= b.x && col <= b.x + c.width && r >= b.y && r <= b.y + 4;
        if (inBox) continue;
        ASSERT_EQ(s.cells[r - 1][col - 1].ch, ' ') << col << "," << r;
        ASSERT_EQ(s.cells[r - 1][col - 1].attr, 0x0F) << col << "," << r;
      }
    EXPECT_EQ(s.start, 14);
    EXPECT_EQ(s.end, 0);
  }
}

TEST_F(BlankerTest, TheBoxStaysOnTheScreenWhereverItLands) {
  for (int second = 0; second < 100; ++second) {
    SCOPED_TRACE(second);
    SetUp();
    HeadlessSetClock(1992, 3, 5, 10, 7 + second / 60, second % 60);  // a different seed each time
    blankUntilStarved(0, "Kivo's");
    Box b = findBox(atStarve);
    ASSERT_EQ(b.w, 24);
    EXPECT_GE(b.x, 1);
    EXPECT_LE(b.x + b.w, 79);
    EXPECT_GE(b.y, 1);
    EXPECT_LE(b.y + 4, 24);
  }
}

TEST_F(BlankerTest, AKeyGivesBackTheScreenCursorAndSlot) {
  // The ending key is consumed whole, an extended key's scan code too; the
  // key after it is the next one read.
  for (const char* key : {"A", "Enter", "F5", "Right", "Down"}) {
    SCOPED_TRACE(key);
    SetUp();
    Screen before = Snapshot();
    PushKeys(std::string(key) + " B");
    uint64_t start = PlatformMillis();
    ScreenBlanker(0, Str("Kivo's"));
    // The key was already waiting: one box, and no three-second wait.
    EXPECT_LT(PlatformMillis() - start, 100u);
    EXPECT_TRUE(SameScreen(Snapshot(), before));
    EXPECT_EQ(WindowDepth, 0);
    EXPECT_EQ(HeadlessKeysLeft(), 1u);
    EXPECT_EQ(ReadKeyCode(), 'B');
    // Slot 1 is empty again: restoring it changes nothing.
    VideoMemory[0][0] = {'#', 0x4E};
    RestoreScreen(1);
    EXPECT_EQ(VideoMemory[0][0].ch, '#');
  }
}

}  // namespace
