// This unit provides keyboard input as one-byte key codes (characters as
// typed, extended keys folded into 128..255), the optional key click, and the
// cursor services: position and the three shapes (normal, insert, hidden).
// Globals: KeyClick, KeyFilter. Start-up: InitKeyboard.
#pragma once

#include <cstdint>

extern bool KeyClick;
extern void (*KeyFilter)(uint8_t& code);

// Key codes used across the program.
enum : uint8_t {
  KeyEnter = 13,
  KeyEsc = 27,
  KeyShiftTab = 143,
  KeyAltB = 176,
  KeyAltC = 174,
  KeyAltD = 160,
  KeyAltL = 166,
  KeyAltR = 147,
  KeyF1 = 187,
  KeyF2 = 188,
  KeyF3 = 189,
  KeyF4 = 190,
  KeyF5 = 191,
  KeyF6 = 192,
  KeyF7 = 193,
  KeyF10 = 196,
  KeyHome = 199,
  KeyUp = 200,
  KeyPgUp = 201,
  KeyLeft = 203,
  KeyRight = 205,
  KeyEnd = 207,
  KeyDown = 208,
  KeyPgDn = 209,
  KeyIns = 210,
  KeyDel = 211,
};

// Start-up step: click off, the do-nothing key filter.
void InitKeyboard();
// Waits for a key and returns its key code: a character as typed, or for an
// extended key its scan code + 128 (0Fh, 10h-19h, 1Eh-26h, 2Ch-32h, 3Bh-44h,
// 47h-49h, 4Bh, 4Dh, 4Fh-7Fh) or + 6 (80h-8Ch); other extended keys are
// swallowed and the wait goes on. With KeyClick on, each key's first byte
// is followed by a click (swallowed keys too). KeyFilter may change the code.
uint8_t ReadKeyCode();
// Whether the key ReadKeyCode returned last arrived as a character (a byte
// typed, such as an accented letter in code page 437) rather than as an
// extended key: the two share the codes 128..255.
bool KeyWasTyped();
void SetKeyClick(bool on);
// Column and row 1-based; scan lines reduced to their low 4 bits.
void GetCursor(uint8_t& col, uint8_t& row, uint8_t& startLine, uint8_t& endLine);
// Places the cursor of the active page, 1-based.
void SetCursorPos(int col, int row);
void SetCursorShape(uint8_t startLine, uint8_t endLine);
// The underline (12,13 monochrome; 6,7 colour), the half block (8,13; 4,7)
// and the hidden cursor (14,0 on both).
void NormalCursor();
void InsertCursor();
void HideCursor();
