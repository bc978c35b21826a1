// The counted string: cutting at the capacity and byte-wise ordering.
#include "util/pstr.h"

#include <gtest/gtest.h>

#include <string>

TEST(PStr, AssignmentAndConcatenationCutAtCapacity) {
  PStr<5> s = "abcdefgh";
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Std(), "abcde");
  PStr<6> t = "abc";
  t += PStr<10>("defghij");
  EXPECT_EQ(t.Std(), "abcdef");
  PStr<4> u = Str("xy") + "zzzz";
  EXPECT_EQ(u.Std(), "xyzz");
  // Between capacities: an entry line never grows past 46.
  PStr<46> line;
  line = Str(std::string(60, 'x'));
  EXPECT_EQ(line.Length(), 46);
  PStr<46> sum = line + "more";
  EXPECT_EQ(sum.Length(), 46);
  // A text appended to itself reads what it writes: it repeats up to the
  // capacity.
  PStr<7> twice = "ab";
  twice.Append(twice);
  EXPECT_EQ(twice.Std(), "abababa");
  PStr<3> full = "abc";
  full.Insert(4, 'Z');  // past the end of a full text: nothing
  EXPECT_EQ(full.Std(), "abc");
  full.SetLength(1);
  full.SetLength(3);  // grows with spaces
  EXPECT_EQ(full.Std(), "a  ");
}

TEST(PStr, ComparisonIsBytewiseWithPrefixFirst) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"", "A", -1}, {"AB", "ABC", -1}, {"ABC", "AB", 1}, {"A", "A", 0}, {"\x18", "\x1a", -1}, {"\xff", "z", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PStrCompare(Str(c.a), Str(c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Str(c.a) < PStr<8>(c.b), c.order < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(Str(c.a) == PStr<8>(c.b), c.order == 0) << c.a << " vs " << c.b;
  }
  // High bytes sort above ASCII: the comparison is unsigned.
  EXPECT_LT(PStrCompare(Str("A"), Str::Char(0x80)), 0);
}

TEST(PStr, EditingHelpersAreOneBased) {
  Str s = "abcdef";
  EXPECT_EQ(s.Sub(2, 3).Std(), "bcd");
  EXPECT_EQ(s.Sub(5, 10).Std(), "ef");
  s.Delete(2, 2);
  EXPECT_EQ(s.Std(), "adef");
  s.Insert(1, 'X');
  EXPECT_EQ(s.Std(), "Xadef");
  EXPECT_EQ(s.Find("de"), 3);
  EXPECT_EQ(s.Find("zz"), 0);
  PStr<3> full = "abc";
  full.Insert(2, 'Z');
  EXPECT_EQ(full.Std(), "aZb");
}

TEST(PStr, RestOfTextCountsDoNotOverflow) {
  Str s = "abcdef";
  EXPECT_EQ(s.Sub(3, 2147483647).Std(), "cdef");
  s.Delete(4, 2147483647);
  EXPECT_EQ(s.Std(), "abc");
}

TEST(PStr, AppendingTheCharacterZero) {
  Str s = "a";
  s.Append(0);
  s += 'b';
  ASSERT_EQ(s.Length(), 3);
  EXPECT_EQ(s.At(2), 0);
  EXPECT_EQ(s.At(3), 'b');
}
