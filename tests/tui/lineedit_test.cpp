// The line editor and its prompts on the headless screen: what each field
// type accepts, the editing keys, when an edit ends by itself, the cursor
// inside the field, the finished field, the prompt layout and the yes/no
// question.
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"

namespace {

// What the editor showed each time it read a key: the cursor column and the
// field's characters (columns 1..80 of the field row).
struct KeyMoment {
  int cursorCol;
  std::string row;
  uint8_t cursorStart;
};
std::vector<KeyMoment> moments;
int watchedRow = 1;
void recordMoment(uint8_t&) {
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  moments.push_back({col, RowBytes(watchedRow), start});
}

int Beeps() {
  int n = 0;
  for (const ToneRecord& t : ToneLog()) n += t.hz == 500 && t.durationMs == 50;
  return n;
}

// The settings the main program's start-up gives the widgets on a colour
// screen (accent background red).
void UseStartupSettings() {
  WidgetSettings.EditFore = 15;
  WidgetSettings.EditBack = 4;
  WidgetSettings.LabelFore = 15;
  WidgetSettings.LabelBack = 4;
  WidgetSettings.FillChar = ' ';
  WidgetSettings.PromptInWindow = true;
  for (bool& t : WidgetSettings.Terminators) t = false;
  WidgetSettings.Terminators[KeyEnter] = true;
  WidgetSettings.Terminators[KeyEsc] = true;
}

class LineEdit : public KivoTest {
 protected:
  void SetUp() override {
    KivoTest::SetUp();
    HeadlessClearKeys();
    moments.clear();
    KeyFilter = recordMoment;
    ClearToneLog();
  }
  void TearDown() override { KeyFilter = nullptr; }

