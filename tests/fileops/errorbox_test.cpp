// The error box: its place and texts for the short and the long message, the
// two-tone beep, the key that closes it, and colours readable on both kinds
// of display.
#include "fileops/errorbox.h"

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "tests/fileops/fileops_testutil.h"
#include "tui/screen.h"

class ErrorBoxTest : public KivoTest {};

TEST_F(ErrorBoxTest, BoxGeometryFollowsTheMessageLength) {
  struct Case {
    uint8_t n;
    const char* message;
    int left, right, textCol;
  };
  const Case cases[] = {
      {1, "Source and Target the same", 17, 63, 19},
      {4, "Unrecoverable Error during Copy", 14, 66, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StartHeadless();
    FillRect(1, 1, 80, 25, 7, 0);
    WriteAt(1, 19, 7, 0, std::string(80, '#').c_str());
    Shot before = TakeShot();
    RecordScreensAtKeys();
    PushKeys("x");
    ShowErrorBox(c.n);
    ASSERT_EQ(KeyShots.size(), 1u);
    const Shot& s = KeyShots[0];
    std::string text = std::string("Error Detected - ") + c.message;
    EXPECT_EQ(s.Cols(19, c.textCol, c.textCol + static_cast<int>(text.size()) - 1), text);
    // Single frame: corners on rows 18 and 20 at the computed columns.
    EXPECT_EQ(s.Char(c.left, 18), 218);
    EXPECT_EQ(s.Char(c.right, 18), 191);
    EXPECT_EQ(s.Char(c.left, 20), 192);
    EXPECT_EQ(s.Char(c.right, 20), 217);
    EXPECT_EQ(s.Char(c.left - 1, 19), '#') << "the box reaches further left than it should";
    EXPECT_EQ(s.Cols(20, 26, 54), "[ Press Any Key to Continue ]");
    uint8_t attr = MakeAttr(ErrorBoxFore, ErrorBoxBack);
    EXPECT_EQ(s.Attr(c.textCol, 19), attr);
    EXPECT_EQ(s.Attr(26, 20), attr);
    // Closed again: the screen is as it was.
    Shot after = TakeShot();
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.attrs, before.attrs);
  }
}

TEST_F(ErrorBoxTest, BeepsTwoTonesAndEndsSilent) {
  AlertBeep();
  const auto& log = ToneLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].hz, 800);
  EXPECT_EQ(log[0].durationMs, 150u);
  EXPECT_EQ(log[1].hz, 600);
  EXPECT_EQ(log[1].durationMs, 100u) << "the second tone must be switched off after 100 ms";
}

TEST_F(ErrorBoxTest, AFunctionKeyClosesTheBoxAndIsNotPassedOn) {
  PushKeys("F5 z");
  ShowErrorBox(2);
  EXPECT_EQ(HeadlessKeysLeft(), 1u) << "the scan code of F5 must not stay behind";
  EXPECT_EQ(BiosReadKey(), 'z');
}

TEST_F(ErrorBoxTest, ColoursAreReadableOnColourAndMonochromeDisplays) {
  for (bool color : {true, false}) {
    SCOPED_TRACE(color ? "colour" : "monochrome");
    HeadlessSetDisplay(color);
    RunModuleStartup();
    EXPECT_NE(ErrorBoxFore, ErrorBoxBack);
    if (color) {
      EXPECT_EQ(ErrorBoxBack, 4u) << "white on red stands apart from the blue pop-ups";
    } else {
      // A monochrome display shows only normal, bright and reverse video.
      EXPECT_TRUE((ErrorBoxBack == 0 && ErrorBoxFore >= 7) || (ErrorBoxBack == 7 && ErrorBoxFore == 0));
    }
  }
  HeadlessSetDisplay(true);
}
