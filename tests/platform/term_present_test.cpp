// The presenter: what it sends to a terminal, played back on a small
// terminal model (cursor addressing, SGR colours, the line-drawing set) and
// compared with VideoMemory. Covers glyphs and colours of whole frames, the
// frames after small changes, centring and the too-small notice, the display
// kind from the terminal's colours and NO_COLOR, the line-drawing fallback
// and the cursor shapes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/termwin.h"
#include "platform/pc/cp437.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"

namespace {

// The 16 PC colours as SGR foreground codes (black, blue, green, cyan, red,
// magenta, brown, light grey, then their bright forms); a background is 10 more.
const int pcToSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

struct TermCell {
  std::string glyph = " ";
  int fg = 0, bg = 0;  // SGR codes, 0 = the terminal's default
  bool bold = false, underline = false, reverse = false;
  bool wide = false, second = false;  // a wide character's first and second cell
  bool operator==(const TermCell&) const = default;
};

// Just enough of a VT100/xterm to play the presenter's output back.
struct TermModel {
  int cols, rows;
  // Row by row, cols cells to a row, as at() computes.
  std::vector<TermCell> cells;
  int row = 0, col = 0;
  // Only the colours and attributes count; put() replaces its glyph with the one being written.
  TermCell pen;
  bool lineDrawing = false;
  bool cursorVisible = true;
  int cursorStyle = -1;  // DECSCUSR parameter last sent

  TermModel(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c * r)) {}
  TermCell& at(int r, int c) { return cells[static_cast<size_t>(r * cols + c)]; }

  // As xterm keeps a wide character: writing over either of its cells
  // blanks the other.
  void breakWide(int c) {
    if (c < 0 || c >= cols) return;
    TermCell& cell = at(row, c);
    if (cell.wide && c + 1 < cols) at(row, c + 1) = TermCell{" ", cell.fg, cell.bg};
    if (cell.second && c > 0) at(row, c - 1) = TermCell{" ", cell.fg, cell.bg};
    cell.wide = cell.second = false;
  }

  int lastCol = -1;  // where the last character went, for a mark after it

  void put(const std::string& g, char32_t u) {
    int width = u < 0x80 ? 1 : VideoCharWidth(u);
    if (width == 0) {
      ASSERT_GE(lastCol, 0) << "a mark with no character before it";
      at(row, lastCol).glyph += g;
      return;
    }
    ASSERT_EQ(width > 0 && width <= 2, true) << "a character the terminal cannot show";
    ASSERT_LE(col + width, cols) << "a wide character past the row's end";
    breakWide(col);
    if (width == 2) breakWide(col + 1);
    TermCell cell = pen;
    cell.glyph = g;
    cell.wide = width == 2;
    at(row, col) = cell;
    if (width == 2) {
      cell.glyph = "";
      cell.wide = false;
      cell.second = true;
      at(row, col + 1) = cell;
    }
    lastCol = col;
    col = std::min(cols - 1, col + width);  // auto-wrap is off: the last column keeps the cursor
  }

