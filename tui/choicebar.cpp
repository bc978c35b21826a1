// This file contains the choice bar (see choicebar.h): the options of one
// text shown in a prompt box, a highlight moved with the cursor keys.
// No globals of its own; the settings are WidgetSettings. Start-up: none.
#include "tui/choicebar.h"

#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/strings.h"

// The layout of one running bar.
struct BarState {
  Str options;  // without the leading "^"
  bool vertical;
  int count;
  int fieldCol, fieldRow;
};

// Word i of the options text, its underscores shown as spaces, at its place:
// on the field row at the word's own position, or one row per option.
static void drawOption(const BarState& b, int i, bool highlighted) {
  int p = WordPos(i, b.options);
  Str shown;
  for (int k = p; k <= b.options.Length() && b.options.At(k) != ' '; ++k)
    shown.Append(b.options.At(k) == '_' ? static_cast<uint8_t>(' ') : b.options.At(k));
  int col = b.vertical ? b.fieldCol : b.fieldCol - 1 + p;
  int row = b.vertical ? b.fieldRow + i - 1 : b.fieldRow;
  const WidgetSettingsRec& s = WidgetSettings;
  WriteAttrText(col, row, highlighted ? MakeAttr(s.ChoiceHiFore, s.ChoiceHiBack) : MakeAttr(s.ChoiceFore, s.ChoiceBack),
                shown);
  if (highlighted) SetCursorPos(col, row);
}

// How a key moves the highlight: a step of +1 or -1, with or without wrap
// around, and the layouts it works in.
struct BarMove {
  uint8_t key;
  int step;
  bool wrap;
  bool horizontal, vertical;
};
static const BarMove barMoves[] = {
    {32, +1, true, true, true},         {9, +1, true, true, true},
    {KeyDown, +1, true, true, true},    {KeyRight, +1, true, true, true},
    {KeyShiftTab, -1, true, true, true}, {KeyUp, -1, true, true, true},
    {KeyLeft, -1, true, true, true},    {131, +1, false, true, false},
    {130, -1, false, true, false},      {129, +1, false, false, true},
    {128, -1, false, false, true},
};

void ChoiceBar(int col, int row, const Str& label, const Str& options, uint8_t& choice) {
  BarState b;
  Str lab = LeftStr(80, label);
  b.options = LeftStr(80, options);
  b.vertical = b.options.Length() > 0 && b.options.At(1) == '^';
  if (b.vertical) b.options.Delete(1, 1);
  b.count = WordCount(b.options);
  if (b.count < 2) return;

  GetCursor(SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd);
  b.fieldCol = col;
  b.fieldRow = row;
  DrawPrompt(b.fieldCol, b.fieldRow, 1, lab, b.options.Length());
  // The options below the first stand outside the one-row prompt box, so
  // the rows under them are saved as well and put back with the box.
  bool areaSaved = b.vertical && WidgetSettings.PromptInWindow;
  if (areaSaved)
    SaveWindowArea(b.fieldCol, b.fieldRow + 1, b.fieldCol + b.options.Length() - 1, b.fieldRow + b.count - 1);

  if (choice < 1 || choice > b.count) choice = 1;
  for (int i = 1; i <= b.count; ++i) drawOption(b, i, false);
  NormalCursor();
  drawOption(b, choice, true);

  uint8_t key;
  for (;;) {
    key = ReadKeyCode();
    if (WidgetSettings.Terminators[key]) break;
    uint8_t k = key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 32) : key;
    if (k == 27) {
      if (WidgetSettings.EscEnds) break;
      continue;
    }
    for (const BarMove& m : barMoves) {
      if (m.key != k || !(b.vertical ? m.vertical : m.horizontal)) continue;
      int next = choice + m.step;
      if (next < 1) next = m.wrap ? b.count : 1;
      if (next > b.count) next = m.wrap ? 1 : b.count;
      drawOption(b, choice, false);
      choice = static_cast<uint8_t>(next);
      drawOption(b, choice, true);
      break;
    }
  }

  LastKey = key;
  SetCursorPos(SavedCursorCol, SavedCursorRow);
  SetCursorShape(SavedCursorStart, SavedCursorEnd);
  if (areaSaved) CloseWindow();
  if (WidgetSettings.PromptInWindow) CloseWindow();
}
