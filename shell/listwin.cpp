// Placeholder until this unit is written.
#include "shell/listwin.h"
int16_t CursorRow = 5;
int16_t TopOffset = 0;
int16_t VisibleRows = 0;
int CursorIndex() { return CursorRow + TopOffset - 4; }
void RedrawListScreen() {}
void DrawListRows() {}
void DrawSelectedLine() {}
void DrawSourceLine() {}
void DrawDestLine() {}
void DrawCommandPrompt() {}
void AdjustCursor() {}
void NavigateKey(uint8_t) {}
