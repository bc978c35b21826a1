// This file contains the PC text screen: VideoMemory, the hardware cursor and
// the BIOS video calls on them (HelpPC, INT 10h functions 01h-03h, 06h, 09h,
// 0Fh, 1Ah), and the characters kept behind the cells with their widths.
// Globals: VideoMemory, VideoChars, the cursor, the display kind, the code
// page 437 code of the character written last.
// Start-up: VideoReset, run by PlatformStart.
#include "platform/pc/video.h"

#include <locale.h>
#include <wchar.h>

#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/termio.h"

VideoCell VideoMemory[VideoRows][VideoCols];
VideoText VideoChars[VideoRows][VideoCols];
uint64_t VideoCharsWrites;
static_assert(sizeof(VideoText) == VideoMaxChars * sizeof(char32_t) + 4, "no padding in a VideoText");

static uint8_t cursorRow, cursorCol;
static uint8_t cursorStart = 6, cursorEnd = 7;
static bool colorDisplay = true;

void VideoReset(bool color) {
  colorDisplay = color;
  for (auto& row : VideoMemory)
    for (VideoCell& c : row) c = {' ', 0x07};
  std::memset(VideoChars, 0, sizeof VideoChars);
  ++VideoCharsWrites;
  cursorRow = cursorCol = 0;
  cursorStart = color ? 6 : 12;
  cursorEnd = color ? 7 : 13;
}

void VideoSetColorDisplay(bool color) { colorDisplay = color; }
bool VideoColorDisplay() { return colorDisplay; }

void BiosGetVideoState(uint8_t& mode, uint8_t& columns, uint8_t& page) {
  mode = colorDisplay ? 3 : 7;
  columns = VideoCols;
  page = 0;
}

void BiosReadCursor(uint8_t, uint8_t& row, uint8_t& col, uint8_t& startLine, uint8_t& endLine) {
  row = cursorRow;
  col = cursorCol;
  startLine = cursorStart;
  endLine = cursorEnd;
}

void BiosSetCursor(uint8_t, uint8_t row, uint8_t col) {
  cursorRow = row;
  cursorCol = col;
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
  cursorStart = startLine;
  cursorEnd = endLine;
}

void BiosWriteCharAttr(uint8_t, uint8_t ch, uint8_t attr, uint16_t count) {
  if (cursorRow >= VideoRows || cursorCol >= VideoCols) return;
  // The cells follow one another in the buffer, so a count past the row's
  // end runs on into the next rows; it stops at the end of the screen.
  VideoCell* cell = &VideoMemory[cursorRow][cursorCol];
  VideoCell* end = &VideoMemory[0][0] + VideoRows * VideoCols;
  VideoText* text = &VideoChars[cursorRow][cursorCol];
  ++VideoCharsWrites;
  for (uint16_t i = 0; i < count && cell < end; ++i, ++cell, ++text) {
    *cell = {ch, attr};
    text->chars[0] = 0;
  }
}

void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  if (bottom >= VideoRows) bottom = VideoRows - 1;
  if (right >= VideoCols) right = VideoCols - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int width = right - left + 1;
  if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
  ++VideoCharsWrites;
  for (int r = top; r + lines <= bottom; ++r) {
    std::memcpy(&VideoMemory[r][left], &VideoMemory[r + lines][left], width * sizeof(VideoCell));
    std::memcpy(&VideoChars[r][left], &VideoChars[r + lines][left], width * sizeof(VideoText));
  }
  for (int r = bottom - lines + 1; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      VideoMemory[r][c] = {' ', attr};
      VideoChars[r][c].chars[0] = 0;
    }
}

bool BiosDisplayCombination(uint8_t& activeCode) {
  activeCode = colorDisplay ? 8 : 7;
  return true;
}

uint8_t BiosScreenRows() { return VideoRows; }

int VideoCursorKind() {
  if (cursorRow >= VideoRows || cursorCol >= VideoCols) return 0;
  // Bit 5 of the start line switches the cursor off; so does a start line
  // below the end line (the usual 14,0 "hide" shape).
  if ((cursorStart & 0x20) || (cursorStart & 0x1F) > (cursorEnd & 0x1F)) return 0;
  // Two scan lines or fewer are an underline (6,7 colour, 12,13 mono);
  // taller shapes (the insert cursor 4,7 or 8,13) are shown as a block.
  return (cursorEnd & 0x1F) - (cursorStart & 0x1F) + 1 <= 2 ? 1 : 2;
}

// ---------------------------------------------------------------------------
// The characters behind the cells.

