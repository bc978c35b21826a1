// Placeholder until this unit is written.
#include "exec/winexec.h"
OutputWindowRec OutputWindow;
WindowCursorRec WindowCursor;
void InitWindowedExec() {}
uint16_t ExecInWindow(const Str&, const Str&, int, int, int, int, uint8_t) { return BadWindowResult; }
void WindowPutChar(uint8_t) {}
void WindowWriteCell(uint8_t) {}
