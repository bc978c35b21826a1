// This file contains windowed execution: a child program run on a terminal
// the size of a rectangle of the screen, its output drawn inside that
// rectangle by the platform's emulator window; and the window handler that
// draws plain console output in one attribute, wrapping and scrolling there
// through the BIOS video calls, for the file manager's own writes.
// Globals: OutputWindow, WindowCursor. Start-up: InitWindowedExec.
#include "exec/winexec.h"

#include "platform/dos/exec.h"
#include "platform/pc/video.h"
#include "tui/screen.h"

OutputWindowRec OutputWindow;
WindowCursorRec WindowCursor;

void InitWindowedExec() {
  OutputWindow = OutputWindowRec{0, 0, 0, 0, 7};
  WindowCursor = WindowCursorRec{0, 0};
}

static void moveHardwareCursor() { BiosSetCursor(0, WindowCursor.row, WindowCursor.col); }

static void scrollWindow() {
  BiosScrollUp(1, OutputWindow.Attribute, OutputWindow.Top, OutputWindow.Left, OutputWindow.Bottom,
               OutputWindow.Right);
}

// Draws ch at WindowCursor and advances it: right edge to the next row's left
// end, the bottom-right cell scrolls the window at once.
void WindowWriteCell(uint8_t ch) {
  BiosWriteCharAttr(0, ch, OutputWindow.Attribute, 1);
  if (WindowCursor.col < OutputWindow.Right) {
    ++WindowCursor.col;
  } else if (WindowCursor.row < OutputWindow.Bottom) {
    WindowCursor.col = OutputWindow.Left;
    ++WindowCursor.row;
  } else {
    scrollWindow();
    WindowCursor.col = OutputWindow.Left;
  }
}

// One byte of console output: bell ignored, backspace erasing to the left
// edge, tab to the next stop (every 8 columns from Left), line feed keeping
// the column, carriage return to Left, any other byte drawn as its glyph.
void WindowPutChar(uint8_t ch) {
  switch (ch) {
    case 7:
      return;
    case 8:
      if (WindowCursor.col <= OutputWindow.Left) break;
      --WindowCursor.col;
      moveHardwareCursor();
      BiosWriteCharAttr(0, ' ', OutputWindow.Attribute, 1);
      break;
    case 9: {
      int n = 8 - ((WindowCursor.col - OutputWindow.Left) % 8);
      for (int i = 0; i < n; ++i) {
        WindowWriteCell(' ');
        moveHardwareCursor();
      }
      break;
    }
    case 10:
      if (WindowCursor.row < OutputWindow.Bottom) {
        ++WindowCursor.row;
        break;
      }
      scrollWindow();
      return;
    case 13:
      WindowCursor.col = OutputWindow.Left;
      break;
    default:
      WindowWriteCell(ch);
      break;
  }
  moveHardwareCursor();
}

// Runs program with commandLine on a terminal of the window's size (1-based
// inclusive corners), its output drawn there with attribute as the default
// colours (the mono attributes under the monochrome scheme). Result: 0 after the child ran,
// the DOS error code of the load, or BadWindowResult (nothing run, nothing
// touched) for a left or top of 0 or corners the wrong way round.
uint16_t ExecInWindow(const Str& program, const Str& commandLine, int left, int top, int right, int bottom,
                      uint8_t attribute) {
  return ExecLineInWindow(program, commandLine.Std(), left, top, right, bottom, attribute);
}

uint16_t ExecLineInWindow(const Str& program, const std::string& commandLine, int left, int top, int right,
                          int bottom, uint8_t attribute) {
  Str prog = program;
  const std::string& tail = commandLine;
  uint8_t l = static_cast<uint8_t>(left), t = static_cast<uint8_t>(top);
  uint8_t r = static_cast<uint8_t>(right), b = static_cast<uint8_t>(bottom);
  if (l > r || t > b || l < 1 || t < 1) return BadWindowResult;
  OutputWindow = OutputWindowRec{static_cast<uint8_t>(l - 1), static_cast<uint8_t>(t - 1),
                                 static_cast<uint8_t>(r - 1), static_cast<uint8_t>(b - 1), attribute};

  uint8_t row, col, startLine, endLine;
  BiosReadCursor(0, row, col, startLine, endLine);
  if (row < OutputWindow.Top) row = OutputWindow.Top;
  if (col < OutputWindow.Left) col = OutputWindow.Left;
  if (row > OutputWindow.Bottom) row = OutputWindow.Bottom;
  if (col > OutputWindow.Right) col = OutputWindow.Right;
  WindowCursor = WindowCursorRec{col, row};
  moveHardwareCursor();

  TermWindow window{OutputWindow.Left, OutputWindow.Top, OutputWindow.Right, OutputWindow.Bottom, attribute,
                    !ColorDisplay};
  uint16_t result = DosExec(prog, tail, window);
  BiosReadCursor(0, row, col, startLine, endLine);
  WindowCursor = WindowCursorRec{col, row};
  return result;
}
