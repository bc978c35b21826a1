// This file contains the BIOS keyboard over terminal input: the decoder from
// terminal byte sequences (xterm's and the Linux console's; xterm's
// ctlseqs document, "PC-Style Function Keys") to PC keys (HelpPC, keyboard
// scan codes), the key queue, and the two BIOS calls (HelpPC, INT 16h
// functions 00h and 01h). Globals: the key queue, the undecoded bytes, the
// scan code owed after a 0. Start-up: KeyboardReset, run by PlatformStart.
#include "platform/pc/keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/pc/clock.h"
#include "platform/pc/cp437.h"
#include "platform/pc/terminal.h"
#include "platform/pc/termio.h"

static std::deque<BiosKey> keyQueue;
static std::string pendingBytes;   // terminal bytes not decoded yet
static bool scanOwed;              // the last read returned 0
static uint8_t owedScan;
static bool delaySinceTest;        // DelayMs ran since the last key test
static constexpr int DefaultEscDelayMs = 100;  // a slow link splits a sequence by tens of ms
static int escDelayMs = DefaultEscDelayMs;
static uint64_t idleSinceMs;       // headless: virtual time the script has been empty

// A headless program that keeps testing an empty key script for this much
// virtual time is taken to wait for a key that will never come.
static constexpr uint64_t HeadlessIdleLimitMs = 10 * 60 * 1000;

// ---------------------------------------------------------------------------
// Scan codes.


// The PC scan code of each extended key, plain and with Shift, Ctrl, Alt.
struct ExtKey {
  uint8_t plain, shift, ctrl, alt;
};
using ExtId = PcExtKey;
static const ExtKey extKeys[] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D},  // Up Down Right
    {0x4B, 0x4B, 0x73, 0x9B}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},  // Left Home End
    {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3}, {0x49, 0x49, 0x84, 0x99},  // Ins Del PgUp
    {0x51, 0x51, 0x76, 0xA1}, {0x4C, 0x4C, 0x8F, 0x4C}, {0x0F, 0x0F, 0x0F, 0x0F},  // PgDn pad-5 Shift-Tab
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},  // F1 F2 F3
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},  // F4 F5 F6
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},  // F7 F8 F9
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},  // F10 F11 F12
};

// Scan codes of the keys that type ASCII characters (US layout); a control
// character has the scan code of its letter.
static const uint8_t* asciiScans() {
  static uint8_t table[128];
  static bool built = false;
  if (built) return table;
  struct Row {
    const char* keys;
    uint8_t first;
  };
  static const Row rows[] = {{"1234567890-=", 0x02}, {"!@#$%^&*()_+", 0x02}, {"qwertyuiop[]", 0x10},
                             {"QWERTYUIOP{}", 0x10}, {"asdfghjkl;'`", 0x1E}, {"ASDFGHJKL:\"~", 0x1E},
                             {"\\zxcvbnm,./", 0x2B}, {"|ZXCVBNM<>?", 0x2B}};
  for (const Row& r : rows)
    for (int i = 0; r.keys[i]; ++i) table[static_cast<uint8_t>(r.keys[i])] = static_cast<uint8_t>(r.first + i);
  for (int c = 1; c <= 26; ++c) table[c] = table['a' + c - 1];
  table[' '] = 0x39;
  table[8] = table[127] = 0x0E;
  table[9] = 0x0F;
  table[10] = table[13] = 0x1C;
  table[27] = 0x01;
  table[28] = 0x2B;
  table[29] = 0x1B;
  table[30] = 0x07;
  table[31] = 0x0C;
  built = true;
  return table;
}

static void pushExt(std::vector<BiosKey>& out, ExtId id, int mods) {
  const ExtKey& k = extKeys[id];
  uint8_t scan = (mods & ModAlt) ? k.alt : (mods & ModCtrl) ? k.ctrl : (mods & ModShift) ? k.shift : k.plain;
  out.push_back({0, scan});
}

