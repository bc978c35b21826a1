// This file contains keyboard input as one-byte key codes and the cursor
// services (see keys.h). Globals: KeyClick, KeyFilter, the kind of the last
// key read. Start-up: InitKeyboard.
#include "tui/keys.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "tui/screen.h"

static void noFilter(uint8_t&) {}

bool KeyClick = false;
void (*KeyFilter)(uint8_t& code) = noFilter;
static bool lastKeyTyped = false;

void InitKeyboard() {
  KeyClick = false;
  KeyFilter = noFilter;
  lastKeyTyped = false;
}

void SetKeyClick(bool on) { KeyClick = on; }

struct ScanRange {
  uint8_t first, last;
  uint8_t add;  // key code = scan code + add (modulo 256)
};

// PC keyboard scan codes of extended keys (HelpPC, keyboard scan codes) and
// how each range folds into a key code. Scan codes in no range (Alt-Enter,
// keypad 5, grey plus and minus, ...) are swallowed.
static const ScanRange scanRanges[] = {
    {0x0F, 0x0F, 128},  // Shift-Tab
    {0x10, 0x19, 128},  // Alt-Q .. Alt-P
    {0x1E, 0x26, 128},  // Alt-A .. Alt-L
    {0x2C, 0x32, 128},  // Alt-Z .. Alt-M
    {0x3B, 0x44, 128},  // F1 .. F10
    {0x47, 0x49, 128},  // Home, Up, PgUp
    {0x4B, 0x4B, 128},  // Left
    {0x4D, 0x4D, 128},  // Right
    {0x4F, 0x7F, 128},  // End .. Del, Shift/Ctrl/Alt-F1..F10, Ctrl-arrows, Alt-1..Alt-8
    {0x80, 0x8C, 6},    // Alt-9, Alt-0, Alt-minus, Alt-equals, Ctrl-PgUp, F11, F12, ...
};

// The key code of an extended key's scan code; false when it is swallowed.
static bool mapScan(uint8_t scan, uint8_t& code) {
  for (const ScanRange& r : scanRanges)
    if (scan >= r.first && scan <= r.last) {
      code = static_cast<uint8_t>(scan + r.add);
      return true;
    }
  return false;
}

// A short click: 1000 Hz changed at once to 50 Hz for 5 ms. The speaker
// ends the 50 Hz tone on its own clock, so a click never holds up the key
// it answers, the frame that follows, or the keys typed after it.
static void click() {
  SpeakerTone(1000);
  SpeakerToneFor(50, 5);
}

uint8_t ReadKeyCode() {
  uint8_t code;
  for (;;) {
    uint8_t c = BiosReadKey();
    if (KeyClick) click();  // after the first byte of every key, swallowed ones too
    if (c != 0) {
      code = c;
      lastKeyTyped = true;
      break;
    }
    uint8_t scan = BiosReadKey();  // never waits after a 0
    if (mapScan(scan, code)) {
      lastKeyTyped = false;
      break;
    }
  }
  if (KeyFilter) KeyFilter(code);
  return code;
}

bool KeyWasTyped() { return lastKeyTyped; }

void GetCursor(uint8_t& col, uint8_t& row, uint8_t& startLine, uint8_t& endLine) {
  uint8_t mode, columns, page;
  BiosGetVideoState(mode, columns, page);
  uint8_t r, c, s, e;
  BiosReadCursor(page, r, c, s, e);
  col = static_cast<uint8_t>(c + 1);
  row = static_cast<uint8_t>(r + 1);
  startLine = s & 0x0F;  // drops the cursor-off bit, so putting it back shows a cursor
  endLine = e & 0x0F;
}

void SetCursorPos(int col, int row) {
  uint8_t mode, columns, page;
  BiosGetVideoState(mode, columns, page);
  BiosSetCursor(page, static_cast<uint8_t>(row - 1), static_cast<uint8_t>((col - 1) & 0xFF));
}

void SetCursorShape(uint8_t startLine, uint8_t endLine) { BiosSetCursorShape(startLine, endLine); }

static bool monochrome() { return VideoSegment == 0xB000; }

void NormalCursor() {
  if (monochrome())
    SetCursorShape(12, 13);
  else
    SetCursorShape(6, 7);
}

void InsertCursor() {
  if (monochrome())
    SetCursorShape(8, 13);
  else
    SetCursorShape(4, 7);
}

void HideCursor() { SetCursorShape(14, 0); }
