// This file contains the PC speaker: a tone log and the terminal bell.
// Globals: the tone log, the bell count.
// Start-up: SpeakerReset, run by PlatformStart.
#include "platform/pc/speaker.h"

#include "platform/pc/clock.h"
#include "platform/pc/termio.h"

static std::vector<ToneRecord> toneLog;
static bool toneOn;
static bool toneRang;  // the current tone has rung the bell
static int bells;

// Tones at least this long ring the terminal bell; shorter ones (the key
// click, box effects) stay silent.
static constexpr uint32_t BellMinMs = 50;

void SpeakerReset() {
  toneLog.clear();
  toneOn = toneRang = false;
  bells = 0;
}

static void ringBell() {
  ++bells;
  if (TerminalActive()) TerminalWriteRaw("\a", 1);
}

// Ends the running tone: its duration goes into the log; a long one that
// has not rung yet rings now.
static void endTone() {
  if (!toneOn) return;
  ToneRecord& r = toneLog.back();
  r.durationMs = static_cast<uint32_t>(PlatformMillis() - r.startMs);
  if (!toneRang && r.durationMs >= BellMinMs) ringBell();
  toneOn = false;
}

void SpeakerTone(uint16_t hz) {
  endTone();
  toneLog.push_back({hz, static_cast<uint32_t>(PlatformMillis()), 0});
  toneOn = true;
  toneRang = false;
}

void SpeakerOff() { endTone(); }

void SpeakerToneFor(uint16_t hz, uint32_t ms) {
  endTone();
  toneLog.push_back({hz, static_cast<uint32_t>(PlatformMillis()), ms});
  if (ms >= BellMinMs) ringBell();
}

void SpeakerNoteDelay(uint32_t ms) {
  // A tone that this delay makes long enough rings as the delay begins.
  if (toneOn && !toneRang && PlatformMillis() + ms - toneLog.back().startMs >= BellMinMs) {
    ringBell();
    toneRang = true;
  }
}

const std::vector<ToneRecord>& ToneLog() { return toneLog; }

void ClearToneLog() {
  toneLog.clear();
  toneOn = false;
}

int BellCount() { return bells; }

void RingTerminalBell() { ringBell(); }

