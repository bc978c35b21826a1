// Placeholder until this unit is written.
#include "platform/video.h"
// VideoMemory starts zeroed and only direct writes change it, since the BIOS calls leave it and
// the cursor alone.
VideoCell VideoMemory[VideoRows][VideoCols];
void BiosGetVideoState(uint8_t& mode, uint8_t& columns, uint8_t& page) { mode = 3; columns = 80; page = 0; }
void BiosReadCursor(uint8_t, uint8_t& row, uint8_t& col, uint8_t& s, uint8_t& e) { row = col = 0; s = 6; e = 7; }
void BiosSetCursor(uint8_t, uint8_t, uint8_t) {}
void BiosSetCursorShape(uint8_t, uint8_t) {}
void BiosWriteCharAttr(uint8_t, uint8_t, uint8_t, uint16_t) {}
void BiosScrollUp(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
bool BiosDisplayCombination(uint8_t& code) { code = 8; return true; }
uint8_t BiosScreenRows() { return 25; }
int VideoCursorKind() { return 1; }
