// This unit provides display adapter detection: the description of the
// active display from the display combination code, and whether it is a
// colour display. No globals, no start-up step.
#pragma once

#include "util/pstr.h"

void AdapterDescription(Str& text);
bool IsColorAdapter();
