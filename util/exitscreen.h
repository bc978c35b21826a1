// This unit provides the exit screen: the farewell lines written through the
// console at the end of the run. No globals, no start-up step.
#pragma once

#include <cstdint>

#include "util/pstr.h"

void ExitScreen(int row, uint8_t greetingFore, uint8_t textFore, uint8_t addressFore, uint8_t background,
                const Str& productText);