  // Runs one edit at (10, 5) and returns the text.
  std::string Edit(int type, int width, const std::string& text, const std::string& keys) {
    HeadlessClearKeys();
    moments.clear();
    ClearToneLog();
    watchedRow = 5;
    PushKeys(keys);
    Str t = text;
    EditLine(10, 5, width, 0, 7, type, t);
    return t.Std();
  }
};

enum Tweak { None = 0, Insert = 1, Startup = 2, ClearFirst = 4, Tabs = 8, AtStart = 16, BsEnds = 32 };

TEST_F(LineEdit, KeysByFieldType) {
  struct Case {
    const char* what;
    int tweaks, type, width;
    const char* text;
    const char* keys;
    const char* want;
    int lastKey, beeps;
    size_t keysLeft;  // BIOS bytes left in the script when the edit ended
  } cases[] = {
      // Typing the last character into a full field ends the edit by itself.
      {"fills a field of 8", None, 1, 8, "ABC", "DEFGH Enter", "ABCDEFGH", 'H', 0, 1},
      {"overwrite type 1", None, 1, 10, "abc", "Home Right x Enter", "axc", 'x', 0, 1},
      {"overwrite type 2 upper-cases the key", None, 2, 10, "abc", "Home Right x Enter", "aXc", 'X', 0, 1},
      {"type 2 upper-cases a-z only", None, 2, 10, "", "ab\x84 Enter", "AB\x84", 13, 0, 0},
      {"insert at the start", Insert, 1, 10, "ac", "Home b Enter", "bac", 13, 0, 0},
      {"insert onto the last character ends", Insert, 1, 10, "ac", "Left b Enter", "abc", 'b', 0, 1},
      {"insert ignores a full field", Insert, 1, 5, "abcd", "Home x y Enter", "xabcd", 13, 0, 0},
      {"type 1 takes punctuation and high codes", None, 1, 10, "", "!~{.+-\xe1 Enter", "!~{.+-\xe1", 13, 0, 0},
      {"type 4 letters and spaces only", None, 4, 10, "", "a1.b Space c Enter", "ab c", 13, 2, 0},
      {"type 5 sign only first", None, 5, 10, "", "+12- Enter", "+12", 13, 1, 0},
      {"type 6 sign only first", None, 6, 10, "", "-1a Enter", "-1", 13, 1, 0},
      {"type 7 number", None, 7, 8, "", "-12.5. Enter", "-12.5", 13, 1, 0},
      {"type 7 minus at position 2", None, 7, 8, "", "1- Enter", "1", 13, 1, 0},
      {"type 8 digits only", None, 8, 10, "", "+1a2. Enter", "12", 13, 3, 0},
      {"type 9 takes no characters", None, 9, 10, "", "ab1 Enter", "", 13, 3, 0},
      {"type 10 edits only", None, 10, 10, "12", "Backspace Enter", "1", 13, 0, 0},
      {"type 3 rejects Q and ends", None, 3, 1, "N", "q Enter", "N", 'Q', 1, 1},
      {"type 3 y ends at once", None, 3, 1, "N", "y Enter", "Y", 'Y', 0, 1},
      {"type 11 keeps the real text", None, 11, 10, "", "ab Enter", "ab", 13, 0, 0},
      // Esc ends only when it is a terminator, and then keeps the old text.
      {"Esc is no terminator at unit start", None, 1, 10, "ab", "Esc c Enter", "abc", 13, 1, 0},
      {"Esc keeps the old text", Startup, 1, 10, "ab", "c Esc", "ab", 27, 0, 0},
      {"Del under the cursor", None, 1, 10, "abc", "Home Del Enter", "bc", 13, 0, 0},
      {"Del past the end does nothing", None, 1, 10, "abc", "Del Enter", "abc", 13, 0, 0},
      {"Alt-D clears", None, 1, 10, "abc", "Alt-D x Enter", "x", 13, 0, 0},
      {"Backspace at position 1 changes nothing", None, 1, 10, "abc", "Home Backspace Enter", "abc", 13, 0, 0},
      // Backspace that leaves the cursor on the new last character ends the
      // edit and reports 96.
      {"Backspace ends on the last character", None, 1, 10, "abc", "Left Backspace Enter", "ac", 96, 0, 1},
      {"BackspaceEnds at position 1", BsEnds, 1, 10, "abc", "Home Backspace Enter", "abc", 96, 0, 1},
      {"Right onto the last character ends", None, 1, 10, "abc", "Home Right Right Enter", "abc", KeyRight, 0, 1},
      {"Left onto the last character does not end", None, 1, 10, "abc", "Left Enter", "abc", 13, 0, 0},
      {"a full one-character field ends on any key", None, 1, 1, "a", "Home Enter", "a", KeyHome, 0, 1},
      {"Tab is nothing by default", None, 1, 10, "a", "Tab Enter", "a", 13, 0, 0},
      {"Tab types five spaces", Tabs, 1, 10, "a", "Tab b Enter", "a     b", 13, 0, 0},
      {"ClearOnFirstKey replaces the text", ClearFirst, 1, 10, "abc", "x Enter", "x", 13, 0, 0},
      {"ClearOnFirstKey only on the first key", ClearFirst, 1, 10, "abc", "Left x Enter", "abx", 13, 0, 0},
      {"N and Y never clear", ClearFirst, 1, 10, "abc", "N Enter", "abcN", 13, 0, 0},
      {"CursorAtStart overwrites from 1", AtStart, 1, 10, "abc", "x Enter", "xbc", 13, 0, 0},
      // Trailing fill characters (250 at unit start) are not part of the result.
      {"typed fill characters at the end drop", None, 1, 10, "", "a\xfa\xfa Enter", "a", 13, 0, 0},
      {"a longer text is cut to the field", None, 1, 4, "abcdef", "Enter", "abcd", 13, 0, 0},
  };
  for (const Case& c : cases) {
    InitWidgets();
    if (c.tweaks & Startup) UseStartupSettings();
    WidgetSettings.InsertMode = c.tweaks & Insert;
    WidgetSettings.ClearOnFirstKey = c.tweaks & ClearFirst;
    WidgetSettings.TabSpaces = c.tweaks & Tabs;
    WidgetSettings.CursorAtStart = c.tweaks & AtStart;
    WidgetSettings.BackspaceEnds = c.tweaks & BsEnds;
    EXPECT_EQ(Edit(c.type, c.width, c.text, c.keys), c.want) << c.what;
    EXPECT_EQ(LastKey, c.lastKey) << c.what;
    EXPECT_EQ(Beeps(), c.beeps) << c.what;
    EXPECT_EQ(HeadlessKeysLeft(), c.keysLeft) << c.what;
  }
}

// The long line of a typed command: it holds up to its limit and scrolls;
// at a full line a typed key only beeps, so nothing typed is ever put over
// another character (overwrite mode still overwrites where the user put the
// cursor). Only a terminator ends it.
TEST_F(LineEdit, LongLineNeverReplacesWhatWasTyped) {
  struct Case {
    const char* what;
    bool insert;
    int limit;
    const char* text;
    const char* keys;
    const char* want;
    int beeps;
  } cases[] = {
      {"typing past the limit", false, 12, "", "abcdefghijklmno Enter", "abcdefghijkl", 3},
      {"insert mode at a full line", true, 12, "abcdefghijkl", "Home x Enter", "abcdefghijkl", 1},
      {"End at a full line, then a key", false, 12, "abcdefghijkl", "Home End x Enter", "abcdefghijkl", 1},
      {"overwrite where the cursor is put", false, 12, "abcdefghijkl", "Home Right x Enter", "axcdefghijkl", 0},
      {"room again after a deletion", false, 12, "abcdefghijkl", "Backspace x y Enter", "abcdefghijkx", 1},
      {"the whole limit of 4,096", false, MaxEditLength, "", "", "", 0},
  };
  for (const Case& c : cases) {
    InitWidgets();
    WidgetSettings.EndsByItself = false;
    WidgetSettings.InsertMode = c.insert;
    HeadlessClearKeys();
    ClearToneLog();
    std::string want = c.want, keys = c.keys, text = c.text;
    if (c.limit == MaxEditLength) {
      // 4,100 characters typed: the first 4,096 stay, each in its place.
      for (int i = 0; i < 4100; ++i) want.push_back(static_cast<char>('a' + i % 26));
      keys = want + " Enter";
      want.resize(MaxEditLength);
    }
    PushKeys(keys);
    EditLongLine(10, 5, 5, 0, 7, 1, text, c.limit);
    EXPECT_EQ(text, want) << c.what;
    EXPECT_EQ(LastKey, 13) << c.what;
    EXPECT_EQ(Beeps(), c.limit == MaxEditLength ? 4 : c.beeps) << c.what;
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << c.what;
  }
}

// Typed characters of code page 437 share their codes with extended keys
// (é 130, â 131, ô 147, á 160, ª 166, « 174, ╗ 187 = F1, ╦ 203 = Left): typed,
// they go into the field; only the extended key edits.
TEST_F(LineEdit, TypedHighCodesAreCharactersNotKeys) {
  struct Case {
    const char* what;
    int type;
    const char* keys;
    const char* want;
    int lastKey, beeps;
  } cases[] = {
      {"e acute (Left) neither moves nor ends", 1, "caf \x82 Enter", "caf\x82", 13, 0},
      {"a circumflex (Right)", 1, "abc Home \x83 Enter", "\x83" "bc", 13, 0},
      {"a acute (Alt-D) does not clear", 1, "abc \xa0 Enter", "abc\xa0", 13, 0},
      {"o circumflex (Alt-R) does not align", 1, "xyz \x93 Enter", "xyz\x93", 13, 0},
      {"ordinal and guillemet (Alt-L, Alt-C)", 2, "\xa6 a \xae Enter", "\xa6" "A\xae", 13, 0},
      {"box corner with the code of F1 (a terminator here)", 1, "a \xbb Enter", "a\xbb", 13, 0},
      {"box tee with the code of Left", 1, "abc Home \xcb Enter", "\xcb" "bc", 13, 0},
      // The real keys keep their meaning.
      {"Alt-D clears", 1, "abc Alt-D Enter", "", 13, 0},
      {"F1 ends as a terminator", 1, "ab F1", "ab", KeyF1, 0},
      {"an extended key without a meaning types nothing", 1, "a Up F2 b Enter", "ab", 13, 2},
  };
  for (const Case& c : cases) {
    InitWidgets();
    WidgetSettings.Terminators[KeyF1] = true;
    EXPECT_EQ(Edit(c.type, 20, "", c.keys), c.want) << c.what;
    EXPECT_EQ(LastKey, c.lastKey) << c.what;
    EXPECT_EQ(Beeps(), c.beeps) << c.what;
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << c.what;
  }
}

TEST_F(LineEdit, CursorMovesInsideTheField) {
  // Width 10 at column 10 holding 3 characters: the cursor starts after the
  // text; Home goes to position 1, Backspace there does nothing, End goes
  // to position 4; Right never passes the end of the text.
  Edit(1, 10, "abc", "Home Backspace End Right Left Left Home Right Enter");
  std::vector<int> cols;
  for (const KeyMoment& m : moments) cols.push_back(m.cursorCol);
  EXPECT_EQ(cols, (std::vector<int>{13, 10, 10, 13, 13, 12, 11, 10, 11}));

  // A full field starts on its last character; End goes back there, which
  // ends the edit.
  Edit(1, 4, "abcd", "Left End Enter");
  cols.clear();
  for (const KeyMoment& m : moments) cols.push_back(m.cursorCol);
  EXPECT_EQ(cols, (std::vector<int>{13, 12}));
  EXPECT_EQ(LastKey, KeyEnd);
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
}

// A text that may be longer than its field scrolls so the cursor stays in
// it; the finished field shows the text's start.
TEST_F(LineEdit, LongerTextScrollsInsideTheField) {
  InitWidgets();
  HeadlessClearKeys();
  moments.clear();
  watchedRow = 5;
  PushKeys("abcdefg Home Right End Enter");
  Str t;
  EditLine(10, 5, 5, 0, 7, 1, t, 10);
  EXPECT_EQ(t.Std(), "abcdefg");
  std::vector<std::string> shown;
  std::vector<int> cols;
  for (const KeyMoment& m : moments) {
    shown.push_back(m.row.substr(9, 5));
    cols.push_back(m.cursorCol);
  }
  const std::string f = "\xfa";
  EXPECT_EQ(shown, (std::vector<std::string>{f + f + f + f + f, "a" + f + f + f + f, "ab" + f + f + f, "abc" + f + f,
                                             "abcd" + f, "bcde" + f, "cdef" + f, "defg" + f, "abcde", "abcde",
                                             "defg" + f}));
  EXPECT_EQ(cols, (std::vector<int>{10, 11, 12, 13, 14, 14, 14, 14, 10, 11, 14}));
  EXPECT_EQ(RowBytes(5, 10, 15), "abcde ");

  // At the limit the edit ends by itself, unless EndsByItself is off: then
  // the last character is overwritten and only a terminator ends it.
  struct Case {
    bool endsByItself;
    const char* want;
    int lastKey;
    size_t keysLeft;
  } cases[] = {{true, "abcdef", 'f', 3}, {false, "abcdeh", 13, 0}};
  for (const Case& c : cases) {
    InitWidgets();
    WidgetSettings.EndsByItself = c.endsByItself;
    HeadlessClearKeys();
    PushKeys("abcdefgh Enter");
    Str u;
    EditLine(10, 5, 5, 0, 7, 1, u, 6);
    EXPECT_EQ(u.Std(), c.want) << c.endsByItself;
    EXPECT_EQ(LastKey, c.lastKey) << c.endsByItself;
    EXPECT_EQ(HeadlessKeysLeft(), c.keysLeft) << c.endsByItself;
  }
  // Off, the cursor on the last character does not end the edit either.
  WidgetSettings.EndsByItself = false;
  EXPECT_EQ(Edit(1, 10, "abc", "Home Right Right Enter"), "abc");
  EXPECT_EQ(LastKey, 13);
}

TEST_F(LineEdit, AlignmentLeavesTheCursorAfterTheTextAndGoesOn) {
  struct Case {
    const char* key;
    int width;
    const char* text;
    const char* want;
    int cursorCol;  // at the key after the alignment
  } cases[] = {
      {"Alt-L", 10, "   ab", "ab", 12},
      {"Alt-R", 6, "ab", "    ab", 15},  // the text fills the field: on its last cell
      {"Alt-C", 8, " ab ", "   ab", 15},
      {"Alt-C", 7, "ab", "  ab", 14},   // the odd column goes right, trailing spaces dropped
      {"Alt-L", 10, "    ", "", 10},
  };
  for (const Case& c : cases) {
    InitWidgets();
    std::string keys = std::string(c.key) + " Enter";
    EXPECT_EQ(Edit(1, c.width, c.text, keys), c.want) << c.key << " '" << c.text << "'";
    EXPECT_EQ(LastKey, 13) << c.key << ": the alignment must not end the edit";
    ASSERT_EQ(moments.size(), 2u) << c.key;
    EXPECT_EQ(moments[1].cursorCol, c.cursorCol) << c.key << " '" << c.text << "'";
  }
  // Type 2 aligns too; other types take the keys as nothing at all.
  EXPECT_EQ(Edit(2, 10, "  AB", "Alt-L Enter"), "AB");
  EXPECT_EQ(Edit(4, 10, "  ab", "Alt-L Alt-R Alt-C Enter"), "  ab");
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(LineEdit, FieldIsDrawnWhileEditingAndWhenDone) {
  InitWidgets();
  FillRect(1, 5, 80, 5, 7, 1);
  Edit(1, 6, "ab", "c Enter");
  // While editing: the text and FillChar 250 in the field colours.
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].row.substr(9, 6), "ab\xfa\xfa\xfa\xfa");
  EXPECT_EQ(moments[1].row.substr(9, 6), "abc\xfa\xfa\xfa");
  EXPECT_EQ(moments[0].row.substr(8, 1), " ") << "nothing left of the field";
  // Done: the text and spaces in DoneFore/DoneBack.
  EXPECT_EQ(RowBytes(5, 10, 15), "abc   ");
  for (int c = 10; c <= 15; ++c) EXPECT_EQ(AttrAt(c, 5), 0x07) << c;
  EXPECT_EQ(AttrAt(16, 5), 0x17);

