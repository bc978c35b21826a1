// This file contains the PC's clocks: the millisecond timer, the millisecond
// delay, the date and time of day (DOS functions 2Ah and 2Ch) and the
// pseudo-random generator.
// Globals: the start of the monotonic clock, the virtual clock, the local
// time of the current minute, the generator.
// Start-up: ClockReset, run by PlatformStart.
#include "platform/pc/clock.h"

#include <ctime>

#include "platform/pc/terminal.h"
#include "platform/pc/termio.h"

static bool headless;
static timespec startMono;
// Headless: virtual milliseconds since start, and the wall-clock time the
// tests set (seconds, read back as UTC fields) at virtual millisecond clockSetMs.
static uint64_t virtualMs;
static time_t clockBase;
static uint64_t clockSetMs;

// The host's local time of the minute last converted: the second that minute
// began at and its fields (tm_sec 0). A zone's offset changes only at a
// whole minute, so any second of that minute is these fields with its own
// tm_sec: the clock that is read every second converts once a minute.
static time_t minuteStart = -1;
static tm minuteFields;

static uint64_t rngState;
// The end of the last delay (monotonic nanoseconds), 0 before the first.
static int64_t lastDelayEnd;

static time_t headlessEpoch(int year, int month, int day, int hour, int minute, int second) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

void ClockReset(bool isHeadless) {
  headless = isHeadless;
  clock_gettime(CLOCK_MONOTONIC, &startMono);
  lastDelayEnd = 0;
  minuteStart = -1;
  virtualMs = 0;
  clockBase = headlessEpoch(1992, 3, 5, 9, 7, 0);
  clockSetMs = 0;
  rngState = 0x2545F4914F6CDD1DULL;
}

uint64_t PlatformMillis() {
  if (headless) return virtualMs;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ms = static_cast<int64_t>(now.tv_sec - startMono.tv_sec) * 1000 +
               (now.tv_nsec - startMono.tv_nsec) / 1000000;
  return static_cast<uint64_t>(ms);
}

void ClockAdvance(uint32_t ms) {
  if (headless) virtualMs += ms;
}

static int64_t monoNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A delay that begins soon after the previous one ended (within its own
// length, and at least within 10 ms) is counted from that end rather than
// from now: a loop that draws between short delays (the closing sweep's
// 375 x 1 ms) keeps the pace its delays give it, and the drawing, the
// presenting and a sleep's lateness are absorbed instead of added to every
// step (a late step is made up by the next ones). After longer work a delay
// is whole again, as always.
void DelayMs(uint32_t ms) {
  KeyboardNoteDelay();
  SpeakerNoteDelay(ms);
  if (headless) {
    virtualMs += ms;
    return;
  }
  PresentScreen();  // the screen is shown before every wait
  int64_t now = monoNs(), len = static_cast<int64_t>(ms) * 1000000LL;
  constexpr int64_t MinPaceWindow = 10000000LL;  // 10 ms
  int64_t window = len > MinPaceWindow ? len : MinPaceWindow;
  int64_t from = lastDelayEnd != 0 && now - lastDelayEnd < window ? lastDelayEnd : now;
  int64_t end = from + len;
  lastDelayEnd = end;
  if (end <= now) return;  // making up for a late step
  timespec until{static_cast<time_t>(end / 1000000000LL), static_cast<long>(end % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

// The local date and time now: the host's, or the virtual clock.
static void localNow(tm& t, int& hundredths) {
  if (headless) {
    time_t s = clockBase + static_cast<time_t>((virtualMs - clockSetMs) / 1000);
    gmtime_r(&s, &t);
    hundredths = static_cast<int>((virtualMs - clockSetMs) % 1000 / 10);
    return;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (minuteStart < 0 || now.tv_sec < minuteStart || now.tv_sec - minuteStart >= 60) {
    localtime_r(&now.tv_sec, &minuteFields);
    minuteStart = now.tv_sec - minuteFields.tm_sec;
    minuteFields.tm_sec = 0;
  }
  t = minuteFields;
  t.tm_sec = static_cast<int>(now.tv_sec - minuteStart);
  hundredths = static_cast<int>(now.tv_nsec / 10000000);
}

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
  tm t;
  int h;
  localNow(t, h);
  year = static_cast<uint16_t>(t.tm_year + 1900);
  month = static_cast<uint8_t>(t.tm_mon + 1);
  day = static_cast<uint8_t>(t.tm_mday);
  dayOfWeek = static_cast<uint8_t>(t.tm_wday);
}

void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  tm t;
  int h;
  localNow(t, h);
  hour = static_cast<uint8_t>(t.tm_hour);
  minute = static_cast<uint8_t>(t.tm_min);
  second = static_cast<uint8_t>(t.tm_sec);
  hundredths = static_cast<uint8_t>(h);
}

void HeadlessSetClock(int year, int month, int day, int hour, int minute, int second) {
  clockBase = headlessEpoch(year, month, day, hour, minute, second);
  clockSetMs = virtualMs;
}

// splitmix64 (Steele, Lea, Flood: "Fast splittable pseudorandom number generators").
static uint64_t nextRandom() {
  uint64_t z = (rngState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void RandomizeFromClock() {
  if (headless) {
    rngState = static_cast<uint64_t>(clockBase) * 1000 + virtualMs;
    return;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  rngState = static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t RandomBelow(uint32_t bound) {
  if (bound == 0) return 0;
  return static_cast<uint32_t>(((nextRandom() >> 32) * bound) >> 32);
}
