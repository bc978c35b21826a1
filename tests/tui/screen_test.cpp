// Direct screen output: attributes, texts running on across rows and never
// past the screen, centring, rectangles and the video start-up.
#include "tui/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"

// Fills the screen with a pattern (every cell different from what the tests
// write) and counts the cells that changed since.
class Screen : public KivoTest {
 protected:
  VideoCell before[VideoRows][VideoCols];

  void SetUp() override {
    KivoTest::SetUp();
    InitVideo();
    for (int r = 0; r < VideoRows; ++r)
      for (int c = 0; c < VideoCols; ++c) VideoMemory[r][c] = {'.', 0x17};
    std::memcpy(before, VideoMemory, sizeof before);
  }
  int ChangedCells() const {
    int n = 0;
    for (int r = 0; r < VideoRows; ++r)
      for (int c = 0; c < VideoCols; ++c)
        n += VideoMemory[r][c].ch != before[r][c].ch || VideoMemory[r][c].attr != before[r][c].attr;
    return n;
  }
  // The first column of a row holding ch, 0 when none does.
  static int FirstCol(int row, uint8_t ch) {
    for (int c = 1; c <= VideoCols; ++c)
      if (CharAt(c, row) == ch) return c;
    return 0;
  }
};

TEST(ScreenAttr, MakeAttrPutsBackgroundInTheHighNibble) {
  EXPECT_EQ(MakeAttr(15, 4), 0x4F);
  EXPECT_EQ(MakeAttr(7, 0), 0x07);
  EXPECT_EQ(MakeAttr(0, 7), 0x70);
  EXPECT_EQ(MakeAttr(15, 15), 0xFF);
}

TEST_F(Screen, EmptyTextChangesNoCell) {
  WriteAttrText(1, 1, 0x4F, "");
  WriteAt(10, 5, 15, 4, "");
  WriteCentered(12, 15, 4, "");
  WriteCenteredIn(10, 19, 7, 15, 4, "");
  EXPECT_EQ(ChangedCells(), 0);
}

TEST_F(Screen, WriteAttrTextRunsOnIntoTheNextRow) {
  WriteAttrText(79, 3, 0x4F, "ABCD");
  EXPECT_EQ(CharAt(79, 3), 'A');
  EXPECT_EQ(CharAt(80, 3), 'B');
  EXPECT_EQ(CharAt(1, 4), 'C');
  EXPECT_EQ(CharAt(2, 4), 'D');
  EXPECT_EQ(AttrAt(2, 4), 0x4F);
  EXPECT_EQ(ChangedCells(), 4);
}

TEST_F(Screen, WritesNeverReachPastTheScreen) {
  // Only the cells on the screen are written; the rest is dropped.
  WriteAttrText(79, 25, 0x4F, "ABCDEF");
  EXPECT_EQ(CharAt(80, 25), 'B');
  EXPECT_EQ(ChangedCells(), 2);

  WriteAttrText(1, 25, 0x4F, Str(std::string(255, 'x')));
  EXPECT_EQ(ChangedCells(), 80);

  PaintAttr(1, 24, 0x70, 5000);
  EXPECT_EQ(ChangedCells(), 160);

  // Before the first cell as well.
  WriteAttrText(1, 0, 0x4F, "ABC");
  EXPECT_EQ(ChangedCells(), 160);
}

TEST_F(Screen, WriteAtTakesTheFirst80Characters) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  WriteAt(1, 5, 15, 4, Str(text));
  EXPECT_EQ(ChangedCells(), 80);
  EXPECT_EQ(CharAt(80, 5), text[79]);
  EXPECT_EQ(AttrAt(1, 5), 0x4F);
  EXPECT_EQ(CharAt(1, 6), '.');
}

// Texts and runs of every length up to a few cells past a multiple of four
// (they are written several cells at a time): each cell gets its character
// and the attribute, and the cells after the last stay as they were.
TEST_F(Screen, EveryCellOfATextOrRunAndNoMore) {
  for (int len = 1; len <= 11; ++len) {
    std::string text;
    for (int i = 0; i < len; ++i) text += static_cast<char>(i % 2 ? 0x80 + i : 'a' + i);
    int row = len;
    WriteAt(3, row, 14, 1, Str(text));
    WriteRepeated(40, row, 0x4F, 0xDB, len);
    for (int i = 0; i < len; ++i) {
      EXPECT_EQ(CharAt(3 + i, row), static_cast<uint8_t>(text[i])) << "length " << len << " cell " << i;
      EXPECT_EQ(AttrAt(3 + i, row), 0x1E) << "length " << len << " cell " << i;
      EXPECT_EQ(CharAt(40 + i, row), 0xDB) << "length " << len << " cell " << i;
      EXPECT_EQ(AttrAt(40 + i, row), 0x4F) << "length " << len << " cell " << i;
    }
  }
  EXPECT_EQ(ChangedCells(), 2 * (11 * 12 / 2));
}

