// This file contains kivocmd's internal commands, with DOS's usual output:
// drive change, CD, DIR, TYPE, COPY, DEL, REN, MD, RD, CLS, ECHO, SET, PATH,
// PROMPT, VER, VOL, BREAK, VERIFY, CHCP, CTTY, LH, DATE, TIME, REM, EXIT,
// PAUSE and SHIFT (GOTO, IF, FOR and CALL are in batch.cpp), all on the
// platform's DOS services.
// Globals: the command table, the BREAK and VERIFY switches. No start-up step.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"
#include "platform/pc/clock.h"
#include "platform/pc/cp437.h"

// Splits a DOS path after its last "\" or ":" into directory and name.
static void splitPath(const std::string& p, std::string& dir, std::string& name) {
  size_t k = p.find_last_of("\\:");
  dir = k == std::string::npos ? "" : p.substr(0, k + 1);
  name = k == std::string::npos ? p : p.substr(k + 1);
}

static std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return (last == '\\' || last == ':') ? dir + name : dir + "\\" + name;
}

// (".", "..", a root included.)
bool IsDirectoryName(const std::string& p) {
  if (p.empty()) return false;
  if (p.back() == '\\' || p.back() == ':') return true;
  Str full;
  if (DosFullPath(DosPathArg(p), full) != DosOk) return false;
  if (full.Length() == 3) return true;  // a root, "C:\"
  uint16_t attr = 0;
  return DosGetAttr(full, attr) == DosOk && (attr & AttrDirectory) != 0;
}

// A DOS name pattern applied to a name, part by part: "?" keeps the name's
// character, "*" the rest of the part (COPY *.TXT *.BAK, REN A?.* B?.*).
static std::string applyPattern(const std::string& pattern, const std::string& name) {
  auto split = [](const std::string& s, std::string& base, std::string& ext, bool& dot) {
    size_t k = s.rfind('.');
    dot = k != std::string::npos;
    base = dot ? s.substr(0, k) : s;
    ext = dot ? s.substr(k + 1) : "";
  };
  auto part = [](const std::string& pat, const std::string& src) {
    std::string out;
    for (size_t i = 0; i < pat.size(); ++i) {
      if (pat[i] == '*') {
        if (i < src.size()) out += src.substr(i);
        break;
      }
      if (pat[i] == '?') {
        if (i < src.size()) out.push_back(src[i]);
      } else {
        out.push_back(pat[i]);
      }
    }
    return out;
  };
  std::string pb, pe, nb, ne;
  bool pdot, ndot;
  split(pattern, pb, pe, pdot);
  split(name, nb, ne, ndot);
  std::string base = part(pb, nb);
  std::string ext = pdot ? part(pe, ne) : "";
  return ext.empty() ? base : base + "." + ext;
}

