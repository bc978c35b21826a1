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

// Start-up step: VideoSegment B000h in video mode 7, else B800h with
// SnowCheck set for an adapter that is not a colour one; the colour scheme
// back to its monochrome values.
void InitVideo();
// background * 16 OR foreground.
uint8_t MakeAttr(int fore, int back);
// Writes text into consecutive cells from (col, row), 1-based, each with
// attr; runs on into the next row past column 80. Cells beyond either end
// of the screen are dropped. An empty text writes nothing.
void WriteAttrText(int col, int row, uint8_t attr, const Str& text);
// count cells of the character ch from (col, row), each with attr, running
// on like WriteAttrText. A count of 0 or less does nothing.
void WriteRepeated(int col, int row, uint8_t attr, uint8_t ch, int count);
// Sets the attribute of count cells from (col, row), running on like
// WriteAttrText; the characters stay. A count of 0 or less does nothing.
void PaintAttr(int col, int row, uint8_t attr, int count);
// The first 80 characters of text at (col, row) in fore on back.
void WriteAt(int col, int row, int fore, int back, const Str& text);
// The first 80 characters of text from column 40 - length div 2.
void WriteCentered(int row, int fore, int back, const Str& text);
// text centred in columns left..right (the odd column to the right); a text
// as wide as the span or wider starts at left.
void WriteCenteredIn(int left, int right, int row, int fore, int back, const Str& text);
// Recolours columns left..right of rows top..bottom; nothing when top > bottom
// or right < left.
void PaintRect(int left, int top, int right, int bottom, int fore, int back);
// Writes right - left + 1 spaces (80 when that is outside 1..80) from column
// left of each row top..bottom; nothing when top > bottom.
void FillRect(int left, int top, int right, int bottom, int fore, int back);
// Blanks a whole row.
void FillRow(int row, int fore, int back);
