// This file contains kivocmd's internal commands, with DOS's usual output:
// drive change, CD, DIR, TYPE, COPY, DEL, REN, MD, RD, CLS, ECHO, SET, PATH,
// VER, REM, EXIT, PAUSE, SHIFT and CALL, all on the platform's DOS services.
// Globals: the command table. No start-up step.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"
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

// True for a name that ends in "\" or ":" and for an existing directory
// (".", "..", a root included).
static bool isDirectory(const std::string& p) {
  if (p.empty()) return false;
  if (p.back() == '\\' || p.back() == ':') return true;
  Str full;
  if (DosFullPath(Str(p), full) != DosOk) return false;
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
    ErrLine("Invalid drive");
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
      ErrLine("Invalid drive");
      return 1;
    }
    OutLine(CurrentDirText(static_cast<uint8_t>(d)));
    return 0;
  }
  // CD D:\X sets the directory of D: and leaves the current drive as it was;
  // the DOS services' change of directory also makes its drive current.
  uint8_t drive = DosGetDrive();
  if (DosChDir(Str(arg)) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  if (DosGetDrive() != drive) DosSetDrive(drive);
  return 0;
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

static int cmdDir(const std::string& rest) {
  bool wide = false;
  std::string fileSpec;
  for (const std::string& w : SplitWords(rest)) {
    std::string word = Unquote(w);
    size_t slash = word.find('/');
    std::string head = word.substr(0, slash);
    if (!head.empty()) fileSpec = head;
    while (slash != std::string::npos) {
      if (slash + 1 < word.size() && (word[slash + 1] & ~0x20) == 'W') wide = true;
      slash = word.find('/', slash + 1);
    }
  }
  if (fileSpec.empty())
    fileSpec = "*.*";
  else if (isDirectory(fileSpec))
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
  if (DosFullPath(Str(dirForFull.empty() ? "." : dirForFull), full) != DosOk) {
    ErrLine("Invalid directory");
    return 1;
  }
  std::string shown = full.Std();
  char drive = shown.empty() ? static_cast<char>('A' + DosGetDrive()) : shown[0];
  OutLine("");
  OutLine(format(" Volume in drive %c has no label", drive));
  OutLine(" Directory of " + shown);
  OutLine("");

  SearchRec rec;
  uint16_t err = DosFindFirst(Str(fileSpec), AttrDirectory, rec);
  if (err != DosOk) {
    OutLine("File not found");
    return 1;
  }
  int count = 0, column = 0;
  uint64_t bytes = 0;
  for (; err == DosOk; err = DosFindNext(rec)) {
    std::string n = rec.name, base = n, ext;
    size_t dot = n.find('.');
    if (dot != std::string::npos && dot > 0) {
      base = n.substr(0, dot);
      ext = n.substr(dot + 1);
    }
    bool isDir = (rec.attr & AttrDirectory) != 0;
    ++count;
    if (!isDir) bytes += rec.size;
    if (wide) {
      std::string cell = isDir ? "[" + n + "]" : n;
      OutText(format("%-16s", cell.c_str()));
      if (++column == 5) {
        OutLine("");
        column = 0;
      }
      continue;
    }
    // "NAME     EXT" then a 14-column field: the size ending in column 26,
    // or <DIR> from column 14.
    std::string size = isDir ? " <DIR>        " : format("%14s", withCommas(rec.size).c_str());
    OutLine(format("%-8s %-3s%s %s", base.c_str(), ext.c_str(), size.c_str(), dirDateTime(rec.packedTime).c_str()));
  }
  if (wide && column) OutLine("");
  int32_t free = DosDiskFree(static_cast<uint8_t>((drive & ~0x20) - 'A' + 1));
  OutLine(format("%9d file(s) %14s bytes", count, withCommas(bytes).c_str()));
  OutLine(format("%17s %14s bytes free", "", withCommas(free < 0 ? 0 : static_cast<uint64_t>(free)).c_str()));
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
    uint16_t h;
    if (DosOpen(Str(name), 0, h) != DosOk) {
      ErrLine("File not found - " + name);
      status = 1;
      continue;
    }
    // Host text files are UTF-8 and go out as they are; a file whose first
    // block is not UTF-8 is DOS text and goes out converted.
    static char buf[32000];
    uint16_t done = 0;
    int utf8 = -1;
    while (DosRead(h, buf, sizeof buf, done) == DosOk && done > 0) {
      std::string block(buf, done);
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

// Copies (or, when append, adds) one file; false with a message on failure.
static bool copyOne(const std::string& from, const std::string& to, bool append) {
  uint16_t in, out;
  if (DosOpen(Str(from), 0, in) != DosOk) {
    ErrLine("File not found - " + from);
    return false;
  }
  uint16_t err;
  if (append) {
    err = DosOpen(Str(to), 1, out);
    uint32_t pos;
    if (err == DosOk) DosSeek(out, 0, 2, pos);
  } else {
    err = DosCreate(Str(to), 0, out);
  }
  if (err != DosOk) {
    DosClose(in);
    ErrLine(err == DosErrAccessDenied ? "Access denied" : "File creation error");
    return false;
  }
  static char buf[32000];
  bool ok = true;
  uint16_t got = 0, put = 0;
  while ((err = DosRead(in, buf, sizeof buf, got)) == DosOk && got > 0) {
    if (DosWrite(out, buf, got, put) != DosOk || put != got) {
      ErrLine("Insufficient disk space");
      ok = false;
      break;
    }
  }
  if (err != DosOk) {
    ErrLine("Read error");
    ok = false;
  }
  DosClose(in);
  DosClose(out);
  if (!ok && !append) DosDelete(Str(to));
  return ok;
}

// The file names among the words of rest, unquoted; switches (/Y, /V, /A,
// /B, /P) are cut off, as they change nothing here.
static std::vector<std::string> fileArguments(const std::string& rest) {
  std::vector<std::string> args;
  for (const std::string& w : SplitWords(rest)) {
    std::string a = Unquote(w);
    size_t slash = a.find('/');
    if (slash != std::string::npos) a.erase(slash);
    if (!a.empty()) args.push_back(a);
  }
  return args;
}

static int cmdCopy(const std::string& rest) {
  std::vector<std::string> args = fileArguments(rest);
  if (args.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  std::string source = args[0];
  std::string dest = args.size() > 1 ? args[1] : ".";
  if (isDirectory(source)) source = joinPath(source, "*.*");
  std::string srcDir, srcName;
  splitPath(source, srcDir, srcName);
  std::vector<std::string> names = FindNames(source, 0);
  if (names.empty()) {
    ErrLine("File not found - " + source);
    OutLine("        0 file(s) copied");
    return 1;
  }
  bool wild = HasWildcards(srcName);
  bool destIsDir = isDirectory(dest);
  bool destWild = HasWildcards(dest);
  int copied = 0;
  bool failed = false;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string from = joinPath(srcDir, names[i]);
    std::string to;
    bool append = false;
    if (destIsDir) {
      to = joinPath(dest, names[i]);
    } else if (destWild) {
      std::string dd, dn;
      splitPath(dest, dd, dn);
      to = joinPath(dd, applyPattern(dn, names[i]));
    } else {
      to = dest;
      append = i > 0;  // several sources onto one file: they are joined
    }
    if (wild) OutLine(from);
    if (DosSameFile(Str(from), Str(to))) {
      ErrLine("File cannot be copied onto itself");
      failed = true;
      continue;
    }
    if (copyOne(from, to, append)) {
      if (!append) ++copied;
    } else {
      failed = true;
    }
  }
  OutLine(format("%9d file(s) copied", copied));
  return failed ? 1 : 0;
}

static int cmdDel(const std::string& rest) {
  std::vector<std::string> args = fileArguments(rest);
  if (args.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  std::string fileSpec = args.back();
  if (isDirectory(fileSpec)) fileSpec = joinPath(fileSpec, "*.*");
  std::string dir, name;
  splitPath(fileSpec, dir, name);
  if (name == "*.*" || name == "*") {
    OutLine("All files in directory will be deleted!");
    OutText("Are you sure (Y/N)?");
    std::string answer;
    bool got = ReadInputLine(answer);
    if (!got) OutLine("");
    answer = Upper(Trim(answer));
    if (answer.empty() || answer[0] != 'Y') return 1;
  }
  std::vector<std::string> names = FindNames(fileSpec, 0);
  if (names.empty()) {
    ErrLine("File not found");
    return 1;
  }
  int status = 0;
  for (const std::string& n : names) {
    if (DosDelete(Str(joinPath(dir, n))) != DosOk) {
      ErrLine("Access denied - " + n);
      status = 1;
    }
  }
  return status;
}

static int cmdRen(const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
  if (words.size() < 2) {
    ErrLine("Required parameter missing");
    return 1;
  }
  std::string from = Unquote(words[0]), to = Unquote(words[1]);
  if (to.find_first_of("\\:") != std::string::npos) {
    ErrLine("Invalid parameter");
    return 1;
  }
  std::string dir, name;
  splitPath(from, dir, name);
  std::vector<std::string> names = FindNames(from, AttrDirectory);
  int status = names.empty() ? 1 : 0;
  for (const std::string& n : names) {
    std::string target = HasWildcards(to) ? applyPattern(to, n) : to;
    if (DosRename(Str(joinPath(dir, n)), Str(joinPath(dir, target))) != DosOk) status = 1;
  }
  if (status) ErrLine("Duplicate file name or file not found");
  return status;
}

// MD and RD: the directory named by rest made or removed by op, failure
// reported on standard error.
static int dirCommand(const std::string& rest, uint16_t (*op)(const Str&), const char* failure) {
  std::string arg = Unquote(Trim(rest));
  if (arg.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (op(Str(arg)) != DosOk) {
    ErrLine(failure);
    return 1;
  }
  return 0;
}

static int cmdMd(const std::string& rest) { return dirCommand(rest, DosMkDir, "Unable to create directory"); }

static int cmdRd(const std::string& rest) {
  return dirCommand(rest, DosRmDir, "Invalid path, not directory,\nor directory not empty");
}

static int cmdCls(const std::string&) {
  std::string term;
  if (!EnvGet("TERM", term) || term == "dumb" || term.empty())
    OutRaw(std::string(static_cast<size_t>(TerminalRows()), '\n'));
  else
    OutRaw("\x1b[H\x1b[2J");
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

static int cmdSet(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    for (const std::string& e : EnvList()) OutRaw(e + "\n");
    return 0;
  }
  size_t eq = t.find('=');
  if (eq == std::string::npos || eq == 0) {
    ErrLine("Syntax error");
    return 1;
  }
  std::string name = Upper(Trim(t.substr(0, eq)));
  EnvSet(name, ToHost(t.substr(eq + 1)));
  return 0;
}

// PATH: shown as PATH=..., set from host directories (a:b) or DOS ones
// (C:\BIN;D:\TOOLS, kept as their host directories), cleared by ";".
static int cmdPath(const std::string& rest) {
  std::string t = Trim(rest);
  if (!t.empty() && t[0] == '=') t = Trim(t.substr(1));
  if (t.empty()) {
    std::string value;
    if (EnvGet("PATH", value) && !value.empty())
      OutLine("PATH=" + FromHost(value));
    else
      OutLine("No Path");
    return 0;
  }
  if (t == ";") {
    EnvUnset("PATH");
    return 0;
  }
  bool dosForm = t.find_first_of("\\;") != std::string::npos || (t.size() >= 2 && t[1] == ':');
  if (!dosForm) {
    EnvSet("PATH", ToHost(t));
    return 0;
  }
  std::string hostList;
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = t.find(';', start);
    if (end == std::string::npos) end = t.size();
    std::string entry = Trim(t.substr(start, end - start));
    std::string host = entry.empty() ? "" : DosHostPath(Str(entry));
    if (!host.empty()) hostList += (hostList.empty() ? "" : ":") + host;
    start = end + 1;
  }
  EnvSet("PATH", hostList);
  return 0;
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

static int cmdPause(const std::string&) {
  OutText("Press any key to continue . . .");
  std::string line;
  ReadInputLine(line);
  OutLine("");
  return 0;
}

static int cmdShift(const std::string&) {
  BatchShift();
  return 0;
}

static int cmdCall(const std::string& rest) { return RunLine(Trim(rest)); }

static const struct {
  const char* name;
  int (*run)(const std::string& rest);
} internals[] = {
    {"CALL", cmdCall}, {"CD", cmdCd},       {"CHDIR", cmdCd}, {"CLS", cmdCls},   {"COPY", cmdCopy},
    {"DEL", cmdDel},   {"DIR", cmdDir},     {"ECHO", cmdEcho}, {"ERASE", cmdDel}, {"EXIT", cmdExit},
    {"MD", cmdMd},     {"MKDIR", cmdMd},    {"PATH", cmdPath}, {"PAUSE", cmdPause}, {"RD", cmdRd},
    {"REM", cmdRem},   {"REN", cmdRen},     {"RENAME", cmdRen}, {"RMDIR", cmdRd}, {"SET", cmdSet},
    {"SHIFT", cmdShift}, {"TYPE", cmdType}, {"VER", cmdVer},
};

size_t InternalPrefix(const std::string& word) {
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
  for (const auto& c : internals)
    if (word == c.name) {
      status = c.run(rest);
      return true;
    }
  return false;
}