  // Right-aligned result: fill characters, then the text at the right in
  // the field colours.
  WidgetSettings.RightAlignResult = true;
  Edit(1, 6, "ab", "Enter");
  EXPECT_EQ(RowBytes(5, 10, 15), "\xfa\xfa\xfa\xfa" "ab");
  EXPECT_EQ(AttrAt(10, 5), 0x70);
}

TEST_F(LineEdit, MaskedFieldNeverShowsItsText) {
  InitWidgets();
  EXPECT_EQ(Edit(11, 8, "", "pw Enter"), "pw");
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_EQ(moments[2].row.substr(9, 8), "\x0f\x0f\xfa\xfa\xfa\xfa\xfa\xfa");
  EXPECT_EQ(RowBytes(5, 10, 17), "\x0f\x0f      ") << "the finished field stays masked";
}

TEST_F(LineEdit, BadCoordinatesAreCorrected) {
  struct Case {
    int col, row, width, wantCol, wantRow;
  } cases[] = {
      {0, 5, 5, 1, 5},     // column outside 1..80
      {90, 5, 5, 1, 5},
      {75, 5, 10, 71, 5},  // the field kept on the screen
      {10, 30, 5, 10, 1},  // row outside 1..25
      {10, 0, 5, 10, 1},
  };
  for (const Case& c : cases) {
    InitWidgets();
    FillRect(1, 1, 80, 25, 7, 0);
    HeadlessClearKeys();
    moments.clear();
    watchedRow = c.wantRow;
    PushKeys("Enter");
    Str t = "x";
    EditLine(c.col, c.row, c.width, 0, 7, 1, t);
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0].cursorCol, c.wantCol + 1) << c.col << "," << c.row;
    EXPECT_EQ(moments[0].row.substr(c.wantCol - 1, 2), "x\xfa") << c.col << "," << c.row;
  }
}

