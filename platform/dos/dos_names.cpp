// This file contains the DOS name rules: which host names keep themselves as
// 8.3 names, the aliases of every other name, wildcard matching over the
// 11-character name form, code page 437 capitalisation, the lower-case host
// name of a new DOS name, the device names and the names DOS gives new
// entries, and the packing of dates and times. No globals beyond constant
// tables; no start-up step.
//
// Aliases. A host name that is no 8.3 name of the allowed characters has a
// sequence of candidate aliases, its forms, each worked out from the host
// name alone: form n ends in ~n, so aliases of different forms never equal
// each other. Form 1 is the readable one DOS and Windows users know: up to
// six characters of the base, ~1, up to three of the last extension
// (CMAKEL~1.TXT, BUDGET~1.XLS, PYTHON~1). The later forms carry hash bits of
// the whole host name, so that names that share a readable form part:
// form 2 is up to two base characters, the low 16 bits of the 32-bit FNV-1a
// hash as four hex digits, ~2 (CM363F~2.TXT), as Windows makes its own
// hashed names; form 3 keeps one base character and 20 bits of a 64-bit
// hash, forms 4 to 9 six hex digits of 24 bits each drawn anew from the
// 64-bit hash; forms from 10 on carry as many hex digits as the tail leaves
// room for. Every form keeps up to three characters of the last extension.
// A directory hands them out in rounds (dos_dirs.cpp): names that keep
// themselves first, then every alias name proposes its form 1; where several
// propose one alias the byte-smallest host name takes it, the others (and
// any whose alias a kept name holds, such as a real CMAKEL~1.TXT beside
// CMakeLists.txt) propose their next form in the next round. So a name's
// short name depends on its own host name and on the few names that propose
// the same aliases, never on unrelated names coming or going; a crowded
// form gives way to forms with more hash bits, and each round is one pass
// over the names still without one.
#include <cstring>
#include <ctime>

#include "platform/dos/dos_internal.h"
#include "platform/pc/cp437.h"

// Characters an 8.3 name may hold: A-Z, 0-9 and -_~!#%@^, as a table of
// all 256 byte values (names are checked a character at a time on every
// lookup of a short name).
struct AllowedChars {
  bool allowed[256] = {};
  constexpr AllowedChars() {
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (char c : {'-', '_', '~', '!', '#', '%', '@', '^'}) allowed[static_cast<uint8_t>(c)] = true;
  }
};
static constexpr AllowedChars allowedChars;

static bool allowedChar(uint8_t c) { return allowedChars.allowed[c]; }

static uint8_t asciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

DosDevice DosDeviceOf(std::string_view path, std::string* deviceName) {
  static const struct {
    const char* name;
    DosDevice device;
  } devices[] = {
      {"NUL", DeviceNul},      {"CON", DeviceCon},      {"PRN", DevicePrinter},  {"LPT1", DevicePrinter},
      {"LPT2", DevicePrinter}, {"LPT3", DevicePrinter}, {"AUX", DeviceSerial},   {"COM1", DeviceSerial},
      {"COM2", DeviceSerial},  {"COM3", DeviceSerial},  {"COM4", DeviceSerial},
  };
  std::string_view n = path;
  if (!n.empty() && n.back() == ':') n.remove_suffix(1);
  size_t k = n.find_last_of("\\:");
  if (k != std::string_view::npos) n.remove_prefix(k + 1);
  n = n.substr(0, n.find('.'));
  if (n.size() < 3 || n.size() > 4) return DeviceNone;
  std::string up;
  for (char c : n) up.push_back(static_cast<char>(asciiUpper(static_cast<uint8_t>(c))));
  for (const auto& d : devices)
    if (up == d.name) {
      if (deviceName) *deviceName = d.name;
      return d.device;
    }
  return DeviceNone;
}

uint32_t dosFnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

bool dosValid83(std::string_view n) {
  // A base of 1 to 8 allowed characters, then at most one dot and an
  // extension of 1 to 3 (a second dot is no allowed character).
  size_t dot = n.size();
  for (size_t i = 0; i < n.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(n[i]);
    if (c == '.' && dot == n.size())
      dot = i;
    else if (!allowedChar(c))
      return false;
  }
  return dot >= 1 && dot <= 8 && (dot == n.size() || (n.size() - dot - 1 >= 1 && n.size() - dot - 1 <= 3));
}

