// Placeholder until this unit is written.
#include "tui/keys.h"
bool KeyClick = false;
static void noFilter(uint8_t&) {}
void (*KeyFilter)(uint8_t&) = noFilter;
void InitKeyboard() {}
uint8_t ReadKeyCode() { return 27; }
void SetKeyClick(bool) {}
void GetCursor(uint8_t& c, uint8_t& r, uint8_t& s, uint8_t& e) { c = r = 1; s = 6; e = 7; }
void SetCursorPos(int, int) {}
void SetCursorShape(uint8_t, uint8_t) {}
void NormalCursor() {}
void InsertCursor() {}
void HideCursor() {}
