// This unit provides the PC's clocks: the millisecond timer, the millisecond
// delay, the date and time of day (DOS functions 2Ah and 2Ch) and a
// pseudo-random generator. In headless mode the clock is virtual: tests set
// it and delays advance it without sleeping.
#pragma once

#include <cstdint>

void DelayMs(uint32_t ms);

// DOS function 2Ah: date; day of week 0 = Sunday.
void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek);
// DOS function 2Ch: time of day.
void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
// Milliseconds since start (virtual in headless mode).
uint64_t PlatformMillis();

// Headless virtual clock: the local date and time tests set.
void HeadlessSetClock(int year, int month, int day, int hour, int minute, int second);

// Pseudo-random numbers: seed from the time of day, a number in 0..bound-1.
void RandomizeFromClock();
uint32_t RandomBelow(uint32_t bound);