// a + b, held at the largest count instead of wrapping round.
static uint64_t addBytes(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

static std::string withCommas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Drive letter of a "X:" text, 0-based; -1 when it is not one.
static int driveOf(const std::string& s) {
  if (s.size() != 2 || s[1] != ':') return -1;
  char c = static_cast<char>(s[0] & ~0x20);
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

static bool driveMapped(int drive0) {
  Str cur;
  return DosGetCurDir(static_cast<uint8_t>(drive0 + 1), cur) == DosOk;
}

static int cmdDrive(const std::string& word) {
  int d = driveOf(word);
  if (d < 0 || !driveMapped(d)) {
    ErrLine("Invalid drive specification");
    return 1;
  }
  DosSetDrive(static_cast<uint8_t>(d));
  return 0;
}

static int cmdCd(const std::string& rest) {
  std::string arg = Unquote(Trim(rest));
  if (arg.empty()) {
    OutLine(CurrentDirText(DosGetDrive()));
    return 0;
  }
  int d = driveOf(arg);
  if (d >= 0) {
    if (!driveMapped(d)) {
      ErrLine("Invalid drive specification");
      return 1;
    }
    OutLine(CurrentDirText(static_cast<uint8_t>(d)));
    return 0;
  }
  // CD D:\X sets the directory of D: and leaves the current drive as it was;
  // the DOS services' change of directory also makes its drive current.
  uint8_t drive = DosGetDrive();
  if (DosChDir(DosPathArg(arg)) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  if (DosGetDrive() != drive) DosSetDrive(drive);
  return 0;
}

// The words of rest, unquoted, apart from their switches: each "/X" (also
// written on a word, A.TXT/Y) goes to switches in upper case.
static std::vector<std::string> splitSwitches(const std::string& rest, std::vector<std::string>& switches) {
  std::vector<std::string> args;
  for (const std::string& w : SplitWords(rest)) {
    std::string a = Unquote(w);
    size_t slash = a.find('/');
    std::string head = a.substr(0, slash);
    while (slash != std::string::npos) {
      size_t next = a.find('/', slash + 1);
      switches.push_back(Upper(a.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1)));
      slash = next;
    }
    if (!head.empty()) args.push_back(head);
  }
  return args;
}

static bool hasSwitch(const std::vector<std::string>& switches, const char* name) {
  for (const std::string& s : switches)
    if (s == name) return true;
  return false;
}

// "MM-DD-YY  H:MMa" of a packed DOS date and time.
static std::string dirDateTime(uint32_t packed) {
  DosDateTime dt;
  DosUnpackTime(packed, dt);
  int h = dt.hour % 12;
  if (h == 0) h = 12;
  return format("%02d-%02d-%02d  %2d:%02d%c", dt.month, dt.day, dt.year % 100, h, dt.minute,
                dt.hour < 12 ? 'a' : 'p');
}

// The switches of DIR: /W wide, /P a pause each screen, /S subdirectories
// too, /B names only, /L lower case, /A[:]attributes and /O[:]order.
struct DirOptions {
  bool wide = false, pause = false, sub = false, bare = false, lower = false;
  bool allAttrs = false;
  std::string attrs;          // letters of /A, "-" before one that must be clear
  std::string order;          // letters of /O, "-" before one that is reversed
  int lines = 0;              // lines shown since the last pause
};

struct DirEntry {
  std::string name;
  uint8_t attr;
  uint64_t size;  // the host file's whole size, 4 GiB and more included
  uint32_t time;
};

// Applies the switches of one word ("/W", "/A:H", "/O-D", "/-W").
static void dirSwitch(const std::string& sw, DirOptions& o) {
  std::string s = Upper(sw);
  if (s.empty()) return;
  bool off = s[0] == '-';
  if (off) s.erase(0, 1);
  if (s.empty()) return;
  std::string arg = s.substr(1);
  if (!arg.empty() && arg[0] == ':') arg.erase(0, 1);
  switch (s[0]) {
    case 'W': o.wide = !off; break;
    case 'P': o.pause = !off; break;
    case 'S': o.sub = !off; break;
    case 'B': o.bare = !off; break;
    case 'L': o.lower = !off; break;
    case 'A': o.allAttrs = !off; o.attrs = off ? "" : arg; break;
    case 'O': o.order = off ? "" : (arg.empty() ? "GN" : arg); break;
    default: break;
  }
}

// An entry /A lets through: without /A no hidden or system entries; with
// it the letters D, H, S, R and A (each with "-" for "not") must all hold.
static bool attrsWanted(const DirOptions& o, uint8_t attr) {
  if (!o.allAttrs) return (attr & (AttrHidden | AttrSystem)) == 0;
  static const struct {
    char letter;
    uint8_t bit;
  } bits[] = {{'D', AttrDirectory}, {'H', AttrHidden}, {'S', AttrSystem}, {'R', AttrReadOnly}, {'A', AttrArchive}};
  bool negate = false;
  for (char c : o.attrs) {
    if (c == '-') {
      negate = true;
      continue;
    }
    for (const auto& b : bits)
      if (b.letter == c && ((attr & b.bit) != 0) == negate) return false;
    negate = false;
  }
  return true;
}

static std::string extOf(const std::string& n) {
  size_t dot = n.find('.');
  return dot == std::string::npos || dot == 0 ? "" : n.substr(dot + 1);
}

// Compares two entries by the letters of /O: N name, E extension, D date
// and time, S size, G directories first; "-" reverses the next one.
static bool dirBefore(const std::string& order, const DirEntry& a, const DirEntry& b) {
  bool reverse = false;
  for (char c : order) {
    if (c == '-') {
      reverse = true;
      continue;
    }
    int cmp = 0;
    switch (c) {
      case 'N': cmp = a.name.substr(0, a.name.find('.')).compare(b.name.substr(0, b.name.find('.'))); break;
      case 'E': cmp = extOf(a.name).compare(extOf(b.name)); break;
      case 'D': cmp = a.time < b.time ? -1 : a.time > b.time; break;
      case 'S': cmp = a.size < b.size ? -1 : a.size > b.size; break;
      case 'G': cmp = ((b.attr & AttrDirectory) != 0) - ((a.attr & AttrDirectory) != 0); break;
      default: break;
    }
    if (reverse) cmp = -cmp;
    reverse = false;
    if (cmp != 0) return cmp < 0;
  }
  return false;
}

// One line of DIR's output; with /P a pause after each screenful.
static void dirLine(DirOptions& o, const std::string& text, const std::string& shownDir) {
  OutLine(text);
  if (!o.pause || ++o.lines < TerminalRows() - 1) return;
  OutText("Press any key to continue . . .");
  char key;
  ReadKey(key);
  OutLine("");
  OutLine("(continuing " + shownDir + ")");
  o.lines = 1;
}

// The entries of one directory that the pattern and /A let through, in the
// order /O asks for (the directory's own order without it).
static std::vector<DirEntry> dirEntries(const std::string& spec, const DirOptions& o) {
  std::vector<DirEntry> entries;
  SearchRec rec;
  uint8_t mask = AttrDirectory | AttrHidden | AttrSystem;
  for (uint16_t err = DosFindFirst(DosPathArg(spec), mask, rec); err == DosOk; err = DosFindNext(rec)) {
    if (!attrsWanted(o, rec.attr)) continue;
    if (o.bare && (std::strcmp(rec.name, ".") == 0 || std::strcmp(rec.name, "..") == 0)) continue;
    entries.push_back({rec.name, rec.attr, rec.hostSize, rec.packedTime});
  }
  if (!o.order.empty())
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const DirEntry& a, const DirEntry& b) { return dirBefore(o.order, a, b); });
  return entries;
}

// Lists one directory (dir ends in "\" or is empty); adds to the totals.
// True when anything was listed.
static bool dirList(const std::string& shownDir, const std::string& dir, const std::string& pattern, DirOptions& o,
                    int& count, uint64_t& bytes) {
  std::vector<DirEntry> entries = dirEntries(dir + pattern, o);
  if ((!entries.empty() || !o.sub) && !o.bare) {
    dirLine(o, " Directory of " + shownDir, shownDir);
    dirLine(o, "", shownDir);
  }
  int here = 0;
  uint64_t hereBytes = 0;
  int perRow = std::max(1, TerminalColumns() / 16), column = 0;
  std::string row;
  // The size field is 14 columns wide, as on DOS, a blank and at most 13
  // characters (up to 9,999,999,999 bytes); a directory with a larger file
  // has it wider for all its lines, so the columns stay in line.
  int sizeWidth = 14;
  for (const DirEntry& e : entries)
    if (!(e.attr & AttrDirectory)) sizeWidth = std::max(sizeWidth, 1 + static_cast<int>(withCommas(e.size).size()));
  for (const DirEntry& e : entries) {
    std::string n = o.lower ? Lower(e.name) : e.name;
    bool isDir = (e.attr & AttrDirectory) != 0;
    ++here;
    if (!isDir) hereBytes = addBytes(hereBytes, e.size);
    if (o.bare) {
      std::string path = o.sub ? joinPath(shownDir, n) : n;
      dirLine(o, o.lower ? Lower(path) : path, shownDir);
    } else if (o.wide) {
      // Each cell 16 columns wide, as many as the width holds; the last
      // cell of a row is not padded, so no row reaches past the width.
      row += format("%-16s", (isDir ? "[" + n + "]" : n).c_str());
      if (++column == perRow) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        dirLine(o, row, shownDir);
        row.clear();
        column = 0;
      }
    } else {
      std::string base = n.substr(0, n.find('.'));
      if (base.empty()) base = n;
      std::string ext = n == base ? "" : extOf(n);
      // "NAME     EXT" then the size field: the size ending in column 26,
      // or <DIR> from column 14.
      std::string size = isDir ? format(" %-*s", sizeWidth - 1, "<DIR>") : format("%*s", sizeWidth, withCommas(e.size).c_str());
      dirLine(o, format("%-8s %-3s%s %s", base.c_str(), ext.c_str(), size.c_str(), dirDateTime(e.time).c_str()),
              shownDir);
    }
  }
  if (!row.empty()) {
    while (row.back() == ' ') row.pop_back();
    dirLine(o, row, shownDir);
  }
  if (!entries.empty() && !o.bare && o.sub) {
    dirLine(o, format("%9d file(s) %14s bytes", here, withCommas(hereBytes).c_str()), shownDir);
    dirLine(o, "", shownDir);
  }
  count += here;
  bytes = addBytes(bytes, hereBytes);
  if (!o.sub) return !entries.empty();
  bool any = !entries.empty();
  DirOptions all;
  all.allAttrs = true;
  all.attrs = "D";
  for (const DirEntry& d : dirEntries(dir + "*.*", all)) {
    if (d.name == "." || d.name == "..") continue;
    if (Interrupted()) break;
    // A link to a directory is listed but not entered: one to a parent
    // would lead round for ever.
    if (HostIsLink(DosHostPath(DosPathArg(dir + d.name)))) continue;
    std::string sub = shownDir.back() == '\\' ? shownDir + d.name : shownDir + "\\" + d.name;
    any = dirList(sub, dir + d.name + "\\", pattern, o, count, bytes) || any;
  }
  return any;
}

