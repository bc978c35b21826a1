// This file contains kivocmd's commands on the environment and the system's
// settings: SET, PATH, PROMPT, VER, VOL, BREAK, VERIFY, CHCP, LH and
// LOADHIGH, DATE and TIME. Globals: the BREAK and VERIFY switches. No
// start-up step.
#include <cstdlib>
#include <cstring>

#include "command/internal.h"
#include "platform/dos/dos.h"
#include "platform/pc/clock.h"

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

int CmdSet(const std::string& rest) {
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
      for (const std::string& n : FindNames(JoinPath(cur, "*.*"), AttrDirectory | AttrHidden | AttrSystem)) {
        std::string candidate = JoinPath(cur, n);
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
int CmdPath(const std::string& rest) {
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

int CmdVer(const std::string&) {
  uint8_t major, minor;
  DosVersion(major, minor);
  OutLine("");
  OutLine(Format("Kivocmd Version %d.%02d", major, minor));
  OutLine("");
  return 0;
}

// BREAK and VERIFY: a switch shown and set with ON or OFF; BREAK changes
// nothing (Ctrl-C is always seen), VERIFY ON has COPY compare each file it
// writes with its source (as COPY /V does).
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

int CmdBreak(const std::string& rest) { return onOff("BREAK", breakOn, rest); }
int CmdVerify(const std::string& rest) { return onOff("VERIFY", verifyOn, rest); }
bool VerifyIsOn() { return verifyOn; }

// PROMPT text sets the prompt ($P$G and the other $ codes); PROMPT alone
// brings back the usual one.
int CmdPrompt(const std::string& rest) {
  // Blanks at the end belong to the prompt.
  size_t start = rest.find_first_not_of(" \t=");
  std::string t = start == std::string::npos ? "" : rest.substr(start);
  return setVariable("PROMPT", ToHost(t)) ? 0 : 1;
}

int CmdVol(const std::string& rest) {
  std::string t = Trim(rest);
  int d = t.empty() ? DosGetDrive() : DriveOf(t);
  if (RefuseUnmappedDrive(d)) return 1;
  OutLine("");
  OutLine(Format(" Volume in drive %c has no label", 'A' + d));
  return 0;
}

int CmdChcp(const std::string& rest) {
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

// LH and LOADHIGH: memory regions mean nothing here; the program runs. Its
// switches (/L:1,2 /S) come first and are passed over word by word.
int CmdLoadHigh(const std::string& rest) {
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

int CmdDate(const std::string& rest) {
  uint16_t y;
  uint8_t m, d, w;
  DosGetDate(y, m, d, w);
  return dateOrTime(rest, Format("Current date is %s %02d-%02d-%04d", weekDays[w % 7], m, d, y),
                    "Enter new date (mm-dd-yy): ", validDate, "Invalid date");
}

int CmdTime(const std::string& rest) {
  uint8_t h, m, s, c;
  DosGetTime(h, m, s, c);
  int h12 = h % 12 == 0 ? 12 : h % 12;
  return dateOrTime(rest, Format("Current time is %2d:%02d:%02d.%02d%c", h12, m, s, c, h < 12 ? 'a' : 'p'),
                    "Enter new time: ", validTime, "Invalid time");
}
