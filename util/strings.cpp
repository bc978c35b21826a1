// Placeholder until this unit is written.
#include "util/strings.h"
Str RightStr(int, const Str& t) { return t; }
Str LeftStr(int, const Str& t) { return t; }
Str JustifyLeft(const Str& t, int, uint8_t) { return t; }
Str JustifyCenter(const Str& t, int, uint8_t) { return t; }
Str JustifyRight(const Str& t, int, uint8_t) { return t; }
Str UpperCaseCountry(const Str& t) { return t; }
Str StripChar(uint8_t, uint8_t, const Str& t) { return t; }
int LastPos(uint8_t, const Str&) { return 0; }
int WordPosFrom(int, int, const Str&) { return 0; }
int WordPos(int, const Str&) { return 0; }
int WordCount(const Str&) { return 0; }
Str ExtractWords(int, int, const Str&) { return Str(); }
Str RepeatChar(int, uint8_t) { return Str(); }
Str OverlayStr(int, const Str&, const Str& t) { return t; }
Str LongToText(int32_t) { return Str(); }