static int cmdDir(const std::string& rest) {
  DirOptions o;
  std::string fileSpec;
  std::vector<std::string> switches;
  std::string env;
  if (EnvGet("DIRCMD", env)) splitSwitches(FromHost(env), switches);
  std::vector<std::string> args = splitSwitches(rest, switches);
  for (const std::string& s : switches) dirSwitch(s, o);
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  if (!args.empty()) fileSpec = args[0];
  if (fileSpec.empty())
    fileSpec = "*.*";
  else if (IsDirectoryName(fileSpec))
    fileSpec = joinPath(fileSpec, "*.*");
  else {
    std::string d, n;
    splitPath(fileSpec, d, n);
    if (n.find('.') == std::string::npos && !HasWildcards(n)) fileSpec += ".*";
  }
  std::string dir, name;
  splitPath(fileSpec, dir, name);
  std::string dirForFull = dir;
  if (dirForFull.size() > 1 && dirForFull.back() == '\\' && dirForFull[dirForFull.size() - 2] != ':')
    dirForFull.pop_back();
  Str full;
  if (DosFullPath(DosPathArg(dirForFull.empty() ? "." : dirForFull), full) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  std::string shown = full.Std();
  char drive = shown.empty() ? static_cast<char>('A' + DosGetDrive()) : shown[0];
  if (!o.bare) {
    dirLine(o, "", shown);
    dirLine(o, format(" Volume in drive %c has no label", drive), shown);
  }
  int count = 0;
  uint64_t bytes = 0;
  std::string listDir = shown.back() == '\\' ? shown : shown + "\\";
  if (!dirList(shown, listDir, name, o, count, bytes)) {
    if (!o.bare && o.sub) dirLine(o, "", shown);
    OutLine("File not found");
    return 1;
  }
  if (o.bare) return 0;
  int32_t free = DosDiskFree(static_cast<uint8_t>((drive & ~0x20) - 'A' + 1));
  if (o.sub) dirLine(o, "Total files listed:", shown);
  // Both figures in one column, 14 wide or as wide as the total needs.
  std::string total = withCommas(bytes), freeText = withCommas(free < 0 ? 0 : static_cast<uint64_t>(free));
  int width = static_cast<int>(std::max<size_t>(14, total.size()));
  dirLine(o, format("%9d file(s) %*s bytes", count, width, total.c_str()), shown);
  dirLine(o, format("%17s %*s bytes free", "", width, freeText.c_str()), shown);
  return 0;
}

// True when the bytes are UTF-8; a character cut off at the end counts.
static bool looksUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    char32_t u;
    int n = DecodeUtf8At(s, i, u);
    if (n == 0) return true;
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

static int cmdType(const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
  if (words.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  int status = 0;
  for (const std::string& w : words) {
    std::string name = Unquote(w);
    DosDevice device = DeviceOf(name);
    if (device == DeviceNul) continue;
    if (device == DeviceCon) {
      std::string text;
      if (HostReadUntilCtrlZ(text)) OutRaw(text);
      continue;
    }
    uint16_t h;
    if (DosOpen(DosPathArg(name), 0, h) != DosOk) {
      ErrLine("File not found - " + name);
      status = 1;
      continue;
    }
    // Host text files are UTF-8 and go out as they are; a file whose first
    // block is not UTF-8 is DOS text and goes out converted.
    static char buf[32000];
    uint16_t done = 0;
    int utf8 = -1;
    bool end = false;
    while (!end && DosRead(h, buf, sizeof buf, done) == DosOk && done > 0) {
      std::string block(buf, done);
      // Ctrl-Z ends a DOS text file.
      size_t eof = block.find('\x1a');
      if (eof != std::string::npos) {
        block.erase(eof);
        end = true;
      }
      if (utf8 < 0) utf8 = looksUtf8(block) ? 1 : 0;
      if (utf8)
        OutRaw(block);
      else
        OutText(block);
    }
    DosClose(h);
  }
  return status;
}


char AskKey(const std::string& question, const char* allowed) {
  for (;;) {
    OutText(question);
    char key = 0;
    if (!ReadKey(key) || key == 3) {
      OutLine("");
      return 0;
    }
    char u = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
    if (std::strchr(allowed, u) && u) {
      OutLine(std::string(1, u));
      return u;
    }
    OutLine("");
  }
}

static std::string fullName(const std::string& dosName) {
  Str full;
  return DosFullPath(DosPathArg(dosName), full) == DosOk ? full.Std() : Upper(dosName);
}

// A file this command created, by the identity of the handle it was made
// through, so that a copy that fails removes that file and no other.
struct MadeFile {
  uint64_t dev = 0, ino = 0;
};

static MadeFile madeThrough(uint16_t handle) {
  MadeFile made;
  if (DosHandleIdentity(handle, made.dev, made.ino) != DosOk) made = MadeFile();
  return made;
}

// Removes the file made at the DOS path to, only while the name is still
// that file: should another file, or a directory put in the place of the
// file's own, have taken the name since, that one stays.
static void removeMade(const std::string& to, const MadeFile& made) {
  DosFileRef ref;
  bool exists = false;
  if (made.ino == 0 || DosRefLocate(DosPathArg(to), ref, exists) != DosOk || !exists) return;
  if (ref.dev == made.dev && ref.ino == made.ino) DosRefDelete(ref);
}

// Copies (or, when append, adds) one file. A destination typed as a device
// (toDevice: the user's own word, never a name built from a host file the
// search found) takes the bytes; any other is a file, whatever its name
// looks like. False with a message on failure. made, when given, takes the
// identity of a file the copy created (one it added to is no file it made).
static bool copyInto(const std::string& from, const std::string& to, bool append, bool toDevice, MadeFile* made) {
  uint16_t in, out = 0;
  uint32_t sourceMode = 0666;
  if (DosOpen(DosPathArg(from), 0, in, &sourceMode) != DosOk) {
    ErrLine("File not found - " + from);
    return false;
  }
  DosDevice device = toDevice ? DeviceOf(to) : DeviceNone;
  int fd = -1;
  uint16_t err = DosOk;
  if (device != DeviceNone) {
    fd = OpenDevice(device, to, true);
    if (fd < 0) {
      DosClose(in);
      return false;
    }
  } else if (append) {
    err = DosOpen(DosPathArg(to), 1, out);
    uint32_t pos;
    if (err == DosOk) DosSeek(out, 0, 2, pos);
  } else {
    // A new copy keeps the source's permission bits (a script stays executable).
    err = DosCreate(DosPathArg(to), 0, out, DosCopyMode(sourceMode));
  }
  if (err != DosOk) {
    DosClose(in);
    ErrLine(err == DosErrAccessDenied ? "Access denied" : "File creation error");
    return false;
  }
  MadeFile created = fd < 0 && !append ? madeThrough(out) : MadeFile();
  if (made) *made = created;
  // Ctrl-C stops the copy between two blocks.
  bool ok = true;
  static char buf[32000];
  uint16_t got = 0, put = 0;
  if (fd >= 0) {
    while (ok && !Interrupted() && (err = DosRead(in, buf, sizeof buf, got)) == DosOk && got > 0)
      ok = HostWriteAll(fd, std::string(buf, got));
    if (err != DosOk) ErrLine("Read error");
    DosClose(in);
    HostClose(fd);
    return ok && err == DosOk && !Interrupted();
  }
  if (!append) {
    // A new file takes the data through the platform's data copy, which
    // moves it in the kernel where it can and keeps the holes of a sparse
    // file as holes.
    uint64_t at = 0;
    while (!Interrupted()) {
      uint32_t done = 0;
      bool full = false;
      err = DosCopyData(in, out, at, 1u << 24, done, full);
      if (full) {
        ErrLine("Insufficient disk space");
        ok = false;
      }
      if (err != DosOk || full || done == 0) break;
    }
  } else {
    // Where the data added begins: a file stopped by Ctrl-C ends there
    // again (where DOS's seek reaches it).
    uint32_t start = 0, pos;
    bool known = DosSeek(out, 0, 1, start) == DosOk && start <= INT32_MAX;
    while (!Interrupted() && (err = DosRead(in, buf, sizeof buf, got)) == DosOk && got > 0) {
      if (DosWrite(out, buf, got, put) != DosOk || put != got) {
        ErrLine("Insufficient disk space");
        ok = false;
        break;
      }
    }
    if (Interrupted() && known && DosSeek(out, static_cast<int32_t>(start), 0, pos) == DosOk) DosWrite(out, buf, 0, put);
  }
  if (Interrupted()) ok = false;
  if (err != DosOk) {
    ErrLine("Read error");
    ok = false;
  }
  DosClose(in);
  DosClose(out);
  if (!ok && !append) removeMade(to, created);
  // A copy keeps the date and time of its source, as on DOS.
  if (ok && !append) HostCopyTimes(DosHostPath(DosPathArg(from)), DosHostPath(DosPathArg(to)));
  return ok;
}

// Holds the directory of the DOS path to for a copy that creates its file,
// as the look-up of the name finds it: the file is made there, and a copy
// that fails removes it there, whatever takes the directory's name
// meanwhile. The host path held, for DosReleaseDir; empty when none.
static std::string holdDirOf(const std::string& to) {
  DosFileRef ref;
  bool exists = false;
  if (DosRefLocate(DosPathArg(to), ref, exists) != DosOk || !DosHoldDir(ref.dir, ref.dirDev, ref.dirIno)) return "";
  return ref.dir;
}

// copyInto, with the directory of a file it creates held (holdDirOf).
static bool copyOne(const std::string& from, const std::string& to, bool append, bool toDevice,
                    MadeFile* made = nullptr) {
  std::string held = append || (toDevice && DeviceOf(to) != DeviceNone) ? "" : holdDirOf(to);
  bool ok = copyInto(from, to, append, toDevice, made);
  if (!held.empty()) DosReleaseDir(held);
  return ok;
}

// What COPY asks before it replaces a file (to is a device only when
// toDevice): true to go on. "All" stops the questions for the rest of the
// command; the end of the input is No.
static bool overwriteAllowed(const std::string& to, bool toDevice, bool& confirm) {
  uint16_t attr = 0;
  if (!confirm || toDevice || DosGetAttr(DosPathArg(to), attr) != DosOk) return true;
  char answer = AskKey("Overwrite " + fullName(to) + " (Yes/No/All)?", "YNA");
  if (answer == 'A') confirm = false;
  return answer == 'Y' || answer == 'A';
}

// COPY CON FILE: the lines typed until Ctrl-Z (or the end of the input).
static int copyFromConsole(const std::string& dest) {
  std::string text;
  if (!HostReadUntilCtrlZ(text)) {
    OutLine("^C");
    return 1;
  }
  std::string to = NewName(dest);
  uint16_t h, put = 0;
  std::string held = holdDirOf(to);
  if (DosCreate(DosPathArg(to), 0, h) != DosOk) {
    if (!held.empty()) DosReleaseDir(held);
    ErrLine("File creation error");
    return 1;
  }
  MadeFile made = madeThrough(h);
  std::string bytes = text;
  bool ok = true;
  for (size_t pos = 0; ok && pos < bytes.size(); pos += put) {
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(32000, bytes.size() - pos));
    ok = DosWrite(h, bytes.data() + pos, n, put) == DosOk && put == n;
  }
  DosClose(h);
  if (!ok) removeMade(to, made);
  if (!held.empty()) DosReleaseDir(held);
  if (!ok) {
    ErrLine("Insufficient disk space");
    return 1;
  }
  OutLine(format("%9d file(s) copied", 1));
  return 0;
}

// COPY A+B+C D (and COPY *.TXT ALL.TXT): the sources joined into one file,
// D or else A itself. A destination that is the first source keeps its
// content and takes the others after it; one that is a later source has
// lost its content by then (it was written from the sources before it), so
// that source is left out with DOS's warning. "1 file(s) copied" whenever
// the destination was written, and failure only for a copy that failed.
static int copyJoined(const std::vector<std::string>& sources, std::string dest, bool confirm) {
  std::vector<std::string> files;
  for (const std::string& s : sources) {
    std::string dir, name;
    splitPath(s, dir, name);
    for (const std::string& n : FindNames(s, 0)) files.push_back(joinPath(dir, n));
  }
  if (files.empty()) {
    ErrLine("File not found - " + sources[0]);
    OutLine(format("%9d file(s) copied", 0));
    return 1;
  }
  // Only a typed destination can be a device; the first source's own name
  // is its file.
  bool toDevice = DeviceOf(dest) != DeviceNone;
  if (dest.empty()) dest = files[0];
  if (!toDevice && IsDirectoryName(dest)) {
    std::string dir, name;
    splitPath(files[0], dir, name);
    dest = joinPath(dest, name);
  }
  dest = NewName(dest);
  // The destination directory is held for the command (holdDirOf).
  std::string held = toDevice ? "" : holdDirOf(dest);
  size_t first = 0;
  bool append = false;
  bool refused = false;
  if (!toDevice && DosSameFile(DosPathArg(files[0]), DosPathArg(dest))) {
    if (files.size() == 1) {
      ErrLine("File cannot be copied onto itself");
      refused = true;
    } else {
      OutLine(files[0]);
      first = 1;
      append = true;
    }
  } else if (!overwriteAllowed(dest, toDevice, confirm)) {
    refused = true;
  }
  if (refused) {
    if (!held.empty()) DosReleaseDir(held);
    OutLine(format("%9d file(s) copied", 0));
    return 1;
  }
  bool failed = false, written = false;
  MadeFile made;
  for (size_t i = first; i < files.size(); ++i) {
    if (Interrupted()) break;
    OutLine(files[i]);
    if (append && !toDevice && DosSameFile(DosPathArg(files[i]), DosPathArg(dest))) {
      ErrLine("Content of destination lost before copy");
      continue;
    }
    // A first copy that failed has removed its file: the next one creates it.
    if (copyOne(files[i], dest, append, toDevice, append ? nullptr : &made))
      written = append = true;
    else
      failed = true;
  }
  // A join that Ctrl-C stopped leaves no part of a file it made.
  if (Interrupted()) {
    failed = true;
    if (written && first == 0 && !toDevice) removeMade(dest, made);
    written = false;
  }
  if (!held.empty()) DosReleaseDir(held);
  OutLine(format("%9d file(s) copied", written ? 1 : 0));
  return failed ? 1 : 0;
}

// Whether COPY asks before replacing: at the prompt it does, in a batch file
// not; COPYCMD and then the command's own /Y or /-Y change that.
static bool copyConfirms(const std::vector<std::string>& switches) {
  bool confirm = !InBatch();
  std::string env;
  if (EnvGet("COPYCMD", env)) {
    std::vector<std::string> envSwitches;
    splitSwitches(FromHost(env), envSwitches);
    if (hasSwitch(envSwitches, "Y")) confirm = false;
    if (hasSwitch(envSwitches, "-Y")) confirm = true;
  }
  if (hasSwitch(switches, "Y")) confirm = false;
  if (hasSwitch(switches, "-Y")) confirm = true;
  return confirm;
}

static int cmdCopy(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> words = splitSwitches(rest, switches);
  // "+" joins sources, with or without blanks around it.
  std::vector<std::string> groups;
  bool join = false;
  for (const std::string& w : words) {
    if (!groups.empty() && (join || w[0] == '+'))
      groups.back() += w;
    else
      groups.push_back(w);
    join = w.back() == '+';
  }
  if (groups.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (groups.size() > 2) {
    ErrLine("Too many parameters - " + groups[2]);
    return 1;
  }
  std::vector<std::string> sources;
  for (size_t a = 0; a <= groups[0].size();) {
    size_t plus = groups[0].find('+', a);
    if (plus == std::string::npos) plus = groups[0].size();
    if (plus > a) sources.push_back(groups[0].substr(a, plus - a));
    a = plus + 1;
  }
  std::string dest = groups.size() > 1 ? groups[1] : "";
  bool confirm = copyConfirms(switches);
  if (sources.size() > 1) return copyJoined(sources, dest, confirm);
  std::string source = sources[0];
  if (DeviceOf(source) == DeviceCon) {
    if (dest.empty()) {
      ErrLine("File cannot be copied onto itself");
      return 1;
    }
    return copyFromConsole(dest);
  }
  if (dest.empty()) dest = ".";
  if (IsDirectoryName(source)) source = joinPath(source, "*.*");
  std::string srcDir, srcName;
  splitPath(source, srcDir, srcName);
  std::vector<std::string> names = FindNames(source, 0);
  if (names.empty()) {
    ErrLine("File not found - " + source);
    OutLine(format("%9d file(s) copied", 0));
    return 1;
  }
  bool wild = HasWildcards(srcName);
  bool toDevice = DeviceOf(dest) != DeviceNone;
  bool destIsDir = !toDevice && IsDirectoryName(dest);
  bool destWild = HasWildcards(dest);
  // Several files onto one: they are joined.
  if (!toDevice && !destIsDir && !destWild && (wild || names.size() > 1)) return copyJoined({source}, dest, confirm);
  int copied = 0;
  bool failed = false;
  // The destination directory is held for the command from its first file
  // on (holdDirOf): its question, its files and their removal all go there.
  std::string held;
  for (size_t i = 0; i < names.size(); ++i) {
    if (Interrupted()) break;
    std::string from = joinPath(srcDir, names[i]);
    std::string to;
    if (toDevice) {
      to = dest;
    } else if (destIsDir) {
      to = joinPath(dest, names[i]);
    } else if (destWild) {
      std::string dd, dn;
      splitPath(dest, dd, dn);
      to = joinPath(dd, applyPattern(dn, names[i]));
    } else {
      to = NewName(dest);
    }
    if (!toDevice && held.empty()) held = holdDirOf(to);
    if (wild) OutLine(from);
    if (!toDevice && DosSameFile(DosPathArg(from), DosPathArg(to))) {
      ErrLine("File cannot be copied onto itself");
      failed = true;
      continue;
    }
    if (!overwriteAllowed(to, toDevice, confirm)) continue;
    if (copyOne(from, to, false, toDevice))
      ++copied;
    else
      failed = true;
  }
  if (!held.empty()) DosReleaseDir(held);
  OutLine(format("%9d file(s) copied", copied));
  return failed ? 1 : 0;
}

// A name a search listed, taken by its identity for a command that changes
// it (found: it is there, in the directory searched).
struct Listed {
  std::string name, path;
  DosFileRef ref;
  bool found = false;
};

// The names a search listed in the DOS directory dir (as a path's part,
// "" or ending in "\" or ":"), each by its reference. The directory
// searched is held for the command as the directory the search found
// (held takes its host path, for DosReleaseDir; empty when not held), so
// that the command acts in it through the one descriptor whatever takes
// its name meanwhile. A name is found only in the directory held: one
// whose reference leads elsewhere, because another directory or a link
// took the place of the one searched since the search, is not found, and
// so is everything when the directory could not be held.
static std::vector<Listed> locateListed(const std::string& dir, const std::vector<std::string>& names,
                                        const SearchedDir& searched, std::string& held) {
  std::vector<Listed> listed;
  held.clear();
  for (const std::string& n : names) {
    Listed v{n, joinPath(dir, n), DosFileRef(), false};
    bool exists = false;
    if (v.path.size() <= 255 && DosRefLocate(DosPathArg(v.path), v.ref, exists) == DosOk && exists &&
        v.ref.dirDev == searched.dev && v.ref.dirIno == searched.ino) {
      if (held.empty() && DosHoldDir(v.ref.dir, searched.dev, searched.ino)) held = v.ref.dir;
      v.found = !held.empty() && v.ref.dir == held;
    }
    listed.push_back(std::move(v));
  }
  return listed;
}

static int cmdDel(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> args = splitSwitches(rest, switches);
  if (args.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  bool ask = hasSwitch(switches, "P");
  std::string fileSpec = args[0];
  if (IsDirectoryName(fileSpec)) fileSpec = joinPath(fileSpec, "*.*");
  std::string dir, name;
  splitPath(fileSpec, dir, name);
  if (!ask && (name == "*.*" || name == "*")) {
    OutLine("All files in directory will be deleted!");
    OutText("Are you sure (Y/N)?");
    std::string answer;
    bool got = ReadInputLine(answer);
    if (!got) OutLine("");
    answer = Upper(Trim(answer));
    if (answer.empty() || answer[0] != 'Y') return 1;
  }
  SearchedDir searched;
  std::vector<std::string> names = FindNames(fileSpec, 0, &searched);
  if (names.empty()) {
    ErrLine("File not found");
    return 1;
  }
  // Every file is taken by its identity before the first one goes: deleting
  // one can give another file the short name of a later one in the list,
  // which must not make that other file go instead.
  std::string held;
  std::vector<Listed> victims = locateListed(dir, names, searched, held);
  int status = 0;
  for (const Listed& v : victims) {
    if (ask) {
      char answer = AskKey(fullName(v.path) + ",    Delete (Y/N)?", "YN");
      if (answer == 0) break;
      if (answer != 'Y') continue;
    }
    uint16_t rc = !v.found ? DosErrFileNotFound : DosRefReadOnly(v.ref) ? DosErrAccessDenied : DosRefDelete(v.ref);
    if (rc == DosErrFileNotFound) {
      ErrLine("File not found - " + v.name);
      status = 1;
    } else if (rc != DosOk) {
      ErrLine("Access denied - " + v.name);
      status = 1;
    }
  }
  if (!held.empty()) DosReleaseDir(held);
  return status;
}

static int cmdRen(const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
  if (words.size() < 2) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (words.size() > 2) {
    ErrLine("Too many parameters - " + Unquote(words[2]));
    return 1;
  }
  std::string from = Unquote(words[0]), to = Unquote(words[1]);
  if (to.find_first_of("\\:") != std::string::npos) {
    ErrLine("Invalid parameter");
    return 1;
  }
  std::string dir, name;
  splitPath(from, dir, name);
  SearchedDir searched;
  std::vector<std::string> names = FindNames(from, AttrDirectory, &searched);
  int status = names.empty() ? 1 : 0;
  // Each file is taken by its identity first: a rename can give another
  // file the short name of a later one in the list, and that other file
  // must not be renamed instead.
  std::string held;
  std::vector<Listed> listed = locateListed(dir, names, searched, held);
  for (const Listed& v : listed) {
    std::string target = HasWildcards(to) ? applyPattern(to, v.name) : CutTo83(to);
    DosFileRef now;
    bool found = false;
    bool same = v.found && DosRefLocate(DosPathArg(v.path), now, found) == DosOk && found && now.dir == v.ref.dir &&
                now.name == v.ref.name && DosRefCheck(v.ref) == DosOk;
    if (!same || !ValidNewName(target) || DosRename(DosPathArg(v.path), DosPathArg(joinPath(dir, target))) != DosOk)
      status = 1;
  }
  if (!held.empty()) DosReleaseDir(held);
  if (status) ErrLine("Duplicate file name or file not found");
  return status;
}

static std::string oneArgument(const std::string& rest) { return Unquote(Trim(rest)); }

static int cmdMd(const std::string& rest) {
  std::string arg = oneArgument(rest);
  if (arg.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  std::string name = CutTo83(arg);
  if (!ValidNewName(name) || DosMkDir(DosPathArg(name)) != DosOk) {
    ErrLine("Unable to create directory");
    return 1;
  }
  return 0;
}

static int cmdRd(const std::string& rest) {
  std::string arg = oneArgument(rest);
  if (arg.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  Str full;
  if (DosFullPath(DosPathArg(arg), full) == DosOk && full.Length() > 3) {
    uint8_t drive0 = static_cast<uint8_t>((full.At(1) & ~0x20) - 'A');
    if (CurrentDirText(drive0) == full.Std()) {
      ErrLine("Attempt to remove current directory - " + arg);
      return 1;
    }
  }
  if (DosRmDir(DosPathArg(arg)) != DosOk) {
    ErrLine("Invalid path, not directory,\nor directory not empty");
    return 1;
  }
  return 0;
}

static int cmdCls(const std::string&) {
  std::string term;
  if (!EnvGet("TERM", term) || term == "dumb" || term.empty())
    OutRaw(std::string(static_cast<size_t>(TerminalRows()), '\n'));
  else
    OutRaw("\x1b[2J\x1b[H");
  return 0;
}

static int cmdEcho(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    OutLine(EchoOn ? "ECHO is on" : "ECHO is off");
    return 0;
  }
  if (Upper(t) == "ON" || Upper(t) == "OFF") {
    EchoOn = Upper(t) == "ON";
    return 0;
  }
  // The first character after ECHO separates it from the text ("ECHO." is
  // an empty line); trailing blanks are dropped.
  std::string text = rest.substr(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  OutLine(text);
  return 0;
}

// How much the environment may grow over what it held when the interpreter
// started: DOS's largest environment (COMMAND /E:32768). It keeps a batch
// loop that doubles a variable from taking the machine's memory, and far
// below Linux's limits on what a program started from here inherits.
constexpr size_t EnvironmentRoom = 32768;

// Sets name to hostValue (an empty value removes it), unless that would
// take the environment past its room: then DOS's message, false, and the
// variable stays as it was. A change that does not grow it always goes.
static bool setVariable(const std::string& name, const std::string& hostValue) {
  // Nothing changes the environment before the first change that comes
  // here, so its size then is its size at start-up.
  static const size_t limit = EnvSize() + EnvironmentRoom;
  size_t after = EnvSizeWith(name, hostValue);
  if (after > limit && after > EnvSize()) {
    ErrLine("Out of environment space");
    return false;
  }
  EnvSet(name, hostValue);
  return true;
}

// The variables kivos hands to the interpreter for its own use.
static bool internalVariable(const std::string& entry) { return entry.compare(0, 6, "KIVOS_") == 0; }

static int cmdSet(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    for (const std::string& e : EnvList())
      if (!internalVariable(e)) OutRaw(e + "\n");
    return 0;
  }
  size_t eq = t.find('=');
  if (eq == std::string::npos || eq == 0) {
    ErrLine("Syntax error");
    return 1;
  }
  std::string name = Upper(Trim(t.substr(0, eq)));
  return setVariable(name, ToHost(t.substr(eq + 1))) ? 0 : 1;
}

// The DOS name ("C:\BIN") of a host directory below a mapped drive's root;
// empty when no drive holds it.
static std::string dosDirectoryOf(const std::string& host) {
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::string cur = std::string(1, d) + ":\\";
    std::string root = DosHostPath(DosPathArg(cur));
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) continue;
    std::string prefix = root == "/" ? "/" : root + "/";
    if (host != root && host.compare(0, prefix.size(), prefix) != 0) continue;
    std::string curHost = root, left = host == root ? "" : host.substr(prefix.size());
    bool found = true;
    while (found && !left.empty()) {
      size_t slash = left.find('/');
      std::string want = (curHost == "/" ? "" : curHost) + "/" + left.substr(0, slash);
      left = slash == std::string::npos ? "" : left.substr(slash + 1);
      found = false;
      for (const std::string& n : FindNames(joinPath(cur, "*.*"), AttrDirectory | AttrHidden | AttrSystem)) {
        std::string candidate = joinPath(cur, n);
        if (DosHostPath(DosPathArg(candidate)) != want) continue;
        cur = candidate;
        curHost = want;
        found = true;
        break;
      }
    }
    if (found) return cur;
  }
  return "";
}

// PATH: shown in the DOS form (PATH=C:\BIN;C:\SUB) where a drive holds each
// directory, set from host directories (a:b) or DOS ones (C:\BIN;D:\TOOLS,
// kept as their host directories), cleared by ";".
static int cmdPath(const std::string& rest) {
  std::string t = Trim(rest);
  if (!t.empty() && t[0] == '=') t = Trim(t.substr(1));
  if (t.empty()) {
    std::string value;
    if (!EnvGet("PATH", value) || value.empty()) {
      OutLine("No Path");
      return 0;
    }
    bool dosForm = value.find_first_of("\\;") != std::string::npos;
    std::string shown;
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(dosForm ? ';' : ':', start);
      if (end == std::string::npos) end = value.size();
      std::string entry = value.substr(start, end - start);
      std::string dos = dosForm || entry.empty() ? "" : dosDirectoryOf(entry);
      if (!entry.empty()) shown += (shown.empty() ? "" : ";") + (dos.empty() ? FromHost(entry) : dos);
      start = end + 1;
    }
    OutLine("PATH=" + shown);
    return 0;
  }
  if (t == ";") {
    EnvUnset("PATH");
    return 0;
  }
  bool dosForm = t.find_first_of("\\;") != std::string::npos || (t.size() >= 2 && t[1] == ':');
  if (!dosForm) return setVariable("PATH", ToHost(t)) ? 0 : 1;
  std::string hostList;
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = t.find(';', start);
    if (end == std::string::npos) end = t.size();
    std::string entry = Trim(t.substr(start, end - start));
    std::string host = entry.empty() ? "" : DosHostPath(DosPathArg(entry));
    if (!host.empty()) hostList += (hostList.empty() ? "" : ":") + host;
    start = end + 1;
  }
  return setVariable("PATH", hostList) ? 0 : 1;
}