TEST_F(LineEdit, CursorShapeWhileEditingAndAfter) {
  InitWidgets();
  SetCursorPos(3, 20);
  SetCursorShape(14, 0);
  Edit(1, 10, "ab", "Ins Ins Enter");
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_EQ(moments[0].cursorStart, 6);  // normal (overwrite)
  EXPECT_EQ(moments[1].cursorStart, 4);  // insert
  EXPECT_EQ(moments[2].cursorStart, 6);
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  EXPECT_EQ((std::vector<int>{col, row, start, end}), (std::vector<int>{3, 20, 14, 0}));

  // Ins does not toggle in a yes/no field.
  Edit(3, 1, "", "Ins Enter");
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[1].cursorStart, 6);
  WidgetSettings.InsertMode = true;
  Edit(1, 10, "", "Enter");
  EXPECT_EQ(moments[0].cursorStart, 4);
}

class Prompt : public LineEdit {
 protected:
  void SetUp() override {
    LineEdit::SetUp();
    UseStartupSettings();
    ExplodeDelay = 0;
  }
};

TEST_F(Prompt, LayoutOfLabelBoxAndField) {
  struct Case {
    const char* what;
    int col, row, style;
    const char* label;
    int width;
    int boxLeft, boxRight;  // 0 when unboxed
    int labelCol, labelRow;
    int fieldCol, fieldRow;
  } cases[] = {
      {"label in front", 3, 22, 1, "New Source: ", 61, 2, 78, 4, 22, 16, 22},
      {"unboxed", 5, 10, 0, "Name: ", 20, 0, 0, 5, 10, 11, 10},
      {"label on the top border", 10, 10, 1, "^Title", 20, 9, 32, 11, 9, 11, 10},
      {"label on the bottom border", 10, 10, 1, "_Title", 20, 9, 32, 26, 11, 11, 10},
      {"border label wider than the field", 10, 10, 1, "^Long title", 4, 9, 22, 11, 9, 11, 10},
      // Near column 80 the box is moved left so its right border stays on
      // the screen.
      {"box just fits", 65, 10, 1, "Replace it? ", 1, 64, 80, 66, 10, 78, 10},
      {"box moved left", 65, 10, 1, "Overwrite it? ", 1, 62, 80, 64, 10, 78, 10},
      {"unboxed field kept on the screen", 70, 10, 0, "Name: ", 20, 0, 0, 54, 10, 60, 10},
      {"row off the screen", 10, 1, 1, "A: ", 5, 9, 20, 11, 2, 14, 2},
      {"column below 1", -4, 10, 1, "A: ", 5, 1, 12, 3, 10, 6, 10},
  };
  for (const Case& c : cases) {
    InitWidgets();
    UseStartupSettings();
    WidgetSettings.PromptInWindow = false;
    FillRect(1, 1, 80, 25, 7, 0);
    int col = c.col, row = c.row;
    DrawPrompt(col, row, c.style, c.label, c.width);
    EXPECT_EQ(col, c.fieldCol) << c.what;
    EXPECT_EQ(row, c.fieldRow) << c.what;
    std::string label = c.label;
    if (label[0] == '^' || label[0] == '_') label.erase(0, 1);
    EXPECT_EQ(RowBytes(c.labelRow, c.labelCol, c.labelCol + label.size() - 1), label) << c.what;
    EXPECT_EQ(AttrAt(c.labelCol, c.labelRow), 0x4F) << c.what;
    if (c.boxLeft) {
      EXPECT_EQ(CharAt(c.boxLeft, c.fieldRow - 1), 0xDA) << c.what;
      EXPECT_EQ(CharAt(c.boxRight, c.fieldRow + 1), 0xD9) << c.what;
      EXPECT_EQ(CharAt(c.boxRight, c.fieldRow), 0xB3) << c.what;
      // At least one blank column between the field and the right border.
      EXPECT_GE(c.boxRight, c.fieldCol + c.width + 1) << c.what;
      EXPECT_EQ(CharAt(c.boxRight - 1, c.fieldRow), ' ') << c.what;
      if (c.boxRight < 80) {
        EXPECT_EQ(CharAt(c.boxRight + 1, c.fieldRow), ' ') << c.what;
      }
    }
  }
}

