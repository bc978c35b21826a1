// This file contains the string utilities of counted strings (see strings.h):
// fixed-width justification, parts, stripping, country upper case, word
// positions, repeats and overlays. No globals, no start-up step.
#include "util/strings.h"

#include "platform/dos/dos.h"

// Counts, widths and positions are bytes; clamp what callers pass into 0..255.
static int byteArg(int n) { return n < 0 ? 0 : (n > 255 ? 255 : n); }

Str RightStr(int count, const Str& text) {
  count = byteArg(count);
  if (count > text.Length()) return text;
  return text.Sub(text.Length() - count + 1, count);
}

Str LeftStr(int count, const Str& text) {
  count = byteArg(count);
  if (count > text.Length()) return text;
  return text.Sub(1, count);
}

// A text of width fill characters with text copied in from position at
// (1-based); characters that would land outside 1..width are dropped.
static Str fieldWith(const Str& text, int width, uint8_t fill, int at) {
  Str r;
  r.len = static_cast<uint8_t>(width);
  for (int i = 0; i < width; ++i) r.ch[i] = fill;
  for (int i = 0; i < text.Length(); ++i) {
    int p = at + i;
    if (p >= 1 && p <= width) r.ch[p - 1] = text.ch[i];
  }
  return r;
}

Str JustifyLeft(const Str& text, int width, uint8_t fill) {
  width = byteArg(width);
  return fieldWith(text, width, fill, 1);
}

Str JustifyCenter(const Str& text, int width, uint8_t fill) {
  width = byteArg(width);
  int len = text.Length();
  if (len <= width) return fieldWith(text, width, fill, (width - len) / 2 + 1);
  // Too long: the middle part; the odd character dropped is on the right.
  return text.Sub((len - width) / 2 + 1, width);
}

Str JustifyRight(const Str& text, int width, uint8_t fill) {
  width = byteArg(width);
  int len = text.Length();
  if (len <= width) return fieldWith(text, width, fill, width - len + 1);
  return text.Sub(1, width);  // cut on the right, as JustifyLeft
}

Str UpperCaseCountry(const Str& text) {
  Str r = text;
  if (r.len) DosUpperCase(r.ch, r.len);
  return r;
}

Str StripChar(uint8_t mode, uint8_t ch, const Str& text) {
  if (mode >= 'a' && mode <= 'z') mode = static_cast<uint8_t>(mode - 'a' + 'A');
  Str r = text;
  bool left = mode == 'L' || mode == 'B';
  bool right = mode == 'R' || mode == 'B';
  if (left)
    while (!r.Empty() && r.At(1) == ch) r.Delete(1, 1);
  if (right)
    while (!r.Empty() && r.At(r.Length()) == ch) r.Delete(r.Length(), 1);
  if (mode == 'A') {
    int out = 0;
    for (int i = 0; i < r.len; ++i)
      if (r.ch[i] != ch) r.ch[out++] = r.ch[i];
    r.len = static_cast<uint8_t>(out);
  }
  return r;
}

int LastPos(uint8_t ch, const Str& text) {
  for (int i = text.Length(); i >= 1; --i)
    if (text.At(i) == ch) return i;
  return 0;
}

int WordPosFrom(int start, int n, const Str& text) {
  int len = text.Length();
  if (len == 0 || n <= 0 || start > len) return 0;
  if (start < 1) start = 1;
  bool inWord = false;
  int count = 0, pos = start - 1, begin = 0;
  while (count < n && pos < len) {
    ++pos;
    bool space = text.At(pos) == ' ';
    if (!inWord && !space) {
      ++count;
      begin = pos;
      inWord = true;
    } else if (inWord && space) {
      inWord = false;
    }
  }
  return count == n ? begin : 0;
}

int WordPos(int n, const Str& text) { return WordPosFrom(1, n, text); }

int WordCount(const Str& text) {
  int count = 0;
  bool inWord = false;
  for (int i = 1; i <= text.Length(); ++i) {
    bool space = text.At(i) == ' ';
    if (!inWord && !space) ++count;
    inWord = !space;
  }
  return count;
}

Str ExtractWords(int first, int count, const Str& text) {
  if (text.Empty() || count <= 0) return Str();
  int c = WordPos(first, text);
  if (c == 0) return Str();
  int d = WordPosFrom(c, count + 1, text);
  int e;
  if (d != 0) {
    e = d - 1;
    while (e >= c && text.At(e) == ' ') --e;
  } else {
    e = text.Length();  // no further word: trailing spaces stay
  }
  return text.Sub(c, e - c + 1);
}

Str RepeatChar(int count, uint8_t ch) {
  if (count <= 0) return Str();
  if (count > 80) count = 1;
  Str r;
  for (int i = 0; i < count; ++i) r.ch[i] = ch;
  r.len = static_cast<uint8_t>(count);
  return r;
}

Str OverlayStr(int pos, const Str& s, const Str& t) {
  if (pos < 1) pos = 1;
  int len = pos + s.Length() - 1;
  if (len < t.Length()) len = t.Length();
  if (len > 255) len = 255;  // the counted string's capacity
  Str r = t;
  r.SetLength(len);  // lengthened with spaces
  for (int i = 0; i < s.Length() && pos + i <= len; ++i) r.At(pos + i) = s.ch[i];
  return r;
}

Str LongToText(int64_t value) {
  char buf[24];
  int n = 0;
  // Work on the magnitude as unsigned so the most negative value is exact.
  uint64_t mag = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  Str r;
  if (value < 0) r.Append('-');
  while (n) r.Append(static_cast<uint8_t>(buf[--n]));
  return r;
}

Str LongToText(int32_t value) { return LongToText(static_cast<int64_t>(value)); }

Str SizeToText(int64_t bytes, int width) {
  static const char units[] = "KMGTPE";
  Str plain = LongToText(bytes);
  if (plain.Length() <= width || bytes < 0) return plain;
  int64_t v = bytes;
  for (const char* u = units; *u; ++u) {
    v /= 1024;
    Str t = LongToText(v) + Str::Char(static_cast<uint8_t>(*u));
    if (t.Length() <= width) return t;
  }
  return plain;
}