// A byte typed without Esc: Backspace (DEL) is 8 as on a PC.
static void pushPlain(std::vector<BiosKey>& out, uint8_t b) {
  if (b == 127) b = 8;
  if (b == 0) {
    out.push_back({0, 0x03});  // Ctrl-@ / Ctrl-Space: the PC's Ctrl-2
    return;
  }
  out.push_back({b, asciiScans()[b]});
}

// Esc and one byte: the Alt form of that key, with the character typed.
static void pushAlt(std::vector<BiosKey>& out, uint8_t c) {
  uint8_t scan = asciiScans()[c];
  size_t before = out.size();
  if (c == '\r' || c == '\n') {
    out.push_back({0, 0x1C});
  } else if (c == '\t') {
    out.push_back({0, 0xA5});
  } else if (c == 127 || c == 8) {
    out.push_back({0, 0x0E});
  } else if (c == ' ') {
    out.push_back({' ', 0x39});
  } else if (c < 32) {
    // Ctrl-Alt-letter: no BIOS key.
  } else if (scan >= 0x02 && scan <= 0x0D) {
    out.push_back({0, static_cast<uint8_t>(scan + 0x76)});  // Alt-1 78h ... Alt-= 83h
  } else if (scan) {
    out.push_back({0, scan});
  }
  if (out.size() > before && c >= ' ' && c < 0x7F) out.back().text = c;
}

PcExtKey ExtendedKeyOf(uint8_t scan, int& mods) {
  mods = 0;
  for (int id = KUp; id < KNone; ++id) {
    const ExtKey& k = extKeys[id];
    const struct {
      uint8_t scan;
      int mods;
    } forms[] = {{k.plain, 0}, {k.shift, ModShift}, {k.ctrl, ModCtrl}, {k.alt, ModAlt}};
    for (const auto& f : forms)
      if (f.scan == scan) {
        mods = id == KShiftTab ? ModShift : f.mods;
        return static_cast<PcExtKey>(id);
      }
  }
  return KNone;
}

char AltCharOf(uint8_t scan) {
  static const char digits[] = "1234567890-=";
  if (scan >= 0x78 && scan <= 0x83) return digits[scan - 0x78];
  for (int c = 0x21; c < 0x7F; ++c)
    if (asciiScans()[c] == scan && !(c >= 'A' && c <= 'Z') && !std::strchr("!@#$%^&*()_+{}:\"~|<>?", c))
      return static_cast<char>(c);
  return 0;
}

// ---------------------------------------------------------------------------
// Sequence tables.

struct FinalKey {
  char final;
  ExtId id;
};
// CSI and SS3 finals that name a key: CSI A (xterm normal cursor mode), SS3 A
// (application cursor mode), CSI E / CSI G (keypad 5 of xterm / Linux).
static const FinalKey csiFinals[] = {{'A', KUp},  {'B', KDown}, {'C', KRight}, {'D', KLeft}, {'H', KHome},
                                     {'F', KEnd}, {'E', KPad5}, {'G', KPad5},  {'P', KF1},   {'Q', KF2},
                                     {'R', KF3},  {'S', KF4},   {'Z', KShiftTab}};

struct TildeKey {
  int number;
  ExtId id;
  int mods;
};
// CSI n ~: VT220 editing keys and function keys (1/4 are the Linux
// console's Home/End, 7/8 rxvt's); 25-34 are rxvt's Shift-F3..Shift-F10.
static const TildeKey tildeKeys[] = {
    {1, KHome, 0},  {2, KIns, 0},  {3, KDel, 0},   {4, KEnd, 0},   {5, KPgUp, 0},  {6, KPgDn, 0},
    {7, KHome, 0},  {8, KEnd, 0},  {11, KF1, 0},   {12, KF2, 0},   {13, KF3, 0},   {14, KF4, 0},
    {15, KF5, 0},   {17, KF6, 0},  {18, KF7, 0},   {19, KF8, 0},   {20, KF9, 0},   {21, KF10, 0},
    {23, KF11, 0},  {24, KF12, 0}, {25, KF3, 1},   {26, KF4, 1},   {28, KF5, 1},   {29, KF6, 1},
    {31, KF7, 1},   {32, KF8, 1},  {33, KF9, 1},   {34, KF10, 1},
};