TEST_F(Prompt, AskStringEditsInABoxAndPutsTheScreenBack) {
  for (int r = 1; r <= 25; ++r) WriteAt(1, r, 7, 1, Str(std::string(80, static_cast<char>('a' + r))));
  std::vector<VideoCell> before(&VideoMemory[0][0], &VideoMemory[0][0] + VideoCols * VideoRows);
  SetCursorPos(5, 5);
  watchedRow = 22;
  PushKeys("End x Enter");
  PStr<80> text = "c:\\dir";
  AskString(3, 22, 61, "New Source: ", 1, text);
  EXPECT_EQ(text.Std(), "C:\\DIRX");
  EXPECT_EQ(LastKey, 13);
  // The field at column 16 in white on the accent colour.
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_EQ(moments[0].cursorCol, 16 + 6);
  EXPECT_EQ(moments[0].row.substr(3, 19), "New Source: C:\\DIR ");
  std::vector<VideoCell> after(&VideoMemory[0][0], &VideoMemory[0][0] + VideoCols * VideoRows);
  EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(VideoCell)), 0);
  EXPECT_EQ(WindowDepth, 0);
  uint8_t col, row, start, end;
  GetCursor(col, row, start, end);
  EXPECT_EQ((std::vector<int>{col, row}), (std::vector<int>{5, 5}));
}

