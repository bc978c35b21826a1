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

void InitKeyboard();
uint8_t ReadKeyCode();
void SetKeyClick(bool on);
// Column and row 1-based; scan lines reduced to their low 4 bits.
void GetCursor(uint8_t& col, uint8_t& row, uint8_t& startLine, uint8_t& endLine);
void SetCursorPos(int col, int row);
void SetCursorShape(uint8_t startLine, uint8_t endLine);
void NormalCursor();
void InsertCursor();
void HideCursor();
