// This unit provides the PC's text-mode screen: VideoMemory, 80 x 25 cells of
// (character, attribute) row after row, the hardware cursor and the BIOS video
// calls (interrupt 10h) that work on it. Everything above the platform writes
// into VideoMemory directly; the presenter shows it in the terminal.
// Beside each cell it keeps the characters a program wrote there, for a
// terminal that shows more than code page 437 (VideoChars).
// Globals: VideoMemory, VideoChars, the cursor position and shape.
// Start-up: PlatformStart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int VideoCols = 80;
constexpr int VideoRows = 25;

struct VideoCell {
  uint8_t ch;
  uint8_t attr;
};

// The screen buffer: VideoMemory[row][column], both 0-based.
extern VideoCell VideoMemory[VideoRows][VideoCols];

// The characters behind the cells. A cell of a program's window (and of
// the real name on the list's border) also keeps the characters written
// into it: a character and its combining marks, shown as they are by a
// terminal that can, over two cells for a wide character. The cell's own
// byte stays their code page 437 form ('?' where there is none), which the
// file manager's screen and a terminal without UTF-8 show. The characters
// count only while the cell still holds the byte and attribute they were
// written with: anything else written into the cell stands in their place.
constexpr int VideoMaxChars = 6;  // a character and up to five combining marks
struct VideoText {
  char32_t chars[VideoMaxChars];  // the first 0 ends them; chars[0] == 0: none
  // 1; 2 for a wide character, which goes on in the next cell; 0 for that
  // next cell (which repeats the characters).
  uint8_t width;
  VideoCell cell;  // the cell as they were written with it
  uint8_t spare;   // (no padding: rows are compared byte by byte)
};
extern VideoText VideoChars[VideoRows][VideoCols];
// Counts the writes into VideoChars, so that the presenter compares the
// characters behind the cells only after some were written. This unit's
// calls count theirs; code that writes into VideoChars itself adds one.
extern uint64_t VideoCharsWrites;

// The characters behind the cell (0-based), or null when it has none or
// holds something else now.
const VideoText* VideoCharsAt(int row, int col);
// Writes a character with its marks (chars[0..n-1]) of width 1 or 2 (as a
// terminal gives it) at row, col (0-based) in attr: the cell (both cells
// of a wide one) gets its code page 437 form, and the characters are kept
// behind it unless that form shows exactly them. Control characters,
// surrogates and what lies past U+10FFFF are never kept: such a character
// is '?', such a mark is dropped. A wide character that does not fit the
// row is '?' in one cell. Returns the cells written.
int VideoPutChars(int row, int col, const char32_t* chars, int n, int width, uint8_t attr);
// The columns a character takes on a terminal in a UTF-8 locale (wcwidth):
// 0 for a combining mark, 1 or 2; -1 for a control character or one that
// cannot be shown.
int VideoCharWidth(char32_t u);
// The columns a UTF-8 text takes as VideoPutText writes it.
int VideoTextWidth(std::string_view utf8);
// The longest start of a UTF-8 text, in whole characters with their marks,
// that takes at most columns.
std::string VideoTextLeft(std::string_view utf8, int columns);
// Writes a UTF-8 text into row from col (0-based) in attr, no further than
// column lastCol: each character as VideoPutChars writes it, a byte that is
// not UTF-8 and a control character as '?', a mark with no character
// before it dropped. Returns the cells written.
int VideoPutText(int row, int col, int lastCol, std::string_view utf8, uint8_t attr);

// Video mode as found at program start: 3 (colour text) or 7 (monochrome text).
// Function 0Fh: mode, columns and active page (always 0).
void BiosGetVideoState(uint8_t& mode, uint8_t& columns, uint8_t& page);

// Function 03h: cursor of the page, 0-based row and column, scan lines.
void BiosReadCursor(uint8_t page, uint8_t& row, uint8_t& col, uint8_t& startLine, uint8_t& endLine);
// Function 02h: place the cursor (0-based). Positions off the screen hide it.
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t col);
// Function 01h: cursor shape; a start line with bit 5 set or start > end (14, 0) hides it.
void BiosSetCursorShape(uint8_t startLine, uint8_t endLine);
// Function 09h: write ch with attr count times from the cursor; the cursor does not move.
void BiosWriteCharAttr(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count);
// Function 06h: scroll the rectangle up by lines (0 = clear it); uncovered rows in attr.
void BiosScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
// Function 1Ah/00h: display combination code. Returns false when the BIOS gives
// no answer. 8 = VGA with colour monitor, 7 = VGA with mono monitor.
bool BiosDisplayCombination(uint8_t& activeCode);
// Number of text rows of the screen (25).
uint8_t BiosScreenRows();

// The cursor as the presenter shows it: visible when the shape is not hidden
// and the position is on the screen. Shape kind: 0 hidden, 1 underline, 2 block.
int VideoCursorKind();