TEST_F(Prompt, AskStringEscKeepsTheCapitalisedText) {
  PushKeys("x y Esc");
  PStr<80> text = "abc\x81";
  AskString(3, 10, 20, "Find: ", 1, text);
  EXPECT_EQ(LastKey, 27);
  EXPECT_EQ(text.Std(), "ABC\x9A");
  EXPECT_EQ(WindowDepth, 0);
}

TEST_F(Prompt, AskYesNo) {
  struct Case {
    bool answer;
    const char* keys;
    bool want;
    int lastKey;
    int shownAtFirstKey;
  } cases[] = {
      {false, "y", true, 89, 'N'},
      {false, "Esc q Enter", false, 13, 'N'},  // Esc and Q leave the question open
      {true, "Enter", true, 13, 'Y'},
      {true, "Esc n", false, 78, 'Y'},
  };
  for (const Case& c : cases) {
    HeadlessClearKeys();
    moments.clear();
    watchedRow = 10;
    PushKeys(c.keys);
    bool answer = c.answer;
    WidgetSettings.InsertMode = true;
    AskYesNo(30, 10, "Sure? ", 1, answer);
    EXPECT_EQ(answer, c.want) << c.keys;
    EXPECT_EQ(LastKey, c.lastKey) << c.keys;
    EXPECT_EQ(HeadlessKeysLeft(), 0u) << c.keys;
    EXPECT_TRUE(WidgetSettings.InsertMode) << "restored";
    ASSERT_FALSE(moments.empty());
    EXPECT_EQ(moments[0].row[30 + 6], c.shownAtFirstKey) << c.keys;  // field at column 37
    EXPECT_EQ(moments[0].cursorStart, 6) << "overwrite cursor";
    EXPECT_EQ(WindowDepth, 0);
  }
}

}  // namespace
