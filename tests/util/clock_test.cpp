// The clock and date texts: the 12-hour time of day, month names and
// zero-padded numbers.
#include "util/clock.h"

#include <gtest/gtest.h>

#include "platform/pc/clock.h"
#include "tests/support/fixture.h"

TEST(Clock, TimeTextOfTwelveHourClock) {
  struct Case {
    int h, m, s;
    const char* want;
  } cases[] = {
      {0, 5, 9, "0:05:09 a.m."},  // midnight hour shows as 0
      {9, 30, 0, "9:30:00 a.m."},
      {10, 0, 0, "10:00:00 a.m."},
      {11, 59, 59, "11:59:59 a.m."},
      {12, 0, 0, "12:00:00 p.m."},
      {12, 59, 59, "12:59:59 p.m."},
      {13, 0, 0, " 1:00:00 p.m."},  // afternoon hours 1-9 get a leading space
      {21, 9, 1, " 9:09:01 p.m."},
      {22, 10, 10, "10:10:10 p.m."},
      {23, 59, 59, "11:59:59 p.m."},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeTextOf(c.h, c.m, c.s).Std(), c.want) << c.h << ":" << c.m << ":" << c.s;
}

class ClockTime : public KivoTest {};

TEST_F(ClockTime, TimeTextReadsTheTimeOfDay) {
  HeadlessSetClock(1992, 3, 5, 9, 7, 0);
  EXPECT_EQ(TimeText().Std(), "9:07:00 a.m.");
  HeadlessSetClock(1992, 3, 5, 13, 5, 9);
  EXPECT_EQ(TimeText().Std(), " 1:05:09 p.m.");
}

TEST(Clock, MonthNames) {
  InitMonthNames();
  const char* want[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthName(m).Std(), want[m - 1]) << m;
  // Out of range never reads past the table.
  EXPECT_EQ(MonthName(0).Std(), "");
  EXPECT_EQ(MonthName(13).Std(), "");
}

TEST(Clock, ZeroPad) {
  struct Case {
    int32_t value;
    int width;
    const char* want;
  } cases[] = {
      {5, 2, "05"},   {45, 2, "45"}, {123, 2, "12"},  // a longer text keeps its first characters
      {7, 0, ""},     {0, 3, "000"}, {59, 2, "59"},
      {-5, 3, "0-5"},  // negatives are padded as text, zeros before the sign (kept as designed)
  };
  for (const Case& c : cases) EXPECT_EQ(ZeroPad(c.value, c.width).Std(), c.want) << c.value << "," << c.width;
}
