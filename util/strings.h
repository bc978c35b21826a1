// This unit provides the string utilities of counted strings shared by the
// file manager and the installer: fixed-width justification, left and right
// parts, character stripping, country upper case, word positions, repeats and
// overlays. All operations are pure except UpperCaseCountry, which asks the
// platform's capitalisation service. No globals, no start-up step.
#pragma once

#include <cstdint>

#include "util/pstr.h"

Str RightStr(int count, const Str& text);
Str LeftStr(int count, const Str& text);
Str JustifyLeft(const Str& text, int width, uint8_t fill);
Str JustifyCenter(const Str& text, int width, uint8_t fill);
Str JustifyRight(const Str& text, int width, uint8_t fill);
Str UpperCaseCountry(const Str& text);
// mode 'L', 'R', 'B' (both ends) or 'A' (everywhere), any case; other modes
// give the text back unchanged.
Str StripChar(uint8_t mode, uint8_t ch, const Str& text);
int LastPos(uint8_t ch, const Str& text);
int WordPosFrom(int start, int n, const Str& text);
int WordPos(int n, const Str& text);
int WordCount(const Str& text);
Str ExtractWords(int first, int count, const Str& text);
// count 0 gives "", a count above 80 gives a single character.
Str RepeatChar(int count, uint8_t ch);
// t with s written over it from pos, lengthened with spaces; cut at 255.
Str OverlayStr(int pos, const Str& s, const Str& t);
// Decimal text of a 32-bit signed value, "-" for negatives, no fill.
Str LongToText(int32_t value);