  // Applies the codes in order on top of the current pen, so "93;44" keeps an earlier bold until a
  // 0 clears it. Codes outside the basic 16 colours fail the test: the 38 that opens a 256-colour
  // sequence is reported as unexpected.
  void sgr(const std::vector<int>& ps) {
    for (int p : ps) {
      if (p == 0) pen = TermCell();
      else if (p == 1) pen.bold = true;
      else if (p == 4) pen.underline = true;
      else if (p == 7) pen.reverse = true;
      else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) pen.fg = p;
      else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) pen.bg = p;
      else ADD_FAILURE() << "unexpected SGR " << p;
    }
  }

  void csi(const std::string& params, const std::string& inter, char final) {
    std::vector<int> ps;
    bool priv = !params.empty() && params[0] == '?';
    // -1 means that no digit has been seen yet, so an empty parameter is stored as 0. For "13;41"
    // n goes 1, 13, is stored at the semicolon, then goes 4, 41.
    int n = -1;
    for (char c : params.substr(priv ? 1 : 0)) {
      if (c == ';') {
        ps.push_back(n < 0 ? 0 : n);
        n = -1;
      } else {
        n = (n < 0 ? 0 : n * 10) + (c - '0');
      }
    }
    // Pushed even when there are no parameters, so ps is never empty and ps[0] can be read below.
    ps.push_back(n < 0 ? 0 : n);
    if (priv) {
      // Mode 25 is the cursor: final h shows it, l hides it.
      if (ps[0] == 25) cursorVisible = final == 'h';
      return;  // other modes (alternate screen, auto-wrap, Alt) do not draw
    }
    if (inter == " " && final == 'q') {
      cursorStyle = ps[0];
    } else if (final == 'H') {
      // Positions count from 1, and a missing or zero parameter means 1: "\x1b[13;41H" gives row
      // 12, column 40, and a bare "\x1b[H" the top left corner.
      row = std::max(ps[0], 1) - 1;
      col = ps.size() > 1 ? std::max(ps[1], 1) - 1 : 0;
      EXPECT_LT(row, rows);
      EXPECT_LT(col, cols);
    } else if (final == 'C') {
      col = std::min(cols - 1, col + std::max(ps[0], 1));
    } else if (final == 'J') {
      // Taken as a clear of the whole screen whatever the parameter. The cursor stays where it is.
      for (TermCell& c : cells) c = TermCell();
    } else if (final == 'm') {
      sgr(ps);
    }
  }

  void feed(const std::string& s) {
    // DEC special graphics for the glyphs the presenter uses.
    static const std::pair<char, const char*> dec[] = {
        {'q', "─"}, {'x', "│"}, {'l', "┌"}, {'k', "┐"}, {'m', "└"}, {'j', "┘"}, {'t', "├"}, {'u', "┤"},
        {'w', "┬"}, {'v', "┴"}, {'n', "┼"}, {'a', "▒"}, {'0', "█"}, {'~', "·"}, {'f', "°"}, {'g', "±"}};
    size_t i = 0;
    while (i < s.size()) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      if (b == 27) {
        ASSERT_LT(i + 1, s.size());
        if (s[i + 1] == '[') {
          size_t p = i + 2, q = p;
          while (s[q] >= 0x30 && s[q] <= 0x3F) ++q;
          size_t m = q;
          while (s[m] >= 0x20 && s[m] <= 0x2F) ++m;
          csi(s.substr(p, q - p), s.substr(q, m - q), s[m]);
          i = m + 1;
        } else if (s[i + 1] == '(') {
          lineDrawing = s[i + 2] == '0';
          i += 3;
        } else {
          i += 2;
        }
      } else if (b == '\r') {
        col = 0;
        ++i;
      } else if (b == '\n') {
        row = std::min(rows - 1, row + 1);
        ++i;
      } else if (b == 0x0E || b == 0x0F) {
        lineDrawing = b == 0x0E;  // SO, SI: a terminal's own line-drawing switch
        ++i;
      } else if (b < 0x20) {
        ADD_FAILURE() << "a control character in a frame: " << int(b);
        ++i;
      } else if (lineDrawing && b < 0x80) {
        std::string g(1, static_cast<char>(b));
        for (const auto& d : dec)
          if (d.first == static_cast<char>(b)) g = d.second;
        put(g, 'x');
        ++i;
      } else {
        char32_t u;
        int len = DecodeUtf8At(s, i, u);
        ASSERT_GT(len, 0) << "not UTF-8 at byte " << i;
        put(s.substr(i, static_cast<size_t>(len)), u);
        i += static_cast<size_t>(len);
      }
    }
  }
};

// Code 0 and the no-break space 255 are expected as a plain space.
std::string glyphOf(uint8_t ch) { return ch == 0 || ch == 255 ? " " : Cp437ToUtf8(ch); }

class TermPresent : public ::testing::Test {
 protected:
  // The presenter writes here through the pointer given to PresenterAttachSink, so TearDown
  // detaches it before the fixture is destroyed.
  std::string out;

