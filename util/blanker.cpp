// Placeholder until this unit is written.
#include "util/blanker.h"
void InitBlanker() {}
void ScreenBlanker(uint8_t, const Str&) {}
