// This file contains boxes, stacked pop-up windows, the ten screen save
// slots and the message and notice boxes (see windows.h).
// Globals: WindowStack, WindowDepth, the slots and the box settings.
// Start-up: InitWindows.
#include "tui/windows.h"

#include <cstring>
#include <new>

#include "platform/pc/clock.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "util/strings.h"

uint8_t ScreenRows = 25;
uint8_t ShadowColor = 8;
uint32_t ExplodeDelay = 200;
bool ExplodeSound = false;
uint8_t WindowDepth = 0;
WindowRecord* WindowStack[MaxWindows + 1];

// The records themselves live here, so only the cell blocks are allocated.
static WindowRecord windowRecords[MaxWindows + 1];
// The cell block of each record, kept when its window closes (with its size
// in cells), so the next window opened at that depth reuses it instead of
// allocating one of its own; it grows only for a larger window.
struct CellBlock {
  VideoCell* cells = nullptr;
  size_t size = 0;
};
static CellBlock cellBlocks[MaxWindows + 1];

// A block of at least n cells for record i; null when none can be had.
static VideoCell* cellsFor(int i, size_t n) {
  CellBlock& b = cellBlocks[i];
  if (b.size < n) {
    delete[] b.cells;
    b.cells = new (std::nothrow) VideoCell[n];
    b.size = b.cells ? n : 0;
  }
  return b.cells;
}
// Windows opened while ten were open: drawn but not saved. They are always
// the topmost, so a count is enough to pair each with its CloseWindow.
static int unsavedWindows = 0;

struct ScreenSlotRec {
  bool used;
  uint8_t cursorCol, cursorRow, cursorStart, cursorEnd;
  uint8_t rows;
  VideoCell* cells;  // rows * 80 cells
};
static ScreenSlotRec screenSlots[MaxScreenSlots + 1];

// The six border characters of a frame style: top-left, top-right,
// bottom-left, bottom-right, horizontal, vertical (code page 437).
struct FrameChars {
  uint8_t tl, tr, bl, br, h, v;
};
static const FrameChars frameStyles[] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
};

static FrameChars frameFor(int style) {
  if (style >= 0 && style <= 4) return frameStyles[style];
  uint8_t c = static_cast<uint8_t>(style);
  return {c, c, c, c, c, c};
}

static bool onScreen(int col, int row) { return col >= 1 && col <= VideoCols && row >= 1 && row <= VideoRows; }

// One cell; cells off the screen are skipped, so a box reaching past an edge
// never runs on into the next row.
static void putCell(int col, int row, uint8_t ch, uint8_t attr) {
  if (!onScreen(col, row)) return;
  VideoMemory[row - 1][col - 1] = {ch, attr};
}

void InitWindows() {
  for (int i = 1; i <= MaxScreenSlots; ++i) FreeScreen(i);
  // A restart (as in tests) drops what an earlier run left open, unrestored.
  for (int i = 1; i <= MaxWindows; ++i) {
    windowRecords[i].cells = nullptr;
    delete[] cellBlocks[i].cells;
    cellBlocks[i] = CellBlock();
  }
  for (int i = 0; i <= MaxWindows; ++i) WindowStack[i] = nullptr;
  uint8_t rows = BiosScreenRows();
  ScreenRows = static_cast<uint8_t>(rows < 1 || rows > VideoRows ? VideoRows : rows);
  ShadowColor = 8;
  ExplodeDelay = 200;
  ExplodeSound = false;
  WindowDepth = 0;
  unsavedWindows = 0;
}

// Cells left..right of one row, those on the screen.
static void putRun(int left, int right, int row, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > VideoRows) return;
  if (left < 1) left = 1;
  if (right > VideoCols) right = VideoCols;
  if (right >= left) WriteRepeated(left, row, attr, ch, right - left + 1);
}

void DrawFrame(int left, int top, int right, int bottom, int fore, int back, int style) {
  uint8_t a = MakeAttr(fore, back);
  FrameChars f = frameFor(style);
  putCell(left, top, f.tl, a);
  putRun(left + 1, right - 1, top, f.h, a);
  putCell(right, top, f.tr, a);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    putCell(left, r, f.v, a);
    putCell(right, r, f.v, a);
  }
  putCell(left, bottom, f.bl, a);
  putRun(left + 1, right - 1, bottom, f.h, a);
  putCell(right, bottom, f.br, a);
}

// One row of a box wholly on the screen: first, the inner cells of fill,
// last.
static void boxRow(int left, int right, int row, uint8_t first, uint8_t fill, uint8_t last, uint8_t attr) {
  VideoMemory[row - 1][left - 1] = {first, attr};
  if (right - left > 1) WriteRepeated(left + 1, row, attr, fill, right - left - 1);
  VideoMemory[row - 1][right - 1] = {last, attr};
}