static int cmdVer(const std::string&) {
  uint8_t major, minor;
  DosVersion(major, minor);
  OutLine("");
  OutLine(format("Kivocmd Version %d.%02d", major, minor));
  OutLine("");
  return 0;
}

static int cmdRem(const std::string&) { return 0; }

static int cmdExit(const std::string& rest) {
  std::string t = Trim(rest);
  ExitRequested = true;
  ExitCode = t.empty() ? 0 : std::atoi(t.c_str());
  return ExitCode;
}

// PAUSE goes on at any key; Ctrl-C is left to the batch file's question.
static int cmdPause(const std::string&) {
  OutText("Press any key to continue . . .");
  char key;
  ReadKey(key);
  OutLine("");
  return 0;
}

static int cmdShift(const std::string&) {
  BatchShift();
  return 0;
}

// BREAK and VERIFY: a switch shown and set with ON or OFF; BREAK changes
// nothing (Ctrl-C is always seen), VERIFY neither (every copy is checked by
// the host's file system).
static bool breakOn = false, verifyOn = false;

static int onOff(const char* name, bool& flag, const std::string& rest) {
  std::string t = Upper(Trim(rest));
  if (t.empty()) {
    OutLine(std::string(name) + (flag ? " is on" : " is off"));
    return 0;
  }
  if (t != "ON" && t != "OFF") {
    ErrLine("Must specify ON or OFF");
    return 1;
  }
  flag = t == "ON";
  return 0;
}

