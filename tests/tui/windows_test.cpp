// Boxes, pop-up windows and screen slots on the headless screen: what a
// window saves, draws and puts back, the shadow, the growing box, the
// message boxes and the ten slots.
#include <algorithm>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using Screen = ScreenShot;

Screen Snapshot() { return TakeScreenShot(); }

// Every cell different from its neighbours, so a misplaced copy shows.
void FillPattern() {
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c)
      VideoMemory[r][c] = {static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(1 + (r + c) % 14)};
}

// Cells (1-based) where two screens differ.
std::vector<std::pair<int, int>> Differences(const Screen& a, const Screen& b) {
  std::vector<std::pair<int, int>> d;
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c)
      if (a.cells[r][c].ch != b.cells[r][c].ch || a.cells[r][c].attr != b.cells[r][c].attr) d.push_back({c + 1, r + 1});
  return d;
}

struct Cursor {
  uint8_t col, row, start, end;
};
Cursor ReadCursor() {
  Cursor c;
  GetCursor(c.col, c.row, c.start, c.end);
  return c;
}

// The screen as it was when the program read its first key.
Screen keyTimeScreen;
void snapshotAtKey(uint8_t&) { keyTimeScreen = Snapshot(); }

class WindowsTest : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    FillPattern();
    SetCursorPos(7, 3);
    SetCursorShape(6, 7);
  }
};

TEST_F(WindowsTest, ShadowedWindowSavesDrawsAndPutsEverythingBack) {
  Screen before = Snapshot();
  OpenWindow(10, 5, 50, 7, 15, 0, 6);

  ASSERT_EQ(WindowDepth, 1);
  const WindowRecord& w = *WindowStack[1];
  EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{9, 5, 50, 8}));
  Cursor opened = ReadCursor();
  EXPECT_EQ((std::vector<int>{opened.col, opened.row, opened.start, opened.end}), (std::vector<int>{7, 3, 6, 7}))
      << "opening a window leaves the cursor alone";

  // Single-line box in white on black, interior blank.
  EXPECT_EQ(RowBytes(5, 10, 50), "\xDA" + std::string(39, '\xC4') + "\xBF");
  EXPECT_EQ(RowBytes(6, 10, 50), "\xB3" + std::string(39, ' ') + "\xB3");
  EXPECT_EQ(RowBytes(7, 10, 50), "\xC0" + std::string(39, '\xC4') + "\xD9");
  EXPECT_EQ(AttrAt(30, 6), 0x0F);

  // The shadow darkens attributes only: column 9 of rows 6-8 and row 8
  // from column 10 to 48.
  std::vector<std::pair<int, int>> shadow;
  for (int r = 6; r <= 8; ++r) shadow.push_back({9, r});
  for (int c = 10; c <= 48; ++c) shadow.push_back({c, 8});
  for (auto [c, r] : shadow) {
    EXPECT_EQ(AttrAt(c, r), 0x08) << c << "," << r;
    EXPECT_EQ(CharAt(c, r), before.cells[r - 1][c - 1].ch) << c << "," << r;
  }
  // Nothing else outside the box changed.
  for (auto [c, r] : Differences(before, Snapshot())) {
    bool inBox = c >= 10 && c <= 50 && r >= 5 && r <= 7;
    bool inShadow = (c == 9 && r >= 6 && r <= 8) || (r == 8 && c >= 10 && c <= 48);
    EXPECT_TRUE(inBox || inShadow) << "changed " << c << "," << r;
  }

  SetCursorPos(20, 6);
  SetCursorShape(4, 7);
  CloseWindow();
  EXPECT_EQ(WindowDepth, 0);
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
  Cursor c = ReadCursor();
  EXPECT_EQ((std::vector<int>{c.col, c.row, c.start, c.end}), (std::vector<int>{7, 3, 6, 7}));
}

TEST_F(WindowsTest, ShadowedStyleAtColumnOneHasNoShadow) {
  Screen before = Snapshot();
  OpenWindow(1, 5, 50, 7, 15, 0, 6);
  const WindowRecord& w = *WindowStack[1];
  EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{1, 5, 50, 7}));
  EXPECT_EQ(CharAt(1, 5), 0xDA);
  EXPECT_EQ(CharAt(50, 7), 0xD9);
  for (auto [c, r] : Differences(before, Snapshot())) EXPECT_TRUE(c <= 50 && r >= 5 && r <= 7) << c << "," << r;
  CloseWindow();
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
}

