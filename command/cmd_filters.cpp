// This file contains kivocmd's text filters FIND, SORT and MORE, which read
// files or standard input in large blocks and write standard output, and
// the rule that hands find, sort and more typed the host's way to the host
// programs of those names. Globals: the read buffer the filters share (in
// eachBlock). No start-up step.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "command/internal.h"
#include "platform/dos/dos.h"

// ---- The host namesakes ---------------------------------------------------

// Runs the host program that has the tool's name, with the arguments as
// typed, unless the tool is meant (DosToolForm); true when it did (or found
// none), status then being its exit status.
static bool runHostNamesake(const char* name, const std::string& rest, int& status) {
  if (DosToolForm(rest)) return false;
  bool found = false;
  status = RunExternal(Lower(name), rest, false, found);
  if (found) ErrorLevel = status;
  return true;
}

// ---- Reading and writing in blocks -----------------------------------------

// The first block read, and how far a line may grow before it is taken in
// pieces of that size: a bound on the memory one line can take.
constexpr size_t BlockBytes = size_t{1} << 20;
constexpr size_t LineMax = size_t{64} << 20;

// Reads into buf up to want bytes from the handle: a file until want or its
// end, standard input (a pipe or a terminal) as much as one read gives.
// False on a read error.
static bool readSome(uint16_t handle, char* buf, size_t want, size_t& got) {
  got = 0;
  while (got < want) {
    uint16_t done = 0;
    uint16_t ask = static_cast<uint16_t>(std::min<size_t>(want - got, 65535));
    if (DosRead(handle, buf + got, ask, done) != DosOk) return got > 0;
    got += done;
    if (done == 0 || handle < 3) break;
  }
  return true;
}

// Hands the text of the handle to take in blocks of whole lines, up to its
// end or a Ctrl-Z (the end of a DOS text file), or until take gives false;
// the last block may end without a line end. False on a read error (after
// a message) or Ctrl-C.
template <class Take>
static bool eachBlock(uint16_t handle, Take take) {
  // One buffer for every file of a command; one grown for a long line goes
  // back to the block's size once that text is done.
  static std::vector<char> buf;
  buf.resize(BlockBytes);
  struct Shrink {
    ~Shrink() {
      if (buf.size() > BlockBytes) {
        buf.resize(BlockBytes);
        buf.shrink_to_fit();
      }
    }
  } shrink;
  size_t have = 0;
  for (;;) {
    if (Interrupted()) return false;
    size_t got = 0;
    if (!readSome(handle, buf.data() + have, buf.size() - have, got)) {
      ErrLine("Read error");
      return false;
    }
    const char* ctrlZ = got ? static_cast<const char*>(std::memchr(buf.data() + have, 0x1A, got)) : nullptr;
    if (got == 0 || ctrlZ) {
      have = ctrlZ ? static_cast<size_t>(ctrlZ - buf.data()) : have;
      if (have) take(buf.data(), buf.data() + have);
      return !Interrupted();
    }
    // The bytes kept from before hold no line end (they follow the last
    // one taken), so only those just read are looked through.
    const char* last = static_cast<const char*>(memrchr(buf.data() + have, '\n', got));
    have += got;
    if (!last) {
      if (have < buf.size()) continue;
      if (buf.size() < LineMax) {
        buf.resize(buf.size() * 2);
        continue;
      }
      if (!take(buf.data(), buf.data() + have)) return true;  // a line past LineMax, in pieces
      have = 0;
      continue;
    }
    size_t whole = static_cast<size_t>(last - buf.data()) + 1;
    if (!take(buf.data(), buf.data() + whole)) return true;
    std::memmove(buf.data(), buf.data() + whole, have - whole);
    have -= whole;
  }
}

// Standard output gathered into large writes.
struct OutBlock {
  std::string bytes;
  OutBlock() { bytes.reserve(size_t{1} << 17); }
  ~OutBlock() { flush(); }
  void line(const char* b, const char* e) {
    bytes.append(b, static_cast<size_t>(e - b));
    bytes.push_back('\n');
    if (bytes.size() >= (size_t{1} << 16)) flush();
  }
  void flush() {
    if (!bytes.empty()) OutRaw(bytes);
    bytes.clear();
  }
};

// The end of the line that starts at or holds p: its '\n', or e.
static const char* lineEnd(const char* p, const char* e) {
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
  return nl ? nl : e;
}

