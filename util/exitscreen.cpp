// Placeholder until this unit is written.
#include "util/exitscreen.h"
void ExitScreen(int, uint8_t, uint8_t, uint8_t, uint8_t, const Str&) {}
