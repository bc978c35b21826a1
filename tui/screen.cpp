// This file contains direct screen output (see screen.h): texts, centred
// texts, recoloured and blanked rectangles written straight into VideoMemory.
// Globals: VideoSegment, SnowCheck, the colour scheme. Start-up: InitVideo.
#include "tui/screen.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/pc/video.h"
#include "tui/adapter.h"
#include "util/strings.h"

uint16_t VideoSegment = 0xB800;
bool SnowCheck = false;

// Monochrome values until the main program chooses the scheme.
bool ColorDisplay = false;
uint8_t AccentBack = 0;
uint8_t TextFore = 7;
uint16_t PopupFore = 15;
uint16_t PopupBack = 0;

static constexpr int screenCells = VideoCols * VideoRows;

// The cell at a 0-based offset from the top-left (row after row), or null
// past either end of the screen: writes there are dropped, so a long text or
// a bad coordinate can never reach memory outside the screen buffer.
static VideoCell* cellAt(int offset) {
  if (offset < 0 || offset >= screenCells) return nullptr;
  return &VideoMemory[offset / VideoCols][offset % VideoCols];
}

static int offsetOf(int col, int row) { return (row - 1) * VideoCols + (col - 1); }

// Mode 7 is the monochrome text mode (buffer at B000h); every other mode uses
// the colour buffer at B800h. There is no retrace to wait for here, so
// SnowCheck is kept for the record and never acted on.
void InitVideo() {
  uint8_t mode, columns, page;
  BiosGetVideoState(mode, columns, page);
  if (mode == 7) {
    VideoSegment = 0xB000;
    SnowCheck = false;
  } else {
    VideoSegment = 0xB800;
    SnowCheck = !IsColorAdapter();
  }
  ColorDisplay = false;
  AccentBack = 0;
  TextFore = 7;
  PopupFore = 15;
  PopupBack = 0;
}

uint8_t MakeAttr(int fore, int back) { return static_cast<uint8_t>((back << 4) | fore); }

// count characters from a 0-based offset on, each with attr.
static void putText(int offset, uint8_t attr, const uint8_t* text, int count) {
  if (offset >= 0 && count <= VideoCols - offset % VideoCols && offset < screenCells) {  // within one row
    VideoCell* cell = &VideoMemory[offset / VideoCols][offset % VideoCols];
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four characters at a time: each byte spread to the low half of its
      // cell's 16 bits (a cell is the character, then its attribute), the
      // attribute put in the high halves, one 8-byte store.
      static_assert(sizeof(VideoCell) == 2 && offsetof(VideoCell, ch) == 0, "a cell is character, attribute");
      const uint64_t attrs = attr * 0x0100010001000100ull;
      for (; i + 4 <= count; i += 4) {
        uint32_t t;
        std::memcpy(&t, text + i, sizeof t);
        uint64_t c = t;
        c = (c | c << 16) & 0x0000FFFF0000FFFFull;
        c = (c | c << 8) & 0x00FF00FF00FF00FFull;
        c |= attrs;
        std::memcpy(cell + i, &c, sizeof c);
      }
    }
    for (; i < count; ++i) cell[i] = {text[i], attr};
    return;
  }
  for (int i = 0; i < count; ++i)
    if (VideoCell* cell = cellAt(offset + i)) {
      cell->ch = text[i];
      cell->attr = attr;
    }
}

void WriteAttrText(int col, int row, uint8_t attr, const Str& text) {
  putText(offsetOf(col, row), attr, text.ch, text.Length());
}

void PaintAttr(int col, int row, uint8_t attr, int count) {
  int offset = offsetOf(col, row);
  for (int i = 0; i < count; ++i)
    if (VideoCell* cell = cellAt(offset + i)) cell->attr = attr;
}

// Texts are cut to one screen width.
static int shownLength(const Str& text) { return text.Length() < VideoCols ? text.Length() : VideoCols; }

void WriteAt(int col, int row, int fore, int back, const Str& text) {
  putText(offsetOf(col, row), MakeAttr(fore, back), text.ch, shownLength(text));
}

void WriteCentered(int row, int fore, int back, const Str& text) {
  int n = shownLength(text);
  putText(offsetOf(40 - n / 2, row), MakeAttr(fore, back), text.ch, n);
}

void WriteCenteredIn(int left, int right, int row, int fore, int back, const Str& text) {
  int width = right - left + 1;
  int len = text.Length();
  int col = len >= width ? left : left + (width - len) / 2;
  WriteAt(col, row, fore, back, text);
}

void PaintRect(int left, int top, int right, int bottom, int fore, int back) {
  uint8_t attr = MakeAttr(fore, back);
  for (int row = top; row <= bottom; ++row) PaintAttr(left, row, attr, right - left + 1);
}

void FillRect(int left, int top, int right, int bottom, int fore, int back) {
  int width = right - left + 1;
  if (width < 1 || width > VideoCols) width = VideoCols;
  uint8_t attr = MakeAttr(fore, back);
  for (int row = top; row <= bottom; ++row) WriteRepeated(left, row, attr, ' ', width);
}

// count cells from cell on, each set to value: four cells at a time, as
// one 8-byte store, the last four ending at the last cell (they may overlap
// cells already written, with the same value).
static void fillCells(VideoCell* cell, VideoCell value, int count) {
  static_assert(sizeof(VideoCell) == 2, "a cell is two bytes");
  if (count < 4) {
    for (int i = 0; i < count; ++i) cell[i] = value;
    return;
  }
  uint16_t one;
  std::memcpy(&one, &value, sizeof one);
  const uint64_t four = one * 0x0001000100010001ull;
  for (int i = 0; i < count - 4; i += 4) std::memcpy(cell + i, &four, sizeof four);
  std::memcpy(cell + count - 4, &four, sizeof four);
}

void WriteRepeated(int col, int row, uint8_t attr, uint8_t ch, int count) {
  int offset = offsetOf(col, row);
  if (col >= 1 && col + count - 1 <= VideoCols && row >= 1 && row <= VideoRows) {
    fillCells(&VideoMemory[row - 1][col - 1], VideoCell{ch, attr}, count);
    return;
  }
  for (int i = 0; i < count; ++i)
    if (VideoCell* cell = cellAt(offset + i)) *cell = {ch, attr};
}

void FillRow(int row, int fore, int back) { FillRect(1, row, VideoCols, row, fore, back); }
