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
// from position first on, scrolled so the cursor stays inside it. With
// keepTyped the cursor may stand after the last character of a full text,
// where a typed key beeps: nothing typed ever takes the place of a
// character before it.
struct EditState {
  int col, row, width, limit, fore, back, type;
  bool masked, insert, firstKey, keepTyped;
  std::string work;  // code page 437, positions 1-based as the helpers count
  int pos, first;
  int Length() const { return static_cast<int>(work.size()); }
  uint8_t At(int i) const { return static_cast<uint8_t>(work[static_cast<size_t>(i - 1)]); }
  void Delete(int at) {
    if (at >= 1 && at <= Length()) work.erase(static_cast<size_t>(at - 1), 1);
  }
  void Insert(int at, uint8_t c) {
    if (at >= 1 && at <= Length() + 1) work.insert(static_cast<size_t>(at - 1), 1, static_cast<char>(c));
  }
  // The furthest the cursor may go: after the last character, or on it
  // when the text is as long as it may be (unless keepTyped).
  int LastPos() const { return Length() < limit || keepTyped ? Length() + 1 : limit; }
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
    if (i <= e.Length()) c = e.masked ? 15 : e.At(i);
    shown.Append(c);
  }
  WriteAttrText(e.col, e.row, MakeAttr(e.fore, e.back), shown);
  placeCursor(e);
}

static void typeChar(EditState& e, uint8_t c) {
  if (e.keepTyped && (e.insert || e.pos > e.Length()) && e.Length() >= e.limit) {
    errorBeep();  // full: the key is refused, never put over another
    return;
  }
  if (e.insert) {
    if (e.Length() < e.limit) {
      e.Insert(e.pos, c);
      if (e.pos < e.limit || e.keepTyped) ++e.pos;
    }
  } else {
    e.Delete(e.pos);
    e.Insert(e.pos, c);
    if (e.pos < e.limit || e.keepTyped) ++e.pos;
  }
  drawField(e);
}

// After Alt-L, Alt-R and Alt-C the cursor goes where End puts it: after the
// last character, or on the last one when the text is as long as it may be.
static void cursorAfterText(EditState& e) {
  e.pos = e.LastPos();
  drawField(e);
}

// Whether the field type takes the character key k at the current position.
static bool accepts(const EditState& e, uint8_t k) {
  CharClass cc = classOf(k);
  if (classTypes[cc] & typeBit(e.type)) return true;
  if (cc == ccSign && e.pos == 1 && (e.type == 5 || e.type == 6 || e.type == 7)) return true;
  if (cc == ccPoint && e.type == 7 && e.work.find('.') == std::string::npos) return true;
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
      e.work.clear();
      e.pos = 1;
    }
    typeChar(e, key);
  }
}

// Alt-L, Alt-R and Alt-C: the text's blanks at the left removed, the text
// moved to the right end of limit characters, or centred there (trailing
// blanks removed).
static std::string alignText(uint8_t key, const std::string& text, int limit) {
  size_t lead = text.find_first_not_of(' ');
  if (key == KeyAltL) return lead == std::string::npos ? std::string() : text.substr(lead);
  if (limit <= Str::Capacity) {
    Str t(text);
    if (key == KeyAltR) return JustifyRight(t, limit, ' ').Std();
    return StripChar('R', ' ', JustifyCenter(StripChar('B', ' ', t), limit, ' ')).Std();
  }
  size_t n = static_cast<size_t>(limit);
  if (key == KeyAltR) return text.size() >= n ? text.substr(0, n) : std::string(n - text.size(), ' ') + text;
  size_t last = text.find_last_not_of(' ');
  std::string core = lead == std::string::npos ? std::string() : text.substr(lead, last - lead + 1);
  if (core.size() >= n) return core.substr(0, n);
  return std::string((n - core.size()) / 2, ' ') + core;
}

// The editor itself, on a text of up to limit characters (see EditLine);
// keepTyped as in EditState.
static void editText(int col, int row, int width, int fore, int back, int type, std::string& text, int limit,
                     bool keepTyped) {
  EditState e;
  if (width < 1) width = 1;
  if (width > 80) width = 80;
  if (limit < width) limit = width;
  if (limit > MaxEditLength) limit = MaxEditLength;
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
  e.keepTyped = keepTyped;
  e.work = text.substr(0, static_cast<size_t>(limit));
  e.pos = WidgetSettings.CursorAtStart ? 1 : e.LastPos();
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
          if (e.pos < e.LastPos()) ++e.pos;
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
          if (e.pos < e.LastPos()) e.pos = e.LastPos();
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
          if (e.pos <= e.Length()) {
            e.Delete(e.pos);
            drawField(e);
          }
          break;
        case KeyAltL:
        case KeyAltR:
        case KeyAltC:
          if (e.type == 1 || e.type == 2) {
            e.work = alignText(key, e.work, e.limit);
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
            e.Delete(e.pos);
            drawField(e);
          }
          break;
        case KeyAltD:
          e.work.clear();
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
      } else if (mayEndByItself && WidgetSettings.EndsByItself && e.pos == e.Length() &&
                 !(extended && key == KeyLeft)) {
        done = take = true;
      }
    }
  }

  LastKey = key == 8 ? 96 : key;
  // On Esc the caller's text stays exactly as it was.
  if (take) {
    size_t end = e.work.find_last_not_of(static_cast<char>(WidgetSettings.FillChar));
    text = end == std::string::npos ? std::string() : e.work.substr(0, end + 1);
  }
  Str shown = Str(text.substr(0, static_cast<size_t>(e.width)));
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

void EditLine(int col, int row, int width, int fore, int back, int type, Str& text, int limit) {
  std::string t = text.Std();
  if (limit > Str::Capacity) limit = Str::Capacity;
  editText(col, row, width, fore, back, type, t, limit, false);
  text = Str(t);
}

void EditLongLine(int col, int row, int width, int fore, int back, int type, std::string& text, int limit) {
  editText(col, row, width, fore, back, type, text, limit, true);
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

void AskLongText(int col, int row, int width, const Str& label, int style, std::string& text, int limit) {
  Str lab = LeftStr(80, label);
  DrawPrompt(col, row, style, lab, width);
  EditLongLine(col, row, width, WidgetSettings.EditFore, WidgetSettings.EditBack, 1, text, limit);
  if (WidgetSettings.PromptInWindow && style > 0) CloseWindow();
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