  void SetUp() override {
    // A NO_COLOR inherited from the shell running the tests would make the display monochrome and
    // fail the colour checks.
    unsetenv("NO_COLOR");
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    start("xterm-256color", 80, 25);
  }
  void TearDown() override {
    PresenterDetachSink();
    unsetenv("NO_COLOR");
    std::setlocale(LC_ALL, "C");
  }
  // Called again by tests that change NO_COLOR or the locale. The change must come first, since
  // the presenter settles its colours and character set when it starts.
  void start(const char* term, int cols, int rows) {
    static char arg0[] = "kivos";
    static char* argv[] = {arg0, nullptr};
    PlatformStart(PlatformMode::Headless, 1, argv);
    ASSERT_TRUE(PresenterAttachSink(term, cols, rows, &out)) << term;
  }
  // Presents and returns what was sent for this frame.
  std::string frame() {
    out.clear();
    PresentScreen();
    return out;
  }
  // Expects the model's 80 x 25 block at (top, left) to show VideoMemory in
  // 16 colours.
  void expectShowsScreen(TermModel& t, int top = 0, int left = 0) {
    for (int r = 0; r < VideoRows; ++r)
      for (int c = 0; c < VideoCols; ++c) {
        const VideoCell& v = VideoMemory[r][c];
        const TermCell& cell = t.at(top + r, left + c);
        ASSERT_EQ(cell.glyph, glyphOf(v.ch)) << "row " << r << " col " << c;
        // The low half of the attribute is the foreground, the high half the background: 0x1E has
        // foreground 14, SGR 93, and background 1, SGR 34 + 10 = 44.
        ASSERT_EQ(cell.fg, pcToSgr[v.attr & 15]) << "row " << r << " col " << c;
        ASSERT_EQ(cell.bg, pcToSgr[v.attr >> 4] + 10) << "row " << r << " col " << c;
        // In 16 colours brightness comes from the 90 and 100 ranges, so bold would be an error
        // here.
        ASSERT_FALSE(cell.bold || cell.reverse || cell.underline);
      }
  }
};

TEST_F(TermPresent, FullFrameShowsEveryCodeAndAttribute) {
  // The 2000 cells run through the 256 codes more than seven times. Adding r gives a code another
  // attribute when it recurs: code 0 has attribute 0 at the top left, and 3 at row 3, column 16.
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c)
      VideoMemory[r][c] = {static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>((r * 80 + c) * 7 + r)};
  TermModel t(80, 25);
  t.feed(frame());
  expectShowsScreen(t);
}

TEST_F(TermPresent, OnlyChangedCellsAreSent) {
  TermModel t(80, 25);
  t.feed(frame());
  EXPECT_EQ(frame(), "") << "an unchanged screen sends nothing";

  BiosSetCursorShape(0x20, 0);  // hidden: no cursor placement after the cell
  // Sends the hiding of the cursor now, so that the next frame contains nothing but the changed
  // cell.
  frame();
  VideoMemory[12][40] = {'X', 0x1E};
  std::string one = frame();
  // Row 12, column 40 is sent counted from 1, and attribute 0x1E as 93;44.
  EXPECT_EQ(one, "\x1b[13;41H\x1b[93;44mX");
  t.feed(one);

  // Many small frames of random cells, played back in turn, keep the
  // terminal showing exactly what VideoMemory holds.
  std::mt19937 rng(7);
  for (int f = 0; f < 300; ++f) {
    int n = static_cast<int>(rng() % 6) + 1;
    for (int k = 0; k < n; ++k) {
      int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
      // Mostly blanks in attribute 0x07, so that many writes repeat what is already there and
      // neighbouring cells often match. The fixed seed makes a failure repeatable.
      VideoMemory[r][c] = {static_cast<uint8_t>(rng() % 4 == 0 ? rng() : ' '), static_cast<uint8_t>(rng() % 3 ? 0x07 : rng())};
      // Two changed cells with one between them that may be unchanged: the presenter has to get
      // across the gap without disturbing it. Past the right edge the copy wraps within the row,
      // from column 79 to column 1.
      if (rng() % 2) VideoMemory[r][(c + 2) % 80] = VideoMemory[r][c];
    }
    t.feed(frame());
    // A fatal failure inside the helper only leaves the helper; the wrapper also stops this loop
    // at the first wrong frame.
    ASSERT_NO_FATAL_FAILURE(expectShowsScreen(t)) << "frame " << f;
  }
}

