// Placeholder until this unit is written.
#include "util/clock.h"
PStr<12> MonthNames[13];
void InitMonthNames() {}
Str TimeText() { return Str(); }
Str TimeTextOf(int, int, int) { return Str(); }
Str MonthName(int) { return Str(); }
Str ZeroPad(int32_t, int) { return Str(); }
