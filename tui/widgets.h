// This unit provides the line editor and the prompts built on it: EditLine,
// DrawPrompt, AskString and AskYesNo, with their shared WidgetSettings and
// LastKey. Globals: WidgetSettings, LastKey. Start-up: InitWidgets.
#pragma once

#include <cstdint>

#include "util/pstr.h"

struct WidgetSettingsRec {
  uint8_t FillChar;
  bool TabSpaces;
  bool PromptInWindow;
  bool EscEnds;
  bool ErrorBeep;
  bool InsertMode;
  bool CursorAtStart;
  bool RightAlignResult;
  bool ClearOnFirstKey;
  bool BackspaceEnds;
  uint8_t EditFore, EditBack;
  uint8_t DoneFore, DoneBack;
  uint8_t ChoiceHiFore, ChoiceHiBack;
  uint8_t ChoiceFore, ChoiceBack;
  uint8_t LabelFore, LabelBack;
  uint8_t BoxFore, BoxBack;
  bool Terminators[256];
};

extern WidgetSettingsRec WidgetSettings;
extern uint8_t LastKey;

void InitWidgets();
// text is in and out; see the line editor's rules for when it changes.
void EditLine(int col, int row, int width, int fore, int back, int type, Str& text);
// col and row in and out: the field position.
void DrawPrompt(int& col, int& row, int style, const Str& label, int width);
void AskString(int col, int row, int width, const Str& label, int style, PStr<80>& text);
void AskYesNo(int col, int row, const Str& label, int style, bool& answer);

// The cursor saved on entry to EditLine and the choice bar (shared; these do
// not nest).
extern uint8_t SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd;
