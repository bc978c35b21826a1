// This file contains kivocmd's table of internal commands, whose families
// are in the files cmd_*.cpp, and the helpers those families share.
// Globals: the command table. No start-up step.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "command/internal.h"
#include "platform/dos/dos.h"

void SplitPath(const std::string& p, std::string& dir, std::string& name) {
  size_t k = p.find_last_of("\\:");
  dir = k == std::string::npos ? "" : p.substr(0, k + 1);
  name = k == std::string::npos ? p : p.substr(k + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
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

std::string ApplyPattern(const std::string& pattern, const std::string& name) {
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

std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

int ProgramExit(int status) {
  ErrorLevel = status;
  return status;
}

// True for a word of DOS switches: "/X", "/X/Y", "/+5" or "/C:YN", each
// switch one character (a host path such as "/etc" is none).
static bool switchWord(const std::string& w) {
  if (w.size() < 2 || w[0] != '/') return false;
  for (size_t at = 0; at < w.size();) {
    size_t next = w.find('/', at + 1);
    std::string s = w.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    bool number = s.size() > 1 && s[0] == '+' && s.find_first_not_of("0123456789", 1) == std::string::npos;
    bool letter = !s.empty() && s[0] != '+' && (s.size() == 1 || s[1] == ':');
    if (!number && !letter) return false;
    at = next == std::string::npos ? w.size() : next;
  }
  return true;
}

bool DosToolForm(const std::string& rest) {
  if (InBatch()) return true;
  std::vector<std::string> words = SplitWords(rest);
  for (const std::string& w : words)
    if (switchWord(w)) return true;
  return !words.empty() && words[0][0] == '"';
}

// True when a program file of exactly that DOS name (FIND.EXE) is in the
// current directory or along PATH.
static bool programFileExists(const std::string& name) {
  uint16_t attr = 0;
  if (DosGetAttr(Str(name), attr) == DosOk && !(attr & AttrDirectory)) return true;
  for (const std::string& dir : PathHostDirectories())
    if (!HostFindInDir(dir, {ToHost(name)}).empty()) return true;
  return false;
}

bool RunInPlaceOfTool(const char* name, std::string& rest, int& status) {
  // FIND.EXE, SORT.EXE: the tool itself, unless a program file of that
  // name is there.
  for (const char* ext : {".EXE", ".COM"}) {
    size_t n = std::strlen(ext);
    bool typed = rest.size() >= n && Upper(rest.substr(0, n)) == ext &&
                 (rest.size() == n || std::strchr(" \t/", rest[n]));
    if (typed && !programFileExists(std::string(name) + ext)) {
      rest = rest.substr(n);
      break;
    }
  }
  bool named = !rest.empty() && (rest[0] == '.' || rest[0] == '\\');
  bool here = false;
  if (!named && DosToolForm(rest)) {
    for (const char* ext : {".COM", ".EXE", ".BAT"}) {
      uint16_t attr = 0;
      here = here || (DosGetAttr(Str(std::string(name) + ext), attr) == DosOk && !(attr & AttrDirectory));
    }
  }
  if (!named && !here) return false;
  size_t end = named ? FindBlank(rest) : 0;
  std::string word = named ? std::string(name) + rest.substr(0, end) : name;
  std::string args = end == std::string::npos ? "" : rest.substr(end);
  bool found = false;
  status = RunExternal(word, args, false, found);
  if (found) ErrorLevel = status;
  return true;
}

int DriveOf(const std::string& s) {
  if (s.size() != 2 || s[1] != ':') return -1;
  char c = static_cast<char>(s[0] & ~0x20);
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

bool DriveMapped(int drive0) {
  Str cur;
  return DosGetCurDir(static_cast<uint8_t>(drive0 + 1), cur) == DosOk;
}

bool RefuseUnmappedDrive(int drive0) {
  if (drive0 >= 0 && DriveMapped(drive0) && DosDriveReady(static_cast<uint8_t>(drive0)) == DosOk) return false;
  ErrLine(DosInvalidDriveText);
  // A drive whose mount failed: the engine's own reason.
  std::string why = DosTakeDriveProblem();
  if (!why.empty()) ErrLine(FromHost(why));
  return true;
}

std::vector<std::string> SplitSwitches(const std::string& rest, std::vector<std::string>& switches) {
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

// In alphabetical order, for the search in RunInternal.
static const struct {
  const char* name;
  int (*run)(const std::string& rest);
} internals[] = {
    {"ATTRIB", CmdAttrib}, {"BREAK", CmdBreak},   {"CALL", CmdCall},   {"CD", CmdCd},         {"CHCP", CmdChcp},
    {"CHDIR", CmdCd},      {"CHOICE", CmdChoice},      {"CLS", CmdCls},     {"COPY", CmdCopy},     {"CTTY", CmdCtty},
    {"DATE", CmdDate},     {"DEL", CmdDel},     {"DELTREE", CmdDeltree}, {"DIR", CmdDir},       {"ECHO", CmdEcho},
    {"ERASE", CmdDel},     {"EXIT", CmdExit},   {"FIND", CmdFind},    {"FOR", CmdFor},       {"GOTO", BatchGoto},
    {"IF", CmdIf},         {"LABEL", CmdLabel},         {"LH", CmdLoadHigh}, {"LOADHIGH", CmdLoadHigh}, {"MD", CmdMd},         {"MEM", CmdMem},
    {"MKDIR", CmdMd},      {"MORE", CmdMore},      {"MOVE", CmdMove},   {"PATH", CmdPath},   {"PAUSE", CmdPause},   {"PROMPT", CmdPrompt},
    {"RD", CmdRd},         {"REM", CmdRem},     {"REN", CmdRen},       {"RENAME", CmdRen},
    {"RMDIR", CmdRd},      {"SET", CmdSet},     {"SHIFT", CmdShift},   {"SORT", CmdSort},   {"SUBST", CmdSubst},   {"TIME", CmdTime},
    {"TYPE", CmdType},     {"VER", CmdVer},     {"VERIFY", CmdVerify}, {"VOL", CmdVol},
    {"XCOPY", CmdXcopy},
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
  if (DriveOf(word) >= 0) {
    status = CmdDrive(word);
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