// A letter of the English alphabet in upper case; any other byte as it is
// (the host's text is UTF-8, whose other letters take several bytes).
static inline unsigned char foldByte(unsigned char c) {
  return static_cast<unsigned char>(static_cast<unsigned>(c - 'a') < 26u ? c - 32 : c);
}

// Text in upper case for FIND /I, byte for byte as long: the letters A to
// Z, and the accented Latin letters as UTF-8 spells them (U+00E0 to U+00FE
// but for the sign of division: 0xC3 and a byte whose capital lies 0x20
// lower), as DOS's table folds those of its code page.
static void foldInto(const char* b, const char* e, char* out) {
  unsigned char before = 0;
  for (const char* p = b; p < e; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool latin = before == 0xC3 && c >= 0xA0 && c <= 0xBE && c != 0xB7;
    *out++ = static_cast<char>(latin ? c - 0x20 : foldByte(c));
    before = c;
  }
}

// The files a DOS name stands for: the name itself, or the files a
// pattern matches (hidden and system ones left out, as a listing leaves
// them), in search order; empty when a pattern matches none.
static std::vector<std::string> matchingFiles(const std::string& name) {
  if (!HasWildcards(name)) return {name};
  std::string dir, base;
  SplitPath(name, dir, base);
  std::vector<std::string> paths;
  for (const std::string& n : FindNames(name, 0)) paths.push_back(JoinPath(dir, n));
  return paths;
}

// DOS's message for a switch the tool does not have; status is returned.
static int invalidSwitch(const std::string& s, int status) {
  ErrLine("Invalid switch - /" + s);
  return status;
}

// ---- FIND ------------------------------------------------------------------------

struct FindJob {
  bool invert = false, count = false, numbers = false, ignoreCase = false;
  std::string needle;  // host bytes, folded with /I
  uint64_t counted = 0;  // lines shown or counted over every file
};

// The lines of one text (a file or standard input) that FIND shows, or
// their count; false when it could not be read whole.
static bool findIn(FindJob& job, uint16_t handle, uint64_t& lines) {
  OutBlock out;
  std::vector<char> folded;
  uint64_t lineNo = 0;  // lines before the block, for /N
  lines = 0;
  const std::string& nd = job.needle;
  auto show = [&](const char* b, const char* e, uint64_t number) {
    ++lines;
    if (job.count) return;
    if (job.numbers) {
      char num[24];
      auto r = std::to_chars(num, num + sizeof num, number);
      out.bytes.push_back('[');
      out.bytes.append(num, r.ptr);
      out.bytes.push_back(']');
    }
    out.line(b, e);
  };
  bool ok = eachBlock(handle, [&](const char* b, const char* e) {
    const char* hay = b;
    if (job.ignoreCase) {
      folded.resize(static_cast<size_t>(e - b));
      foldInto(b, e, folded.data());
      hay = folded.data();
    }
    const char* hayEnd = hay + (e - b);
    auto original = [&](const char* h) { return b + (h - hay); };
    if (job.invert || job.numbers) {
      // Line by line: every line is looked at.
      for (const char* p = hay; p < hayEnd;) {
        const char* le = lineEnd(p, hayEnd);
        ++lineNo;
        bool has = !nd.empty() && memmem(p, static_cast<size_t>(le - p), nd.data(), nd.size());
        if (has != job.invert) show(original(p), original(le), lineNo);
        p = le + 1;
      }
      return true;
    }
    if (nd.empty()) return true;
    // The needle is searched for across the block; only the lines it is
    // in are looked at.
    for (const char* p = hay; p < hayEnd;) {
      const char* hit = static_cast<const char*>(memmem(p, static_cast<size_t>(hayEnd - p), nd.data(), nd.size()));
      if (!hit) break;
      const char* ls = static_cast<const char*>(memrchr(p, '\n', static_cast<size_t>(hit - p)));
      ls = ls ? ls + 1 : p;
      const char* le = lineEnd(hit, hayEnd);
      show(original(ls), original(le), 0);
      p = le + 1;
    }
    return true;
  });
  out.flush();
  job.counted += lines;
  return ok;
}