TEST_F(TermPresent, AttributesToColoursOnEachKindOfTerminal) {
  // With 8 colours a bright foreground drops to its dark form plus bold, so 0x1E is 33 with bold.
  // A bright background has no such substitute: 0xCF shows plain red, 41. In monochrome fg and bg
  // stay 0 and the attributes carry the difference.
  struct Want {
    uint8_t attr;
    int fg, bg;
    bool bold, reverse, underline;
    const char* glyph;  // nullptr: the cell's character
  };
  struct TermCase {
    const char* term;
    const char* noColor;
    std::vector<Want> wants;
  } cases[] = {
      {"xterm-256color", nullptr,
       {{0x07, 37, 40, false, false, false, nullptr},
        {0x1E, 93, 44, false, false, false, nullptr},
        {0x4F, 97, 41, false, false, false, nullptr},
        {0x8F, 97, 100, false, false, false, nullptr},   // bright background, no blink
        {0xF0, 30, 107, false, false, false, nullptr},
        {0x00, 30, 40, false, false, false, nullptr}}},
      {"xterm-color", nullptr,  // 8 colours: bright foreground as bold
       {{0x07, 37, 40, false, false, false, nullptr},
        {0x1E, 33, 44, true, false, false, nullptr},
        {0xCF, 37, 41, true, false, false, nullptr}}},
      {"xterm-256color", "1",  // monochrome
       {{0x07, 0, 0, false, false, false, nullptr},
        {0x0F, 0, 0, true, false, false, nullptr},
        {0x70, 0, 0, false, true, false, nullptr},
        {0x01, 0, 0, false, false, true, nullptr},
        {0x00, 0, 0, false, false, false, " "}}},  // invisible
      {"xterm-mono", nullptr, {{0x07, 0, 0, false, false, false, nullptr}, {0x70, 0, 0, false, true, false, nullptr}}},
  };
  for (const TermCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.term) + (tc.noColor ? " NO_COLOR" : ""));
    if (tc.noColor) setenv("NO_COLOR", tc.noColor, 1);
    else unsetenv("NO_COLOR");
    start(tc.term, 80, 25);
    // One attribute per column of the top row, so a single frame tests the whole list and column k
    // belongs to wants[k].
    for (size_t k = 0; k < tc.wants.size(); ++k) VideoMemory[0][k] = {'A', tc.wants[k].attr};
    TermModel t(80, 25);
    t.feed(frame());
    for (size_t k = 0; k < tc.wants.size(); ++k) {
      const Want& w = tc.wants[k];
      const TermCell& cell = t.at(0, static_cast<int>(k));
      SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(w.attr));
      EXPECT_EQ(cell.fg, w.fg);
      EXPECT_EQ(cell.bg, w.bg);
      EXPECT_EQ(cell.bold, w.bold);
      EXPECT_EQ(cell.reverse, w.reverse);
      EXPECT_EQ(cell.underline, w.underline);
      EXPECT_EQ(cell.glyph, w.glyph ? w.glyph : "A");
    }
  }
}

TEST_F(TermPresent, DisplayKindFollowsTerminalColoursAndNoColor) {
  struct Case {
    const char* term;
    const char* noColor;
    uint8_t code, mode;
  } cases[] = {
      {"xterm-256color", nullptr, 8, 3}, {"xterm-color", nullptr, 8, 3}, {"xterm-256color", "1", 7, 7},
      {"xterm-256color", "", 8, 3},  // an empty NO_COLOR counts as unset
      {"xterm-mono", nullptr, 7, 7},     {"vt100", nullptr, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)"));
    if (c.noColor) setenv("NO_COLOR", c.noColor, 1);
    else unsetenv("NO_COLOR");
    start(c.term, 80, 25);
    // The start values differ from the expected results, so a call that leaves its output
    // untouched is noticed.
    uint8_t code = 0, mode = 0, columns = 0, page = 9;
    ASSERT_TRUE(BiosDisplayCombination(code));
    BiosGetVideoState(mode, columns, page);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(page, 0);
  }
}

