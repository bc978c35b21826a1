// Texts written into cells with their own characters (the list's border):
// the columns a text takes, where it is cut, and what reaches the cells of
// bytes that are not UTF-8, control characters, marks and characters that
// would change how a terminal lays out the row.
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/video.h"
#include "tests/support/fixture.h"

namespace {

// The cells of row 0 from column 0, each as its characters (or its code
// page 437 glyph when it keeps none), "" for a wide character's second cell.
std::vector<std::string> cellsShown(int n) {
  std::vector<std::string> out;
  for (int c = 0; c < n; ++c) {
    const VideoText* t = VideoCharsAt(0, c);
    if (!t) {
      out.push_back(Cp437ToUtf8(VideoMemory[0][c].ch));
    } else if (t->width == 0) {
      out.push_back("");
    } else {
      std::string s;
      for (int i = 0; i < VideoMaxChars && t->chars[i]; ++i) AppendUtf8(s, t->chars[i]);
      out.push_back(s);
    }
  }
  return out;
}

class TermText : public KivoTest {};

TEST_F(TermText, WidthsCutsAndWhatReachesTheCells) {
  const struct {
    const char* what;
    std::string text;
    int lastCol;  // the last column written
    int width;    // the columns the whole text takes
    std::vector<std::string> cells;
  } cases[] = {
      {"plain and wide", "a日b", 79, 4, {"a", "日", "", "b", " "}},
      {"a mark stays with its character", "e\xCC\x81!", 79, 2, {"e\xCC\x81", "!", " "}},
      {"a mark with nothing before it is dropped", "\xCC\x81x", 79, 1, {"x", " "}},
      {"control characters are ?", "a\x1b[2J\nb", 79, 7, {"a", "?", "[", "2", "J", "?", "b", " "}},
      {"C1 controls are ?", "a\xC2\x9B" "b", 79, 3, {"a", "?", "b"}},
      {"each byte that is not UTF-8 is ?", "a\xFF\xE6\x97" "b", 79, 5, {"a", "?", "?", "?", "b"}},
      {"a bidirectional override is ?", "a\xE2\x80\xAE" "b", 79, 3, {"a", "?", "b"}},
      {"a wide character that would pass the last column is not written", "ab日", 2, 4, {"a", "b", " ", " "}},
      {"up to the last column", "abc", 1, 3, {"a", "b", " "}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    for (int c = 0; c < VideoCols; ++c) {
      VideoMemory[0][c] = {' ', 0x07};
      VideoChars[0][c] = VideoText{};
    }
    EXPECT_EQ(VideoTextWidth(tc.text), tc.width);
    VideoPutText(0, 0, tc.lastCol, tc.text, 0x0F);
    EXPECT_EQ(cellsShown(static_cast<int>(tc.cells.size())), tc.cells);
  }

  // Cut by columns, in whole characters with their marks.
  const struct {
    std::string text;
    int columns;
    std::string left;
  } cuts[] = {
      {"日本語", 5, "日本"}, {"日本語", 4, "日本"}, {"ae\xCC\x81z", 2, "ae\xCC\x81"}, {"abc", 0, ""}, {"abc", 9, "abc"},
  };
  for (const auto& c : cuts) EXPECT_EQ(VideoTextLeft(c.text, c.columns), c.left) << c.text << " " << c.columns;
}

// Widths asked for again and again, in turn, for characters whose codes
// differ by multiples of 1024 (a combining mark, a letter, a wide one):
// each time the width of the character asked for.
TEST_F(TermText, EachCharacterHasItsOwnWidthWhateverWasAskedBefore) {
  const struct {
    char32_t u;
    int width;
  } chars[] = {{0x0300, 0}, {0x0700, 1}, {0x4F00, 2}, {0x0200, 1}, {0x4E00, 2}};
  for (int round = 0; round < 3; ++round)
    for (const auto& c : chars) EXPECT_EQ(VideoCharWidth(c.u), c.width) << std::hex << "U+" << static_cast<uint32_t>(c.u) << " round " << round;
}

}  // namespace