bool dosKeeperName(std::string_view host, char out[12], int& outLen) {
  size_t n = host.size();
  if (n == 0 || n > 12) return false;
  char up[12];
  for (size_t i = 0; i < n; ++i) up[i] = static_cast<char>(asciiUpper(static_cast<uint8_t>(host[i])));
  if (!dosValid83(std::string_view(up, n))) return false;
  std::memcpy(out, up, n);
  outLen = static_cast<int>(n);
  return true;
}

// Length of the character at s[i]: a well-formed UTF-8 sequence counts as one
// character, any other byte as one character of its own.
static size_t charLen(std::string_view s, size_t i) {
  uint8_t c = static_cast<uint8_t>(s[i]);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  if (c < 0xC2 || c > 0xF4 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// What an ASCII character becomes in an alias: itself upper-cased when an
// 8.3 name may hold it, 0 for the dots and spaces an alias drops, '_' for
// any other.
struct AliasChars {
  char of[128] = {};
  constexpr AliasChars() {
    for (int c = 0; c < 128; ++c) {
      uint8_t u = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : static_cast<uint8_t>(c);
      of[c] = allowedChars.allowed[u] ? static_cast<char>(u) : '_';
    }
    of[static_cast<int>('.')] = 0;
    of[static_cast<int>(' ')] = 0;
  }
};
static constexpr AliasChars aliasChars;

// Up to max characters of part: dots and spaces dropped, letters
// upper-cased, every other character outside the allowed set (a UTF-8
// sequence counting as one character) as '_'.
static int aliasPart(std::string_view part, char* out, int max) {
  int n = 0;
  for (size_t i = 0; i < part.size() && n < max;) {
    uint8_t c = static_cast<uint8_t>(part[i]);
    if (c < 0x80) {
      ++i;
      if (char a = aliasChars.of[c]) out[n++] = a;
      continue;
    }
    i += charLen(part, i);
    out[n++] = '_';
  }
  return n;
}

uint64_t dosFnv1a64(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A 64-bit mix (splitmix64's finaliser), so that each later form draws bits
// that do not follow from the earlier forms' bits.
static uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// Base characters and hash digits of each form (1 to 9): the readable
// first form keeps six characters of the base and no hash, the second two
// characters and 16 bits of the 32-bit hash, each later one gives base
// characters away for more hash bits.
struct AliasForm {
  int baseChars, hexDigits;
};
static constexpr AliasForm aliasForms[10] = {{0, 0}, {6, 0}, {2, 4}, {1, 5}, {0, 6},
                                             {0, 6}, {0, 6}, {0, 6}, {0, 6}, {0, 6}};

// The hash bits of a hashed form (2 and more).
static uint64_t formHash(std::string_view host, int form) {
  if (form == 2) return dosFnv1a(host) & 0xFFFF;
  return mix64(dosFnv1a64(host) + static_cast<uint64_t>(form) * 0x9E3779B97F4A7C15ull);
}

int dosAliasName(std::string_view host, int form, char out[12]) {
  static const char hex[] = "0123456789ABCDEF";
  std::string_view s = host;
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  size_t dot = s.rfind('.');
  std::string_view base = dot == std::string_view::npos ? s : s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (form < 1) form = 1;

  char tail[9];
  int t = 0;
  char digits[8];
  int d = 0;
  for (int v = form; v > 0 && d < 7; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  tail[t++] = '~';
  while (d > 0) tail[t++] = digits[--d];

  char prefix[8];
  const AliasForm shape = form <= 9 ? aliasForms[form] : AliasForm{0, 8 - t};
  int p = aliasPart(base, prefix, shape.baseChars);
  if (shape.hexDigits) {
    uint64_t h = formHash(host, form);
    for (int i = shape.hexDigits - 1; i >= 0; --i) prefix[p++] = hex[(h >> (4 * i)) & 15];
  }
  if (p + t > 8) p = 8 - t;

  int len = 0;
  for (int i = 0; i < p; ++i) out[len++] = prefix[i];
  for (int i = 0; i < t; ++i) out[len++] = tail[i];
  char e[3];
  int en = aliasPart(ext, e, 3);
  if (en) {
    out[len++] = '.';
    for (int i = 0; i < en; ++i) out[len++] = e[i];
  }
  return len;
}

void dosFcbForm(std::string_view name, char out[11]) {
  for (int i = 0; i < 11; ++i) out[i] = ' ';
  if (name == "." || name == "..") {
    for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
    return;
  }
  size_t i = 0;
  for (int k = 0; i < name.size() && name[i] != '.'; ++i) {
    if (name[i] == '*') {
      while (k < 8) out[k++] = '?';
    } else if (k < 8) {
      out[k++] = static_cast<char>(dosUpper(static_cast<uint8_t>(name[i])));
    }
  }
  if (i < name.size() && name[i] == '.') ++i;
  for (int k = 8; i < name.size() && name[i] != '.'; ++i) {
    if (name[i] == '*') {
      while (k < 11) out[k++] = '?';
    } else if (k < 11) {
      out[k++] = static_cast<char>(dosUpper(static_cast<uint8_t>(name[i])));
    }
  }
}

bool dosFcbMatch(const char pattern[11], const char name[11]) {
  for (int i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

bool dosHasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool DosNewNameForm(const Str& name) {
  std::string_view n(reinterpret_cast<const char*>(name.ch), name.Length());
  size_t dot = n.find('.');
  if (dot == 0 || (dot != std::string_view::npos && n.find('.', dot + 1) != std::string_view::npos)) return false;
  std::string_view base = n.substr(0, dot);
  return !base.empty() && DosDeviceOf(base) == DeviceNone;
}

// Code page 437 capitals as the DOS country table for code page 437 gives
// them: accented letters with a capital of their own map to it, the others
// to the plain capital.
static constexpr uint8_t upperHigh[128] = {
    0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E',  'E',  'E',  'I',  'I',  'I',  0x8E, 0x8F,  // 80
    0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',  'Y',  0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 90
    'A',  'I',  'O',  'U',  0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,  // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,  // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,  // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,  // E0
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,  // F0
};

uint8_t dosUpper(uint8_t c) { return c >= 0x80 ? upperHigh[c - 0x80] : asciiUpper(c); }

void DosUpperCase(uint8_t* buffer, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) buffer[i] = dosUpper(buffer[i]);
}

// Small letters of the code page 437 capitals that have one.
static uint8_t dosLower(uint8_t c) {
  static const uint8_t pairs[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                     {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};
  if (c >= 'A' && c <= 'Z') return c + 32;
  for (const auto& p : pairs)
    if (p[0] == c) return p[1];
  return c;
}

std::string dosLowerHostName(std::string_view dosName) {
  std::string lower(dosName);
  for (char& c : lower) c = static_cast<char>(dosLower(static_cast<uint8_t>(c)));
  return Cp437TextToUtf8(lower);
}

// DOS packs a date as (year - 1980) << 9 | month << 5 | day and a time as
// hour << 11 | minute << 5 | second / 2 (HelpPC, INT 21,57).
uint32_t DosPackTime(const DosDateTime& dt) {
  uint32_t date = (static_cast<uint32_t>(dt.year - 1980) << 9) | (dt.month << 5) | dt.day;
  uint32_t time = (static_cast<uint32_t>(dt.hour) << 11) | (dt.minute << 5) | (dt.second / 2);
  return (date << 16) | time;
}

void DosUnpackTime(uint32_t packed, DosDateTime& out) {
  uint16_t date = static_cast<uint16_t>(packed >> 16);
  uint16_t time = static_cast<uint16_t>(packed & 0xFFFF);
  out.year = static_cast<uint16_t>(1980 + (date >> 9));
  out.month = (date >> 5) & 15;
  out.day = date & 31;
  out.hour = static_cast<uint8_t>(time >> 11);
  out.minute = (time >> 5) & 63;
  out.second = static_cast<uint8_t>((time & 31) * 2);
}

uint32_t dosPackedTimeOf(time_t t) {
  struct tm tm;
  DosDateTime dt{1980, 1, 1, 0, 0, 0};
  if (localtime_r(&t, &tm)) {
    int year = tm.tm_year + 1900;
    if (year > 2107)
      dt = DosDateTime{2107, 12, 31, 23, 59, 58};
    else if (year >= 1980)
      dt = DosDateTime{static_cast<uint16_t>(year), static_cast<uint8_t>(tm.tm_mon + 1),
                       static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_hour),
                       static_cast<uint8_t>(tm.tm_min), static_cast<uint8_t>(tm.tm_sec)};
  } else if (t > 0) {
    dt = DosDateTime{2107, 12, 31, 23, 59, 58};
  }
  return DosPackTime(dt);
}