TEST_F(TermPresent, LargerTerminalCentresSmallerShowsNoticeUntilResized) {
  // The spare space is halved and rounded down: (101 - 80) / 2 = 10 columns on the left and (32 -
  // 25) / 2 = 3 rows on top.
  start("xterm-256color", 101, 32);
  for (int c = 0; c < VideoCols; ++c) VideoMemory[0][c] = {static_cast<uint8_t>('a' + c % 26), 0x1F};
  // Marks the bottom right corner, where a block cut short or shifted would show.
  VideoMemory[24][79] = {0xDB, 0x4E};
  TermModel big(101, 32);
  big.feed(frame());
  expectShowsScreen(big, 3, 10);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 101; ++c)
      if (r < 3 || r >= 28 || c < 10 || c >= 90) {
        ASSERT_EQ(big.at(r, c).glyph, " ") << r << "," << c;
      }

  // The wording shrinks with the width: the full sentence has 66 characters and does not fit 60
  // columns, and the shortest fills the 12 columns exactly. 120 x 24 is too small in height only,
  // 12 x 30 in width only.
  const struct {
    int cols, rows;
    const char* notice;
  } smalls[] = {{60, 20, "Kivo's needs 80 x 25, this is 60 x 20"}, {120, 24, nullptr}, {12, 30, "80x25 needed"}};
  for (const auto& s : smalls) {
    SCOPED_TRACE(testing::Message() << s.cols << " x " << s.rows);
    PresenterResizeSink(s.cols, s.rows);
    // A blank model, so the frame after a resize must paint everything and cannot rely on what was
    // sent before.
    TermModel small(s.cols, s.rows);
    small.feed(frame());
    std::string first;
    for (int c = 0; c < s.cols; ++c) first += small.at(0, c).glyph;
    std::string notice = s.notice ? s.notice : "Kivo's needs a terminal of at least 80 x 25; this one is 120 x 24.";
    EXPECT_EQ(first.substr(0, notice.size()), notice);
    for (int r = 1; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c) ASSERT_EQ(small.at(r, c).glyph, " ");
    EXPECT_FALSE(small.cursorVisible);
    VideoMemory[5][5] = {'Z', 0x07};  // changes wait for a terminal large enough
    EXPECT_EQ(frame(), "");
  }

  // The Z stored while the notice was up must appear now, since the whole block is compared with
  // VideoMemory.
  PresenterResizeSink(80, 25);
  TermModel back(80, 25);
  back.feed(frame());
  expectShowsScreen(back);
}

TEST_F(TermPresent, WithoutUtf8BoxesUseTheLineDrawingSet) {
  // Must precede start(): the locale decides whether UTF-8 may be sent.
  std::setlocale(LC_ALL, "C");
  start("xterm-256color", 80, 25);
  // Double and single lines fall together, as the set has only single ones. The 'k' directly
  // follows a line-drawing glyph and would show as ┐ if the presenter had not switched back to
  // normal characters first.
  const uint8_t codes[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC4, 0xB3, 0xDA, 0xC5, 0xB1, 0xDB, 0xFA, 'k', ' ', 0x82};
  // xterm's set has no solid block: a plain stand-in.
  const char* want[] = {"┌", "─", "┐", "│", "─", "│", "┌", "┼", "▒", "#", "·", "k", " ", "?"};
  for (size_t k = 0; k < sizeof codes; ++k) VideoMemory[3][k] = {codes[k], 0x07};
  std::string f = frame();
  // Checked on the raw bytes, because the model also accepts UTF-8 and would show the same glyphs
  // for it.
  for (char b : f) ASSERT_LT(static_cast<unsigned char>(b), 0x80) << "only ASCII without UTF-8";
  TermModel t(80, 25);
  t.feed(f);
  for (size_t k = 0; k < sizeof codes; ++k) EXPECT_EQ(t.at(3, static_cast<int>(k)).glyph, want[k]) << k;
  EXPECT_FALSE(t.lineDrawing) << "the frame ends in the normal character set";
}

