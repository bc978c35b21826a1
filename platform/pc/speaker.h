// This unit provides the PC speaker, the millisecond delay, the date and time
// of day and a pseudo-random generator. Tones are recorded in a log that
// tests read; a tone of 50 ms or more rings the terminal bell once. In
// headless mode the clock is virtual: tests set it and delays advance it
// without sleeping.
#pragma once

#include <cstdint>
#include <vector>

void SpeakerTone(uint16_t hz);
void SpeakerOff();
void DelayMs(uint32_t ms);

struct ToneRecord {
  uint16_t hz;
  uint32_t startMs;     // platform milliseconds when the tone began
  uint32_t durationMs;  // until SpeakerOff or the next tone
};
const std::vector<ToneRecord>& ToneLog();
void ClearToneLog();
// Times the terminal bell rang.
int BellCount();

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
