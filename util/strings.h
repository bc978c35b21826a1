// This unit provides the string utilities of counted strings shared by the
// file manager and the installer: fixed-width justification, left and right
// parts, character stripping, country upper case, word positions, repeats and
// overlays. All operations are pure except UpperCaseCountry, which asks the
// platform's capitalisation service. No globals, no start-up step.
#pragma once

#include <cstdint>

#include "util/pstr.h"

// Counts, widths and positions are bytes (values outside 0..255 are clamped);
// positions are 1-based. Every operation works on copies and never fails.

// The last / first count characters of text; text whole when count exceeds its length.
Str RightStr(int count, const Str& text);
Str LeftStr(int count, const Str& text);
// Exactly width characters of fill with text at the left, centred (the odd
// fill character goes right) or at the right. A text longer than width gives
// its first width characters (JustifyLeft, JustifyRight) or its middle part
// (JustifyCenter, the odd character dropped on the right).
Str JustifyLeft(const Str& text, int width, uint8_t fill);
Str JustifyCenter(const Str& text, int width, uint8_t fill);
Str JustifyRight(const Str& text, int width, uint8_t fill);
// text upper-cased by the DOS country table of code page 437; same length.
Str UpperCaseCountry(const Str& text);
// ch removed at the left end, the right end, both ends or everywhere: mode
// 'L', 'R', 'B' or 'A', any case; other modes give the text back unchanged.
Str StripChar(uint8_t mode, uint8_t ch, const Str& text);
// Position of the last ch in text, 0 if none.
int LastPos(uint8_t ch, const Str& text);
// Position of the first character of the n-th space-separated word counted
// from position start (a start inside a word counts the rest of it as word
// 1); 0 when there is none, when n is 0 or start is past the end.
int WordPosFrom(int start, int n, const Str& text);
int WordPos(int n, const Str& text);
// Number of space-separated words (a tab does not separate).
int WordCount(const Str& text);
// From the first character of word first to the last of word first+count-1;
// when the text has no word after those, to the end of the text with its
// trailing spaces. Empty when word first does not exist or count is 0.
Str ExtractWords(int first, int count, const Str& text);
// count copies of ch; count 0 gives "", a count above 80 gives a single character.
Str RepeatChar(int count, uint8_t ch);
// t with s written over it from pos, lengthened with spaces where s reaches
// past its end; the result is cut at 255 characters.
Str OverlayStr(int pos, const Str& s, const Str& t);
// Decimal text of a signed value, "-" for negatives, no fill.
Str LongToText(int32_t value);
Str LongToText(int64_t value);
// A byte count in at most width characters: its decimal digits when they
// fit, otherwise whole KiB with "K", MiB with "M" and so on.
Str SizeToText(int64_t bytes, int width);
