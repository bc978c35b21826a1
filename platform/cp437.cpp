// Placeholder until this unit is written.
#include "platform/cp437.h"
const char32_t Cp437ToUnicode[256] = {};
int UnicodeToCp437(char32_t) { return -1; }
std::string Cp437ToUtf8(uint8_t c) { return std::string(1, static_cast<char>(c)); }
std::string Utf8ToCp437(const std::string& s) { return s; }