static int cmdBreak(const std::string& rest) { return onOff("BREAK", breakOn, rest); }
static int cmdVerify(const std::string& rest) { return onOff("VERIFY", verifyOn, rest); }

// PROMPT text sets the prompt ($P$G and the other $ codes); PROMPT alone
// brings back the usual one.
static int cmdPrompt(const std::string& rest) {
  // Blanks at the end belong to the prompt.
  size_t start = rest.find_first_not_of(" \t=");
  std::string t = start == std::string::npos ? "" : rest.substr(start);
  return setVariable("PROMPT", ToHost(t)) ? 0 : 1;
}

static int cmdVol(const std::string& rest) {
  std::string t = Trim(rest);
  int d = t.empty() ? DosGetDrive() : driveOf(t);
  if (d < 0 || !driveMapped(d)) {
    ErrLine("Invalid drive specification");
    return 1;
  }
  OutLine("");
  OutLine(format(" Volume in drive %c has no label", 'A' + d));
  return 0;
}

static int cmdChcp(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    OutLine("Active code page: 437");
    return 0;
  }
  if (t != "437") {
    ErrLine("Invalid code page");
    return 1;
  }
  return 0;
}

// CTTY: the console stays the terminal; CON is accepted, the ports are not
// here.
static int cmdCtty(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (DeviceOf(t) != DeviceCon || t.find_first_of("\\.") != std::string::npos) {
    ErrLine("Invalid device");
    return 1;
  }
  return 0;
}