TEST_F(TermPresent, CursorShapesAndPlace) {
  // Spans of two lines near the bottom give the underline, taller ones the block. A start of 0x20,
  // or one beyond the end, hides the cursor, and the last case checks that it returns afterwards.
  struct Case {
    uint8_t start, end;
    bool visible;
    int style;  // DECSCUSR: 3 underline, 1 block
  } cases[] = {{6, 7, true, 3}, {12, 13, true, 3}, {0, 7, true, 1}, {4, 7, true, 1},
               {0x20, 7, false, -1}, {14, 0, false, -1}, {6, 7, true, 3}};
  // One model serves all the cases, so each frame has to undo what the previous shape left behind.
  TermModel t(80, 25);
  BiosSetCursor(0, 7, 33);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.start) << "," << int(c.end));
    BiosSetCursorShape(c.start, c.end);
    t.feed(frame());
    EXPECT_EQ(t.cursorVisible, c.visible);
    if (c.visible) {
      EXPECT_EQ(t.cursorStyle, c.style);
      EXPECT_EQ(t.row, 7);
      EXPECT_EQ(t.col, 33);
    }
  }
  // Off the screen: hidden.
  BiosSetCursor(0, 25, 0);
  // The last case left a visible shape, so only the position can hide the cursor: row 25 is the
  // first below the screen.
  t.feed(frame());
  EXPECT_FALSE(t.cursorVisible);
}

// The characters kept behind cells (a program's window, the list's
// border) show as they are in a UTF-8 terminal, a wide one over two cells;
// the code page 437 form stands in where they cannot show.
TEST_F(TermPresent, CharactersBehindCellsShowAsWritten) {
  TermModel t(80, 25);
  t.feed(frame());
  auto glyphs = [&](int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += t.at(row, c).second ? "" : t.at(row, c).glyph + "|";
    return s;
  };
  VideoPutText(2, 10, 79, "日本é€e\xCC\x81!", 0x07);
  t.feed(frame());
  EXPECT_EQ(glyphs(2, 10, 8), "日|本|é|€|e\xCC\x81|!|");
  EXPECT_TRUE(t.at(2, 10).wide && t.at(2, 11).second);

  // Something else written into one cell of a wide character: the other
  // shows its code page 437 form (the terminal had blanked it).
  const struct {
    const char* what;
    int col;
    std::string row;  // the glyphs of columns 10-15
  } overwrites[] = {
      {"the second cell", 11, "?|x|本|é|€|"},
      {"the first cell", 12, "?|x|x|?|é|€|"},
  };
  for (const auto& o : overwrites) {
    SCOPED_TRACE(o.what);
    VideoMemory[2][o.col] = {'x', 0x07};
    t.feed(frame());
    EXPECT_EQ(glyphs(2, 10, 6), o.row);
  }

  // A wide character in the last two columns shows; one in the last column
  // alone cannot.
  char32_t wide[] = {U'中'};
  EXPECT_EQ(VideoPutChars(4, 78, wide, 1, 2, 0x07), 2);
  EXPECT_EQ(VideoPutChars(5, 79, wide, 1, 2, 0x07), 1);
  t.feed(frame());
  EXPECT_EQ(glyphs(4, 78, 2), "中|");
  EXPECT_EQ(glyphs(5, 79, 1), "?|");

  // Characters put behind a cell by hand that a terminal would act on are
  // never sent: the model fails on any control character in a frame, and
  // a screen clear from the ESC [ 2 J would blank the row above.
  const std::vector<char32_t> hostile[] = {{0x9B, '2', 'J'}, {'A', 0x1B, '[', '2', 'J'}, {0x07}, {'B', 0x202E}};
  int col = 0;
  for (const auto& chars : hostile) {
    VideoText& text = VideoChars[7][col];
    text = VideoText{};
    for (size_t i = 0; i < chars.size(); ++i) text.chars[i] = chars[i];
    text.width = 1;
    VideoMemory[7][col] = {'?', 0x07};
    text.cell = VideoMemory[7][col];
    ++VideoCharsWrites;
    ++col;
  }
  std::string f = frame();
  t.feed(f);
  EXPECT_EQ(f.find("\xC2\x9B"), std::string::npos);
  EXPECT_EQ(glyphs(7, 0, 4), "?|?|?|?|");
  EXPECT_EQ(glyphs(2, 10, 2), "?|x|") << "nothing cleared the screen";

  // The incremental frames leave the terminal as a whole frame draws it,
  // whatever mix of wide, narrow and plain cells comes and goes.
  std::mt19937 rng(11);
  const std::string texts[] = {"日", "本語", "é", "€", "e\xCC\x81", "a", "😀x", "─"};
  for (int f = 0; f < 400; ++f) {
    int n = static_cast<int>(rng() % 5) + 1;
    for (int k = 0; k < n; ++k) {
      int r = static_cast<int>(rng() % 3), c = static_cast<int>(rng() % 80);
      if (rng() % 3 == 0)
        VideoMemory[r][c] = {static_cast<uint8_t>(rng() % 3 ? '?' : 'a' + rng() % 26), 0x07};
      else
        VideoPutText(r, c, 79, texts[rng() % std::size(texts)], static_cast<uint8_t>(rng() % 2 ? 0x07 : 0x1E));
    }
    t.feed(frame());
    PresenterResizeSink(80, 25);
    std::string whole = frame();
    TermModel fresh(80, 25);
    fresh.feed(whole);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 80; ++c) ASSERT_TRUE(t.at(r, c) == fresh.at(r, c)) << "frame " << f << " row " << r << " col " << c;
    t.feed(whole);
  }
}

