// The choice bar on the headless screen: where the box, the label and the
// options stand, which option is highlighted after every key, what ends the
// bar and what it leaves behind, with the settings the file manager uses.
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"
#include "tui/choicebar.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/widgets.h"

namespace {

using Screen = ScreenShot;

Screen Snapshot() { return TakeScreenShot(); }

// The screen at every key the bar read, taken as the key arrived.
std::vector<Screen> atKeys;
void snapshotAtKey(uint8_t&) { atKeys.push_back(Snapshot()); }

const char* const menuLabel = "What do you want to do: ";
const char* const menuOptions = "__EDIT__ __BROWSE__ __EXECUTE__ __EXIT__";
const int menuColumns[] = {30, 39, 50, 62};  // first cell of each option

class ChoiceBarTest : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    // The file manager's settings: the prompt box as a pop-up window, Enter
    // and Esc as terminators.
    WidgetSettings.PromptInWindow = true;
    for (bool& t : WidgetSettings.Terminators) t = false;
    WidgetSettings.Terminators[KeyEnter] = true;
    WidgetSettings.Terminators[KeyEsc] = true;
    atKeys.clear();
    KeyFilter = snapshotAtKey;
    SetCursorPos(7, 3);
    SetCursorShape(6, 7);
  }
  uint8_t normal() const { return MakeAttr(WidgetSettings.ChoiceFore, WidgetSettings.ChoiceBack); }
  uint8_t high() const { return MakeAttr(WidgetSettings.ChoiceHiFore, WidgetSettings.ChoiceHiBack); }

  // The option (1-based) whose first cell on screen s is highlighted; 0 when
  // none is, -1 when more than one is.
  int highlightedIn(const Screen& s, const std::vector<int>& columns, int row) const {
    int found = 0;
    for (size_t i = 0; i < columns.size(); ++i)
      if (s.cells[row - 1][columns[i] - 1].attr == high()) found = found ? -1 : static_cast<int>(i) + 1;
    return found;
  }
};

TEST_F(ChoiceBarTest, OpenMenuLayoutAndHighlight) {
  Screen before = Snapshot();
  PushKeys("Enter");
  uint8_t choice = 4;
  ChoiceBar(5, 11, Str(menuLabel), Str(menuOptions), choice);
  ASSERT_EQ(atKeys.size(), 1u);
  const Screen& s = atKeys[0];

  // A single-line box from (4, 10) to (71, 12).
  EXPECT_EQ(s.RowBytes(10, 4, 71), "\xDA" + std::string(66, '\xC4') + "\xBF");
  EXPECT_EQ(s.cells[10][3].ch, 0xB3);
  EXPECT_EQ(s.cells[10][70].ch, 0xB3);
  EXPECT_EQ(s.RowBytes(12, 4, 71), "\xC0" + std::string(66, '\xC4') + "\xD9");
  // The label from column 6, the options at 30, 39, 50 and 62 with the
  // spaces between them blank.
  EXPECT_EQ(s.RowBytes(11, 6, 29), menuLabel);
  EXPECT_EQ(s.RowBytes(11, 30, 69), "  EDIT     BROWSE     EXECUTE     EXIT  ");
  // Exactly the eight cells 62-69 highlighted, the cursor on the first.
  for (int c = 30; c <= 70; ++c) {
    bool inOption = (c >= 30 && c <= 37) || (c >= 39 && c <= 48) || (c >= 50 && c <= 60) || (c >= 62 && c <= 69);
    uint8_t want = c >= 62 && c <= 69 ? high() : inOption ? normal() : s.cells[10][c - 1].attr;
    EXPECT_EQ(s.cells[10][c - 1].attr, want) << "column " << c;
  }
  EXPECT_NE(s.cells[10][60].attr, high());  // the blank between EXECUTE and EXIT
  EXPECT_EQ(s.col, 62);
  EXPECT_EQ(s.row, 11);

  EXPECT_EQ(choice, 4);
  EXPECT_EQ(LastKey, KeyEnter);
  // The box is gone and the cursor is back as it was.
  EXPECT_TRUE(SameScreen(Snapshot(), before));
}