// LH and LOADHIGH: memory regions mean nothing here; the program runs. Its
// switches (/L:1,2 /S) come first and are passed over word by word.
static int cmdLoadHigh(const std::string& rest) {
  size_t at = SkipBlanks(rest);
  while (at != std::string::npos && rest[at] == '/') {
    size_t end = FindBlank(rest, at);
    at = end == std::string::npos ? end : SkipBlanks(rest, end);
  }
  if (at == std::string::npos) {
    ErrLine("Required parameter missing");
    return 1;
  }
  size_t last = rest.size();
  while (last > at && (rest[last - 1] == ' ' || rest[last - 1] == '\t')) --last;
  HandOn(std::string_view(rest).substr(at, last - at));
  return 0;
}

static const char* const weekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The numbers of a typed date or time, separated by "-", "/", ":" or ".".
static std::vector<int> numbersOf(const std::string& t, bool& ok) {
  std::vector<int> n;
  ok = true;
  size_t i = 0;
  while (i < t.size()) {
    size_t j = i;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j == i || j - i > 4) {
      ok = false;
      return n;
    }
    n.push_back(std::atoi(t.substr(i, j - i).c_str()));
    if (j < t.size() && !std::strchr("-/:.", t[j])) {
      ok = false;
      return n;
    }
    i = j + 1;
  }
  return n;
}