// SS3 finals of the keypad in application mode: the character each types.
static const char* const ss3Keypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=M\r";

static ExtId finalKey(char f) {
  for (const FinalKey& k : csiFinals)
    if (k.final == f) return k.id;
  return KNone;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
static int modsOf(int param) {
  if (param < 2) return 0;
  int m = param - 1;
  int mods = m & (ModShift | ModAlt | ModCtrl);
  if (m & 8) mods |= ModAlt;
  return mods;
}

// Splits "n;m" into numbers; false when the parameters hold anything else.
static bool parseParams(const std::string& s, size_t from, size_t to, int& p1, int& p2) {
  p1 = -1;
  p2 = -1;
  int* cur = &p1;
  int fields = 1;
  for (size_t k = from; k < to; ++k) {
    char c = s[k];
    if (c >= '0' && c <= '9') {
      if (*cur < 0) *cur = 0;
      if (*cur > 9999) return false;
      *cur = *cur * 10 + (c - '0');
    } else if (c == ';' && fields == 1) {
      cur = &p2;
      ++fields;
    } else {
      return false;
    }
  }
  return true;
}

// Longest sequence waited for before it is given up as garbage.
static constexpr size_t MaxSequence = 32;

// The sequence that starts with ESC [ at s[start]; p is the index after the
// '['. Returns the bytes consumed from start, 0 to wait for more.
static size_t decodeCsi(const std::string& s, size_t start, bool flush, int extraMods, std::vector<BiosKey>& out) {
  size_t p = start + 2;
  if (p < s.size() && s[p] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (p + 1 >= s.size()) return flush ? s.size() - start : 0;
    char f = s[p + 1];
    if (f >= 'A' && f <= 'E') pushExt(out, static_cast<ExtId>(KF1 + (f - 'A')), extraMods);
    return p + 2 - start;
  }
  size_t q = p;
  while (q < s.size() && s[q] >= 0x30 && s[q] <= 0x3F) ++q;
  size_t params = q;
  while (q < s.size() && s[q] >= 0x20 && s[q] <= 0x2F) ++q;
  if (q >= s.size()) {
    if (!flush && q - start < MaxSequence) return 0;
    if (q == p) pushAlt(out, '[');  // Esc then '[' typed on their own
    return s.size() - start;
  }
  unsigned char f = static_cast<unsigned char>(s[q]);
  if (f < 0x40 || f > 0x7E) return q - start;  // broken off: drop what came so far
  size_t used = q + 1 - start;
  int p1, p2;
  if (params != q || !parseParams(s, p, params, p1, p2)) return used;  // private or intermediate forms
  int mods = modsOf(p2) | extraMods;
  if (f == '~') {
    for (const TildeKey& k : tildeKeys)
      if (k.number == p1) {
        pushExt(out, k.id, mods | k.mods);
        break;
      }
    return used;
  }
  ExtId id = finalKey(static_cast<char>(f));
  if (id != KNone && (p1 < 0 || p1 == 1)) pushExt(out, id, mods);
  return used;
}

// ESC O at s[start]: application cursor keys, F1-F4 and the keypad; an old
// xterm puts the modifier between O and the final (ESC O 5 P).
static size_t decodeSs3(const std::string& s, size_t start, bool flush, int extraMods, std::vector<BiosKey>& out) {
  size_t p = start + 2;
  size_t q = p;
  while (q < s.size() && s[q] >= '0' && s[q] <= '9' && q - p < 3) ++q;
  if (q >= s.size()) {
    if (!flush) return 0;
    if (q == p) pushAlt(out, 'O');  // Esc then 'O'
    return s.size() - start;
  }
  int m = 0;
  for (size_t k = p; k < q; ++k) m = m * 10 + (s[k] - '0');
  int mods = modsOf(m) | extraMods;
  char f = s[q];
  ExtId id = finalKey(f);
  if (id != KNone && f != 'Z' && f != 'G') {
    pushExt(out, id, mods);
  } else {
    for (const char* k = ss3Keypad; *k; k += 2)
      if (*k == f) {
        pushPlain(out, static_cast<uint8_t>(k[1]));
        break;
      }
  }
  return q + 1 - start;
}

// One key at s[i]. Returns the bytes consumed, 0 when the key is not
// complete yet and flush is false.
static size_t decodeOne(const std::string& s, size_t i, bool flush, std::vector<BiosKey>& out) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t rest = s.size() - i;
  if (b != 27) {
    if (b < 0x80) {
      pushPlain(out, b);
      return 1;
    }
    char32_t u;
    int len = DecodeUtf8At(s, i, u);
    if (len == 0) return flush ? rest : 0;
    if (len < 0) return 1;  // not UTF-8: dropped
    int code = UnicodeToCp437(u);
    out.push_back({static_cast<uint8_t>(code < 0 ? 0 : code), 0, 0, u});
    return static_cast<size_t>(len);
  }
  if (rest == 1) {
    if (!flush) return 0;
    pushPlain(out, 27);
    return 1;
  }
  unsigned char c = static_cast<unsigned char>(s[i + 1]);
  if (c == '[') return decodeCsi(s, i, flush, 0, out);
  if (c == 'O') return decodeSs3(s, i, flush, 0, out);
  if (c == 27) {
    // Esc Esc [ ... is Alt with a cursor or function key; Esc Esc alone is
    // two presses of Esc (the second is decoded on its own next).
    if (rest == 2 && !flush) return 0;
    if (rest > 2 && (s[i + 2] == '[' || s[i + 2] == 'O')) {
      size_t n = s[i + 2] == '[' ? decodeCsi(s, i + 1, flush, ModAlt, out) : decodeSs3(s, i + 1, flush, ModAlt, out);
      return n == 0 ? 0 : n + 1;
    }
    pushPlain(out, 27);
    return 1;
  }
  if (c >= 0x80) return 1;  // Alt with a non-ASCII character: the character alone
  pushAlt(out, c);
  return 2;
}

