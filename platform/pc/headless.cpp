// This file contains headless mode for tests: the key script (kept in the
// keyboard's queue), the starvation hook, the queue of a child's input and
// the screen read back as UTF-8 text and attributes.
// Globals: the starvation hook, the child input queue.
// Start-up: HeadlessReset, run by PlatformStart in headless mode.
#include "platform/pc/headless.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <deque>

#include "platform/pc/cp437.h"
#include "platform/pc/termio.h"
#include "platform/pc/video.h"

static void (*starveHook)() = nullptr;
// Child input in chunks, each handed out no sooner than its pause after the
// one before (the first: after the first take).
struct ChildChunk {
  std::string bytes;
  int afterMs;
};
static std::deque<ChildChunk> childInput;
static uint64_t lastHandedMs;  // real time the previous chunk went out, 0 none yet

static uint64_t realMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void HeadlessReset() {
  starveHook = nullptr;
  childInput.clear();
  lastHandedMs = 0;
}

void HeadlessPushKey(uint8_t ch, uint8_t scan) { KeyboardPush({ch, scan}); }

void HeadlessPushTerminalBytes(const std::string& bytes) {
  std::string pending = bytes;
  std::vector<BiosKey> keys;
  DecodeTerminalBytes(pending, true, keys);
  for (const BiosKey& k : keys) KeyboardPush(k);
}

void HeadlessPushChildInput(const std::string& bytes, int afterMs) {
  if (childInput.empty()) lastHandedMs = 0;
  childInput.push_back({bytes, afterMs});
}

bool HeadlessTakeChildInput(std::string& bytes) {
  bool took = false;
  uint64_t now = realMillis();
  if (lastHandedMs == 0) lastHandedMs = now;
  while (!childInput.empty() && now - lastHandedMs >= static_cast<uint64_t>(childInput.front().afterMs)) {
    bytes += childInput.front().bytes;
    childInput.pop_front();
    lastHandedMs = now;
    took = true;
  }
  return took;
}

size_t HeadlessKeysLeft() { return KeyboardBiosBytesLeft(); }

void HeadlessClearKeys() { KeyboardClear(); }

void HeadlessOnStarve(void (*hook)()) { starveHook = hook; }

void HeadlessStarve() {
  if (starveHook) starveHook();
  static const char msg[] = "headless: the program waits for a key but the key script is empty\n";
  if (write(2, msg, sizeof msg - 1) < 0) {
  }
  _exit(3);
}

void HeadlessSetDisplay(bool color) { VideoSetColorDisplay(color); }

std::string HeadlessRowText(int row) {
  std::string s;
  if (row < 1 || row > VideoRows) return s;
  for (const VideoCell& c : VideoMemory[row - 1]) s += Cp437ToUtf8(c.ch);
  return s;
}

std::string HeadlessScreenText() {
  std::string s;
  for (int r = 1; r <= VideoRows; ++r) {
    if (r > 1) s += '\n';
    s += HeadlessRowText(r);
  }
  return s;
}

std::vector<uint8_t> HeadlessRowAttrs(int row) {
  std::vector<uint8_t> a;
  if (row < 1 || row > VideoRows) return a;
  for (const VideoCell& c : VideoMemory[row - 1]) a.push_back(c.attr);
  return a;
}
