// This file contains the line editor and the prompts built on it (see
// widgets.h). Globals: WidgetSettings, LastKey, the shared saved cursor.
// Start-up: InitWidgets.
#include "tui/widgets.h"

#include "platform/pc/clock.h"
#include "platform/pc/speaker.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"
#include "util/strings.h"

WidgetSettingsRec WidgetSettings;
uint8_t LastKey = 0;
uint8_t SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd;

void InitWidgets() {
  WidgetSettingsRec& w = WidgetSettings;
  w.FillChar = 250;
  w.TabSpaces = false;
  w.PromptInWindow = false;
  w.EscEnds = true;
  w.ErrorBeep = true;
  w.InsertMode = false;
  w.CursorAtStart = false;
  w.RightAlignResult = false;
  w.ClearOnFirstKey = false;
  w.BackspaceEnds = false;  // no caller wants Backspace at position 1 to end an edit
  w.EndsByItself = true;
  w.EditFore = 0;
  w.EditBack = 7;
  w.DoneFore = 7;
  w.DoneBack = 0;
  bool mono = VideoSegment == 0xB000;
  w.ChoiceHiFore = mono ? 15 : 0;
  w.ChoiceHiBack = mono ? 0 : 7;
  w.ChoiceFore = 7;
  w.ChoiceBack = 0;
  w.LabelFore = 15;
  w.LabelBack = 0;
  w.BoxFore = 15;
  w.BoxBack = 0;
  for (bool& t : w.Terminators) t = false;
  w.Terminators[13] = true;
  LastKey = 0;
}

// The character keys, by the field types that accept them.
enum CharClass { ccNone, ccPunct, ccSign, ccPoint, ccDigit, ccLetter, ccYesNo };

static CharClass classOf(uint8_t k) {
  if (k == 78 || k == 89) return ccYesNo;
  if (k == 43 || k == 45) return ccSign;
  if (k == 46) return ccPoint;
  if (k >= 48 && k <= 57) return ccDigit;
  if (k == 32 || (k >= 65 && k <= 90) || (k >= 97 && k <= 122) || k >= 127) return ccLetter;
  if ((k >= 33 && k <= 42) || k == 44 || k == 47 || (k >= 58 && k <= 64) || (k >= 91 && k <= 96) ||
      (k >= 123 && k <= 126))
    return ccPunct;
  return ccNone;
}

static constexpr uint16_t typeBit(int t) { return static_cast<uint16_t>(1u << t); }
static constexpr uint16_t anyText = typeBit(1) | typeBit(2);

// Types that take each class at any position; signs are also taken by types
// 5-7 at position 1 and the point by type 7 while the text has none.
static const uint16_t classTypes[] = {
    0,                                                              // ccNone
    anyText,                                                        // ccPunct
    anyText,                                                        // ccSign
    anyText,                                                        // ccPoint
    anyText | typeBit(5) | typeBit(6) | typeBit(7) | typeBit(8),    // ccDigit
    anyText | typeBit(4),                                           // ccLetter
    anyText | typeBit(3) | typeBit(4),                              // ccYesNo
};

static uint8_t upcase(uint8_t k) { return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 32) : k; }

static void errorBeep() {
  if (!WidgetSettings.ErrorBeep) return;
  SpeakerTone(500);
  DelayMs(50);
  SpeakerOff();
}

// The state of one EditLine call.
// The text holds up to limit characters; the field shows width of them
// from position first on, scrolled so the cursor stays inside it.
struct EditState {
  int col, row, width, limit, fore, back, type;
  bool masked, insert, firstKey;
  Str work;
  int pos, first;
};

// Moves the shown part so the cursor's position is in it; true when it moved.
static bool scrollToCursor(EditState& e) {
  int first = e.first;
  if (e.pos < e.first) e.first = e.pos;
  if (e.pos > e.first + e.width - 1) e.first = e.pos - e.width + 1;
  return e.first != first;
}

static void drawField(EditState& e);

static void placeCursor(EditState& e) {
  if (scrollToCursor(e)) {
    drawField(e);
    return;
  }
  SetCursorPos(e.col + e.pos - e.first, e.row);
}

// The shown part of the working text (or as many characters 15 when masked)
// and FillChar up to the field width.
static void drawField(EditState& e) {
  scrollToCursor(e);
  Str shown;
  for (int i = e.first; i < e.first + e.width; ++i) {
    uint8_t c = WidgetSettings.FillChar;
    if (i <= e.work.Length()) c = e.masked ? 15 : e.work.At(i);
    shown.Append(c);
  }
  WriteAttrText(e.col, e.row, MakeAttr(e.fore, e.back), shown);
  placeCursor(e);
}

static void typeChar(EditState& e, uint8_t c) {
  if (e.insert) {
    if (e.work.Length() < e.limit) {
      e.work.Insert(e.pos, c);
      if (e.pos < e.limit) ++e.pos;
    }
  } else {
    e.work.Delete(e.pos, 1);
    e.work.Insert(e.pos, c);
    if (e.pos < e.limit) ++e.pos;
  }
  drawField(e);
}

