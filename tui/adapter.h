// This unit provides display adapter detection: the description of the
// active display from the display combination code, and whether it is a
// colour display. No globals, no start-up step.
#pragma once

#include <cstdint>

#include "util/pstr.h"

// The description of the active display from the BIOS display combination
// code ("VGA Adapter with Analog Color Monitor", ...); "Unknown Monitor Type"
// for an unlisted code or when the BIOS gives no answer. Asks every time.
void AdapterDescription(Str& text);
// The description of an active display code as the BIOS query gave it;
// answered false means the BIOS did not support the query.
void DescribeDisplayCode(bool answered, uint8_t code, Str& text);
// True when the description contains "Color" (case-sensitive).
bool IsColorAdapter();