TEST_F(ChoiceBarTest, KeysMoveTheHighlightAndEitherTerminatorKeepsIt) {
  struct Case {
    int start;
    const char* keys;
    std::vector<int> highlighted;  // at each key read
    int choice;
    uint8_t lastKey;
  };
  const std::vector<Case> cases = {
      {4, "Right Enter", {4, 1}, 1, KeyEnter},  // after the last comes the first
      {1, "Left Enter", {1, 4}, 4, KeyEnter},   // before the first comes the last
      {0, "Enter", {1}, 1, KeyEnter},           // out of range: option 1
      {9, "Enter", {1}, 1, KeyEnter},
      {4, "Esc", {4}, 4, KeyEsc},
      {4, "Left Esc", {4, 3}, 3, KeyEsc},  // Esc keeps what is highlighted
      {1, "Space Tab Down Enter", {1, 2, 3, 4}, 4, KeyEnter},
      {1, "Shift-Tab Up Enter", {1, 4, 3}, 3, KeyEnter},
      {4, "E X Alt-E F1 Enter", {4, 4, 4, 4, 4}, 4, KeyEnter},  // no pick by letter
      {2, "e Enter", {2, 2}, 2, KeyEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + c.keys);
    SetUp();  // a fresh start for each case
    PushKeys(c.keys);
    uint8_t choice = static_cast<uint8_t>(c.start);
    ChoiceBar(5, 11, Str(menuLabel), Str(menuOptions), choice);
    std::vector<int> seen;
    for (const Screen& s : atKeys) seen.push_back(highlightedIn(s, {30, 39, 50, 62}, 11));
    EXPECT_EQ(seen, c.highlighted);
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(LastKey, c.lastKey);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
  }
}

TEST_F(ChoiceBarTest, EditorQuestionBoxWithoutLabel) {
  PushKeys("Left Enter");
  uint8_t choice = 2;
  ChoiceBar(29, 12, Str(), Str("_BINARY_ __TEXT__"), choice);
  ASSERT_EQ(atKeys.size(), 2u);
  const Screen& s = atKeys[0];
  // The box spans columns 28-48, rows 11-13.
  EXPECT_EQ(s.RowBytes(11, 28, 48), "\xDA" + std::string(19, '\xC4') + "\xBF");
  EXPECT_EQ(s.RowBytes(13, 28, 48), "\xC0" + std::string(19, '\xC4') + "\xD9");
  EXPECT_EQ(s.cells[11][27].ch, 0xB3);
  EXPECT_EQ(s.cells[11][47].ch, 0xB3);
  EXPECT_EQ(s.RowBytes(12, 30, 46), " BINARY    TEXT  ");
  EXPECT_EQ(highlightedIn(s, {30, 39}, 12), 2);
  EXPECT_EQ(s.col, 39);
  EXPECT_EQ(highlightedIn(atKeys[1], {30, 39}, 12), 1);
  EXPECT_EQ(choice, 1);
}

TEST_F(ChoiceBarTest, FewerThanTwoOptionsDrawNothingAndReadNoKey) {
  for (const char* options : {"__ONLY__", "", "   "}) {
    SCOPED_TRACE(options);
    SetUp();  // a fresh start for each case
    LastKey = 99;
    PushKeys("Enter");
    Screen before = Snapshot();
    uint8_t choice = 7;
    ChoiceBar(5, 11, Str(menuLabel), Str(options), choice);
    EXPECT_TRUE(SameScreen(Snapshot(), before));
    EXPECT_EQ(choice, 7);
    EXPECT_EQ(LastKey, 99);
    EXPECT_EQ(HeadlessKeysLeft(), 1u);
  }
}

TEST_F(ChoiceBarTest, VerticalLayoutOneOptionPerRowAndPutsTheRowsBack) {
  Screen before = Snapshot();
  PushKeys("Down Down Down Enter");
  uint8_t choice = 1;
  ChoiceBar(10, 5, Str("Pick: "), Str("^_ONE_ _TWO_ _THREE_"), choice);
  ASSERT_EQ(atKeys.size(), 4u);
  // The field begins after the box border and the label: column 17.
  EXPECT_EQ(atKeys[0].RowBytes(5, 17, 21), " ONE ");
  EXPECT_EQ(atKeys[0].RowBytes(6, 17, 21), " TWO ");
  EXPECT_EQ(atKeys[0].RowBytes(7, 17, 23), " THREE ");
  std::vector<int> seen;
  for (const Screen& s : atKeys) {
    int found = 0;
    for (int r = 5; r <= 7; ++r)
      if (s.cells[r - 1][16].attr == high()) found = r - 4;
    seen.push_back(found);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(choice, 1);
  // The rows below the box come back too.
  EXPECT_TRUE(SameScreen(Snapshot(), before));
}

}  // namespace
