// Code page 437: every code to a single-width glyph and back, the glyphs the
// screen relies on, and the way from typed or stored UTF-8 to code page 437.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

#include "platform/pc/cp437.h"

namespace {

TEST(TermCp437, EveryCodeIsOneDistinctSingleWidthGlyphAndComesBack) {
  // wcwidth answers by the current LC_CTYPE and would give -1 for the non-ASCII glyphs in the
  // plain "C" locale, so the test ends here when the UTF-8 locale is not available.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    char32_t u = Cp437ToUnicode[c];
    // Two codes sharing one glyph could not both come back from UnicodeToCp437.
    EXPECT_TRUE(seen.insert(u).second) << "glyph used twice";
    // One terminal column each, or the rows of the screen slide apart.
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(u)), 1);
    std::string utf8 = Cp437ToUtf8(static_cast<uint8_t>(c));
    char32_t back;
    ASSERT_EQ(DecodeUtf8At(utf8, 0, back), static_cast<int>(utf8.size()));
    EXPECT_EQ(back, u);
    EXPECT_EQ(UnicodeToCp437(u), c);
    EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, static_cast<char>(c)));
  }
  std::setlocale(LC_CTYPE, "C");
}

// Fixed pairs, because the round trip above would also pass with two glyphs swapped, as long as
// both directions agreed on the swap.
TEST(TermCp437, GlyphsOfTheScreenFont) {
  const struct {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x01, "☺"}, {0x0F, "☼"}, {0x10, "►"}, {0x18, "↑"}, {0x1A, "→"}, {0x1E, "▲"}, {0x7F, "⌂"},
      {0x82, "é"}, {0x9B, "¢"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC9, "╔"},
      {0xCD, "═"}, {0xD1, "╤"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"}, {0xF9, "∙"}, {0xFA, "·"},
      {0xFE, "■"}, {0xFF, "\u00a0"}, {'A', "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.code), c.utf8) << int(c.code);
}

TEST(TermCp437, Utf8TextToCodePage) {
  const struct {
    const char* name;
    std::string utf8, cp437;
  } cases[] = {
      {"ASCII and controls stay", "ab\tc\r\n", "ab\tc\r\n"},
      {"accents and boxes", "Café ╔═╗", "Caf\x82 \xC9\xCD\xBB"},
      {"Greek beta read as sharp s", "β", "\xE1"},
      {"no code page character", "€5", "?5"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong three-byte form", "\xE0\x80\xAF", "???"},
      {"surrogate half", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"cut-off character at the end", "ok\xE2\x94", "ok??"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.name;

  char32_t u;
  EXPECT_EQ(DecodeUtf8At("\xE2\x94", 0, u), 0) << "incomplete: wait for more";
  EXPECT_EQ(DecodeUtf8At("\xE2\x94\x80", 0, u), 3);
  EXPECT_EQ(u, U'─');
}

}  // namespace