static bool validDate(const std::string& t) {
  bool ok;
  std::vector<int> n = numbersOf(t, ok);
  if (!ok || n.size() != 3) return false;
  int y = n[2] < 80 ? 2000 + n[2] : n[2] < 100 ? 1900 + n[2] : n[2];
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1980 || y > 2099 || n[0] < 1 || n[0] > 12 || n[1] < 1 || n[1] > days[n[0] - 1]) return false;
  return n[0] != 2 || n[1] < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

static bool validTime(const std::string& t) {
  std::string s = Upper(t);
  if (!s.empty() && (s.back() == 'A' || s.back() == 'P')) s.pop_back();
  bool ok;
  std::vector<int> n = numbersOf(s, ok);
  if (!ok || n.empty() || n.size() > 4) return false;
  const int limits[] = {23, 59, 59, 99};
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] > limits[i]) return false;
  return true;
}

// DATE and TIME show the host's clock and ask for a new value; the host's
// clock belongs to the system, so a valid new value is refused ("Access
// denied") instead of being set, and Enter alone keeps it.
static int dateOrTime(const std::string& rest, const std::string& current, const char* ask, bool (*valid)(const std::string&),
                      const char* invalid) {
  std::string t = Trim(rest);
  if (t.empty()) OutLine(current);
  for (;;) {
    if (t.empty()) {
      OutText(ask);
      if (!ReadInputLine(t)) {
        OutLine("");
        return 0;
      }
      t = Trim(t);
      if (t.empty()) return 0;
    }
    if (valid(t)) {
      ErrLine("Access denied");
      return 1;
    }
    ErrLine(invalid);
    t.clear();
  }
}

