// This unit provides windowed execution: a child program whose terminal
// output (handles 1 and 2) is drawn inside a rectangle of the screen, and
// the plain window handler (WindowPutChar) that wraps and scrolls there. Globals: OutputWindow, WindowCursor.
// Start-up: InitWindowedExec.
#pragma once

#include <cstdint>
#include <string>

#include "util/pstr.h"

constexpr uint16_t BadWindowResult = 99;

struct OutputWindowRec {
  uint8_t Left, Top, Right, Bottom;  // 0-based, inclusive
  uint8_t Attribute;
};
struct WindowCursorRec {
  uint8_t col, row;  // 0-based
};

extern OutputWindowRec OutputWindow;
extern WindowCursorRec WindowCursor;

void InitWindowedExec();
uint16_t ExecInWindow(const Str& program, const Str& commandLine, int left, int top, int right, int bottom,
                      uint8_t attribute);
// ExecInWindow with a command line of any length (code page 437): a "/C "
// line reaches the interpreter whole (see DosExec).
uint16_t ExecLineInWindow(const Str& program, const std::string& commandLine, int left, int top, int right,
                          int bottom, uint8_t attribute);
void WindowPutChar(uint8_t ch);
void WindowWriteCell(uint8_t ch);