void DrawBox(int left, int top, int right, int bottom, int fore, int back, int style) {
  // A box wholly on the screen, at least two columns wide and two rows high:
  // its top row, its first inner row, which every further inner row is a
  // copy of, and its bottom row, the same cells as its frame and then its
  // blanked interior.
  if (left >= 1 && right <= VideoCols && top >= 1 && bottom <= VideoRows && right > left && bottom > top) {
    uint8_t a = MakeAttr(fore, back);
    FrameChars f = frameFor(style);
    boxRow(left, right, top, f.tl, f.h, f.tr, a);
    if (bottom - top > 1) {
      boxRow(left, right, top + 1, f.v, ' ', f.v, a);
      size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(VideoCell);
      for (int r = top + 2; r < bottom; ++r) std::memcpy(&VideoMemory[r - 1][left - 1], &VideoMemory[top][left - 1], bytes);
    }
    boxRow(left, right, bottom, f.bl, f.h, f.br, a);
    return;
  }
  DrawFrame(left, top, right, bottom, fore, back, style);
  // The interior cut to the screen. FillRect would blank a whole 80 columns
  // for an empty interior, so a box of two columns gets none.
  int l = left + 1 < 1 ? 1 : left + 1;
  int r = right - 1 > VideoCols ? VideoCols : right - 1;
  int t = top + 1 < 1 ? 1 : top + 1;
  int b = bottom - 1 > VideoRows ? VideoRows : bottom - 1;
  if (r >= l && b >= t) FillRect(l, t, r, b, fore, back);
}

void ExplodeBox(int x1, int y1, int x2, int y2, int fore, int back, int style) {
  int s = 2 * (y2 - y1 + 1) > x2 - x1 + 1 ? 2 : 1;
  int R = x1 + (x2 - x1) / 2 + 2, L = R - 3;
  int B = y1 + (y2 - y1) / 2 + 2, T = B - 3;
  if (x2 - x1 < 3) {
    L = x1;
    R = x2;
  }
  if (y2 - y1 < 3) {
    T = y1;
    B = y2;
  }
  uint16_t delay = static_cast<uint16_t>(ExplodeDelay & 0xFFFF);
  // A box on the screen needs at most 80 steps; the cap only guards against
  // coordinates far outside it.
  for (int step = 0; step < 1000 && !(L == x1 && T == y1 && R == x2 && B == y2); ++step) {
    // The tone is R - 10 * L in 16-bit unsigned arithmetic; a tone of 0 Hz
    // is no tone and is skipped.
    uint16_t hz = static_cast<uint16_t>(R - 10 * L);
    if (ExplodeSound && hz != 0) SpeakerTone(hz);
    DrawBox(L, T, R, B, fore, back, style);
    if (ExplodeSound) SpeakerOff();
    L = L - s >= x1 ? L - s : x1;
    if (T > y1) --T;
    R = R + s <= x2 ? R + s : x2;
    if (B + 1 <= y2) ++B;
    if (delay) DelayMs(delay);
  }
  DrawBox(x1, y1, x2, y2, fore, back, style);
}

// Pushes a record for the rectangle cut to the screen and copies its cells;
// false (nothing pushed) when ten windows are open already.
static bool pushWindow(int left, int top, int right, int bottom) {
  if (WindowDepth >= MaxWindows || unsavedWindows > 0) {
    ++unsavedWindows;
    return false;
  }
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > VideoCols) right = VideoCols;
  if (bottom > VideoRows) bottom = VideoRows;
  WindowRecord& w = windowRecords[WindowDepth + 1];
  w.cells = nullptr;
  w.left = w.top = 1;
  w.right = w.bottom = 0;  // an empty rectangle unless the cells are saved
  if (right >= left && bottom >= top) {
    int width = right - left + 1;
    w.cells = cellsFor(WindowDepth + 1, static_cast<size_t>(width) * (bottom - top + 1));
    if (w.cells) {
      w.left = static_cast<uint8_t>(left);
      w.top = static_cast<uint8_t>(top);
      w.right = static_cast<uint8_t>(right);
      w.bottom = static_cast<uint8_t>(bottom);
      for (int r = top; r <= bottom; ++r)
        std::memcpy(&w.cells[(r - top) * width], &VideoMemory[r - 1][left - 1], width * sizeof(VideoCell));
    }
  }
  GetCursor(w.cursorCol, w.cursorRow, w.cursorStart, w.cursorEnd);
  ++WindowDepth;
  WindowStack[WindowDepth] = &w;
  return true;
}