// A frame in which only the characters behind cells changed, their bytes
// and attributes staying ('?' for one character and then another), sends
// them, whichever way they were written.
TEST_F(TermPresent, CharactersChangedBehindUnchangedCellsAreSent) {
  static const TermWindow window{0, 0, 79, 1, 0x07, false};  // rows 0 and 1
  const struct {
    const char* what;
    void (*before)();  // then a frame
    void (*change)();  // then the frame looked at
    std::string row;   // the glyphs of row 0, columns 0 to 4
  } cases[] = {
      {"written again", [] { VideoPutText(0, 0, 79, "日本", 0x07); }, [] { VideoPutText(0, 0, 79, "本日", 0x07); },
       "本|日| |"},
      {"written over by the BIOS with the same bytes", [] { VideoPutText(0, 0, 79, "日", 0x07); },
       [] {
         BiosSetCursor(0, 0, 0);
         BiosWriteCharAttr(0, '?', 0x07, 2);
       },
       "?|?| | | |"},
      {"scrolled by the BIOS",
       [] {
         VideoPutText(0, 0, 79, "日", 0x07);
         VideoPutText(1, 0, 79, "本", 0x07);
       },
       [] { BiosScrollUp(1, 0x07, 0, 0, 1, 79); }, "本| | | |"},
      {"scrolled by a window's program",
       [] {
         TermWinOpen(window);
         TermWinFeed("日\r\n本", std::strlen("日\r\n本"));
       },
       [] { TermWinFeed("\r\n", 2); }, "本| | | |"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    start("xterm-256color", 80, 25);
    TermModel t(80, 25);
    tc.before();
    t.feed(frame());
    tc.change();
    t.feed(frame());
    TermWinClose();
    std::string row;
    for (int c = 0; c < 5; ++c) row += t.at(0, c).second ? "" : t.at(0, c).glyph + "|";
    EXPECT_EQ(row, tc.row);
  }
}

// Without UTF-8 the terminal gets the code page 437 forms only.
TEST_F(TermPresent, WithoutUtf8CharactersBehindCellsShowTheirCodePageForm) {
  std::setlocale(LC_ALL, "C");
  start("xterm-256color", 80, 25);
  VideoPutText(3, 0, 79, "日€é", 0x07);
  std::string f = frame();
  for (char b : f) ASSERT_LT(static_cast<unsigned char>(b), 0x80) << "only ASCII without UTF-8";
  TermModel t(80, 25);
  t.feed(f);
  std::string row;
  for (int c = 0; c < 4; ++c) row += t.at(3, c).glyph;
  EXPECT_EQ(row, "????");
}

}  // namespace
