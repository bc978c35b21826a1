// This unit provides the emulator window: the terminal (libvterm) that a
// child program's pseudo-terminal output is read by, its cells drawn into a
// rectangle of VideoMemory as code page 437 in PC attributes (each cell
// keeping the characters the child wrote, VideoChars), and the keys typed
// meanwhile encoded as an xterm-256color terminal sends them.
// Globals: the one open emulator. No start-up step; TermWinOpen starts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc/keyboard.h"

// The rectangle of the screen a child's terminal is drawn into (0-based,
// inclusive), the attribute of its default colours, and whether the
// monochrome scheme is in use (then only the mono attributes are drawn).
struct TermWindow {
  uint8_t left, top, right, bottom;
  uint8_t attr;
  bool mono;
};

// Opens the emulator on the window: a terminal of its size, blank, with its
// cursor where the hardware cursor stands (pulled inside the window). The
// window's cells are not cleared: only what the child draws changes them.
// A second open closes the first.
void TermWinOpen(const TermWindow& window);
// True between TermWinOpen and TermWinClose.
bool TermWinIsOpen();
// Reads child output (UTF-8 with escape sequences) and draws what changed.
// Whatever the bytes, only the window's cells change: a control character
// is never drawn as a glyph and moves nothing, a CSI keeps its first 16
// arguments and each at most 65535. A sequence may be split between feeds.
// A wide character takes two cells or none: one that would not fit is '?'
// in one cell, and writing over either cell of one blanks the other.
void TermWinFeed(const char* bytes, size_t n);
// The bytes the terminal sends back to the child (answers to its queries,
// encoded keys), taken out of the emulator.
std::string TermWinTakeReplies();
// The bytes an xterm-256color terminal sends for the key, in the modes the
// child has set (application cursor keys and so on); a typed character as
// its UTF-8 (BiosKey's typed, whatever code page 437 can show). Works
// without an open emulator too (in the start-up modes). Keys that have no
// sequence give "".
std::string TermWinEncodeKey(const BiosKey& key);
// Closes the emulator; the cursor shape is put back as it was at the open,
// the cursor stays where the child left it.
void TermWinClose();

// The terminal's own cursor, 0-based in the window, before the hardware
// cursor is pulled inside it (exposed for tests); 0, 0 when not open.
void TermWinCursor(int& row, int& col);

// The PC attribute of a terminal cell (exposed for tests). fg and bg are a
// colour each: -1 the default, 0-255 an xterm colour index, or 0x1RRGGBB
// for a true colour; window is the window's attribute.
uint8_t TermWinAttribute(int fg, int bg, bool bold, bool reverse, bool underline, uint8_t window, bool mono);
