// Placeholder until this unit is written.
#include "platform/console.h"
// Console output is dropped without an error, and a read returns at once with an empty line and
// code 0, like a bare Enter.
void ConsoleUseStream(bool) {}
void ConsoleSetFore(uint8_t) {}
void ConsoleSetBack(uint8_t) {}
void ConsoleRestoreStartAttr() {}
void ConsoleGotoXY(int, int) {}
void ConsoleClearScreen() {}
void ConsoleWrite(const Str&) {}
void ConsoleWriteLn(const Str&) {}
uint16_t ConsoleReadLn(Str& line) { line.Clear(); return 0; }
uint16_t ConsoleLastError() { return 0; }