TEST_F(WindowsTest, CloseWindowWithNothingOpenChangesNothing) {
  Screen before = Snapshot();
  CloseWindow();
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
  Cursor c = ReadCursor();
  EXPECT_EQ((std::vector<int>{c.col, c.row, c.start, c.end}), (std::vector<int>{7, 3, 6, 7}));
}

TEST_F(WindowsTest, FrameStyles) {
  struct Case {
    int style;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
    uint8_t h, v;
  } cases[] = {
      {0, "    ", ' ', ' '},
      {1, "\xDA\xBF\xC0\xD9", 0xC4, 0xB3},
      {2, "\xC9\xBB\xC8\xBC", 0xCD, 0xBA},
      {3, "\xD6\xB7\xD3\xBD", 0xC4, 0xBA},
      {4, "\xD5\xB8\xD4\xBE", 0xCD, 0xB3},
      {219, "\xDB\xDB\xDB\xDB", 0xDB, 0xDB},
      {6, "\x06\x06\x06\x06", 0x06, 0x06},  // the shadow styles mean nothing to the frame itself
  };
  for (const Case& k : cases) {
    FillPattern();
    Screen before = Snapshot();
    DrawFrame(20, 4, 30, 8, 14, 1, k.style);
    std::string corners = {static_cast<char>(CharAt(20, 4)), static_cast<char>(CharAt(30, 4)),
                           static_cast<char>(CharAt(20, 8)), static_cast<char>(CharAt(30, 8))};
    EXPECT_EQ(corners, k.corners) << "style " << k.style;
    EXPECT_EQ(RowBytes(4, 21, 29), std::string(9, static_cast<char>(k.h))) << "style " << k.style;
    EXPECT_EQ(RowBytes(8, 21, 29), std::string(9, static_cast<char>(k.h))) << "style " << k.style;
    for (int r = 5; r <= 7; ++r) {
      EXPECT_EQ(CharAt(20, r), k.v) << "style " << k.style;
      EXPECT_EQ(CharAt(30, r), k.v) << "style " << k.style;
    }
    EXPECT_EQ(AttrAt(20, 4), 0x1E);
    EXPECT_EQ(CharAt(25, 6), before.cells[5][24].ch) << "the frame leaves the interior alone";
  }
}

TEST_F(WindowsTest, BoxTooNarrowForAnInteriorBlanksNothingElse) {
  Screen before = Snapshot();
  DrawBox(40, 10, 41, 13, 15, 0, 1);
  for (auto [c, r] : Differences(before, Snapshot())) EXPECT_TRUE((c == 40 || c == 41) && r >= 10 && r <= 13) << c << "," << r;
}

// A box is its frame with the interior blanked in the same colours, wherever
// it lies and however high: narrow and flat boxes, the whole screen, boxes
// cut at an edge.
TEST_F(WindowsTest, BoxIsItsFrameAndBlankedInterior) {
  struct Case {
    int left, top, right, bottom, style;
  } cases[] = {
      {40, 10, 41, 13, 1}, {40, 10, 42, 11, 2}, {10, 5, 50, 7, 0},   {1, 1, 80, 25, 2}, {30, 8, 54, 13, 219},
      {5, 3, 9, 5, 3},     {70, 23, 85, 25, 1}, {-3, 2, 5, 30, 4},   {12, 9, 12, 9, 1},
  };
  for (const Case& k : cases) {
    FillPattern();
    DrawFrame(k.left, k.top, k.right, k.bottom, 14, 1, k.style);
    int l = std::max(k.left + 1, 1), r = std::min(k.right - 1, VideoCols);
    int t = std::max(k.top + 1, 1), b = std::min(k.bottom - 1, VideoRows);
    if (r >= l && b >= t) FillRect(l, t, r, b, 14, 1);
    Screen want = Snapshot();
    FillPattern();
    DrawBox(k.left, k.top, k.right, k.bottom, 14, 1, k.style);
    EXPECT_TRUE(Differences(want, Snapshot()).empty()) << k.left << "," << k.top << "," << k.right << "," << k.bottom;
  }
}

