// The string utilities: fixed-width fields, parts, stripping, words, repeats,
// overlays, decimal text and the country upper case.
#include "util/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture.h"

TEST(Strings, JustifyBuildsExactWidthFields) {
  struct Case {
    char op;  // L, C or R
    const char* text;
    int width;
    char fill;
    const char* want;
  } cases[] = {
      {'L', "NU.EXE", 12, ' ', "NU.EXE      "},
      {'L', "ABCDEFGHIJKLMNO", 12, ' ', "ABCDEFGHIJKL"},
      {'L', "", 3, '.', "..."},
      {'C', "AB", 5, '*', "*AB**"},    // odd fill character goes right
      {'C', "ABCDE", 3, '*', "BCD"},   // the middle part
      {'C', "ABCDEF", 3, '*', "BCD"},  // odd character dropped on the right
      {'C', "ABC", 3, '*', "ABC"},
      {'C', "", 4, '-', "----"},
      {'R', "AB", 5, '0', "000AB"},
      {'R', "ABCDEF", 4, '0', "ABCD"},  // cut on the right, not the left
      {'R', "ABCD", 4, '0', "ABCD"},
      {'L', "AB", 0, ' ', ""},
      {'C', "AB", 0, ' ', ""},
      {'R', "AB", 0, ' ', ""},
  };
  for (const Case& c : cases) {
    Str got = c.op == 'L'   ? JustifyLeft(c.text, c.width, c.fill)
              : c.op == 'C' ? JustifyCenter(c.text, c.width, c.fill)
                            : JustifyRight(c.text, c.width, c.fill);
    EXPECT_EQ(got.Std(), c.want) << c.op << " '" << c.text << "' " << c.width;
  }
}

TEST(Strings, JustifyFillsAFullWidthField) {
  Str got = JustifyRight("X", 255, '-');
  EXPECT_EQ(got.Length(), 255);
  EXPECT_EQ(got.At(254), '-');
  EXPECT_EQ(got.At(255), 'X');
}

TEST(Strings, LeftAndRightParts) {
  struct Case {
    bool right;
    int count;
    const char* text;
    const char* want;
  } cases[] = {
      {true, 2, "ABC", "BC"}, {true, 5, "ABC", "ABC"}, {true, 3, "ABC", "ABC"}, {true, 0, "ABC", ""},
      {false, 0, "ABC", ""},  {false, 2, "ABC", "AB"}, {false, 9, "ABC", "ABC"}, {false, 1, "", ""},
  };
  for (const Case& c : cases) {
    Str got = c.right ? RightStr(c.count, c.text) : LeftStr(c.count, c.text);
    EXPECT_EQ(got.Std(), c.want) << (c.right ? "RightStr " : "LeftStr ") << c.count << " " << c.text;
  }
}

