// This unit provides code page 437: the Unicode glyph of each of the 256
// codes (as the PC's screen font draws them, so controls show as ☺, ♪, ►, …)
// and the way back from Unicode to code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern const char32_t Cp437ToUnicode[256];
// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t u);
// UTF-8 of one code page 437 code.
std::string Cp437ToUtf8(uint8_t code);
// UTF-8 of a code page 437 text: ASCII, controls included, as itself and the
// codes from 80h as their glyphs (the way back of Utf8ToCp437).
std::string Cp437TextToUtf8(std::string_view text);
// Decodes a UTF-8 text to code page 437; characters without a code give '?'.
std::string Utf8ToCp437(const std::string& utf8);
// Decodes one UTF-8 character at s[i] into u. Returns its length in bytes,
// 0 when the text ends inside the character, -1 when the bytes are not UTF-8
// (overlong forms and surrogates included).
int DecodeUtf8At(std::string_view s, size_t i, char32_t& u);
// Appends the UTF-8 of a character (below U+110000) to out.
void AppendUtf8(std::string& out, char32_t u);
