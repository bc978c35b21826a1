// This unit provides the PC speaker. Tones are recorded in a log that tests
// read; a tone of 50 ms or more rings the terminal bell once. Time comes from
// the clock unit.
#pragma once

#include <cstdint>
#include <vector>

void SpeakerTone(uint16_t hz);
void SpeakerOff();
// A tone that the speaker ends by itself after ms, on its own clock: the
// caller goes on at once. It ends the running tone, and is logged with its
// full duration (a tone of 50 ms or more rings the bell as it starts).
void SpeakerToneFor(uint16_t hz, uint32_t ms);

struct ToneRecord {
  uint16_t hz;
  uint32_t startMs;     // platform milliseconds when the tone began
  uint32_t durationMs;  // until SpeakerOff or the next tone
};
const std::vector<ToneRecord>& ToneLog();
void ClearToneLog();
// Times the terminal bell rang.
int BellCount();
