// This unit provides DOS console text output and line input: text written at
// the console's cursor in the current colours, lines ending in CR LF,
// scrolling at the bottom row. In the file manager the console is the screen
// (VideoMemory); in a plain program (the installer) it is standard output with
// colours as terminal attributes, and line input reads standard input.
#pragma once

#include <cstdint>

#include "util/pstr.h"

// Stream mode: console output goes to standard output and input comes from
// standard input (no curses). The file manager uses the screen mode.
void ConsoleUseStream(bool stream);

void ConsoleSetFore(uint8_t fore);
void ConsoleSetBack(uint8_t back);
// The text attribute in force when the program started (7 on 0).
void ConsoleRestoreStartAttr();
// 1-based column and row.
void ConsoleGotoXY(int col, int row);
// Clears the whole screen in the current colours; cursor to 1,1.
void ConsoleClearScreen();
void ConsoleWrite(const Str& text);
void ConsoleWriteLn(const Str& text);
// Reads one line (echoed, backspace editing, Enter ends it). Returns a DOS
// error code: 0, or an error when the input ended or failed.
uint16_t ConsoleReadLn(Str& line);
// DOS error code of the last failed console write (0 when none); the stream
// mode checks its writes.
uint16_t ConsoleLastError();