static void openWindow(int x1, int y1, int x2, int y2, int fore, int back, int style, bool explode) {
  bool styled = style >= 5 && style <= 9;
  bool shadowed = styled && x1 > 1;
  if (shadowed)
    pushWindow(x1 - 1, y1, x2, y2 + 1);
  else
    pushWindow(x1, y1, x2, y2);
  int frame = styled ? style - 5 : style;
  if (explode)
    ExplodeBox(x1, y1, x2, y2, fore, back, frame);
  else
    DrawBox(x1, y1, x2, y2, fore, back, frame);
  if (shadowed) {
    // Attributes only: the column left of the box from its second row down
    // to the row below it, and that row up to two columns short of the right.
    PaintRect(x1 - 1, y1 + 1, x1 - 1, y2 + 1 > VideoRows ? VideoRows : y2 + 1, ShadowColor, 0);
    if (y2 + 1 <= VideoRows) PaintRect(x1, y2 + 1, x2 - 2 > VideoCols ? VideoCols : x2 - 2, y2 + 1, ShadowColor, 0);
  }
}

void OpenWindow(int left, int top, int right, int bottom, int fore, int back, int style) {
  openWindow(left, top, right, bottom, fore, back, style, false);
}

void OpenExplodingWindow(int left, int top, int right, int bottom, int fore, int back, int style) {
  openWindow(left, top, right, bottom, fore, back, style, true);
}

void SaveWindowArea(int left, int top, int right, int bottom) { pushWindow(left, top, right, bottom); }

// With ExplodeSound on: a tone and a short wait between the steps of closing.
static void closeTone(uint16_t hz, uint32_t ms) {
  if (!ExplodeSound) return;
  SpeakerTone(hz);
  DelayMs(ms);
}

void CloseWindow() {
  if (unsavedWindows > 0) {
    --unsavedWindows;
    return;
  }
  if (WindowDepth == 0) return;
  WindowRecord& w = *WindowStack[WindowDepth];
  closeTone(50, 5);
  if (w.cells) {
    int width = w.right - w.left + 1;
    for (int r = w.top; r <= w.bottom; ++r)
      std::memcpy(&VideoMemory[r - 1][w.left - 1], &w.cells[(r - w.top) * width], width * sizeof(VideoCell));
  }
  closeTone(40, 4);
  SetCursorPos(w.cursorCol, w.cursorRow);
  closeTone(30, 3);
  SetCursorShape(w.cursorStart, w.cursorEnd);
  closeTone(20, 2);
  w.cells = nullptr;  // the block stays with the record for the next window
  closeTone(10, 1);
  WindowStack[WindowDepth] = nullptr;
  --WindowDepth;
  SpeakerOff();
}

static ScreenSlotRec* slotAt(int slot) { return slot >= 1 && slot <= MaxScreenSlots ? &screenSlots[slot] : nullptr; }

void SaveScreen(int slot) {
  ScreenSlotRec* s = slotAt(slot);
  if (!s) return;
  int rows = ScreenRows < 1 || ScreenRows > VideoRows ? VideoRows : ScreenRows;
  if (s->used && s->rows != rows) FreeScreen(slot);
  if (!s->used) {
    s->cells = new (std::nothrow) VideoCell[static_cast<size_t>(rows) * VideoCols];
    if (!s->cells) return;  // the slot stays empty
    s->used = true;
    s->rows = static_cast<uint8_t>(rows);
  }
  GetCursor(s->cursorCol, s->cursorRow, s->cursorStart, s->cursorEnd);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < VideoCols; ++c) s->cells[r * VideoCols + c] = VideoMemory[r][c];
}

void RestoreScreen(int slot) {
  ScreenSlotRec* s = slotAt(slot);
  if (!s || !s->used) return;
  for (int r = 0; r < s->rows; ++r)
    for (int c = 0; c < VideoCols; ++c) VideoMemory[r][c] = s->cells[r * VideoCols + c];
  SetCursorPos(s->cursorCol, s->cursorRow);
  SetCursorShape(s->cursorStart, s->cursorEnd);
}

void FreeScreen(int slot) {
  ScreenSlotRec* s = slotAt(slot);
  if (!s || !s->used) return;
  delete[] s->cells;
  s->cells = nullptr;
  s->used = false;
}

uint8_t MessageBox(int row, int fore, int back, int style, const Str& text, bool showPrompt) {
  Str t = LeftStr(VideoCols, text);
  int h = t.Length() / 2;
  OpenWindow(38 - h, row, 42 + h, row + 2, fore, back, style);
  WriteCentered(row + 1, fore, back, t);
  if (showPrompt) WriteCentered(row + 2, fore, back, "[ Press Any Key to Continue ]");
  uint8_t key = ReadKeyCode();
  CloseWindow();
  return key;
}

void ShowNotice(int row, int fore, int back, int style, const Str& text) {
  Str t = LeftStr(VideoCols, text);
  if (t.Length() < 31) t = JustifyCenter(t, 31, ' ');
  MessageBox(row, fore, back, style, t, true);
}
