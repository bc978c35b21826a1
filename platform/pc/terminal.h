// This unit provides the platform's life cycle and the presenter: start-up in
// a real terminal (ncursesw) or headless, showing VideoMemory in the terminal
// (code page 437 glyphs, or in a UTF-8 locale the characters a cell keeps
// behind it, wide ones over two cells; 16 colours, cursor shapes, only
// changed cells sent, centred in a larger terminal, a notice in a smaller
// one), and the restoring of the terminal on every exit path, signals
// included.
#pragma once

#include <cstdint>
#include <string>

enum class PlatformMode { Terminal, Headless };

// Starts the platform. In Terminal mode standard input and output must be a
// terminal; otherwise one line goes to standard error and the result is
// false (the program then ends with exit code 1). Runs before every other
// start-up step.
bool PlatformStart(PlatformMode mode, int argc, char** argv);
// The directory the next PlatformStart starts in, entered as the DOS services
// start and before the terminal is taken: a host directory (relative to the
// working directory) where there is one, else a DOS path ("C:\DOCS", "\DOCS",
// "D:"). When it is neither, or is on no drive of the map, one line naming it
// goes to standard error and the program ends with exit code 2. Empty (the
// start value): the working directory.
void PlatformSetStartDir(const std::string& dir);
// Restores the terminal (leaves curses, prints the farewell rows that the
// console left on the screen to the normal screen). Safe to call twice.
void PlatformShutdown();
// Ends the program with the exit code, after PlatformShutdown.
[[noreturn]] void PlatformExit(int code);
bool PlatformHeadless();

// The program's parameters (DOS: the command tail), 1-based; empty when absent.
std::string PlatformParamStr(int n);
int PlatformParamCount();

// Shows VideoMemory now (changed cells only).
void PresentScreen();
// During long work (a copy): presents at most every 1/30 s.
void PresentIfDue();

// Bytes written to the terminal since start (benchmarks read it).
uint64_t PresenterBytesWritten();
// Frames sent to the terminal since start: presents that changed anything.
uint64_t PresenterFrameCount();
