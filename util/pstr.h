// This unit provides PStr<N>, the counted string every module uses: a length
// byte and up to N characters of code page 437. Assignment, construction and
// concatenation cut at the capacity, so a 46-character entry line can never
// silently grow. Positions in the helpers are 1-based, as in the system's own
// documents. No globals, no start-up step.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
struct PStr {
  static_assert(N >= 1 && N <= 255, "capacity is 1..255");
  static constexpr int Capacity = N;

  uint8_t len = 0;
  uint8_t ch[N] = {};

  PStr() = default;
  PStr(const char* s) { Assign(reinterpret_cast<const uint8_t*>(s), s ? std::strlen(s) : 0); }
  PStr(std::string_view s) { Assign(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  PStr(const std::string& s) { Assign(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  template <int M>
  PStr(const PStr<M>& o) { Assign(o.ch, o.len); }

  // One character as a text.
  static PStr Char(uint8_t c) {
    PStr r;
    r.ch[0] = c;
    r.len = 1;
    return r;
  }
  static PStr FromBytes(const void* p, size_t n) {
    PStr r;
    r.Assign(static_cast<const uint8_t*>(p), n);
    return r;
  }

  template <int M>
  PStr& operator=(const PStr<M>& o) {
    Assign(o.ch, o.len);
    return *this;
  }
  PStr& operator=(const char* s) {
    Assign(reinterpret_cast<const uint8_t*>(s), s ? std::strlen(s) : 0);
    return *this;
  }

  void Assign(const uint8_t* p, size_t n) {
    if (n > static_cast<size_t>(N)) n = N;
    if (n) std::memmove(ch, p, n);
    len = static_cast<uint8_t>(n);
  }

  int Length() const { return len; }
  bool Empty() const { return len == 0; }
  void Clear() { len = 0; }
  // Sets the length; new characters (when growing) are spaces.
  void SetLength(int n) {
    if (n < 0) n = 0;
    if (n > N) n = N;
    for (int i = len; i < n; ++i) ch[i] = ' ';
    len = static_cast<uint8_t>(n);
  }

  // 1-based character access; positions outside 1..Length are the caller's fault.
  uint8_t& At(int pos) { return ch[pos - 1]; }
  uint8_t At(int pos) const { return ch[pos - 1]; }

  // Appends one character or a text, cutting at the capacity.
  PStr& Append(uint8_t c) {
    if (len < N) ch[len++] = c;
    return *this;
  }
  // Any integer is one character, so Append(0) means the character 0 and not
  // a null text.
  template <std::integral T>
  PStr& Append(T c) {
    return Append(static_cast<uint8_t>(c));
  }
  template <int M>
  PStr& Append(const PStr<M>& o) {
    if (static_cast<const void*>(&o) == static_cast<const void*>(this)) {
      // A text appended to itself: the characters are read as they are
      // written, so it repeats up to the capacity.
      for (int i = 0; i < o.len && len < N; ++i) ch[len++] = o.ch[i];
      return *this;
    }
    int n = o.len < N - len ? o.len : N - len;
    if (n > 0) std::memcpy(ch + len, o.ch, static_cast<size_t>(n));
    len = static_cast<uint8_t>(len + n);
    return *this;
  }
  PStr& Append(const char* s) { return Append(PStr<255>(s)); }
  template <typename T>
  PStr& operator+=(const T& o) {
    return Append(o);
  }

  // Characters pos..pos+count-1 (clipped to the text).
  PStr Sub(int pos, int count) const {
    PStr r;
    if (pos < 1) {
      count += pos - 1;
      pos = 1;
    }
    if (count <= 0 || pos > len) return r;
    if (count > len - pos + 1) count = len - pos + 1;  // no overflow for "the rest" counts
    r.Assign(ch + pos - 1, count);
    return r;
  }
  // Removes count characters from pos.
  void Delete(int pos, int count) {
    if (pos < 1 || pos > len || count <= 0) return;
    if (count > len - pos + 1) count = len - pos + 1;
    std::memmove(ch + pos - 1, ch + pos - 1 + count, len - (pos - 1 + count));
    len = static_cast<uint8_t>(len - count);
  }
  // Inserts c before position pos (pos = Length + 1 appends); cut at the capacity.
  void Insert(int pos, uint8_t c) {
    if (pos < 1) pos = 1;
    if (pos > len + 1) pos = len + 1;
    if (len == N) {
      if (pos > N) return;
      --len;
    }
    std::memmove(ch + pos, ch + pos - 1, len - (pos - 1));
    ch[pos - 1] = c;
    ++len;
  }
  // 1-based position of the first occurrence of sub, 0 when absent (an empty sub gives 0).
  template <int M>
  int Find(const PStr<M>& sub) const {
    if (sub.len == 0 || sub.len > len) return 0;
    for (int i = 0; i + sub.len <= len; ++i)
      if (std::memcmp(ch + i, sub.ch, sub.len) == 0) return i + 1;
    return 0;
  }
  int Find(const char* s) const { return Find(PStr<255>(s)); }
  int FindChar(uint8_t c) const {
    for (int i = 0; i < len; ++i)
      if (ch[i] == c) return i + 1;
    return 0;
  }

  std::string Std() const { return std::string(reinterpret_cast<const char*>(ch), len); }
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(ch), len); }
};

// Byte-wise comparison of counted strings; a proper prefix sorts first.
template <int A, int B>
int PStrCompare(const PStr<A>& a, const PStr<B>& b) {
  int n = a.len < b.len ? a.len : b.len;
  int c = n ? std::memcmp(a.ch, b.ch, n) : 0;
  if (c) return c < 0 ? -1 : 1;
  return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}
template <int A, int B>
bool operator==(const PStr<A>& a, const PStr<B>& b) { return PStrCompare(a, b) == 0; }
template <int A>
bool operator==(const PStr<A>& a, const char* b) { return PStrCompare(a, PStr<255>(b)) == 0; }
template <int A, int B>
bool operator<(const PStr<A>& a, const PStr<B>& b) { return PStrCompare(a, b) < 0; }

// Concatenation; the result has the capacity of the left operand (255 when
// the left operand is a literal).
template <int A, int B>
PStr<A> operator+(PStr<A> a, const PStr<B>& b) { return a.Append(b); }
template <int A>
PStr<A> operator+(PStr<A> a, const char* b) { return a.Append(b); }
template <int A>
PStr<255> operator+(const char* a, const PStr<A>& b) { return PStr<255>(a).Append(b); }

// The general text of the system: paths, messages, labels.
using Str = PStr<255>;