// FIND's string: the text between the double quotes that open and close it,
// "" standing for one double quote; rest takes the text after it. False
// when the text does not start with a double quote or it is not closed.
static bool quotedString(const std::string& text, std::string& s, std::string& rest) {
  if (text.empty() || text[0] != '"') return false;
  s.clear();
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      s.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      s.push_back('"');
      ++i;
      continue;
    }
    rest = text.substr(i + 1);
    return true;
  }
  return false;
}

// The switches of one word ("/V", "/V/C") set on the job; false with the
// message for an unknown one.
static bool findSwitches(const std::string& word, FindJob& job, int& status) {
  std::vector<std::string> switches;
  SplitSwitches(word, switches);
  static const struct {
    const char* name;
    bool FindJob::*flag;
  } known[] = {{"V", &FindJob::invert}, {"C", &FindJob::count}, {"N", &FindJob::numbers}, {"I", &FindJob::ignoreCase}};
  for (const std::string& s : switches) {
    bool found = false;
    for (const auto& k : known)
      if (s == k.name) job.*(k.flag) = found = true;
    if (!found) {
      status = invalidSwitch(s, 2);
      return false;
    }
  }
  return true;
}

static int findTool(const std::string& rest) {
  FindJob job;
  int status = 0;
  std::string text = rest, pattern;
  bool haveString = false;
  std::vector<std::string> files;
  // Switches before the string, then the string, then files and switches.
  for (;;) {
    size_t at = SkipBlanks(text);
    if (at == std::string::npos) break;
    text = text.substr(at);
    if (text[0] == '/') {
      size_t end = FindBlank(text);
      if (!findSwitches(text.substr(0, end), job, status)) return status;
      text = end == std::string::npos ? "" : text.substr(end);
      continue;
    }
    if (haveString) {
      std::vector<std::string> switches;
      for (const std::string& w : SplitSwitches(text, switches)) files.push_back(w);
      for (const std::string& s : switches)
        if (!findSwitches("/" + s, job, status)) return status;
      break;
    }
    std::string after;
    if (!quotedString(text, pattern, after)) {
      ErrLine("Parameter format not correct");
      return 2;
    }
    haveString = true;
    text = after;
  }
  if (!haveString) {
    ErrLine("Required parameter missing");
    return 2;
  }
  job.needle = ToHost(pattern);
  if (job.ignoreCase) {
    foldInto(job.needle.data(), job.needle.data() + job.needle.size(), job.needle.data());
  }
  uint64_t lines = 0;
  if (files.empty()) {
    if (!findIn(job, 0, lines)) return 2;
    if (job.count) OutLine(std::to_string(lines));
    return job.counted ? 0 : 1;
  }
  bool failed = false;
  for (const std::string& f : files) {
    std::vector<std::string> paths = matchingFiles(f);
    if (paths.empty()) {
      ErrLine("File not found - " + Upper(f));
      failed = true;
      continue;
    }
    for (const std::string& path : paths) {
      if (Interrupted()) return 2;
      uint16_t h;
      if (DosOpen(DosPathArg(path), 0, h) != DosOk) {
        ErrLine("File not found - " + Upper(path));
        failed = true;
        continue;
      }
      if (!job.count) {
        OutLine("");
        OutLine("---------- " + Upper(path));
      }
      bool ok = findIn(job, h, lines);
      DosClose(h);
      if (!ok) return 2;
      if (job.count) {
        OutLine("");
        OutLine("---------- " + Upper(path) + ": " + std::to_string(lines));
      }
    }
  }
  if (failed) return 2;
  return job.counted ? 0 : 1;
}

int CmdFind(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("FIND", rest, status) || runHostNamesake("FIND", rest, status)) return status;
  return ProgramExit(findTool(rest));
}

// ---- SORT ------------------------------------------------------------------------

// One line to sort: where it starts in the text, its length and the first
// eight bytes of its key (from the sort column on, folded, big-endian, so
// most comparisons are one of integers).
struct SortLine {
  uint64_t key;
  uint32_t at, len;
};

// The bound on what SORT takes in: the lines are counted in 32 bits.
constexpr size_t SortMax = size_t{0xFFFFFFFF};