// After Alt-L, Alt-R and Alt-C the cursor goes where End puts it: after the
// last character, or on the last one when the text is as long as it may be.
static void cursorAfterText(EditState& e) {
  e.pos = e.work.Length() < e.limit ? e.work.Length() + 1 : e.limit;
  drawField(e);
}

// Whether the field type takes the character key k at the current position.
static bool accepts(const EditState& e, uint8_t k) {
  CharClass cc = classOf(k);
  if (classTypes[cc] & typeBit(e.type)) return true;
  if (cc == ccSign && e.pos == 1 && (e.type == 5 || e.type == 6 || e.type == 7)) return true;
  if (cc == ccPoint && e.type == 7 && e.work.FindChar('.') == 0) return true;
  return false;
}

// A character key: typed into the field when its type takes it, else a
// beep; Y or N ends a yes/no field.
static void typeKey(EditState& e, uint8_t key, bool& done, bool& take) {
  if (!accepts(e, key)) {
    errorBeep();
  } else if (classOf(key) == ccYesNo) {
    typeChar(e, key);
    if (e.type == 3) done = take = true;
  } else {
    if (e.firstKey && WidgetSettings.ClearOnFirstKey) {
      e.work.Clear();
      e.pos = 1;
    }
    typeChar(e, key);
  }
}

void EditLine(int col, int row, int width, int fore, int back, int type, Str& text, int limit) {
  EditState e;
  if (width < 1) width = 1;
  if (width > 80) width = 80;
  if (limit < width) limit = width;
  if (limit > Str::Capacity) limit = Str::Capacity;
  if (col < 1 || col > 80) col = 1;
  if (col + width - 1 > 80) col = 81 - width;
  if (row < 1 || row > 25) row = 1;
  e.col = col;
  e.row = row;
  e.width = width;
  e.limit = limit;
  e.first = 1;
  e.fore = fore;
  e.back = back;
  e.work = LeftStr(limit, text);
  int len = e.work.Length();
  e.pos = WidgetSettings.CursorAtStart ? 1 : (len < limit ? len + 1 : len);
  if (e.pos < 1) e.pos = 1;
  e.insert = WidgetSettings.InsertMode;
  e.masked = type == 11;
  e.type = e.masked ? 1 : type;
  GetCursor(SavedCursorCol, SavedCursorRow, SavedCursorStart, SavedCursorEnd);
  if (e.insert)
    InsertCursor();
  else
    NormalCursor();
  drawField(e);
  e.firstKey = true;

  bool done = false, take = false;  // take: the text becomes the working text
  uint8_t key = 0;
  while (!done) {
    key = ReadKeyCode();
    // The codes 128..255 name editing keys only when an extended key gave
    // them; typed, they are characters (é is 130, á 160, ô 147) and go into
    // the field. An extended key with no editing meaning types nothing.
    bool extended = !KeyWasTyped();
    bool editKey = extended || key < 128;
    if (e.type == 2 || e.type == 3) key = upcase(key);
    bool mayEndByItself = true;
    if (!editKey) {
      typeKey(e, key, done, take);
    } else if (WidgetSettings.Terminators[key]) {
      done = true;
      take = key != 27;
    } else {
      switch (key) {
        case KeyRight:
          if (e.pos < e.limit && e.pos <= e.work.Length()) ++e.pos;
          placeCursor(e);
          break;
        case KeyLeft:
          if (e.pos > 1) --e.pos;
          placeCursor(e);
          break;
        case KeyHome:
          e.pos = 1;
          placeCursor(e);
          break;
        case KeyEnd:
          if (e.pos < e.limit) e.pos = e.work.Length() < e.limit ? e.work.Length() + 1 : e.limit;
          placeCursor(e);
          break;
        case KeyIns:
          if (e.type != 3) {
            e.insert = !e.insert;
            if (e.insert)
              InsertCursor();
            else
              NormalCursor();
          }
          break;
        case KeyDel:
          if (e.pos <= e.work.Length()) {
            e.work.Delete(e.pos, 1);
            drawField(e);
          }
          break;
        case KeyAltL:
        case KeyAltR:
        case KeyAltC:
          if (e.type == 1 || e.type == 2) {
            if (key == KeyAltL)
              e.work = StripChar('L', ' ', e.work);
            else if (key == KeyAltR)
              e.work = JustifyRight(e.work, e.limit, ' ');
            else
              e.work = StripChar('R', ' ', JustifyCenter(StripChar('B', ' ', e.work), e.limit, ' '));
            cursorAfterText(e);
            // An alignment never ends the edit by itself, even when the
            // aligned text fills the field (Alt-R always does).
            mayEndByItself = false;
          }
          break;
        case 9:
          if (WidgetSettings.TabSpaces)
            for (int i = 0; i < 5; ++i) typeChar(e, ' ');
          break;
        case 8:
          if (e.pos > 1) {
            --e.pos;
            e.work.Delete(e.pos, 1);
            drawField(e);
          }
          break;
        case KeyAltD:
          e.work.Clear();
          e.pos = 1;
          drawField(e);
          break;
        case KeyEnter:
          done = true;
          take = true;
          break;
        default:
          if (extended && key >= 128)
            errorBeep();
          else
            typeKey(e, key, done, take);
          break;
      }
    }
    e.firstKey = false;
    if (!done) {
      if (WidgetSettings.BackspaceEnds && e.pos == 1 && key == 8) {
        done = take = true;
      } else if (mayEndByItself && WidgetSettings.EndsByItself && e.pos == e.work.Length() &&
                 !(extended && key == KeyLeft)) {
        done = take = true;
      }
    }
  }

  LastKey = key == 8 ? 96 : key;
  // On Esc the caller's text stays exactly as it was.
  if (take) text = StripChar('R', WidgetSettings.FillChar, e.work);
  Str shown = LeftStr(e.width, text);
  if (e.masked) shown = RepeatChar(shown.Length(), 15);  // a masked field never shows its text
  if (WidgetSettings.RightAlignResult) {
    WriteAttrText(e.col, e.row, MakeAttr(e.fore, e.back), RepeatChar(e.width, WidgetSettings.FillChar));
    WriteAttrText(e.col + e.width - shown.Length(), e.row, MakeAttr(e.fore, e.back), shown);
  } else {
    uint8_t doneAttr = MakeAttr(WidgetSettings.DoneFore, WidgetSettings.DoneBack);
    WriteAttrText(e.col, e.row, doneAttr, RepeatChar(e.width, ' '));
    WriteAttrText(e.col, e.row, doneAttr, shown);
  }
  SetCursorPos(SavedCursorCol, SavedCursorRow);
  SetCursorShape(SavedCursorStart, SavedCursorEnd);
}