TEST(Strings, StripCharByMode) {
  struct Case {
    char mode;
    char ch;
    const char* text;
    const char* want;
  } cases[] = {
      {'r', ' ', "A B  ", "A B"},  // the inner space stays
      {'R', ' ', "  A", "  A"},
      {'l', ' ', "  A ", "A "},
      {'B', '*', "**A*B**", "A*B"},
      {'b', ' ', "   ", ""},
      {'A', ' ', " A B ", "AB"},
      {'a', 'x', "xxaxxbx", "ab"},  // neighbours of a deleted character are looked at too
      {'X', ' ', "  A ", "  A "},   // unknown mode: unchanged
      {'L', ' ', "", ""},
      {'R', ' ', "", ""},
      {'B', ' ', "", ""},
      {'A', ' ', "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StripChar(c.mode, c.ch, c.text).Std(), c.want) << c.mode << " '" << c.text << "'";
}

TEST(Strings, LastPosFindsTheLastOccurrence) {
  EXPECT_EQ(LastPos('\\', "C:\\DIR\\FILE"), 7);
  EXPECT_EQ(LastPos('Z', "C:\\DIR\\FILE"), 0);
  EXPECT_EQ(LastPos('a', ""), 0);
  EXPECT_EQ(LastPos('a', "a"), 1);
}

TEST(Strings, WordCountAndPositions) {
  EXPECT_EQ(WordCount("  one two  three "), 3);
  EXPECT_EQ(WordCount(""), 0);
  EXPECT_EQ(WordCount("   "), 0);
  EXPECT_EQ(WordCount("a\tb"), 1);  // only the space separates words

  struct Case {
    int start, n;
    const char* text;
    int want;
  } cases[] = {
      {1, 2, "__EDIT__ __BROWSE__", 10},
      {1, 3, "A B", 0},
      {1, 1, "  A", 3},
      {1, 0, "A", 0},
      {1, 1, "", 0},
      {1, 1, "   ", 0},
      {3, 1, "EDIT BROWSE", 3},  // a start inside a word counts the rest of it as word 1
      {3, 2, "EDIT BROWSE", 6},
      {6, 1, "EDIT BROWSE", 6},
      {12, 1, "EDIT BROWSE", 0},  // start past the end
      {11, 1, "EDIT BROWSE", 11},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WordPosFrom(c.start, c.n, c.text), c.want) << c.start << "," << c.n << " '" << c.text << "'";
  EXPECT_EQ(WordPos(2, "__EDIT__ __BROWSE__"), 10);
}

TEST(Strings, ExtractWords) {
  struct Case {
    int first, count;
    const char* text;
    const char* want;
  } cases[] = {
      {2, 1, "one two three", "two"},
      {2, 5, "one two three  ", "two three  "},  // to the end of the text, trailing spaces kept
      {4, 1, "one two three", ""},
      {1, 2, "one   two   three", "one   two"},   // inner spaces kept, those after the last word not
      {3, 1, "one two three", "three"},
      {2, 0, "one two three", ""},
      {0, 1, "one two three", ""},
      {1, 1, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractWords(c.first, c.count, c.text).Std(), c.want)
        << c.first << "," << c.count << " '" << c.text << "'";
}

TEST(Strings, RepeatChar) {
  EXPECT_EQ(RepeatChar(3, '-').Std(), "---");
  EXPECT_EQ(RepeatChar(80, '-').Std(), std::string(80, '-'));
  EXPECT_EQ(RepeatChar(81, '-').Std(), "-");  // above 80: a single character
  EXPECT_EQ(RepeatChar(255, '-').Std(), "-");
  EXPECT_EQ(RepeatChar(0, '-').Std(), "");
}

TEST(Strings, OverlayStr) {
  struct Case {
    int pos;
    const char* s;
    const char* t;
    const char* want;
  } cases[] = {
      {3, "AB", "xxxxxx", "xxABxx"},
      {8, "AB", "xxxx", "xxxx   AB"},  // the gap is filled with spaces
      {5, "AB", "xxxx", "xxxxAB"},
      {5, "ABCD", "xxxxxx", "xxxxABCD"},
      {1, "", "abc", "abc"},
      {6, "", "abc", "abc  "},  // an empty s still lengthens t to pos - 1
      {1, "AB", "", "AB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlayStr(c.pos, c.s, c.t).Std(), c.want) << c.pos << " '" << c.s << "' '" << c.t << "'";
}

TEST(Strings, OverlayStrPastTheCapacityIsCut) {
  Str got = OverlayStr(250, "0123456789", "abc");
  ASSERT_EQ(got.Length(), 255);
  EXPECT_EQ(got.Sub(250, 6).Std(), "012345");
  EXPECT_EQ(got.Sub(1, 4).Std(), "abc ");
}

TEST(Strings, LongToText) {
  struct Case {
    int32_t value;
    const char* want;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-5, "-5"}, {1234567, "1234567"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongToText(c.value).Std(), c.want);
}

class UpperCase : public KivoTest {};

TEST_F(UpperCase, PlainLettersAndLength) {
  EXPECT_EQ(UpperCaseCountry("q.exe").Std(), "Q.EXE");
  EXPECT_EQ(UpperCaseCountry("Dir_1-2 ~x!").Std(), "DIR_1-2 ~X!");
  EXPECT_EQ(UpperCaseCountry("").Std(), "");
  std::string hundred(100, 'a');
  Str got = UpperCaseCountry(Str(hundred));
  EXPECT_EQ(got.Length(), 100);
  EXPECT_EQ(got.Std(), std::string(100, 'A'));
}

TEST_F(UpperCase, AccentedLettersOfCodePage437) {
  struct Case {
    uint8_t lower, upper;
  } cases[] = {
      {0x81, 0x9A},  // u umlaut
      {0x82, 0x90},  // e acute
      {0x84, 0x8E},  // a umlaut
      {0x86, 0x8F},  // a ring
      {0x87, 0x80},  // c cedilla
      {0x91, 0x92},  // ae
      {0x94, 0x99},  // o umlaut
      {0xA4, 0xA5},  // n tilde
      {0x83, 'A'},   // a circumflex has no capital of its own
      {0x8A, 'E'},   // e grave
      {0xC4, 0xC4},  // a box-drawing line is no letter
      {0x9A, 0x9A},  // already a capital
  };
  for (const Case& c : cases) {
    Str got = UpperCaseCountry(Str::Char(c.lower));
    ASSERT_EQ(got.Length(), 1);
    EXPECT_EQ(got.At(1), c.upper) << "code " << int(c.lower);
  }
}

// Every code of the code page: a-z and the accented small letters change,
// nothing else does.
TEST_F(UpperCase, WholeCodePage) {
  struct Letter {
    uint8_t lower, upper;
  } letters[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'}, {0x8B, 'I'},  {0x8C, 'I'}, {0x8D, 'I'},  {0x91, 0x92},
      {0x93, 'O'},  {0x94, 0x99}, {0x95, 'O'}, {0x96, 'U'},  {0x97, 'U'}, {0x98, 'Y'},  {0xA0, 'A'},
      {0xA1, 'I'},  {0xA2, 'O'},  {0xA3, 'U'}, {0xA4, 0xA5},
  };
  uint8_t want[256];
  for (int c = 0; c < 256; ++c) want[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const Letter& l : letters) want[l.lower] = l.upper;
  Str all;
  for (int c = 1; c < 256; ++c) all.Append(static_cast<uint8_t>(c));
  Str got = UpperCaseCountry(all);
  ASSERT_EQ(got.Length(), 255);
  for (int c = 1; c < 256; ++c) EXPECT_EQ(got.At(c), want[c]) << "code " << c;
  EXPECT_EQ(UpperCaseCountry(Str::Char(0)).At(1), 0);
}
