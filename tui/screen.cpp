// Placeholder until this unit is written.
#include "tui/screen.h"
uint16_t VideoSegment = 0xB800;
bool SnowCheck = false;
bool ColorDisplay = true;
uint8_t AccentBack = 4;
uint8_t TextFore = 14;
uint16_t PopupFore = 15;
uint16_t PopupBack = 1;
void InitVideo() {}
uint8_t MakeAttr(int f, int b) { return static_cast<uint8_t>(b * 16 | f); }
void WriteAttrText(int, int, uint8_t, const Str&) {}
void PaintAttr(int, int, uint8_t, int) {}
void WriteAt(int, int, int, int, const Str&) {}
void WriteCentered(int, int, int, const Str&) {}
void WriteCenteredIn(int, int, int, int, int, const Str&) {}
void PaintRect(int, int, int, int, int, int) {}
void FillRect(int, int, int, int, int, int) {}
void FillRow(int, int, int) {}