TEST_F(WindowsTest, WindowReachingPastTheScreenEdgesWritesOnlyScreenCells) {
  Screen before = Snapshot();
  OpenWindow(70, 23, 85, 25, 15, 1, 6);  // right border beyond column 80, shadow row beyond 25
  for (auto [c, r] : Differences(before, Snapshot())) EXPECT_TRUE(c >= 69 && r >= 23) << "changed " << c << "," << r;
  EXPECT_EQ(CharAt(70, 23), 0xDA);
  EXPECT_EQ(CharAt(80, 23), 0xC4);
  CloseWindow();
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
}

TEST_F(WindowsTest, NestedWindowsCloseLastInFirstOutEvenPastTen) {
  Screen before = Snapshot();
  std::vector<Screen> underneath;
  for (int i = 0; i < 10; ++i) {
    underneath.push_back(Snapshot());
    OpenWindow(5 + i * 3, 3 + i, 40 + i * 3, 8 + i, 15, i % 8, 6);
  }
  // Windows beyond the tenth are drawn but not saved (here inside the
  // tenth, which puts their area back); their CloseWindow must not take the
  // tenth away.
  OpenWindow(40, 13, 60, 15, 15, 2, 6);
  OpenWindow(42, 13, 58, 14, 15, 3, 1);
  EXPECT_EQ(WindowDepth, MaxWindows);
  EXPECT_EQ(CharAt(42, 13), 0xDA);
  CloseWindow();
  CloseWindow();
  EXPECT_EQ(WindowDepth, MaxWindows);
  for (int i = 9; i >= 0; --i) {
    CloseWindow();
    EXPECT_TRUE(Differences(underneath[i], Snapshot()).empty()) << "after closing window " << i + 1;
  }
  EXPECT_EQ(WindowDepth, 0);
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
  OpenWindow(10, 5, 50, 7, 15, 0, 1);  // the stack works again afterwards
  EXPECT_EQ(WindowDepth, 1);
  CloseWindow();
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
}

TEST_F(WindowsTest, CloseWindowSoundsFallingTones) {
  OpenWindow(10, 5, 50, 7, 15, 0, 1);
  ExplodeSound = true;
  ClearToneLog();
  CloseWindow();
  std::vector<std::pair<int, int>> tones;
  for (const ToneRecord& t : ToneLog()) tones.push_back({t.hz, static_cast<int>(t.durationMs)});
  EXPECT_EQ(tones, (std::vector<std::pair<int, int>>{{50, 5}, {40, 4}, {30, 3}, {20, 2}, {10, 1}}));
}

// Each frame of a growing box sounds R - 10 * L (16-bit unsigned), so the
// tone log gives the left and right column of every frame drawn.
TEST_F(WindowsTest, ExplodeBoxGrowsFromTheCentre) {
  struct Case {
    int x1, y1, x2, y2;
    int firstL, firstR, step, frames;
  } cases[] = {
      {1, 2, 80, 25, 39, 42, 1, 38},  // wide box: one column a side per frame
      {30, 5, 50, 20, 39, 42, 2, 6},  // tall box: two columns a side per frame
      {10, 10, 12, 20, 10, 12, 1, 4},  // narrower than 4 columns: full width at once
      {2, 1, 11, 25, 5, 8, 2, 11},     // rows 12-15 first: the height decides the count
  };
  for (const Case& k : cases) {
    FillPattern();
    ExplodeSound = true;
    ExplodeDelay = 0x10005;  // only the low 16 bits count: 5 ms
    ClearToneLog();
    uint64_t startMs = PlatformMillis();
    ExplodeBox(k.x1, k.y1, k.x2, k.y2, 15, 1, 2);
    const std::vector<ToneRecord>& log = ToneLog();
    ASSERT_EQ(static_cast<int>(log.size()), k.frames) << k.x1 << "," << k.y1;
    int L = k.firstL, R = k.firstR;
    for (const ToneRecord& t : log) {
      EXPECT_EQ(t.hz, static_cast<uint16_t>(R - 10 * L)) << "L " << L << " R " << R;
      L = L - k.step >= k.x1 ? L - k.step : k.x1;
      R = R + k.step <= k.x2 ? R + k.step : k.x2;
    }
    EXPECT_EQ(PlatformMillis() - startMs, static_cast<uint64_t>(k.frames) * 5);
    // It ends with the full box.
    EXPECT_EQ(CharAt(k.x1, k.y1), 0xC9);
    EXPECT_EQ(CharAt(k.x2, k.y2), 0xBC);
    EXPECT_EQ(CharAt(k.x1 + 1, k.y1 + 1), ' ');
    EXPECT_EQ(AttrAt(k.x2 - 1, k.y2 - 1), 0x1F);
  }
}

