// Placeholder until this unit is written.
#include "platform/speaker.h"
// Tones and delays return at once and leave the log empty, while the clock and random calls give
// constants.
static std::vector<ToneRecord> toneLog;
void SpeakerTone(uint16_t) {}
void SpeakerOff() {}
void DelayMs(uint32_t) {}
const std::vector<ToneRecord>& ToneLog() { return toneLog; }
void ClearToneLog() {}
int BellCount() { return 0; }
// 5 March 1992 was a Thursday, so w is 4, counted from Sunday as 0.
void DosGetDate(uint16_t& y, uint8_t& m, uint8_t& d, uint8_t& w) { y = 1992; m = 3; d = 5; w = 4; }
void DosGetTime(uint8_t& h, uint8_t& m, uint8_t& s, uint8_t& c) { h = 9; m = 7; s = 0; c = 0; }
uint64_t PlatformMillis() { return 0; }
void HeadlessSetClock(int, int, int, int, int, int) {}
void RandomizeFromClock() {}
uint32_t RandomBelow(uint32_t) { return 0; }