void DecodeTerminalBytes(std::string& pending, bool flush, std::vector<BiosKey>& out) {
  size_t i = 0;
  while (i < pending.size()) {
    size_t used = decodeOne(pending, i, flush, out);
    if (used == 0) break;
    i += used;
  }
  pending.erase(0, i);
}

// ---------------------------------------------------------------------------
// The key queue and the BIOS calls.

void KeyboardReset() {
  keyQueue.clear();
  pendingBytes.clear();
  scanOwed = false;
  delaySinceTest = false;
  idleSinceMs = 0;
  escDelayMs = DefaultEscDelayMs;
  if (const char* e = std::getenv("ESCDELAY")) {
    int v = std::atoi(e);
    if (v >= 1 && v <= 1000) escDelayMs = v;
  }
}

int KeyboardEscDelayMs() { return escDelayMs; }

// A typed character without a code page 437 code is no BIOS key.
static bool biosKey(const BiosKey& key) { return key.ch != 0 || key.scan != 0; }

void KeyboardPush(const BiosKey& key) {
  if (!biosKey(key)) return;
  keyQueue.push_back(key);
  idleSinceMs = PlatformMillis();
}

size_t KeyboardBiosBytesLeft() {
  size_t n = scanOwed ? 1 : 0;
  for (const BiosKey& k : keyQueue) n += k.ch == 0 ? 2 : 1;
  return n;
}

void KeyboardClear() {
  keyQueue.clear();
  scanOwed = false;
}

void KeyboardNoteDelay() { delaySinceTest = true; }

static void decodePending(bool flush) {
  std::vector<BiosKey> keys;
  DecodeTerminalBytes(pendingBytes, flush, keys);
  for (const BiosKey& k : keys)
    if (biosKey(k)) keyQueue.push_back(k);
}

[[noreturn]] static void terminalGone() {
  PlatformExit(1);
}

// Reads what the terminal has (after a poll said it is readable). While the
// too-small notice hides the screen the bytes are dropped: no key acts unseen.
static void readTerminal() {
  char buf[512];
  ssize_t n = read(TerminalInputFd(), buf, sizeof buf);
  if (n > 0) {
    if (PresenterScreenHidden()) {
      pendingBytes.clear();
      return;
    }
    pendingBytes.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    terminalGone();
  }
}