static int cmdDate(const std::string& rest) {
  uint16_t y;
  uint8_t m, d, w;
  DosGetDate(y, m, d, w);
  return dateOrTime(rest, format("Current date is %s %02d-%02d-%04d", weekDays[w % 7], m, d, y),
                    "Enter new date (mm-dd-yy): ", validDate, "Invalid date");
}

static int cmdTime(const std::string& rest) {
  uint8_t h, m, s, c;
  DosGetTime(h, m, s, c);
  int h12 = h % 12 == 0 ? 12 : h % 12;
  return dateOrTime(rest, format("Current time is %2d:%02d:%02d.%02d%c", h12, m, s, c, h < 12 ? 'a' : 'p'),
                    "Enter new time: ", validTime, "Invalid time");
}

// In alphabetical order, for the search in RunInternal.
static const struct {
  const char* name;
  int (*run)(const std::string& rest);
} internals[] = {
    {"BREAK", cmdBreak},   {"CALL", CmdCall},   {"CD", cmdCd},         {"CHCP", cmdChcp},
    {"CHDIR", cmdCd},      {"CLS", cmdCls},     {"COPY", cmdCopy},     {"CTTY", cmdCtty},
    {"DATE", cmdDate},     {"DEL", cmdDel},     {"DIR", cmdDir},       {"ECHO", cmdEcho},
    {"ERASE", cmdDel},     {"EXIT", cmdExit},   {"FOR", CmdFor},       {"GOTO", BatchGoto},
    {"IF", CmdIf},         {"LH", cmdLoadHigh}, {"LOADHIGH", cmdLoadHigh}, {"MD", cmdMd},
    {"MKDIR", cmdMd},      {"PATH", cmdPath},   {"PAUSE", cmdPause},   {"PROMPT", cmdPrompt},
    {"RD", cmdRd},         {"REM", cmdRem},     {"REN", cmdRen},       {"RENAME", cmdRen},
    {"RMDIR", cmdRd},      {"SET", cmdSet},     {"SHIFT", cmdShift},   {"TIME", cmdTime},
    {"TYPE", cmdType},     {"VER", cmdVer},     {"VERIFY", cmdVerify}, {"VOL", cmdVol},
};

size_t InternalPrefix(const std::string& word) {
  if (word.find_first_of("\\./+;,=") == std::string::npos) return 0;
  size_t best = 0;
  for (const auto& c : internals) {
    size_t n = std::strlen(c.name);
    if (word.size() > n && word.compare(0, n, c.name) == 0 && std::strchr("\\./+;,=", word[n]) && n > best)
      best = n;
  }
  return best;
}

bool RunInternal(const std::string& word, const std::string& rest, int& status) {
  if (driveOf(word) >= 0) {
    status = cmdDrive(word);
    return true;
  }
  // The table is in alphabetical order.
  size_t lo = 0, hi = sizeof internals / sizeof internals[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int cmp = std::strcmp(word.c_str(), internals[mid].name);
    if (cmp == 0) {
      status = internals[mid].run(rest);
      return true;
    }
    if (cmp < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return false;
}
