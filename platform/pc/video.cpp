// This file contains the PC text screen: VideoMemory, the hardware cursor and
// the BIOS video calls on them (HelpPC, INT 10h functions 01h-03h, 06h, 09h,
// 0Fh, 1Ah). Globals: VideoMemory, the cursor, the display kind.
// Start-up: VideoReset, run by PlatformStart.
#include "platform/pc/video.h"

#include <cstring>

#include "platform/pc/termio.h"

VideoCell VideoMemory[VideoRows][VideoCols];

static uint8_t cursorRow, cursorCol;
static uint8_t cursorStart = 6, cursorEnd = 7;
static bool colorDisplay = true;

void VideoReset(bool color) {
  colorDisplay = color;
  for (auto& row : VideoMemory)
    for (VideoCell& c : row) c = {' ', 0x07};
  cursorRow = cursorCol = 0;
  cursorStart = color ? 6 : 12;
  cursorEnd = color ? 7 : 13;
}

void VideoSetColorDisplay(bool color) { colorDisplay = color; }
bool VideoColorDisplay() { return colorDisplay; }

void BiosGetVideoState(uint8_t& mode, uint8_t& columns, uint8_t& page) {
  mode = colorDisplay ? 3 : 7;
  columns = VideoCols;
  page = 0;
}

void BiosReadCursor(uint8_t, uint8_t& row, uint8_t& col, uint8_t& startLine, uint8_t& endLine) {
  row = cursorRow;
  col = cursorCol;
  startLine = cursorStart;
  endLine = cursorEnd;
}

void BiosSetCursor(uint8_t, uint8_t row, uint8_t col) {
  cursorRow = row;
  cursorCol = col;
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  cursorEnd = endLine;
}

void BiosWriteCharAttr(uint8_t, uint8_t ch, uint8_t attr, uint16_t count) {
  if (cursorRow >= VideoRows || cursorCol >= VideoCols) return;
  // The cells follow one another in the buffer, so a count past the row's
  // end runs on into the next rows; it stops at the end of the screen.
  VideoCell* cell = &VideoMemory[cursorRow][cursorCol];
  VideoCell* end = &VideoMemory[0][0] + VideoRows * VideoCols;
  for (uint16_t i = 0; i < count && cell < end; ++i, ++cell) *cell = {ch, attr};
}

void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  if (bottom >= VideoRows) bottom = VideoRows - 1;
  if (right >= VideoCols) right = VideoCols - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int width = right - left + 1;
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  for (int r = top; r + lines <= bottom; ++r)
    std::memcpy(&VideoMemory[r][left], &VideoMemory[r + lines][left], width * sizeof(VideoCell));
  for (int r = bottom - lines + 1; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) VideoMemory[r][c] = {' ', attr};
}

bool BiosDisplayCombination(uint8_t& activeCode) {
  activeCode = colorDisplay ? 8 : 7;
  return true;
}

uint8_t BiosScreenRows() { return VideoRows; }

int VideoCursorKind() {
  if (cursorRow >= VideoRows || cursorCol >= VideoCols) return 0;
  // Bit 5 of the start line switches the cursor off; so does a start line
  // below the end line (the usual 14,0 "hide" shape).
  if ((cursorStart & 0x20) || (cursorStart & 0x1F) > (cursorEnd & 0x1F)) return 0;
  // Two scan lines or fewer are an underline (6,7 colour, 12,13 mono);
  // taller shapes (the insert cursor 4,7 or 8,13) are shown as a block.
  return (cursorEnd & 0x1F) - (cursorStart & 0x1F) + 1 <= 2 ? 1 : 2;
}
