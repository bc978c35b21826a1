// This unit provides the screen blanker: the screen goes black and a small
// box with the program's name, the time and "PRESS A KEY TO RETURN" jumps to
// a random place every three seconds until a key is pressed. No globals of
// its own; start-up: InitBlanker.
#pragma once

#include <cstdint>

#include "util/pstr.h"

void InitBlanker();
// boxColour 1 gives a blue box background, anything else black. The key
// that ends it is consumed whole (an extended key's scan code too).
void ScreenBlanker(uint8_t boxColour, const Str& name);