// Waits up to timeoutMs for terminal input and decodes it. An incomplete
// sequence gets escDelayMs more for its rest; then a lone Esc is a key.
static void pumpTerminal(int timeoutMs) {
  int r = TerminalWaitInput(timeoutMs);
  if (r < 0) terminalGone();
  if (r == 0) return;
  readTerminal();
  decodePending(false);
  while (!pendingBytes.empty()) {
    r = TerminalWaitInput(escDelayMs);
    if (r < 0) terminalGone();
    if (r == 0) {
      decodePending(true);
      break;
    }
    readTerminal();
    decodePending(false);
  }
}

static BiosKey takeKey() {
  BiosKey k = keyQueue.front();
  keyQueue.pop_front();
  if (PlatformHeadless()) idleSinceMs = PlatformMillis();
  return k;
}

uint8_t BiosReadKey() {
  if (scanOwed) {
    scanOwed = false;
    return owedScan;
  }
  if (PlatformHeadless()) {
    if (keyQueue.empty()) HeadlessStarve();
  } else {
    PresentScreen();
    while (keyQueue.empty()) pumpTerminal(-1);
  }
  BiosKey k = takeKey();
  if (k.ch == 0) {
    scanOwed = true;
    owedScan = k.scan;
  }
  return k.ch;
}

static void (*idleWork)() = nullptr;

void BiosSetIdleWork(void (*work)()) { idleWork = work; }

bool BiosKeyWaiting() {
  bool paced = delaySinceTest;
  delaySinceTest = false;
  if (scanOwed || !keyQueue.empty()) return true;
  if (PlatformHeadless()) {
    // Virtual time passes as a real wait would let it.
    if (!paced) ClockAdvance(50);
    if (PlatformMillis() - idleSinceMs > HeadlessIdleLimitMs) HeadlessStarve();
    return false;
  }
  PresentScreen();
  if (idleWork) idleWork();
  pumpTerminal(paced ? 0 : 50);
  return !keyQueue.empty();
}

// Milliseconds from now until just past the time of day's next second: the
// time is known to the hundredth, so the wait ends within 10 ms after the
// second changes, never before it.
static int msPastNextSecond() {
  uint8_t hour, minute, second, hundredths;
  DosGetTime(hour, minute, second, hundredths);
  return 1000 - 10 * hundredths + 10;
}

bool BiosWaitKeyOrNextSecond() {
  delaySinceTest = false;
  if (scanOwed || !keyQueue.empty()) return true;
  int wait = msPastNextSecond();
  if (PlatformHeadless()) {
    // Virtual time passes as the wait would let it, up to the idle limit.
    uint64_t idle = PlatformMillis() - idleSinceMs;
    if (idle >= HeadlessIdleLimitMs) HeadlessStarve();
    ClockAdvance(static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(wait), HeadlessIdleLimitMs - idle)));
    return false;
  }
  PresentScreen();
  if (idleWork) idleWork();
  pumpTerminal(wait);
  return !keyQueue.empty();
}

bool BiosTakeEsc() {
  if (!PlatformHeadless()) pumpTerminal(0);
  for (auto it = keyQueue.begin(); it != keyQueue.end(); ++it)
    if (it->ch == 27) {
      keyQueue.erase(it);
      if (PlatformHeadless()) idleSinceMs = PlatformMillis();
      return true;
    }
  return false;
}

int PlatformInputFd() { return PlatformHeadless() ? -1 : TerminalInputFd(); }

bool PlatformTakeRawInput(std::string& bytes) {
  if (PlatformHeadless()) return HeadlessTakeChildInput(bytes);
  size_t before = bytes.size();
  bytes += pendingBytes;
  pendingBytes.clear();
  while (TerminalWaitInput(0) > 0) {
    char buf[512];
    ssize_t n = read(TerminalInputFd(), buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (PresenterScreenHidden()) bytes.resize(before);  // typed at the notice: the child gets none of it
  return bytes.size() > before;
}
