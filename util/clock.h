// This unit provides the clock and date texts: the time of day on a 12-hour
// clock with " a.m."/" p.m.", the three-letter month names and zero-padded
// numbers. Globals: MonthNames (constant). Start-up: InitMonthNames.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern PStr<12> MonthNames[13];  // 1..12
void InitMonthNames();

// The current time of day, 12 or 13 characters.
Str TimeText();
// The time text for a given hour, minute and second (TimeText uses it).
Str TimeTextOf(int hour, int minute, int second);
Str MonthName(int month);
Str ZeroPad(int32_t value, int width);