// Characters that change how a terminal lays out what follows (bidirectional
// overrides, invisible separators and tags) are never kept, whatever their
// width; nor are controls, surrogates or anything past U+10FFFF.
static bool keptChar(char32_t u) {
  static const struct {
    char32_t from, to;
  } refused[] = {{0x00, 0x1F},       {0x7F, 0x9F},     {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
                 {0xD800, 0xDFFF},   {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}};
  if ((u >= 0xA0 && u < 0x200B) || (u >= 0x2070 && u < 0xD800)) return true;  // most of what is written
  if (u > 0x10FFFF) return false;
  for (const auto& r : refused)
    if (u >= r.from && u <= r.to) return false;
  return true;
}

// The widths of a UTF-8 locale, whatever the program's own locale is.
static locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// The widths found so far, by character (a table indexed by its low bits,
// each place holding the last character that fell on it): the presenter
// asks for the width of each character kept behind a changed row's cells,
// and of those behind the row it showed before, frame after frame for the
// same few characters, and the locale's width (with its switch of locale)
// is then looked up once for each. A place that never held one holds 0,
// which is never asked for here.
namespace {
struct KnownWidth {
  char32_t u;
  int8_t width;
};
}  // namespace
static KnownWidth knownWidths[1024];

int VideoCharWidth(char32_t u) {
  if (!keptChar(u)) return -1;
  if (u < 0x7F) return 1;
  KnownWidth& known = knownWidths[u % (sizeof knownWidths / sizeof knownWidths[0])];
  if (known.u == u) return known.width;
  locale_t loc = utf8Locale();
  if (loc == static_cast<locale_t>(0)) return -1;
  locale_t was = uselocale(loc);
  int w = wcwidth(static_cast<wchar_t>(u));
  uselocale(was);
  if (w > 2) w = -1;
  known = KnownWidth{u, static_cast<int8_t>(w)};
  return w;
}

const VideoText* VideoCharsAt(int row, int col) {
  if (row < 0 || row >= VideoRows || col < 0 || col >= VideoCols) return nullptr;
  const VideoText& t = VideoChars[row][col];
  const VideoCell& c = VideoMemory[row][col];
  if (t.chars[0] == 0 || t.cell.ch != c.ch || t.cell.attr != c.attr) return nullptr;
  return &t;
}

int VideoPutChars(int row, int col, const char32_t* chars, int n, int width, uint8_t attr) {
  if (row < 0 || row >= VideoRows || col < 0 || col >= VideoCols) return 0;
  ++VideoCharsWrites;
  char32_t base = n > 0 ? chars[0] : 0;
  if (base >= 0x20 && base < 0x7F && n == 1 && width != 2) {
    // Plain ASCII, the most of any program's output: the cell alone.
    VideoMemory[row][col] = {static_cast<uint8_t>(base), attr};
    VideoChars[row][col].chars[0] = 0;
    return 1;
  }
  bool kept = base != 0 && keptChar(base);
  // A program writes the same character many times over (a rule, a fill).
  static char32_t lastBase = 0;
  static int lastCode = ' ';
  if (base != lastBase) {
    lastBase = base;
    lastCode = base == 0 ? ' ' : UnicodeToCp437(base);
  }
  int code = lastCode;
  if (code < 0 || (base != 0 && !kept)) code = '?';
  VideoText text{};
  int k = 0;
  if (kept) {
    text.chars[k++] = base;
    for (int i = 1; i < n && chars[i] != 0 && k < VideoMaxChars; ++i)
      if (keptChar(chars[i])) text.chars[k++] = chars[i];
  }
  VideoCell cell{static_cast<uint8_t>(code), attr};
  text.cell = cell;
  if (width == 2 && col + 1 < VideoCols) {
    VideoMemory[row][col] = VideoMemory[row][col + 1] = cell;
    if (!kept) {
      VideoChars[row][col].chars[0] = VideoChars[row][col + 1].chars[0] = 0;
      return 2;
    }
    text.width = 2;
    VideoChars[row][col] = text;
    text.width = 0;
    VideoChars[row][col + 1] = text;
    return 2;
  }
  if (width == 2) {
    // Half a wide character is never shown.
    VideoMemory[row][col] = {'?', attr};
    VideoChars[row][col].chars[0] = 0;
    return 1;
  }
  VideoMemory[row][col] = cell;
  // What code page 437 shows exactly needs nothing behind it.
  bool exact = k == 1 && (base < 0x80 || Cp437ToUnicode[code] == base);
  if (!kept || exact) {
    VideoChars[row][col].chars[0] = 0;
    return 1;
  }
  text.width = 1;
  VideoChars[row][col] = text;
  return 1;
}

// The character at s[i] with the marks after it: the bytes it takes, its
// characters and their count in chars, its columns in width (0 with no
// characters: a mark with nothing before it). '?' stands for what cannot
// be shown.
static size_t nextChar(std::string_view s, size_t i, char32_t chars[VideoMaxChars], int& n, int& width) {
  char32_t u;
  int len = DecodeUtf8At(s, i, u);
  size_t at = i + static_cast<size_t>(len > 0 ? len : 1);
  n = 1;
  width = len > 0 ? VideoCharWidth(u) : -1;
  chars[0] = width > 0 ? u : U'?';
  if (width == 0) {
    n = 0;
    return at - i;
  }
  if (width < 0) width = 1;
  while (at < s.size()) {
    len = DecodeUtf8At(s, at, u);
    if (len <= 0 || VideoCharWidth(u) != 0) break;
    if (n < VideoMaxChars) chars[n++] = u;
    at += static_cast<size_t>(len);
  }
  return at - i;
}

int VideoTextWidth(std::string_view utf8) {
  int columns = 0;
  char32_t chars[VideoMaxChars];
  int n, width;
  for (size_t i = 0; i < utf8.size();) {
    i += nextChar(utf8, i, chars, n, width);
    columns += width;
  }
  return columns;
}

std::string VideoTextLeft(std::string_view utf8, int columns) {
  int used = 0;
  char32_t chars[VideoMaxChars];
  int n, width;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t len = nextChar(utf8, i, chars, n, width);
    if (used + width > columns) break;
    used += width;
    i += len;
  }
  return std::string(utf8.substr(0, i));
}

int VideoPutText(int row, int col, int lastCol, std::string_view utf8, uint8_t attr) {
  if (lastCol >= VideoCols) lastCol = VideoCols - 1;
  int start = col;
  char32_t chars[VideoMaxChars];
  int n, width;
  for (size_t i = 0; i < utf8.size() && col <= lastCol;) {
    i += nextChar(utf8, i, chars, n, width);
    if (n == 0) continue;
    if (col + width - 1 > lastCol) break;
    col += VideoPutChars(row, col, chars, n, width, attr);
  }
  return col - start;
}
