// This file contains the clock and date texts (see clock.h): the 12-hour
// time of day, the month abbreviations and zero-padded numbers.
// Globals: MonthNames. Start-up: InitMonthNames.
#include "util/clock.h"

#include "platform/pc/clock.h"
#include "util/strings.h"

static const char* const monthTexts[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Filled at load as well, so a program without the start-up step (the
// installer) still finds the names.
PStr<12> MonthNames[13] = {monthTexts[0], monthTexts[1], monthTexts[2],  monthTexts[3], monthTexts[4],
                           monthTexts[5], monthTexts[6], monthTexts[7],  monthTexts[8], monthTexts[9],
                           monthTexts[10], monthTexts[11], monthTexts[12]};

void InitMonthNames() {
  for (int m = 0; m <= 12; ++m) MonthNames[m] = monthTexts[m];
}

Str TimeText() {
  uint8_t hour, minute, second, hundredths;
  DosGetTime(hour, minute, second, hundredths);
  return TimeTextOf(hour, minute, second);
}

// Midnight shows as 0; morning hours have no leading space, afternoon hours
// 1 to 9 get one, so the text is 12 characters for 0-9 and 13 otherwise.
Str TimeTextOf(int hour, int minute, int second) {
  Str h;
  const char* suffix;
  if (hour < 12) {
    h = LongToText(hour);
    suffix = " a.m.";
  } else if (hour == 12) {
    h = "12";
    suffix = " p.m.";
  } else {
    h = JustifyRight(LongToText(hour - 12), 2, ' ');
    suffix = " p.m.";
  }
  return h + ":" + ZeroPad(minute, 2) + ":" + ZeroPad(second, 2) + suffix;
}

// Months outside 1..12 give the empty text rather than reading past the table.
Str MonthName(int month) {
  if (month < 1 || month > 12) return Str();
  return MonthNames[month];
}

Str ZeroPad(int32_t value, int width) { return JustifyRight(LongToText(value), width, '0'); }
