// A libFuzzer target for the emulator window: whatever a child writes, only
// the window's cells change and the terminal's cursor stays inside it. The
// input is a small program. Its first four bytes place the window (left,
// top, width, height, each taken modulo what fits; monochrome when the top
// row is odd); then each record is one feed of the window:
//   00-7F n      the next n+1 bytes as they are
//   80-9F n      a CSI of n arguments: a leader byte, one byte per argument
//                (a number from a table of edge values, after ; or :), then
//                the final byte (with an intermediate byte when its top bit
//                is set)
//   A0-AF n      escape sequence n of a table
//   B0-BF n      a code point from the next three bytes (C1 controls,
//                combining, wide and invalid ones likely), as UTF-8 cut to
//                n % 5 bytes when n % 5 is not 0
//   C0-CF n      an OSC or DCS string of the next n+1 bytes, ended by BEL,
//                ESC \ or nothing
//   D0-DF n      the next n+1 bytes fed one byte at a time
//   E0-EF        the window opened again elsewhere (the next four bytes)
//   F0-F7 n      the last feed repeated 16 << n times (up to 64 KB), in one write
//   F8-FF        a key encoded in the child's modes (the next two bytes)
// After each feed it checks every cell outside the window (and the
// characters kept behind it), the terminal's and the hardware cursor, that
// no character kept behind a cell is one a terminal would act on, and that
// the frame the presenter sends for the screen holds no control character
// outside its own escape sequences; a fault aborts.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/fuzz/frame_check.h"
#include "platform/dos/termwin.h"
#include "platform/pc/headless.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"

namespace {

VideoCell before[VideoRows][VideoCols];
VideoText charsBefore[VideoRows][VideoCols];
TermWindow win;
std::string frames;  // what the presenter sends, checked after each feed

struct Input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string bytes(size_t k) {
    if (k > n) k = n;
    std::string s(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return s;
  }
};

void openWindow(Input& in) {
  uint8_t left = in.byte() % VideoCols, top = in.byte() % VideoRows;
  uint8_t width = in.byte() % (VideoCols - left), height = in.byte() % (VideoRows - top);
  win = TermWindow{left, top, static_cast<uint8_t>(left + width), static_cast<uint8_t>(top + height), 0x1E,
                   (top & 1) != 0};
  BiosSetCursor(0, top, left);
  TermWinOpen(win);
  std::memcpy(before, VideoMemory, sizeof before);
  std::memcpy(charsBefore, VideoChars, sizeof charsBefore);
}

void check() {
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c) {
      if ((r < win.top || r > win.bottom || c < win.left || c > win.right) &&
          (VideoMemory[r][c].ch != before[r][c].ch || VideoMemory[r][c].attr != before[r][c].attr ||
           std::memcmp(&VideoChars[r][c], &charsBefore[r][c], sizeof(VideoText)) != 0))
        std::abort();
      const VideoText* t = VideoCharsAt(r, c);
      if (!t || std::memcmp(t, &charsBefore[r][c], sizeof *t) == 0) continue;
      // Written in this window: no control character, a wide character
      // whole inside the window.
      for (int i = 0; i < VideoMaxChars && t->chars[i]; ++i)
        if (fuzzframe::ControlChar(t->chars[i])) std::abort();
      if (t->width == 1) continue;
      int other = t->width == 2 ? c + 1 : c - 1;
      const VideoText* o = VideoCharsAt(r, other);
      if (t->width > 2 || other < win.left || other > win.right || !o || o->width != (t->width == 2 ? 0 : 2) ||
          std::memcmp(o->chars, t->chars, sizeof t->chars) != 0)
        std::abort();
    }
  frames.clear();
  PresentScreen();
  fuzzframe::CheckFrame(frames);
  int row, col;
  TermWinCursor(row, col);
  if (row < 0 || row > win.bottom - win.top || col < 0 || col > win.right - win.left) std::abort();
  uint8_t hRow, hCol, start, end;
  BiosReadCursor(0, hRow, hCol, start, end);
  if (hRow < win.top || hRow > win.bottom || hCol < win.left || hCol > win.right) std::abort();
}

// Numbers at the edges of what a terminal, an int and a long hold.
const char* const numbers[] = {"",      "0",          "1",          "2",          "7",
                               "16",    "24",         "38",         "48",         "80",
                               "255",   "1049",       "65535",      "65536",      "2147483646",
                               "2147483647", "2147483648", "4294967297", "99999999999999999999999", "000000000001"};
