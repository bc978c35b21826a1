// The emulator window: what a child writes to its terminal, as the window's
// cells show it. Unicode as code page 437 (each class of the code page, and
// what it cannot show), xterm colours as PC attributes (16, 256, true colour,
// bold, reverse, the window's defaults, the monochrome attributes), cursor
// addressing, scrolling with the window's old cells, the deferred wrap, the
// alternate screen; output that would reach outside the window or break the
// terminal (C1 controls, too many or too large CSI arguments, huge writes);
// and the bytes each BIOS key sends to the child.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/termwin.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"

namespace {

// The window of most cases: columns 11..40, rows 6..11 (1-based), so the
// terminal is 30 x 6; its cells start as '.' in 07h, the window's colours
// are yellow on blue.
constexpr int L = 11, T = 6, R = 40, B = 11;
constexpr uint8_t WinAttr = 0x1E;

class TermWindowTest : public KivoTest {
 protected:
  void open(bool mono = false, uint8_t attr = WinAttr) {
    for (auto& row : VideoMemory)
      for (auto& cell : row) cell = VideoCell{'.', 0x07};
    BiosSetCursor(0, T - 1, L - 1);
    TermWinOpen(TermWindow{L - 1, T - 1, R - 1, B - 1, attr, mono});
  }
  void feed(const std::string& bytes) { TermWinFeed(bytes.data(), bytes.size()); }
  void TearDown() override { TermWinClose(); }
  // Every cell outside the window is as in the shot, and the terminal's
  // cursor is inside the window.
  void expectOnlyTheWindowChanged(const ScreenShot& before) {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        if (c < L || c > R || r < T || r > B) {
          const VideoCell& was = before.cells[r - 1][c - 1];
          ASSERT_TRUE(CharAt(c, r) == was.ch && AttrAt(c, r) == was.attr) << "column " << c << ", row " << r;
        }
    int row, col;
    TermWinCursor(row, col);
    EXPECT_TRUE(row >= 0 && row <= B - T && col >= 0 && col <= R - L) << row << "," << col;
  }
};

std::string repeated(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(TermWindowTest, UnicodeShownAsCodePage437) {
  const struct {
    const char* what;
    std::string utf8, cells;
  } cases[] = {
      {"single box", "┌─┬┐│├┼┤└┴┘", "\xDA\xC4\xC2\xBF\xB3\xC3\xC5\xB4\xC0\xC1\xD9"},
      {"double box", "╔═╦╗║╠╬╣╚╩╝", "\xC9\xCD\xCB\xBB\xBA\xCC\xCE\xB9\xC8\xCA\xBC"},
      {"mixed box", "╒╕╓╖╘╛╙╜╞╡╟╢", "\xD5\xB8\xD6\xB7\xD4\xBE\xD3\xBD\xC6\xB5\xC7\xB6"},
      {"blocks and shades", "█▄▌▐▀░▒▓■", "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2\xFE"},
      {"arrows", "↑↓→←↕↔", "\x18\x19\x1A\x1B\x12\x1D"},
      {"Greek", "αßΓπΣσµτΦΘΩδ", "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB"},
      {"maths", "∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²", "\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD"},
      {"accents", "ÇüéâäàåçêÑñ¿", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\xA5\xA4\xA8"},
      {"no code page character", "€x", "?x"},
      {"a wide character fills two cells", "中x", "??x"},
      {"the line-drawing set", "\033(0lqkxmj\033(B", "\xDA\xC4\xBF\xB3\xC0\xD9"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    feed(tc.utf8);
    EXPECT_EQ(RowBytes(T, L, L + static_cast<int>(tc.cells.size()) - 1), tc.cells);
    EXPECT_EQ(CharAt(L + static_cast<int>(tc.cells.size()), T), '.') << "nothing beyond the text";
    TermWinClose();
  }
}

// The characters behind the window's cells (1-based column and row), as
// UTF-8 with the cell's width: "" for none, else the text and "/1", "/2" or
// "/0" (the second cell of a wide character).
std::string charsAt(int col, int row) {
  const VideoText* t = VideoCharsAt(row - 1, col - 1);
  if (!t) return "";
  std::string s;
  for (int i = 0; i < VideoMaxChars && t->chars[i]; ++i) AppendUtf8(s, t->chars[i]);
  return s + "/" + std::to_string(t->width);
}

// Each cell keeps the character the program wrote, for the real terminal;
// its byte stays the code page 437 form. A wide character takes two cells
// or none, and is never left half drawn.
TEST_F(TermWindowTest, CellsKeepTheCharactersWritten) {
  const struct {
    const char* what;
    std::string bytes;
    int row, col;                    // the first cell looked at
    std::string cells;               // its code page 437 bytes from there
    std::vector<std::string> chars;  // the characters behind those cells
  } cases[] = {
      {"narrow, wide and what code page 437 shows itself", "é日本😀€a", T, L, "\x82???????a",
       {"", "日/2", "日/0", "本/2", "本/0", "😀/2", "😀/0", "€/1", ""}},
      {"a combining mark stays with its character", "e\xCC\x81x", T, L, "ex", {"e\xCC\x81/1", ""}},
      {"two marks", "a\xCC\x81\xCC\xA7!", T, L, "a!", {"a\xCC\x81\xCC\xA7/1", ""}},
      {"a wide character at the last column goes to the next row", std::string(29, 'w') + "日", T, R, ".",
       {""}},
      {"... whole", std::string(29, 'w') + "日", T + 1, L, "??.", {"日/2", "日/0", ""}},
      {"invalid UTF-8 is U+FFFD", "a\xFF" "b", T, L, "a?b", {"", "\xEF\xBF\xBD/1", ""}},
      {"a cut sequence is U+FFFD", "a\xE6\x97" "b", T, L, "a?b", {"", "\xEF\xBF\xBD/1", ""}},
      {"a C1 control is dropped", "a\xC2\x85" "b", T, L, "ab.", {"", "", ""}},
      {"a narrow glyph over the second cell blanks the first", "日\033[1;2Hx", T, L, " x.", {"", "", ""}},
      {"a narrow glyph over the first cell blanks the second", "日\rx", T, L, "x .", {"", "", ""}},
      {"a wide glyph over halves of two", "日本\033[1;2H中", T, L, " ?? .", {"", "中/2", "中/0", "", ""}},
      {"an inserted character pushes half of one out of the window", "\033[1;29H日\033[1;1H\033[@", T, R - 1,
       ". ", {"", ""}},
      {"a deleted character takes half of one", "日\033[1;2H\033[P", T, L, " .", {"", ""}},
      {"an erase from the second cell blanks the first", "日本\033[1;4H\033[K", T, L, "?? ", {"日/2", "日/0", ""}},
      {"scrolled up with its row", "\r\n日\n\n\n\n\n", T, L, "??", {"日/2", "日/0"}},
      {"... out of the row it left", "\r\n日\n\n\n\n\n", T + 1, L, "..", {"", ""}},
      {"scrolled within side margins that part it: the half that stays", "\033[2;4H日\033[?69h\033[5;30s\033[S",
       T + 1, L + 3, " .", {"", ""}},
      {"... and the half that moved", "\033[2;4H日\033[?69h\033[5;30s\033[S", T, L + 3, ". ", {"", ""}},
      {"the main screen's characters come back", "日\033[?1049h\033[2JX\033[?1049l", T, L, "??", {"日/2", "日/0"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    ScreenShot before = TakeScreenShot();
    feed(tc.bytes);
    EXPECT_EQ(RowBytes(tc.row, tc.col, tc.col + static_cast<int>(tc.cells.size()) - 1), tc.cells);
    for (size_t i = 0; i < tc.chars.size(); ++i)
      EXPECT_EQ(charsAt(tc.col + static_cast<int>(i), tc.row), tc.chars[i]) << "cell " << i;
    expectOnlyTheWindowChanged(before);
    TermWinClose();
  }
}

TEST_F(TermWindowTest, ColoursAsPcAttributes) {
  const struct {
    const char* what;
    std::string sgr;
    uint8_t attr;
  } cases[] = {
      {"the window's colours by default", "", WinAttr},
      {"ANSI red is PC red (4)", "\033[31m", 0x14},
      {"ANSI blue is PC blue (1)", "\033[34m", 0x11},
      {"ANSI yellow is PC brown (6)", "\033[33m", 0x16},
      {"ANSI cyan background is PC cyan (3)", "\033[46m", 0x3E},
      {"bright red foreground", "\033[91m", 0x1C},
      {"bright white background", "\033[107m", 0xFE},
      {"bold shows bright", "\033[1;32m", 0x1A},
      {"bold on the default colour", "\033[1m", 0x1E},
      {"reverse swaps the defaults", "\033[7m", 0xE1},
      {"reverse of red on green", "\033[31;42;7m", 0x42},
      {"back to the defaults", "\033[31;42m\033[39;49m", WinAttr},
      {"256 colours: an ANSI index", "\033[38;5;2m", 0x12},
      {"256 colours: the cube's pure blue", "\033[38;5;21m", 0x11},
      {"256 colours: the cube's white", "\033[38;5;231m", 0x1F},
      {"256 colours: a dark grey of the ramp", "\033[38;5;237m", 0x18},
      {"true colour foreground", "\033[38;2;255;255;90m", 0x1E},
      {"true colour background", "\033[48;2;0;160;0m", 0x2E},
      {"true colour near magenta", "\033[38;2;180;10;160m", 0x15},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    feed(tc.sgr + "X");
    EXPECT_EQ(CharAt(L, T), 'X');
    EXPECT_EQ(AttrAt(L, T), tc.attr);
    TermWinClose();
  }
}

// Under the monochrome scheme only normal, bright, underline and reverse.
TEST_F(TermWindowTest, MonochromeAttributes) {
  const struct {
    const char* what;
    std::string sgr;
    uint8_t window, attr;
  } cases[] = {
      {"plain in the window's attribute", "", 0x07, 0x07},
      {"colours are dropped", "\033[31;44m", 0x07, 0x07},
      {"bold is bright", "\033[1m", 0x07, 0x0F},
      {"underline", "\033[4m", 0x07, 0x01},
      {"bold underline", "\033[1;4m", 0x07, 0x09},
      {"reverse", "\033[7m", 0x0F, 0x70},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open(true, tc.window);
    feed(tc.sgr + "X");
    EXPECT_EQ(AttrAt(L, T), tc.attr);
    TermWinClose();
  }
}

TEST_F(TermWindowTest, CursorAddressingScrollingAndWrap) {
  // tput cup 5 10 (0-based row 5, column 10) and an X there.
  open();
  feed("\033[6;11HX");
  EXPECT_EQ(CharAt(L + 10, T + 5), 'X');
  uint8_t row, col, s, e;
  BiosReadCursor(0, row, col, s, e);
  EXPECT_EQ(row, T - 1 + 5);
  EXPECT_EQ(col, L - 1 + 11);
  TermWinClose();

  // A line exactly as wide as the window, then CR LF: the terminal's
  // deferred wrap leaves no empty line after it.
  open();
  feed(std::string(30, 'w') + "\r\nnext");
  EXPECT_EQ(RowBytes(T, L, R), std::string(30, 'w'));
  EXPECT_EQ(RowBytes(T + 1, L, L + 3), "next");
  TermWinClose();

  // Seven lines in six rows: the window scrolls, and cells the child never
  // wrote move up with it; nothing outside the window changes.
  open();
  ScreenShot before = TakeScreenShot();
  feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RowBytes(T + i, L, L + 1), std::string(1, char('2' + i)) + ".") << i;
  EXPECT_EQ(RowBytes(B, L, L + 1), "7 ") << "the row scrolled in is blank";
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (c < L || c > R || r < T || r > B) {
        ASSERT_EQ(CharAt(c, r), before.cells[r - 1][c - 1].ch) << c << "," << r;
      }
  TermWinClose();

  // The alternate screen: a full-screen program's cells go when it leaves.
  open();
  feed("main\033[?1049h\033[2J\033[HALT");
  EXPECT_EQ(RowBytes(T, L, L + 3), "ALT ");
  feed("\033[?1049l");
  EXPECT_EQ(RowBytes(T, L, L + 3), "main");
  TermWinClose();

  // A child that hides the cursor gets it back when the run closes.
  BiosSetCursorShape(6, 7);
  open();
  feed("\033[?25l");
  EXPECT_EQ(VideoCursorKind(), 0);
  TermWinClose();
  EXPECT_NE(VideoCursorKind(), 0);
}

// A C1 control (U+0080-U+009F, as UTF-8) is taken by libvterm for text of
// width -1: unguarded, each one moved the cursor a column left, and the next
// glyph landed before the window's row, in the cells of the rows above.
TEST_F(TermWindowTest, ControlCharactersAreNotDrawnAndMoveNothing) {
  std::string c1;
  for (int b = 0x80; b <= 0x9F; ++b) c1 += std::string("\xC2") + static_cast<char>(b);
  const struct {
    const char* what;
    std::vector<std::string> feeds;
    std::string row;  // the window's first row from its left edge
  } cases[] = {
      {"each of the 32 between glyphs", {"ab" + c1 + "xy"}, "abxy."},
      {"300 in a row, then glyphs", {"ab" + repeated("\xC2\x8E", 300) + "xyz"}, "abxyz."},
      {"at the window's left edge", {repeated("\xC2\x9B", 40) + "q"}, "q."},
      {"one split between two feeds", {"a\xC2", "\x8E" "b"}, "ab."},
      {"a 4 MB file of them", {repeated("\xC2\x8E", 2 << 20) + "end"}, "end."},
      {"a character after them keeps its code", {"\xC2\x85\xC3\xA9!"}, "\x82!."},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    ScreenShot before = TakeScreenShot();
    for (const std::string& f : tc.feeds) feed(f);
    EXPECT_EQ(RowBytes(T, L, L + static_cast<int>(tc.row.size()) - 1), tc.row);
    expectOnlyTheWindowChanged(before);
    TermWinClose();
  }
}

// libvterm 0.1.4 stores a CSI's arguments in an array of 16 without a
// bound (the 17th overwrote its callback pointer: a crash) and lets a number
// grow past what an int holds (positions wrapped, erases ended before they
// began). A CSI keeps its first 16 arguments, each at most 65535.
TEST_F(TermWindowTest, CsiArgumentsAreBounded) {
  auto sgr = [](int zeros, const std::string& rest) { return "\033[" + repeated("0;", zeros) + rest + "mX"; };
  const struct {
    const char* what;
    std::vector<std::string> feeds;
    uint8_t attr;
  } colours[] = {
      {"16 arguments are all applied", {sgr(15, "31")}, 0x14},
      {"a 17th is dropped", {sgr(16, "31")}, WinAttr},
      {"the 16 before it still apply", {sgr(15, "31;44")}, 0x14},
      {"a hundred more are dropped", {sgr(15, "31" + repeated(";44", 100))}, 0x14},
      {"sub-parameters count as arguments", {sgr(13, "38:5:1")}, 0x14},
      {"counted across feeds", {"\033[" + repeated("0;", 10), repeated("0;", 6) + "31mX"}, WinAttr},
  };
  for (const auto& tc : colours) {
    SCOPED_TRACE(tc.what);
    open();
    for (const std::string& f : tc.feeds) feed(f);
    EXPECT_EQ(CharAt(L, T), 'X');
    EXPECT_EQ(AttrAt(L, T), tc.attr);
    TermWinClose();
  }

  const struct {
    const char* what;
    std::vector<std::string> feeds;
    int col, row;  // where the x lands
  } moves[] = {
      {"a count past INT_MAX moves to the edge", {"ab\033[2147483646Cx"}, R, T},
      {"a count past 2^32 is not taken modulo", {"ab\033[4294967297Cx"}, R, T},
      {"a position of 2^31-1 is not taken as missing", {"\033[2147483647;2147483647Hx"}, R, B},
      {"a number split between feeds", {"ab\033[21474", "83646Cx"}, R, T},
  };
  for (const auto& tc : moves) {
    SCOPED_TRACE(tc.what);
    open();
    ScreenShot before = TakeScreenShot();
    for (const std::string& f : tc.feeds) feed(f);
    EXPECT_EQ(CharAt(tc.col, tc.row), 'x');
    expectOnlyTheWindowChanged(before);
    TermWinClose();
  }

  // An erase of characters past INT_MAX erases to the row's end.
  open();
  feed("ab\033[2147483646X");
  EXPECT_EQ(RowBytes(T, L, R), "ab" + std::string(R - L - 1, ' '));
}

// libvterm sizes an array on its stack by the length of one write: a
// 4 MB write overflowed the stack.
TEST_F(TermWindowTest, HugeWriteIsRead) {
  open();
  ScreenShot before = TakeScreenShot();
  feed(std::string((R - L + 1) * 140000, 'w') + "\r\nlast");  // 4.2 MB
  EXPECT_EQ(RowBytes(B - 1, L, R), std::string(R - L + 1, 'w'));
  EXPECT_EQ(RowBytes(B, L, L + 4), "last ");
  expectOnlyTheWindowChanged(before);
}

// libvterm answers DECRQSS of the settings it knows, also when the request
// comes in several reads (libvterm 0.1.4 kept only a string's last read);
// its answer to any other had a broken format (an int passed for a string),
// which the sanitizers stop on.
TEST_F(TermWindowTest, DeviceControlStrings) {
  const struct {
    const char* what;
    std::vector<std::string> feeds;
    std::string reply;
  } cases[] = {
      {"DECRQSS of SGR", {"\033[1m\033P$qm\033\\"}, "\033P1$r1m\033\\"},
      {"DECRQSS of the cursor shape", {"\033P$q q\033\\"}, "\033P1$r1 q\033\\"},
      {"ended by BEL", {"\033P$qr\a"}, "\033P1$r1;6r\033\\"},
      {"split at every byte", {"\033", "P", "$", "q", " ", "q", "\033", "\\"}, "\033P1$r1 q\033\\"},
      {"a setting libvterm does not know", {"\033P$qx\033\\"}, ""},
      {"a longer one", {"\033P$q" + std::string(100, 'm') + "\033\\"}, ""},
      {"not a DECRQSS", {"\033Pabc\a"}, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    for (const std::string& f : tc.feeds) feed(f);
    EXPECT_EQ(TermWinTakeReplies(), tc.reply);
    feed("after");
    EXPECT_EQ(RowBytes(T, L, L + 4), "after") << "the string has ended";
    TermWinClose();
  }
}

// libvterm's REP repeats its last glyph up to the row's end: with no glyph
// before it, or one of no width, it never got there (kivos hung).
TEST_F(TermWindowTest, RepeatOfTheLastGlyph) {
  const struct {
    const char* what;
    std::string bytes;
    int from;  // the window's first row from this screen column
    std::string row;
  } cases[] = {
      {"a glyph repeated", "x\033[3b", L, "xxxx."},
      {"up to the row's end", "\033[1;29Hx\033[9b", R - 1, "xx"},
      {"after a cursor move", "x\033[1;3H\033[2b", L, "x.xx."},
      {"no glyph before it", "\033[5bq", L, "q."},
      {"a zero-width glyph before it", "\xE2\x80\x8B\033[5bq", L, "q."},
      {"a combining mark with no glyph before it", "\xCC\x81\033[5bq", L, "q."},
      {"after the screen alignment test, with no glyph before", "\033#8\033[1;1H\033[5bq", L, "qEEEE"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    feed(tc.bytes);
    EXPECT_EQ(RowBytes(T, tc.from, tc.from + static_cast<int>(tc.row.size()) - 1), tc.row);
    TermWinClose();
  }
}

// The window shows a cell per character: double-size lines (DECDWL,
// DECDHL) are single. libvterm halved such a line's width, to none in a
// window of one column, where its cursor went to column -1.
TEST_F(TermWindowTest, DoubleSizeLinesAreSingle) {
  for (const char* line : {"\033#6", "\033#3", "\033#4"}) {
    SCOPED_TRACE(line + 1);
    open();
    feed(std::string(line) + std::string(R - L + 1, 'w'));
    EXPECT_EQ(RowBytes(T, L, R + 1), std::string(R - L + 1, 'w') + ".");
    TermWinClose();

    TermWinOpen(TermWindow{L - 1, T - 1, L - 1, B - 1, WinAttr, false});  // one column
    feed(std::string(line) + "x");
    EXPECT_EQ(CharAt(L, T), 'x');
    int row, col;
    TermWinCursor(row, col);
    EXPECT_EQ(col, 0);
    TermWinClose();
  }
}

// A string's ESC \ split between two reads after a control in the string,
// or with a control between the two: libvterm 0.1.4 took the string's length
// as -1 and read past the end of the read. Each read here is a block of its
// own size, as the child's reads come.
TEST_F(TermWindowTest, StringEndAfterAControl) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
  } cases[] = {
      {"ESC and \\ in two reads", {"\033]0;ab\ncd\033", "\\", "\r\nshown"}},
      {"a control between them", {"\033]0;ab\033\n\\", "\r\nshown"}},
      {"in a DCS", {"\033P$q\n\033", "\\", "\r\nshown"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    open();
    for (const std::string& r : tc.reads) {
      std::unique_ptr<char[]> read(new char[r.size()]);
      std::memcpy(read.get(), r.data(), r.size());
      TermWinFeed(read.get(), r.size());
    }
    EXPECT_EQ(RowBytes(T + 2, L, L + 5), "shown.") << "the control moved a row down, and the string has ended";
    TermWinClose();
  }
}

// The child asks the terminal where its cursor is: the answer goes back.
TEST_F(TermWindowTest, AnswersQueries) {
  open();
  feed("\033[3;7H\033[6n");
  EXPECT_EQ(TermWinTakeReplies(), "\033[3;7R");
  EXPECT_EQ(TermWinTakeReplies(), "");
}

TEST_F(TermWindowTest, KeysAsAnXtermSendsThem) {
  const struct {
    const char* key;
    std::string bytes;
  } cases[] = {
      {"Enter", "\r"},          {"Backspace", "\x7f"},     {"Tab", "\t"},
      {"Esc", "\033"},      {"Shift-Tab", "\033[Z"},  {"Up", "\033[A"},          {"Down", "\033[B"},
      {"Right", "\033[C"},  {"Left", "\033[D"},       {"Home", "\033[H"},        {"End", "\033[F"},
      {"PgUp", "\033[5~"},  {"PgDn", "\033[6~"},      {"Ins", "\033[2~"},        {"Del", "\033[3~"},
      {"F1", "\033OP"},     {"F4", "\033OS"},         {"F5", "\033[15~"},        {"F10", "\033[21~"},
      {"F12", "\033[24~"},  {"Shift-F1", "\033[1;2P"}, {"Ctrl-F5", "\033[15;5~"}, {"Alt-F2", "\033[1;3Q"},
      {"Ctrl-Left", "\033[1;5D"}, {"Ctrl-Right", "\033[1;5C"}, {"Alt-X", "\033x"}, {"Alt-1", "\0331"},
  };
  for (const auto& tc : cases) {
    uint8_t ch, scan;
    ASSERT_TRUE(KeyByName(tc.key, ch, scan)) << tc.key;
    EXPECT_EQ(TermWinEncodeKey(BiosKey{ch, scan}), tc.bytes) << tc.key;
  }
  // Characters: as typed, controls as they are, code page 437 as UTF-8.
  EXPECT_EQ(TermWinEncodeKey(BiosKey{'a', 0x1E}), "a");
  EXPECT_EQ(TermWinEncodeKey(BiosKey{3, 0x2E}), "\x03") << "Ctrl-C";
  EXPECT_EQ(TermWinEncodeKey(BiosKey{0x82, 0}), "é");
  EXPECT_EQ(TermWinEncodeKey(BiosKey{0, 0x03}), std::string(1, '\0')) << "Ctrl-@";

  // Alt with a character, as the terminal sent it, reaches the child as Esc
  // and that very character (vim's Esc : typed fast, readline's M-< M-?),
  // while the BIOS key stays the key's own.
  const struct {
    std::string typed;
    uint8_t scan;
  } alts[] = {
      {"\033:", 0x27}, {"\033A", 0x1E}, {"\033a", 0x1E}, {"\033!", 0x78}, {"\0331", 0x78}, {"\033?", 0x35},
      {"\033~", 0x29}, {"\033{", 0x1A}, {"\033<", 0x33}, {"\033_", 0x82}, {"\033\"", 0x28}, {"\033|", 0x2B},
  };
  for (const auto& tc : alts) {
    std::string pending = tc.typed;
    std::vector<BiosKey> keys;
    DecodeTerminalBytes(pending, true, keys);
    ASSERT_EQ(keys.size(), 1u) << tc.typed;
    EXPECT_EQ(keys[0].ch, 0) << tc.typed;
    EXPECT_EQ(keys[0].scan, tc.scan) << tc.typed;
    EXPECT_EQ(TermWinEncodeKey(keys[0]), tc.typed);
  }

  // Characters typed in UTF-8 reach the child as typed, whatever code page
  // 437 has for them (β is not its ß, € and 日 it has not at all); the
  // program's own keys from them stay the code page's.
  const struct {
    std::string typed;
    uint8_t ch;  // the BIOS key's character
  } typed[] = {{"é", 0x82}, {"β", 0xE1}, {"€", 0}, {"日", 0}, {"😀", 0}, {"é日本😀€", 0x82}};
  for (const auto& tc : typed) {
    std::string pending = tc.typed;
    std::vector<BiosKey> keys;
    DecodeTerminalBytes(pending, false, keys);
    ASSERT_FALSE(keys.empty()) << tc.typed;
    EXPECT_EQ(keys[0].ch, tc.ch) << tc.typed;
    std::string sent;
    for (const BiosKey& k : keys) sent += TermWinEncodeKey(k);
    EXPECT_EQ(sent, tc.typed);
  }

  // The child's modes count: application cursor keys.
  open();
  feed("\033[?1h");
  EXPECT_EQ(TermWinEncodeKey(BiosKey{0, 0x48}), "\033OA");
  EXPECT_EQ(TermWinTakeReplies(), "") << "keys are handed back, not queued";
}

}  // namespace
