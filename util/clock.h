// This unit provides the clock and date texts: the time of day on a 12-hour
// clock with " a.m."/" p.m.", the three-letter month names and zero-padded
// numbers. Globals: MonthNames (constant). Start-up: InitMonthNames.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern PStr<12> MonthNames[13];  // 1..12
void InitMonthNames();

// The current time of day from DOS, e.g. "0:05:09 a.m." or " 1:00:00 p.m.":
// 12 or 13 characters.
Str TimeText();
// The time text for a given hour, minute and second (TimeText uses it).
Str TimeTextOf(int hour, int minute, int second);
// "Jan".."Dec" for 1..12; any other month gives the empty text.
Str MonthName(int month);
// The decimal text of value made exactly width characters by JustifyRight
// with "0": shorter texts get leading zeros, longer ones keep their first
// width characters.
Str ZeroPad(int32_t value, int width);