const char leaders[] = {0, '?', '>', '=', '<'};
const char finals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghijklmnpqrstuxz{|}~";
const char* const escapes[] = {"\0337", "\0338",  "\033c",  "\033D",  "\033E",  "\033H",  "\033M",  "\033N",
                               "\033O", "\033=",  "\033>",  "\033#8", "\033(0", "\033(B", "\033)0", "\033*0",
                               "\033+0", "\033n", "\033o",  "\033~",  "\033}",  "\033|",  "\033%G", "\033 F"};

std::string csi(Input& in, int args) {
  std::string s = "\033[";
  if (char l = leaders[in.byte() % sizeof leaders]) s += l;
  for (int i = 0; i < args; ++i) {
    uint8_t a = in.byte();
    if (i > 0) s += (a & 0x80) ? ':' : ';';
    s += numbers[a % (sizeof numbers / sizeof numbers[0])];
  }
  uint8_t f = in.byte();
  if (f & 0x80) s += "$ \"!'"[f % 5];
  s += finals[f % (sizeof finals - 1)];
  return s;
}

std::string codePoint(Input& in, int cut) {
  uint32_t v = static_cast<uint32_t>(in.byte()) << 16 | static_cast<uint32_t>(in.byte()) << 8 | in.byte();
  static const uint32_t bases[] = {0x80, 0x300, 0x1100, 0x200B, 0xD800, 0xFFFD, 0x1F600, 0x110000};
  uint32_t u = (v >> 21) < 7 ? bases[v >> 21] + (v & 0x3F) : v & 0x1FFFFF;
  std::string s;
  if (u < 0x800) {
    s = {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
  } else if (u < 0x10000) {
    s = {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
         static_cast<char>(0x80 | (u & 0x3F))};
  } else {
    s = {static_cast<char>(0xF0 | u >> 18), static_cast<char>(0x80 | ((u >> 12) & 0x3F)),
         static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
  }
  if (cut != 0 && static_cast<size_t>(cut) < s.size()) s.resize(static_cast<size_t>(cut));
  return s;
}

void feed(const std::string& s) {
  TermWinFeed(s.data(), s.size());
  TermWinTakeReplies();
  check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The presenter draws into frames as for a UTF-8 xterm (set up once).
  static bool presenting = [] {
    std::setlocale(LC_ALL, "C.UTF-8");
    return PresenterAttachSink("xterm-256color", 80, 25, &frames);
  }();
  if (!presenting) std::abort();
  std::memset(VideoChars, 0, sizeof VideoChars);
  PresenterResizeSink(80, 25);
  for (auto& row : VideoMemory)
    for (int c = 0; c < VideoCols; ++c) row[c] = VideoCell{static_cast<uint8_t>('A' + c % 26), 0x07};
  Input in{data, size};
  openWindow(in);
  std::string last;
  while (!in.empty()) {
    uint8_t op = in.byte();
    int n = op & 0x1F;
    std::string s;
    if (op < 0x80) {
      s = in.bytes(static_cast<size_t>(op) + 1);
    } else if (op < 0xA0) {
      s = csi(in, n);
    } else if (op < 0xB0) {
      s = escapes[n % (sizeof escapes / sizeof escapes[0])];
    } else if (op < 0xC0) {
      s = codePoint(in, (op & 0x0F) % 5);
    } else if (op < 0xD0) {
      static const char* const opens[] = {"\033]", "\033P", "\033]0;", "\033P$q"};
      static const char* const ends[] = {"\a", "\033\\", "", "\033"};
      s = std::string(opens[op & 3]) + in.bytes(static_cast<size_t>(op & 0x0F) + 1) + ends[(op >> 2) & 3];
    } else if (op < 0xE0) {
      for (char c : in.bytes(static_cast<size_t>(op & 0x0F) + 1)) feed(std::string(1, c));
      continue;
    } else if (op < 0xF0) {
      openWindow(in);
      continue;
    } else if (op < 0xF8) {
      size_t times = size_t{16} << (op & 7);
      if (last.size() * times > (size_t{1} << 16)) times = (size_t{1} << 16) / (last.size() + 1);
      std::string r;
      r.reserve(last.size() * times);
      for (size_t i = 0; i < times; ++i) r += last;
      s = r;
    } else {
      uint8_t ch = in.byte(), scan = in.byte();
      TermWinEncodeKey(BiosKey{ch, scan});
      continue;
    }
    feed(s);
    if (op < 0xF0) last = s;
  }
  TermWinClose();
  return 0;
}
