// This unit provides DOS console text output and line input: text written at
// the console's cursor in the current colours, lines ending in CR LF,
// scrolling at the bottom row. In the file manager the console is the screen
// (VideoMemory); in a plain program (the installer) it is standard output with
// colours as terminal attributes, and line input reads standard input.
#pragma once

#include <cstdint>

#include "util/pstr.h"

// Globals: the mode, the text attribute, the stream descriptors, the last
// write error. Start-up: part of PlatformStart.

// DOS error 38 (handle end of file): ConsoleReadLn found the input at its end.
constexpr uint16_t ConsoleErrEndOfInput = 38;

// Stream mode: console output goes to standard output and input comes from
// standard input (no curses). The file manager uses the screen mode. Call it
// before PlatformStart: PlatformStart in terminal mode then takes no
// terminal (no curses, no check that the standard handles are terminals).
// Called later, it gives a terminal already taken back. Colours go out as
// SGR codes only when standard output is a terminal and NO_COLOR is unset;
// otherwise the text is plain. Lines end in LF (the terminal adds the CR).
void ConsoleUseStream(bool stream);
// Stream mode: read from and write to these descriptors instead of 0 and 1
// (tests use pipes).
void ConsoleStreamFds(int inFd, int outFd);
// The current text attribute (background * 16 + foreground).
uint8_t ConsoleTextAttr();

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
// error code: 0, ConsoleErrEndOfInput when the input had ended before the
// line began (a last line without LF is still a line), 30 (read fault) when
// reading failed. Stream mode reads standard input as it comes (a terminal's
// own line editing, or a pipe); UTF-8 arrives as code page 437.
uint16_t ConsoleReadLn(Str& line);
// DOS error code of the last console write: 0 when it succeeded, 29 (write
// fault), 39 (disk full) or 6 when stream output failed. Each write sets it
// anew, so no earlier failure is taken for a later one.
uint16_t ConsoleLastError();