// Eight bytes of text from p on, folded as foldByte folds each, as one
// big-endian number; only the first n count (the rest are taken as 0). The
// text must have eight bytes readable from p on.
static inline uint64_t foldedWord(const char* p, size_t n) {
  if (n == 0) return 0;
  uint64_t x;
  std::memcpy(&x, p, 8);
  x = __builtin_bswap64(x);
  if (n < 8) x &= ~uint64_t{0} << (8 * (8 - n));
  // Each byte from 'a' to 'z' (high bit clear) loses 0x20.
  constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  uint64_t low7 = x & ~high;
  uint64_t fromA = low7 + ones * (0x80 - 'a');
  uint64_t pastZ = low7 + ones * (0x80 - 'z' - 1);
  uint64_t lower = fromA & ~pastZ & ~x & high;
  return x - (lower >> 2);
}

static uint64_t keyOf(const char* p, size_t n) { return foldedWord(p, n); }

// The whole text of the handle, up to its end or a Ctrl-Z; false when it
// could not be read (after a message) or is too large.
static bool readWhole(uint16_t handle, std::string& text) {
  bool tooLarge = false;
  bool ok = eachBlock(handle, [&](const char* b, const char* e) {
    if (text.size() + static_cast<size_t>(e - b) > SortMax) tooLarge = true;
    if (!tooLarge) text.append(b, e);
    return !tooLarge;
  });
  if (tooLarge) {
    ErrLine("Insufficient memory");
    return false;
  }
  return ok;
}

// How many threads share a large sort, and from how many lines on.
constexpr unsigned SortThreadsMax = 8;
constexpr size_t SortLinesPerThread = 50000;

// Runs each task, on threads of its own where the system gives them (on
// the caller otherwise), and returns when all have ended.
static void runTogether(std::vector<std::function<void()>>& tasks) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < tasks.size(); ++i) {
    try {
      threads.emplace_back(tasks[i]);
    } catch (...) {
      tasks[i]();
    }
  }
  if (!tasks.empty()) tasks[0]();
  for (std::thread& t : threads) t.join();
}

// Sorts the lines, a large number in shares by several threads, the sorted
// shares then merged pairwise. before is a total order (it ends with the
// lines' positions), so the result is the same however it is shared.
template <class Before>
static void sortTogether(std::vector<SortLine>& lines, Before before) {
  size_t n = lines.size();
  unsigned shares = 1;
  while (shares * 2 <= std::min(SortThreadsMax, std::thread::hardware_concurrency()) &&
         n / (shares * 2) >= SortLinesPerThread)
    shares *= 2;
  std::vector<size_t> bound(shares + 1);
  for (unsigned i = 0; i <= shares; ++i) bound[i] = n * i / shares;
  auto at = [&](size_t k) { return lines.begin() + static_cast<std::ptrdiff_t>(k); };
  std::vector<std::function<void()>> tasks;
  for (unsigned i = 0; i < shares; ++i)
    tasks.emplace_back([&, i]() { std::sort(at(bound[i]), at(bound[i + 1]), before); });
  runTogether(tasks);
  for (unsigned width = 1; width < shares; width *= 2) {
    tasks.clear();
    for (unsigned i = 0; i + width < shares; i += 2 * width) {
      unsigned end = std::min(i + 2 * width, shares);
      tasks.emplace_back([&, i, width, end]() { std::inplace_merge(at(bound[i]), at(bound[i + width]), at(bound[end]), before); });
    }
    runTogether(tasks);
  }
}