void DrawPrompt(int& col, int& row, int style, const Str& label, int width) {
  Str lab = LeftStr(80, label);
  bool boxed = style > 0;
  if (row - (boxed ? 1 : 0) < 1 || row - (boxed ? 1 : 0) > ScreenRows) row = 2;
  if (col < 1) col = 2;
  enum { InFront, OnTop, OnBottom } place = InFront;
  if (boxed && lab.Length() > 1 && (lab.At(1) == '^' || lab.At(1) == '_')) {
    place = lab.At(1) == '^' ? OnTop : OnBottom;
    lab.Delete(1, 1);
  }
  int L = lab.Length();
  int w = place == InFront ? width + L + 1 : (L > width ? L + 1 : width + 1);
  // The box's right border stands two columns right of the inner width, so
  // a boxed prompt is moved left far enough for the border to stay on the
  // screen; an unboxed one only keeps its field there.
  int lastCol = boxed ? 78 : 80;
  if (col + w - 1 > lastCol) col = lastCol + 1 - w;
  int firstCol = boxed ? 2 : 1;
  if (col < firstCol) col = firstCol;
  if (boxed) {
    WidgetSettingsRec& s = WidgetSettings;
    if (s.PromptInWindow)
      OpenExplodingWindow(col - 1, row - 1, col + w + 1, row + 1, s.BoxFore, s.BoxBack, style);
    else
      DrawBox(col - 1, row - 1, col + w + 1, row + 1, s.BoxFore, s.BoxBack, style);
  }
  if (L > 0) {
    uint8_t a = MakeAttr(WidgetSettings.LabelFore, WidgetSettings.LabelBack);
    if (place == OnTop)
      WriteAttrText(col + 1, row - 1, a, lab);
    else if (place == OnBottom)
      WriteAttrText(col + w - L, row + 1, a, lab);
    else
      WriteAttrText(boxed ? col + 1 : col, row, a, lab);
  }
  if (place != InFront)
    col = col + 1;
  else
    col = boxed ? col + 1 + L : col + L;
}

// The prompt of AskString and AskText: the label and field, text edited as
// the given field type, the box closed when it is a pop-up window.
static void askField(int col, int row, int width, const Str& label, int style, int type, PStr<80>& text,
                     int limit = 0) {
  Str lab = LeftStr(80, label);
  DrawPrompt(col, row, style, lab, width);
  Str t = text;
  EditLine(col, row, width, WidgetSettings.EditFore, WidgetSettings.EditBack, type, t, limit);
  text = t;
  if (WidgetSettings.PromptInWindow && style > 0) CloseWindow();
}

void AskString(int col, int row, int width, const Str& label, int style, PStr<80>& text) {
  text = UpperCaseCountry(text);
  askField(col, row, width, label, style, 2, text);
}

void AskText(int col, int row, int width, const Str& label, int style, PStr<80>& text) {
  askField(col, row, width, label, style, 1, text, PStr<80>::Capacity);
}

void AskYesNo(int col, int row, const Str& label, int style, bool& answer) {
  Str t = answer ? "Y" : "N";
  bool insertMode = WidgetSettings.InsertMode;
  WidgetSettings.InsertMode = false;
  DrawPrompt(col, row, style, label, 1);
  do {
    EditLine(col, row, 1, WidgetSettings.EditFore, WidgetSettings.EditBack, 3, t);
  } while (LastKey != 13 && LastKey != 78 && LastKey != 89);
  WidgetSettings.InsertMode = insertMode;
  answer = t == "Y";
  if (WidgetSettings.PromptInWindow && style > 0) CloseWindow();
}
