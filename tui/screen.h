// This unit provides direct screen output in colours: texts written into the
// screen buffer at a column and row, centred texts, recoloured and blanked
// rectangles, and the colour scheme chosen once at start-up.
// Globals: VideoSegment, SnowCheck, the colour scheme. Start-up: InitVideo.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern uint16_t VideoSegment;  // 0xB000 monochrome, 0xB800 colour
extern bool SnowCheck;          // retrace synchronisation (never needed here)

// The colour scheme (set by the main program's start-up).
extern bool ColorDisplay;
extern uint8_t AccentBack;
extern uint8_t TextFore;
extern uint16_t PopupFore;
extern uint16_t PopupBack;

void InitVideo();
uint8_t MakeAttr(int fore, int back);
// 1-based column and row; runs on into the next row past column 80. Cells
// beyond the end of the screen are dropped.
void WriteAttrText(int col, int row, uint8_t attr, const Str& text);
void PaintAttr(int col, int row, uint8_t attr, int count);
void WriteAt(int col, int row, int fore, int back, const Str& text);
void WriteCentered(int row, int fore, int back, const Str& text);
void WriteCenteredIn(int left, int right, int row, int fore, int back, const Str& text);
void PaintRect(int left, int top, int right, int bottom, int fore, int back);
void FillRect(int left, int top, int right, int bottom, int fore, int back);
void FillRow(int row, int fore, int back);