static int sortTool(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> args = SplitSwitches(rest, switches);
  bool reverse = false;
  size_t column = 0;  // 0-based
  for (const std::string& s : switches) {
    if (s == "R") {
      reverse = true;
      continue;
    }
    unsigned long n = 0;
    auto r = std::from_chars(s.data() + 1, s.data() + s.size(), n);
    if (s.size() < 2 || s[0] != '+' || r.ec != std::errc() || r.ptr != s.data() + s.size() || n == 0 ||
        n > 65535)
      return invalidSwitch(s, 1);
    column = n - 1;
  }
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  uint16_t handle = 0;
  if (!args.empty() && DosOpen(DosPathArg(args[0]), 0, handle) != DosOk) {
    ErrLine("File not found - " + Upper(args[0]));
    return 1;
  }
  std::string text;
  uint64_t size = 0;
  if (DosFileSize(handle, size) == DosOk && size < SortMax) text.reserve(static_cast<size_t>(size));
  bool ok = readWhole(handle, text);
  if (handle) DosClose(handle);
  if (!ok) return 1;
  size_t textSize = text.size();
  // Eight bytes past the end, so a line's last word can be read whole.
  text.append(8, '\0');
  std::vector<SortLine> lines;
  lines.reserve(textSize / 32 + 16);
  const char* base = text.data();
  const char* end = base + textSize;
  for (const char* p = base; p < end;) {
    const char* le = lineEnd(p, end);
    size_t n = static_cast<size_t>(le - p);
    uint64_t key = n > column ? keyOf(p + column, n - column) : 0;
    lines.push_back({key, static_cast<uint32_t>(p - base), static_cast<uint32_t>(n)});
    p = le + 1;
  }
  // Upper case and lower case sort together, as the DOS collating table
  // has it; lines that compare equal keep their order.
  auto before = [&](const SortLine& a, const SortLine& b) {
    if (a.key != b.key) return reverse ? a.key > b.key : a.key < b.key;
    size_t from = column + 8;
    size_t na = a.len > from ? a.len - from : 0, nb = b.len > from ? b.len - from : 0;
    const char* pa = base + a.at + from;
    const char* pb = base + b.at + from;
    for (size_t i = 0, n = std::min(na, nb); i < n; i += 8) {
      uint64_t wa = foldedWord(pa + i, n - i), wb = foldedWord(pb + i, n - i);
      if (wa != wb) return reverse ? wa > wb : wa < wb;
    }
    if (na != nb) return reverse ? na > nb : na < nb;
    return a.at < b.at;
  };
  sortTogether(lines, before);
  OutBlock out;
  for (const SortLine& l : lines) {
    if (Interrupted()) return 1;
    out.line(base + l.at, base + l.at + l.len);
  }
  return 0;
}

int CmdSort(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("SORT", rest, status) || runHostNamesake("SORT", rest, status)) return status;
  return ProgramExit(sortTool(rest));
}

// ---- MORE ------------------------------------------------------------------------

// The rows a line takes on a screen of the given width: its characters
// (UTF-8 sequences count once) wrapped, at least one.
static size_t rowsOf(const char* b, const char* e, size_t width) {
  size_t chars = 0;
  for (const char* p = b; p < e; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  return chars == 0 ? 1 : (chars + width - 1) / width;
}

// One key from the console the interpreter started on (standard input may
// be the text shown); false at its end or on Ctrl-C.
static bool consoleKey() {
  int console = HostConsoleFd(false);
  if (console < 0) return false;
  int saved = HostSaveFd(0);
  HostMoveFd(console, 0);
  char key = 0;
  bool got = ReadKey(key) && key != 3;
  HostMoveFd(saved, 0);
  return got;
}

static bool consoleIsTerminal() {
  int console = HostConsoleFd(false);
  bool tty = console >= 0 && HostIsTerminal(console);
  HostClose(console);
  return tty;
}

static int moreTool(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> args = SplitSwitches(rest, switches);
  if (!switches.empty()) return invalidSwitch(switches[0], 1);
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  uint16_t handle = 0;
  if (!args.empty() && DosOpen(DosPathArg(args[0]), 0, handle) != DosOk) {
    ErrLine("File not found - " + Upper(args[0]));
    return 1;
  }
  // Into a file or a pipe the text is copied; a screen is shown a page at
  // a time, each page waiting for a key of the console.
  bool paging = HostIsTerminal(1) && consoleIsTerminal();
  size_t page = static_cast<size_t>(std::max(TerminalRows() - 1, 1));
  size_t width = static_cast<size_t>(std::max(TerminalColumns(), 1));
  size_t used = 0;
  bool stopped = false;
  OutBlock out;
  bool ok = eachBlock(handle, [&](const char* b, const char* e) {
    for (const char* p = b; p < e && !stopped;) {
      const char* le = lineEnd(p, e);
      size_t rows = paging ? rowsOf(p, le, width) : 0;
      if (paging && used > 0 && used + rows > page) {
        out.flush();
        OutText("-- More --");
        stopped = !consoleKey();
        OutRaw("\r          \r");
        used = 0;
        if (stopped) break;
      }
      out.line(p, le);
      used += rows;
      p = le + 1;
    }
    return !stopped;
  });
  out.flush();
  if (handle) DosClose(handle);
  return ok || stopped ? 0 : 1;
}

int CmdMore(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("MORE", rest, status) || runHostNamesake("MORE", rest, status)) return status;
  return ProgramExit(moreTool(rest));
}
