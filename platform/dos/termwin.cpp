// This file contains the emulator window: a libvterm terminal of the output
// window's size whose glyphs and erases are drawn into VideoMemory (Unicode
// as code page 437, each cell keeping the characters themselves in
// VideoChars, a wide character whole over two cells; xterm colours as the nearest of the PC's 16, bold bright,
// reverse video, the window's colours as the defaults, or the monochrome
// adapter's attributes), whose scrolls move the window's cells, whose cursor
// is the hardware cursor, whose alternate screen gives the window's cells
// back, and whose keyboard encodes the BIOS keys typed meanwhile. What a
// program writes goes through a guard first (see below), and every cell,
// rectangle and cursor position libvterm reports is bounded by the window.
// Globals: the open terminal, its window, the pen, the saved main screen,
// the guard's state. No start-up step.
#include "platform/dos/termwin.h"

#include <sanitizer/asan_interface.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/termio.h"
#include "platform/pc/video.h"

static VTerm* term;
static VTermState* state;
static TermWindow win;
static bool drawing;            // off while libvterm clears its own new screen
static std::string replies;     // bytes for the child
static uint8_t savedStart, savedEnd;
static bool cursorHidden;

// ---------------------------------------------------------------------------
// Colours.

// The PC's 16 colours as a VGA shows them (IBM VGA palette).
static const uint8_t pcRgb[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},   {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};
// ANSI colour n (black red green yellow blue magenta cyan white) is PC colour ansiToPc[n].
static const uint8_t ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static int nearestPc(int r, int g, int b) {
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = r - pcRgb[i][0], dg = g - pcRgb[i][1], db = b - pcRgb[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

// The PC colour of an xterm colour (index or 0x1RRGGBB), or dflt for -1.
// Indexes 16-231 are xterm's 6 x 6 x 6 cube, 232-255 its grey ramp (xterm's
// 256colres.h).
static int pcColour(int colour, int dflt) {
  if (colour < 0) return dflt;
  if (colour < 8) return ansiToPc[colour];
  if (colour < 16) return 8 + ansiToPc[colour - 8];
  if (colour < 232) {
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    int n = colour - 16;
    return nearestPc(level[n / 36], level[(n / 6) % 6], level[n % 6]);
  }
  if (colour < 256) {
    int grey = 8 + 10 * (colour - 232);
    return nearestPc(grey, grey, grey);
  }
  return nearestPc((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

uint8_t TermWinAttribute(int fg, int bg, bool bold, bool reverse, bool underline, uint8_t window, bool mono) {
  if (mono) {
    // The monochrome adapter: normal, bright, underline, reverse.
    if (reverse) return 0x70;
    uint8_t a = window;
    if (underline) a = static_cast<uint8_t>((a & 0x08) | 0x01);
    if (bold) a |= 0x08;
    return a;
  }
  int f = pcColour(fg, window & 0x0F);
  int b = pcColour(bg, window >> 4);
  if (bold) f |= 8;
  if (reverse) std::swap(f, b);
  return static_cast<uint8_t>(b << 4 | f);
}

static int colourOf(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return 0x1000000 | c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
}

// ---------------------------------------------------------------------------
// Drawing. libvterm's state layer runs the terminal (cursor, modes, scroll
// regions, tab stops, character sets) and reports each change; the cells
// live in VideoMemory itself, so a scroll moves a few kilobytes of the
// window and every glyph is one cell write.

struct Pen {
  int fg, bg;  // -1 the default, else as TermWinAttribute takes them
  bool bold, reverse, underline;
};
static Pen pen;
static uint8_t penAttr;
static std::vector<VideoCell> mainScreen;  // the window's cells while the alternate screen shows
static std::vector<VideoText> mainChars;   // and the characters behind them

static void updatePenAttr() {
  penAttr = TermWinAttribute(pen.fg, pen.bg, pen.bold, pen.reverse, pen.underline, win.attr, win.mono);
}

// Every cell reached goes through cellAt, and only with a row and column
// inside the window: each callback bounds what libvterm gives it first.
static int winRows() { return win.bottom - win.top + 1; }
static int winCols() { return win.right - win.left + 1; }
// A scroll of the whole window turns its rows instead of moving them: the
// terminal's row r is the window's row (r + turned) % rows until the feed
// ends, when the rows are put back in order (unturn), so a flood of output
// moves the window's cells once a read instead of once a line.
static int turned;
static int windowRow(int row) {
  int r = row + turned;
  return r >= winRows() ? r - winRows() : r;
}
static VideoCell* cellAt(int row, int col) { return &VideoMemory[win.top + windowRow(row)][win.left + col]; }
static VideoText* charsAt(int row, int col) {
  ++VideoCharsWrites;  // the presenter compares the characters again
  return &VideoChars[win.top + windowRow(row)][win.left + col];
}
static const VideoText* keptAt(int row, int col) { return VideoCharsAt(win.top + windowRow(row), win.left + col); }
static int bounded(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The part of a rectangle inside the window (empty: end <= start).
static VTermRect clipped(VTermRect r) {
  r.start_row = bounded(r.start_row, 0, winRows());
  r.end_row = bounded(r.end_row, 0, winRows());
  r.start_col = bounded(r.start_col, 0, winCols());
  r.end_col = bounded(r.end_col, 0, winCols());
  return r;
}

// The width of the glyph drawn last, but for DECALN's: the width libvterm
// keeps for its REP (repeat the last glyph).
static int lastWidth;

// Whether each row of the window may hold characters behind its cells:
// a row known to hold none costs a scroll or an erase nothing more, so
// plain output runs as fast as before the cells kept characters.
// Indexed by the window's own rows (not turned).
static bool rowChars[VideoRows];
static bool& rowHasChars(int row) { return rowChars[windowRow(row)]; }

// A wide character is whole or not at all: writing over either of its
// cells blanks the other (as xterm does), within the window.
static void breakWide(int row, int col) {
  if (!rowHasChars(row)) return;
  const VideoText* t = keptAt(row, col);
  if (!t) return;
  int other = t->width == 2 ? col + 1 : (t->width == 0 ? col - 1 : -1);
  if (other < 0 || other >= winCols()) return;
  VideoCell* cell = cellAt(row, other);
  charsAt(row, other)->chars[0] = 0;
  *cell = VideoCell{' ', cell->attr};
}

// A cell left holding one half of a wide character whose other half is
// gone (moved away, or out of the window) is blank, as xterm leaves it.
static void tidyWide(int row, int col) {
  if (col < 0 || col >= winCols() || !rowHasChars(row)) return;
  const VideoText* t = keptAt(row, col);
  if (!t || t->width == 1) return;
  int other = t->width == 2 ? col + 1 : col - 1;
  const VideoText* o = other >= 0 && other < winCols() ? keptAt(row, other) : nullptr;
  if (o && o->width == (t->width == 2 ? 0 : 2) && std::memcmp(o->chars, t->chars, sizeof t->chars) == 0) return;
  VideoCell* cell = cellAt(row, col);
  charsAt(row, col)->chars[0] = 0;
  *cell = VideoCell{' ', cell->attr};
}

static void clearChars(int row, int col, int n) {
  if (!rowHasChars(row)) return;
  VideoText* t = charsAt(row, col);
  for (int i = 0; i < n; ++i) t[i].chars[0] = 0;
  if (col == 0 && n == winCols()) rowHasChars(row) = false;
}

static void findRowChars() {
  for (int r = 0; r < winRows(); ++r) {
    bool has = false;
    for (int c = 0; c < winCols() && !has; ++c) has = charsAt(r, c)->chars[0] != 0;
    rowHasChars(r) = has;
  }
}

// The window's rows back in order.
static void unturn() {
  if (turned == 0) return;
  int rows = winRows(), cols = winCols();
  static std::vector<VideoCell> cells;
  static std::vector<VideoText> texts;
  bool has[VideoRows];
  cells.resize(static_cast<size_t>(rows * cols));
  texts.resize(static_cast<size_t>(rows * cols));
  for (int r = 0; r < rows; ++r) {
    std::memcpy(&cells[r * cols], cellAt(r, 0), sizeof(VideoCell) * cols);
    std::memcpy(&texts[r * cols], charsAt(r, 0), sizeof(VideoText) * cols);
    has[r] = rowHasChars(r);
  }
  turned = 0;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(cellAt(r, 0), &cells[r * cols], sizeof(VideoCell) * cols);
    std::memcpy(charsAt(r, 0), &texts[r * cols], sizeof(VideoText) * cols);
    rowHasChars(r) = has[r];
  }
}

// A glyph of no width or a negative one (a control character libvterm took
// for text) is not drawn. The cell keeps the characters themselves, for
// the real terminal to show (VideoPutChars).
static int onPutGlyph(VTermGlyphInfo* info, VTermPos pos, void*) {
  lastWidth = info->width;
  if (!drawing || info->width <= 0 || pos.row < 0 || pos.row >= winRows() || pos.col < 0 || pos.col >= winCols())
    return 1;
  int width = std::min(info->width, 2);
  breakWide(pos.row, pos.col);
  if (pos.col + width > winCols()) {
    // Half a wide glyph is never drawn.
    *cellAt(pos.row, pos.col) = VideoCell{'?', penAttr};
    clearChars(pos.row, pos.col, 1);
    return 1;
  }
  if (width == 2) breakWide(pos.row, pos.col + 1);
  char32_t chars[VTERM_MAX_CHARS_PER_CELL];
  int n = 0;
  for (; n < VTERM_MAX_CHARS_PER_CELL && info->chars[n] != 0; ++n) chars[n] = info->chars[n];
  VideoPutChars(win.top + windowRow(pos.row), win.left + pos.col, chars, n, width, penAttr);
  if (charsAt(pos.row, pos.col)->chars[0] != 0) rowHasChars(pos.row) = true;
  return 1;
}

static int onErase(VTermRect rect, int, void*) {
  if (!drawing) return 1;
  VideoCell blank{' ', penAttr};
  VTermRect r = clipped(rect);
  if (r.end_col <= r.start_col) return 1;
  for (int row = r.start_row; row < r.end_row; ++row) {
    breakWide(row, r.start_col);
    breakWide(row, r.end_col - 1);
    for (int col = r.start_col; col < r.end_col; ++col) *cellAt(row, col) = blank;
    clearChars(row, r.start_col, r.end_col - r.start_col);
  }
  return 1;
}

// A scroll moves the window's cells themselves, so what was on the screen
// before the child began scrolls with its output. Only the part where both
// the source and the destination lie inside the window moves.
static int onMoveRect(VTermRect dest, VTermRect src, void*) {
  if (!drawing) return 1;
  int dRow = src.start_row - dest.start_row, dCol = src.start_col - dest.start_col;
  VTermRect d = clipped(dest);
  VTermRect s = clipped(src);
  // The destination rows and columns whose source is inside as well.
  d.start_row = std::max(d.start_row, s.start_row - dRow);
  d.end_row = std::min(d.end_row, s.end_row - dRow);
  d.start_col = std::max(d.start_col, s.start_col - dCol);
  d.end_col = std::min(d.end_col, s.end_col - dCol);
  int rows = d.end_row - d.start_row, cols = d.end_col - d.start_col;
  if (rows <= 0 || cols <= 0) return 1;
  // The whole window scrolled: its rows turn (libvterm erases the rows
  // that come in next).
  if (dCol == 0 && cols == winCols() && rows == winRows() - std::abs(dRow) &&
      d.start_row == (dRow > 0 ? 0 : -dRow)) {
    turned = (turned + dRow + winRows()) % winRows();
    return 1;
  }
  bool up = dRow >= 0;
  for (int i = 0; i < rows; ++i) {
    int row = d.start_row + (up ? i : rows - 1 - i);
    std::memmove(cellAt(row, d.start_col), cellAt(row + dRow, d.start_col + dCol),
                 sizeof(VideoCell) * static_cast<size_t>(cols));
    if (rowHasChars(row + dRow)) {
      std::memmove(charsAt(row, d.start_col), charsAt(row + dRow, d.start_col + dCol),
                   sizeof(VideoText) * static_cast<size_t>(cols));
      rowHasChars(row) = true;
    } else {
      clearChars(row, d.start_col, cols);
    }
  }
  // A move within rows (inserted or deleted characters), and a scroll
  // within side margins, can part the two cells of a wide character at its
  // edges.
  if (dCol != 0 || cols != winCols())
    for (int row = d.start_row; row < d.end_row; ++row)
      for (int col : {d.start_col - 1, d.start_col, d.end_col - 1, d.end_col}) tidyWide(row, col);
  return 1;
}

static int onMoveCursor(VTermPos pos, VTermPos, int, void*) {
  int row = bounded(pos.row, 0, winRows() - 1), col = bounded(pos.col, 0, winCols() - 1);
  BiosSetCursor(0, static_cast<uint8_t>(win.top + row), static_cast<uint8_t>(win.left + col));
  return 1;
}

static int onInitPen(void*) {
  pen = Pen{-1, -1, false, false, false};
  updatePenAttr();
  return 1;
}

static int onPenAttr(VTermAttr attr, VTermValue* val, void*) {
  switch (attr) {
    case VTERM_ATTR_BOLD:
      pen.bold = val->boolean;
      break;
    case VTERM_ATTR_UNDERLINE:
      pen.underline = val->number != 0;
      break;
    case VTERM_ATTR_REVERSE:
      pen.reverse = val->boolean;
      break;
    case VTERM_ATTR_FOREGROUND:
      pen.fg = colourOf(val->color, true);
      break;
    case VTERM_ATTR_BACKGROUND:
      pen.bg = colourOf(val->color, false);
      break;
    default:
      return 1;
  }
  updatePenAttr();
  return 1;
}

// The window's own cells come back when the alternate screen goes.
static void switchScreen(bool alternate) {
  int rows = winRows(), cols = winCols();
  if (alternate) {
    mainScreen.resize(static_cast<size_t>(rows * cols));
    mainChars.resize(static_cast<size_t>(rows * cols));
    for (int r = 0; r < rows; ++r) {
      std::memcpy(&mainScreen[r * cols], cellAt(r, 0), sizeof(VideoCell) * cols);
      std::memcpy(&mainChars[r * cols], charsAt(r, 0), sizeof(VideoText) * cols);
    }
  } else if (!mainScreen.empty()) {
    for (int r = 0; r < rows; ++r) {
      std::memcpy(cellAt(r, 0), &mainScreen[r * cols], sizeof(VideoCell) * cols);
      std::memcpy(charsAt(r, 0), &mainChars[r * cols], sizeof(VideoText) * cols);
    }
    mainScreen.clear();
    mainChars.clear();
    findRowChars();
  }
}

static int onTermProp(VTermProp prop, VTermValue* val, void*) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    cursorHidden = !val->boolean;
    if (cursorHidden)
      BiosSetCursorShape(0x20, 0);
    else
      BiosSetCursorShape(savedStart, savedEnd);
  } else if (prop == VTERM_PROP_ALTSCREEN && drawing) {
    switchScreen(val->boolean);
  }
  return 1;
}

// BEL as the speaker rings it: the terminal's bell, once.
static int onBell(void*) {
  RingTerminalBell();
  return 1;
}

static int onLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

static const VTermStateCallbacks stateCallbacks = {
    onPutGlyph, onMoveCursor, nullptr, onMoveRect, onErase, onInitPen, onPenAttr, onTermProp, onBell, nullptr,
    onLineInfo,
};

static void onOutput(const char* s, size_t len, void*) { replies.append(s, len); }

// ---------------------------------------------------------------------------
// The guard in front of libvterm. Version 0.1.4 (Debian's) trusts what it
// reads in ways a program's output can abuse:
//   - a CSI's arguments go into an array of 16 in the VTerm itself, with no
//     bound: the 17th lands on the parser's callback pointer;
//   - a CSI number grows without bound: signed overflow, then positions and
//     counts past INT_MAX in the state's arithmetic;
//   - the text callback sizes an array on its stack by the length of the
//     write (a few megabytes in one write overflow the stack);
//   - its UTF-8 decoder passes C1 controls (U+0080-U+009F) on as text of
//     width -1, and each moves the cursor a column left, out of the row;
//   - a string's ESC \ split between two writes, after a control inside the
//     string, or with a control between the two, makes it take the string's
//     length as -1 and read past the end of the write;
//   - its answer to a DECRQSS of a setting it does not know has a broken
//     format ("%.s" with an int for the string);
//   - its REP (CSI b) repeats the last glyph until the cursor reaches the
//     row's end, for ever when that glyph has no width (or there was none);
//   - a double-width line in a terminal of one column has no width, and
//     the cursor goes to column -1.
// So every byte goes through two steps before libvterm reads it. The first
// passes UTF-8 on only as whole, valid sequences (anything malformed as
// U+FFFD, C1 controls not at all), so libvterm's decoder never holds part of
// a character. The second follows libvterm's parser states (parser.c): a CSI
// keeps its first 16 arguments, each at most MaxArgument; an ESC inside a
// string is held until the byte after it, so the two go in one write; and a
// DCS is held until its end and goes in one write then if it is a DECRQSS
// libvterm answers (libvterm 0.1.4 loses the part of a string an earlier
// write had), else it is cancelled (CAN); a REP goes only when the last
// glyph has a width (what came before it is read first, to know; DECALN's
// glyphs are not libvterm's last one); double-size lines are cancelled.
// libvterm reads at most ChunkBytes
// at a time. The state is kept across feeds, so a sequence split between two
// reads is treated as a whole.

// As much as the window reads from a child at a time.
constexpr size_t ChunkBytes = 16384;
constexpr int MaxArguments = 16;
// Far beyond any position, count or colour a window can use, far below
// where libvterm's int arithmetic overflows.
constexpr uint32_t MaxArgument = 65535;
// The DCS strings libvterm answers: DECRQSS of SGR, DECSTBM, DECSLRM,
// DECSCUSR and DECSCA.
static const char* const answeredDcs[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
constexpr int MaxDcs = 4;

// libvterm's parser states, as far as they matter here.
enum GuardState : uint8_t { Ground, Escape, CsiLeader, CsiArgs, CsiIntermed, Osc, Dcs, StringEscape };

struct Guard {
  // The UTF-8 sequence begun: its bytes so far and how many it has.
  uint8_t seq[4];
  int seqLen, seqNeed;
  GuardState state;
  int separators;  // of the CSI so far
  bool digits;     // the current argument has digits, held in number
  uint32_t number;
  bool dropping;  // past the last argument kept: its digits and separators go
  bool plain;     // the CSI has no leader and no intermediate byte
  uint8_t intermed;  // the escape's intermediate byte (0: none, FFh: several)
  bool inDcs;     // the string an ESC was held in is a DCS
  char dcs[MaxDcs];  // the DCS held (after ESC P)
  int dcsLen;        // its length (MaxDcs + 1: longer than any answered)
  char out[ChunkBytes + 64];
  size_t outLen;
};
static Guard guard;

static void guardReset() {
  guard.seqLen = guard.seqNeed = 0;
  guard.state = Ground;
  guard.outLen = 0;
}

// Under AddressSanitizer the rest of the buffer is out of bounds while
// libvterm reads, so a read of its past the write is caught.
static void guardFlush() {
  if (guard.outLen == 0) return;
  ASAN_POISON_MEMORY_REGION(guard.out + guard.outLen, sizeof guard.out - guard.outLen);
  vterm_input_write(term, guard.out, guard.outLen);
  ASAN_UNPOISON_MEMORY_REGION(guard.out + guard.outLen, sizeof guard.out - guard.outLen);
  guard.outLen = 0;
}

static void put(char c) { guard.out[guard.outLen++] = c; }

// The held argument, as at most MaxArgument, in decimal.
static void putNumber() {
  if (!guard.digits) return;
  char text[8];
  int n = 0;
  uint32_t v = guard.number;
  do text[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  while (n > 0) put(text[--n]);
  guard.digits = false;
  guard.number = 0;
}

static void beginCsi() {
  guard.state = CsiLeader;
  guard.separators = 0;
  guard.digits = false;
  guard.number = 0;
  guard.dropping = false;
  guard.plain = true;
}

static bool dcsAnswered() {
  for (const char* a : answeredDcs)
    if (static_cast<int>(std::strlen(a)) == guard.dcsLen && std::memcmp(a, guard.dcs, guard.dcsLen) == 0) return true;
  return false;
}

// The end of a string: BEL or ESC \ after an OSC; a DCS held goes with its
// end if libvterm answers it, else CAN (libvterm drops its ESC then).
static void endString(bool dcs, const char* end) {
  guard.state = Ground;
  if (dcs) {
    if (!dcsAnswered()) return put(0x18);
    put('P');
    for (int i = 0; i < guard.dcsLen; ++i) put(guard.dcs[i]);
  }
  for (; *end; ++end) put(*end);
}

// The second step: one byte as libvterm's parser takes it. C0 controls act
// in every state without changing it; NUL and DEL are skipped in every
// state; CAN and SUB cancel; ESC begins an escape (held in a string).
static void guardByte(uint8_t c) {
  if (guard.state == StringEscape) {
    if (c == '\\') return endString(guard.inDcs, "\033\\");
    if (c == 0x07 && !guard.inDcs) {
      // BEL ends the OSC libvterm is in; the ESC is dropped, as it would
      // otherwise stand before an ST after a control, where libvterm 0.1.4
      // takes the string's length as -1.
      guard.state = Ground;
      return put(0x07);
    }
    if ((c >= 0x20 && c != 0x7F) || c == 0x1B || c == 0x18 || c == 0x1A) {
      put(0x1B);  // not an ST: the held ESC goes first, and the string ends
      guard.state = Escape;
    }
  }
  if (c == 0x1B) {
    if (guard.state == Osc || guard.state == Dcs) {
      guard.inDcs = guard.state == Dcs;
      guard.state = StringEscape;
      return;
    }
    guard.state = Escape;
    guard.intermed = 0;
  } else if (c == 0x18 || c == 0x1A) {
    guard.state = Ground;
  } else if (c == 0x07 && (guard.state == Osc || guard.state == Dcs)) {
    return endString(guard.state == Dcs, "\a");
  } else if (c >= 0x20 && c != 0x7F) {
    switch (guard.state) {
      case Escape:
        if (c == '[') {
          beginCsi();
        } else if (c == ']') {
          guard.state = Osc;
        } else if (c == 'P') {
          guard.state = Dcs;
          guard.dcsLen = 0;
          return;
        } else if (c >= 0x30 && c <= 0x7E) {
          guard.state = Ground;
          if (guard.intermed == '#' && c == '8') {
            // DECALN fills the screen with E and leaves the last glyph as it was.
            guardFlush();
            int width = lastWidth;
            put('8');
            guardFlush();
            lastWidth = width;
            return;
          }
          // The window shows a cell per character, not double-size lines;
          // libvterm would halve the line's width (to none in a window of
          // one column, its cursor at column -1).
          if (guard.intermed == '#' && (c == '3' || c == '4' || c == '6')) return put(0x18);
        } else if (c <= 0x2F) {
          guard.intermed = guard.intermed == 0 ? c : 0xFF;
        }
        break;  // intermediates (and bytes from 80h) keep the escape going
      case CsiLeader:
        if (c >= 0x3C && c <= 0x3F) {
          guard.plain = false;
          break;
        }
        guard.state = CsiArgs;
        [[fallthrough]];
      case CsiArgs:
        if (c >= '0' && c <= '9') {
          if (!guard.dropping) {
            guard.digits = true;
            guard.number = std::min<uint32_t>(guard.number * 10 + (c - '0'), MaxArgument);
          }
          return;
        }
        if (c == ';' || c == ':') {
          if (guard.dropping) return;
          putNumber();
          if (++guard.separators == MaxArguments) {
            guard.dropping = true;
            return;
          }
          break;
        }
        putNumber();
        guard.state = CsiIntermed;
        [[fallthrough]];
      case CsiIntermed:
        if (c <= 0x2F) {
          guard.plain = false;
          break;
        }
        guard.state = Ground;  // the final byte, or an invalid one
        if (c == 'b' && guard.plain) {
          guardFlush();
          if (lastWidth <= 0) return put(0x18);
        }
        break;
      case Dcs:
        if (guard.dcsLen < MaxDcs) guard.dcs[guard.dcsLen] = static_cast<char>(c);
        if (guard.dcsLen <= MaxDcs) ++guard.dcsLen;
        return;
      case Osc:
      case Ground:
      case StringEscape:
        break;
    }
  }
  put(static_cast<char>(c));
}

static void putReplacement() {
  guardByte(0xEF);
  guardByte(0xBF);
  guardByte(0xBD);
}

// The first step: UTF-8 checked (no overlong forms, no surrogates, nothing
// past U+10FFFF) and passed on a whole sequence at a time.
static void guardInput(uint8_t b) {
  if (guard.seqNeed > 0) {
    // The second byte's range depends on the first (RFC 3629).
    uint8_t lo = 0x80, hi = 0xBF;
    if (guard.seqLen == 1) {
      static const struct {
        uint8_t lead, lo, hi;
      } second[] = {{0xE0, 0xA0, 0xBF}, {0xED, 0x80, 0x9F}, {0xF0, 0x90, 0xBF}, {0xF4, 0x80, 0x8F}};
      for (const auto& r : second)
        if (r.lead == guard.seq[0]) lo = r.lo, hi = r.hi;
    }
    if (b >= lo && b <= hi) {
      guard.seq[guard.seqLen++] = b;
      if (guard.seqLen < guard.seqNeed) return;
      guard.seqNeed = 0;
      bool c1 = guard.seq[0] == 0xC2 && guard.seq[1] < 0xA0;
      if (!c1)
        for (int i = 0; i < guard.seqLen; ++i) guardByte(guard.seq[i]);
      return;
    }
    guard.seqNeed = 0;
    putReplacement();  // cut short: the byte stands for itself
  }
  if (b < 0x80) {
    guardByte(b);
  } else if (b >= 0xC2 && b <= 0xF4) {
    guard.seq[0] = b;
    guard.seqLen = 1;
    guard.seqNeed = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
  } else {
    putReplacement();
  }
}

// ---------------------------------------------------------------------------
// The terminal's life.

void TermWinOpen(const TermWindow& window) {
  if (term) TermWinClose();
  turned = 0;
  // The window lies on the screen and has a cell at least.
  win = window;
  win.left = static_cast<uint8_t>(std::min<int>(win.left, VideoCols - 1));
  win.top = static_cast<uint8_t>(std::min<int>(win.top, VideoRows - 1));
  win.right = static_cast<uint8_t>(bounded(win.right, win.left, VideoCols - 1));
  win.bottom = static_cast<uint8_t>(bounded(win.bottom, win.top, VideoRows - 1));
  term = vterm_new(winRows(), winCols());
  vterm_set_utf8(term, 1);
  vterm_output_set_callback(term, onOutput, nullptr);
  state = vterm_obtain_state(term);
  vterm_state_set_callbacks(state, &stateCallbacks, nullptr);
  uint8_t row, col;
  BiosReadCursor(0, row, col, savedStart, savedEnd);
  cursorHidden = false;
  mainScreen.clear();
  mainChars.clear();
  drawing = false;
  vterm_state_reset(state, 1);
  replies.clear();
  guardReset();
  lastWidth = 0;
  findRowChars();
  drawing = true;
  if (row < win.top) row = win.top;
  if (row > win.bottom) row = win.bottom;
  if (col < win.left) col = win.left;
  if (col > win.right) col = win.right;
  std::string home = "\033[" + std::to_string(row - win.top + 1) + ";" + std::to_string(col - win.left + 1) + "H";
  vterm_input_write(term, home.data(), home.size());
}

bool TermWinIsOpen() { return term != nullptr; }

void TermWinFeed(const char* bytes, size_t n) {
  if (!term || n == 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* end = p + n;
  while (p < end) {
    if (guard.outLen >= ChunkBytes) guardFlush();
    if (guard.state == Ground && guard.seqNeed == 0) {
      // Printable ASCII in the ground state goes as it is.
      size_t room = ChunkBytes - guard.outLen, k = 0;
      while (k < room && p + k < end && p[k] >= 0x20 && p[k] < 0x7F) ++k;
      if (k > 0) {
        std::memcpy(guard.out + guard.outLen, p, k);
        guard.outLen += k;
        p += k;
        continue;
      }
    }
    guardInput(*p++);
  }
  guardFlush();
  unturn();
}

void TermWinCursor(int& row, int& col) {
  VTermPos pos{0, 0};
  if (state) vterm_state_get_cursorpos(state, &pos);
  row = pos.row;
  col = pos.col;
}

std::string TermWinTakeReplies() {
  std::string out;
  out.swap(replies);
  return out;
}

void TermWinClose() {
  if (!term) return;
  if (cursorHidden) BiosSetCursorShape(savedStart, savedEnd);
  vterm_free(term);
  term = nullptr;
  state = nullptr;
  mainScreen.clear();
  mainChars.clear();
  replies.clear();
}

// ---------------------------------------------------------------------------
// Keys.

// The terminal key of each extended PC key (PcExtKey order).
static const VTermKey extTermKeys[] = {
    VTERM_KEY_UP,     VTERM_KEY_DOWN,     VTERM_KEY_RIGHT, VTERM_KEY_LEFT,   VTERM_KEY_HOME,
    VTERM_KEY_END,    VTERM_KEY_INS,      VTERM_KEY_DEL,   VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
    VTERM_KEY_NONE,   VTERM_KEY_TAB,
};

static VTermModifier termMods(int mods) {
  int m = 0;
  if (mods & ModShift) m |= VTERM_MOD_SHIFT;
  if (mods & ModAlt) m |= VTERM_MOD_ALT;
  if (mods & ModCtrl) m |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(m);
}

// Keys with a character byte: Enter, Tab, Backspace and Esc are the
// terminal's keys; other controls go as they are; the rest as Unicode.
static void encodeCharacter(VTerm* vt, uint8_t ch, uint8_t scan) {
  static const struct {
    uint8_t ch, scan;
    VTermKey key;
  } named[] = {{13, 0x1C, VTERM_KEY_ENTER}, {9, 0x0F, VTERM_KEY_TAB}, {8, 0x0E, VTERM_KEY_BACKSPACE},
               {27, 0x01, VTERM_KEY_ESCAPE}};
  for (const auto& k : named)
    if (k.ch == ch && k.scan == scan) {
      vterm_keyboard_key(vt, k.key, VTERM_MOD_NONE);
      return;
    }
  if (ch < 0x20 || ch == 0x7F) {
    char c = static_cast<char>(ch);
    onOutput(&c, 1, nullptr);
    return;
  }
  vterm_keyboard_unichar(vt, Cp437ToUnicode[ch], VTERM_MOD_NONE);
}

// Keys given as 0 and a scan code: the extended keys, Alt with a letter,
// digit or one of Enter, Tab, Backspace; Ctrl-@ is NUL.
static void encodeExtended(VTerm* vt, uint8_t scan) {
  int mods;
  PcExtKey id = ExtendedKeyOf(scan, mods);
  if (id >= KF1 && id <= KF12) {
    vterm_keyboard_key(vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + id - KF1)), termMods(mods));
    return;
  }
  if (id != KNone && extTermKeys[id] != VTERM_KEY_NONE) {
    vterm_keyboard_key(vt, extTermKeys[id], termMods(mods));
    return;
  }
  static const struct {
    uint8_t scan;
    VTermKey key;
  } altNamed[] = {{0x1C, VTERM_KEY_ENTER}, {0xA5, VTERM_KEY_TAB}, {0x0E, VTERM_KEY_BACKSPACE}};
  for (const auto& k : altNamed)
    if (k.scan == scan) {
      vterm_keyboard_key(vt, k.key, VTERM_MOD_ALT);
      return;
    }
  if (scan == 0x03) {
    onOutput("", 1, nullptr);  // Ctrl-@: NUL
    return;
  }
  if (char c = AltCharOf(scan)) vterm_keyboard_unichar(vt, static_cast<uint8_t>(c), VTERM_MOD_ALT);
}

std::string TermWinEncodeKey(const BiosKey& key) {
  VTerm* vt = term;
  VTerm* scratch = nullptr;
  if (!vt) {
    scratch = vterm_new(25, 80);
    vterm_set_utf8(scratch, 1);
    vterm_output_set_callback(scratch, onOutput, nullptr);
    vterm_obtain_state(scratch);
    vt = scratch;
  }
  std::string before;
  before.swap(replies);
  // Alt with a typed character: Esc and that character (xterm's
  // metaSendsEscape), so Alt-: and Alt-A are not taken for Alt-; and Alt-a.
  if (key.text != 0)
    vterm_keyboard_unichar(vt, key.text, VTERM_MOD_ALT);
  else if (key.typed != 0)
    vterm_keyboard_unichar(vt, key.typed, VTERM_MOD_NONE);
  else if (key.ch != 0)
    encodeCharacter(vt, key.ch, key.scan);
  else
    encodeExtended(vt, key.scan);
  std::string out;
  out.swap(replies);
  replies.swap(before);
  if (scratch) vterm_free(scratch);
  return out;
}
