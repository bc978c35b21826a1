// This unit provides the PC's text-mode screen: VideoMemory, 80 x 25 cells of
// (character, attribute) row after row, the hardware cursor and the BIOS video
// calls (interrupt 10h) that work on it. Everything above the platform writes
// into VideoMemory directly; the presenter shows it in the terminal.
// Globals: VideoMemory, the cursor position and shape. Start-up: PlatformStart.
#pragma once

#include <cstdint>

constexpr int VideoCols = 80;
constexpr int VideoRows = 25;

struct VideoCell {
  uint8_t ch;
  uint8_t attr;
};

// The screen buffer: VideoMemory[row][column], both 0-based.
extern VideoCell VideoMemory[VideoRows][VideoCols];

// Video mode as found at program start: 3 (colour text) or 7 (monochrome text).
// Function 0Fh: mode, columns and active page (always 0).
void BiosGetVideoState(uint8_t& mode, uint8_t& columns, uint8_t& page);

// Function 03h: cursor of the page, 0-based row and column, scan lines.
void BiosReadCursor(uint8_t page, uint8_t& row, uint8_t& col, uint8_t& startLine, uint8_t& endLine);
// Function 02h: place the cursor (0-based). Positions off the screen hide it.
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col);
// Function 01h: cursor shape; a start line with bit 5 set or start > end (14, 0) hides it.
void BiosSetCursorShape(uint8_t startLine, uint8_t endLine);
// Function 09h: write ch with attr count times from the cursor; the cursor does not move.
void BiosWriteCharAttr(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count);
// Function 06h: scroll the rectangle up by lines (0 = clear it); uncovered rows in attr.
void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
// Function 1Ah/00h: display combination code. Returns false when the BIOS gives
// no answer. 8 = VGA with colour monitor, 7 = VGA with mono monitor.
bool BiosDisplayCombination(uint8_t& activeCode);
// Number of text rows of the screen (25).
uint8_t BiosScreenRows();

// The cursor as the presenter shows it: visible when the shape is not hidden
// and the position is on the screen. Shape kind: 0 hidden, 1 underline, 2 block.
int VideoCursorKind();