TEST_F(WindowsTest, ExplodingWindowRestoresLikeAnyOther) {
  Screen before = Snapshot();
  OpenExplodingWindow(20, 8, 60, 16, 15, 1, 7);
  EXPECT_EQ(CharAt(20, 8), 0xC9);
  EXPECT_EQ(AttrAt(19, 17), 0x08);
  CloseWindow();
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
}

TEST_F(WindowsTest, MessageBoxAndNoticeGeometry) {
  KeyFilter = snapshotAtKey;
  Screen before = Snapshot();

  PushKeys("F3");
  EXPECT_EQ(MessageBox(10, 15, 4, 1, "0123456789", false), KeyF3);
  const Screen& m = keyTimeScreen;
  EXPECT_EQ(m.cells[9][32].ch, 0xDA);   // (33, 10)
  EXPECT_EQ(m.cells[9][46].ch, 0xBF);   // (47, 10)
  EXPECT_EQ(m.cells[11][46].ch, 0xD9);  // (47, 12)
  EXPECT_EQ(m.cells[10][33].ch, ' ');   // (34, 11)
  EXPECT_EQ(m.cells[10][34].ch, '0');   // the text from column 35
  EXPECT_EQ(m.cells[10][43].ch, '9');
  EXPECT_EQ(m.cells[10][34].attr, 0x4F);
  EXPECT_TRUE(Differences(before, Snapshot()).empty());

  PushKeys("Space");
  ShowNotice(10, 15, 4, 1, "abcdefghijklmnopqrstuvwxyz");
  const Screen& n = keyTimeScreen;
  EXPECT_EQ(n.cells[9][22].ch, 0xDA);  // box on columns 23-57
  EXPECT_EQ(n.cells[9][56].ch, 0xBF);
  std::string row11, row12;
  for (int c = 23; c <= 57; ++c) {
    row11 += static_cast<char>(n.cells[10][c - 1].ch);
    row12 += static_cast<char>(n.cells[11][c - 1].ch);
  }
  EXPECT_EQ(row11, "\xB3   abcdefghijklmnopqrstuvwxyz    \xB3");  // two spaces before, three after the 31
  EXPECT_EQ(row12, "\xC0\xC4\xC4[ Press Any Key to Continue ]\xC4\xC4\xD9");
  EXPECT_TRUE(Differences(before, Snapshot()).empty());
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

TEST_F(WindowsTest, ScreenSlots) {
  Screen first = Snapshot();
  SaveScreen(1);
  FillRect(1, 1, 80, 25, 7, 0);
  SetCursorPos(40, 20);
  SetCursorShape(14, 0);
  Screen second = Snapshot();
  SaveScreen(10);

  RestoreScreen(1);
  EXPECT_TRUE(Differences(first, Snapshot()).empty());
  Cursor c = ReadCursor();
  EXPECT_EQ((std::vector<int>{c.col, c.row, c.start, c.end}), (std::vector<int>{7, 3, 6, 7}));

  RestoreScreen(10);
  EXPECT_TRUE(Differences(second, Snapshot()).empty());
  c = ReadCursor();
  EXPECT_EQ((std::vector<int>{c.col, c.row}), (std::vector<int>{40, 20}));

  // A slot keeps its contents after a restore, and saving again overwrites it.
  RestoreScreen(1);
  RestoreScreen(1);
  EXPECT_TRUE(Differences(first, Snapshot()).empty());
  SaveScreen(10);
  FillPattern();
  WriteAt(1, 1, 15, 0, "changed");
  RestoreScreen(10);
  EXPECT_TRUE(Differences(first, Snapshot()).empty());

  // Empty slots and slot numbers outside 1..10 do nothing.
  FreeScreen(1);
  WriteAt(1, 1, 15, 0, "after");
  Screen now = Snapshot();
  RestoreScreen(1);
  RestoreScreen(2);
  RestoreScreen(0);
  RestoreScreen(11);
  SaveScreen(0);
  SaveScreen(11);
  FreeScreen(1);
  FreeScreen(-3);
  EXPECT_TRUE(Differences(now, Snapshot()).empty());
}

}  // namespace