TEST_F(Screen, CentringColumns) {
  struct Case {
    int left, right, len, wantCol;
  } in[] = {
      {10, 19, 4, 13},   // (10 - 4) div 2 = 3 to the left
      {10, 19, 3, 13},   // the odd column goes right
      {10, 19, 10, 10},  // as wide as the span
      {10, 19, 12, 10},  // wider: starts at the left
      {1, 80, 80, 1},
  };
  int row = 1;
  for (const Case& c : in) {
    WriteCenteredIn(c.left, c.right, row, 15, 0, Str(std::string(c.len, '#')));
    EXPECT_EQ(FirstCol(row, '#'), c.wantCol) << c.left << ".." << c.right << " length " << c.len;
    ++row;
  }

  struct Whole {
    int len, wantCol;
  } whole[] = {{20, 30}, {21, 30}, {1, 40}, {2, 39}, {79, 1}};
  for (const Whole& c : whole) {
    WriteCentered(row, 15, 0, Str(std::string(c.len, '#')));
    EXPECT_EQ(FirstCol(row, '#'), c.wantCol) << "length " << c.len;
    ++row;
  }
}

TEST_F(Screen, PaintKeepsCharactersAndOnlyTouchesItsRectangle) {
  PaintRect(3, 2, 5, 4, 0, 7);
  EXPECT_EQ(ChangedCells(), 9);
  EXPECT_EQ(AttrAt(3, 2), 0x70);
  EXPECT_EQ(AttrAt(5, 4), 0x70);
  EXPECT_EQ(CharAt(4, 3), '.');
  EXPECT_EQ(AttrAt(6, 3), 0x17);
  EXPECT_EQ(AttrAt(3, 5), 0x17);
}

TEST_F(Screen, EmptyRectanglesAndCountsChangeNothing) {
  PaintRect(1, 5, 80, 4, 0, 7);  // top below bottom
  PaintRect(10, 1, 9, 3, 0, 7);  // zero width
  PaintAttr(1, 1, 0x70, 0);
  FillRect(1, 5, 80, 4, 7, 0);
  EXPECT_EQ(ChangedCells(), 0);
}

TEST_F(Screen, FillRectWithABadWidthBlanks80Cells) {
  // Right left of left: a width below 1 becomes 80, running on into row 4.
  FillRect(5, 3, 4, 3, 7, 2);
  EXPECT_EQ(ChangedCells(), 80);
  EXPECT_EQ(CharAt(5, 3), ' ');
  EXPECT_EQ(AttrAt(5, 3), 0x27);
  EXPECT_EQ(CharAt(4, 4), ' ');
  EXPECT_EQ(CharAt(5, 4), '.');
  EXPECT_EQ(CharAt(4, 3), '.');
}

TEST_F(Screen, FillRectAndFillRow) {
  FillRect(2, 2, 4, 3, 15, 4);
  EXPECT_EQ(ChangedCells(), 6);
  EXPECT_EQ(CharAt(2, 2), ' ');
  EXPECT_EQ(AttrAt(4, 3), 0x4F);
  FillRect(1, 10, 200, 10, 0, 0);  // a width above 80 is 80 too
  EXPECT_EQ(ChangedCells(), 86);
  FillRow(25, 15, 4);
  EXPECT_EQ(ChangedCells(), 166);
  EXPECT_EQ(AttrAt(80, 25), 0x4F);
}

TEST_F(Screen, VideoSegmentFollowsTheDisplay) {
  HeadlessSetDisplay(true);
  InitVideo();
  EXPECT_EQ(VideoSegment, 0xB800);
  EXPECT_FALSE(SnowCheck);  // a colour VGA needs no retrace wait

  HeadlessSetDisplay(false);
  InitVideo();
  EXPECT_EQ(VideoSegment, 0xB000);
  EXPECT_FALSE(SnowCheck);
  HeadlessSetDisplay(true);
}
