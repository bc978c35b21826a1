// This unit provides the line editor and the prompts built on it: EditLine,
// DrawPrompt, AskString and AskYesNo, with their shared WidgetSettings and
// LastKey. Globals: WidgetSettings, LastKey. Start-up: InitWidgets.
#pragma once

#include <cstdint>
#include <string>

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
  bool EndsByItself;  // the edit ends when the cursor comes to rest on the last character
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

// Start-up step: the settings' unit-start values (the highlighted choice
// colours depend on VideoSegment, so it runs after InitVideo); LastKey 0.
void InitWidgets();
// Edits text in a field of width cells (1..80) at (col, row) in fore on back;
// type 1..11 decides which characters it accepts. The text holds up to limit
// characters (the width when smaller) and scrolls inside the field when it is
// longer. Ends on a terminator, on Enter, on Y or N in type 3, or (with
// EndsByItself) by itself when the cursor comes to rest on the text's last
// character. The text takes the edited value, except on Esc
// (when Esc is a terminator), where it keeps its old one. LastKey is the key
// that ended the edit (96 for Backspace). The cursor is put back as found.
void EditLine(int col, int row, int width, int fore, int back, int type, Str& text, int limit = 0);
// The longest text the editor takes.
constexpr int MaxEditLength = 4096;
// EditLine on a text of up to limit characters (at most MaxEditLength),
// code page 437 in a std::string, that never replaces a typed character by
// itself: the cursor may stand after the last character of a full text,
// and a character typed there (or in insert mode while the text is full)
// only beeps. Overwrite mode still overwrites the character under the
// cursor, as the user asked.
void EditLongLine(int col, int row, int width, int fore, int back, int type, std::string& text, int limit);
// Draws the label (and with style > 0 the box around label and field, as a
// pop-up window when PromptInWindow) and returns in col and row where the
// field of width cells begins. The box is moved left to stay on the screen.
void DrawPrompt(int& col, int& row, int style, const Str& label, int width);
// text upper-cased, then edited as type 2 in a prompt; the box is closed
// at the end when it is a pop-up window. LastKey 27 means cancelled.
void AskString(int col, int row, int width, const Str& label, int style, PStr<80>& text);
// As AskString, but the text keeps the case it has and is typed in (field
// type 1), and it may be as long as text holds, scrolling inside the field:
// for command lines, whose words a case-sensitive host reads as they are
// written.
void AskText(int col, int row, int width, const Str& label, int style, PStr<80>& text);
// As AskText, for a text of up to limit characters (EditLongLine): the
// typed command line.
void AskLongText(int col, int row, int width, const Str& label, int style, std::string& text, int limit);
// A one-character Y/N field that is edited until Enter, Y or N (Esc does not
// leave it); answer is true for "Y".
void AskYesNo(int col, int row, const Str& label, int style, bool& answer);

// The cursor saved on entry to EditLine and the choice bar (shared; these do
// not nest).
extern uint8_t SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd;
