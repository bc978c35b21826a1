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

// The bytes the environment takes, counted from its size when the first
// change came here on by the changes made here (SET, PATH, PROMPT and the
// host list of PATH are the only ones), so a batch loop of SETs does not
// measure the whole environment at every turn.
static size_t environmentBytes = 0, environmentLimit = 0;
static bool environmentCounted = false;

// Nothing changes the environment before the first change that comes here,
// so its size then is its size at start-up.
static void countEnvironment() {
  if (environmentCounted) return;
  environmentBytes = EnvSize();
  environmentLimit = environmentBytes + EnvironmentRoom;
  environmentCounted = true;
}

// The bytes of one entry, "NAME=value" and its end byte (none when empty).
static size_t entryBytes(const std::string& name, const std::string& hostValue) {
  return hostValue.empty() ? 0 : name.size() + 1 + hostValue.size() + 1;
}

// The bytes the environment would take with name set to hostValue.
static void bytesWith(const std::string& name, const std::string& hostValue, size_t& after) {
  countEnvironment();
  std::string old;
  size_t before = EnvGet(name, old) ? entryBytes(name, old) : 0;
  after = environmentBytes - before + entryBytes(name, hostValue);
}

// Sets name to hostValue (an empty value removes it), unless that would
// take the environment past its room: then DOS's message, false, and the
// variable stays as it was. A change that does not grow it always goes.
static bool setVariable(const std::string& name, const std::string& hostValue) {
  size_t after = 0;
  bytesWith(name, hostValue, after);
  if (after > environmentLimit && after > environmentBytes) {
    ErrLine("Out of environment space");
    return false;
  }
  EnvSet(name, hostValue);
  environmentBytes = after;
  return true;
}

// The variables kivos hands to the interpreter for its own use.
static bool internalVariable(const std::string& entry) { return entry.compare(0, 6, "KIVOS_") == 0; }

static bool setPath(const std::string& dosForm);

// SET shows and takes PATH in DOS form, as PATH does.
int CmdSet(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    for (const std::string& e : EnvList()) {
      if (internalVariable(e)) continue;
      OutRaw(e.compare(0, 5, "PATH=") == 0 ? "PATH=" + PathDosForm() + "\n" : e + "\n");
    }
    return 0;
  }
  size_t eq = t.find('=');
  if (eq == std::string::npos || eq == 0) {
    ErrLine("Syntax error");
    return 1;
  }
  std::string name = Upper(Trim(t.substr(0, eq)));
  if (name == "PATH") return setPath(ToHost(t.substr(eq + 1))) ? 0 : 1;
  return setVariable(name, ToHost(t.substr(eq + 1))) ? 0 : 1;
}

// ---- PATH in DOS form ----
// The environment's PATH is always the host's list (a:b), which programs
// started from here, and the host services, take. Once a command shows or
// sets PATH, the interpreter keeps its DOS form beside it, as it was given
// (a directory that is not there yet included), and works the host list out
// of it again before each program starts.
static bool pathKnown = false;
static std::string pathDos;  // host bytes

// The DOS name ("C:\USR\BIN") of an absolute host directory, through the
// drive whose root holds it most closely; empty when no drive holds it,
// a part of it has no short name or the DOS name would not lead back to it.
static std::string dosDirectoryOf(const std::string& host) {
  if (host.empty() || host[0] != '/') return "";
  std::string best, bestRoot;
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::string root = DosHostPath(DosPathArg(std::string(1, d) + ":\\"));
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) continue;
    std::string prefix = root == "/" ? "/" : root + "/";
    bool inside = host == root || host.compare(0, prefix.size(), prefix) == 0;
    if (inside && (best.empty() || root.size() > bestRoot.size())) {
      best = std::string(1, d);
      bestRoot = root;
    }
  }
  if (best.empty()) return "";
  std::string dos = best + ":\\", curHost = bestRoot == "/" ? "" : bestRoot;
  std::string left = host.substr(std::min(host.size(), curHost.size() + 1));
  while (!left.empty()) {
    size_t slash = left.find('/');
    std::string part = left.substr(0, slash);
    left = slash == std::string::npos ? "" : left.substr(slash + 1);
    if (part.empty()) continue;
    DosFileRef ref;
    ref.dir = curHost.empty() ? "/" : curHost;
    ref.name = part;
    Str shortName = DosRefShortName(ref);
    if (shortName.Length() == 0) return "";
    dos = JoinPath(dos, shortName.Std());
    curHost += "/" + part;
    if (dos.size() > 255) return "";
  }
  std::string back = DosHostPath(DosPathArg(dos));
  return back == (curHost.empty() ? "/" : curHost) ? dos : "";
}

// The entries of a PATH value in DOS form (host bytes): split at ";" outside
// double quotes, the quotes and blanks around each taken off.
static std::vector<std::string> dosPathEntries(const std::string& value) {
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false;
  for (size_t i = 0; i <= value.size(); ++i) {
    char c = i < value.size() ? value[i] : ';';
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entry = Trim(entry);
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(c);
    }
  }
  return entries;
}

// A host list (a:b) in DOS form: each directory a drive holds as its DOS
// name, any other (outside every drive, not there, relative) as its host
// path, in double quotes should it hold a ";". Empty parts are dropped.
// The host directory each DOS name of dosFormOf stood for when it was made:
// a short name may later stand for another directory (a long name that sorts
// before it taking its alias), and PATH %PATH%;C:\X must still keep the
// directory it had. Bounded: PATH holds a few dozen directories at most.
static std::vector<std::pair<std::string, std::string>> pathDirsMade;
constexpr size_t PathDirsMadeMax = 256;

static std::string dosFormOf(const std::string& hostList) {
  std::string out;
  size_t start = 0;
  while (start <= hostList.size()) {
    size_t end = hostList.find(':', start);
    if (end == std::string::npos) end = hostList.size();
    std::string entry = hostList.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string dos = dosDirectoryOf(entry);
    if (!dos.empty() && pathDirsMade.size() < PathDirsMadeMax) pathDirsMade.emplace_back(dos, entry);
    if (dos.empty()) dos = entry.find(';') == std::string::npos ? entry : "\"" + entry + "\"";
    out += (out.empty() ? "" : ";") + dos;
  }
  return out;
}

// One entry of a PATH in DOS form as its host directories: a host path (any
// entry with a "/") as it is, a host list (a:b) included; a DOS name made of
// a host directory as that directory; another DOS path as the host directory
// it names; nothing for a DOS path on no drive or below a directory that is
// not there.
static void hostDirsOf(const std::string& entry, std::vector<std::string>& dirs) {
  if (entry.find('/') == std::string::npos) {
    std::string upper = Upper(entry);
    for (const auto& [dos, host] : pathDirsMade)
      if (dos == upper) {
        dirs.push_back(host);
        return;
      }
    std::string host = DosHostPath(DosPathArg(FromHost(entry)));
    if (!host.empty()) dirs.push_back(host);
    return;
  }
  size_t start = 0;
  while (start <= entry.size()) {
    size_t end = entry.find(':', start);
    if (end == std::string::npos) end = entry.size();
    if (end > start) dirs.push_back(entry.substr(start, end - start));
    start = end + 1;
  }
}

std::string PathDosForm() {
  if (!pathKnown) {
    std::string value;
    pathDos = EnvGet("PATH", value) ? dosFormOf(value) : "";
    pathKnown = true;
  }
  return FromHost(pathDos);
}

// The entries of the DOS form split once for each value of it: the host
// directories of a host path and of a DOS name made of a host directory,
// which stay what they are, and the DOS paths, which name a directory only
// as the drives, the current directory and the tree stand when a program
// starts. Made again when the DOS form or the names made of host
// directories change. File-local: the DOS layer has a type of this name.
namespace {
struct PathPart {
  std::vector<std::string> hosts;  // for a host path or a name made of one
  std::string dos;                 // a DOS path, looked up at each use
};
}  // namespace
static std::vector<PathPart> pathParts;
static std::string pathPartsOf;
static size_t pathPartsMade = 0;
static bool pathPartsKnown = false;

static const std::vector<PathPart>& pathPartsNow() {
  if (pathPartsKnown && pathPartsOf == pathDos && pathPartsMade == pathDirsMade.size()) return pathParts;
  pathParts.clear();
  for (const std::string& e : dosPathEntries(pathDos)) {
    PathPart part;
    std::string upper = Upper(e);
    bool made = false;
    for (const auto& [dos, host] : pathDirsMade) made = made || dos == upper;
    if (e.find('/') != std::string::npos || made)
      hostDirsOf(e, part.hosts);
    else
      part.dos = e;
    pathParts.push_back(std::move(part));
  }
  pathPartsOf = pathDos;
  pathPartsMade = pathDirsMade.size();
  pathPartsKnown = true;
  return pathParts;
}

std::vector<std::string> PathHostDirectories() {
  std::vector<std::string> dirs;
  if (pathKnown) {
    for (const PathPart& part : pathPartsNow()) {
      if (part.dos.empty())
        dirs.insert(dirs.end(), part.hosts.begin(), part.hosts.end());
      else
        hostDirsOf(part.dos, dirs);
    }
    return dirs;
  }
  // The host's own list: its parts as they are (an empty one, the current
  // directory, is searched last in any case).
  std::string value;
  if (!EnvGet("PATH", value)) return dirs;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) dirs.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// The host list of the DOS form.
static std::string hostListOf(const std::string& dosForm) {
  std::vector<std::string> dirs;
  for (const std::string& e : dosPathEntries(dosForm)) hostDirsOf(e, dirs);
  std::string list;
  for (const std::string& d : dirs) list += (list.empty() ? "" : ":") + d;
  return list;
}

// PATH set to dosForm (host bytes; empty: no PATH), unless the environment
// has no room for its host list.
static bool setPath(const std::string& dosForm) {
  if (!setVariable("PATH", hostListOf(dosForm))) return false;
  pathDos = dosForm;
  pathKnown = true;
  return true;
}

void PathToHostList(const std::vector<std::string>& dirs) {
  if (!pathKnown || pathDos.empty()) return;
  std::string list, now;
  for (const std::string& d : dirs) list += (list.empty() ? "" : ":") + d;
  if (EnvGet("PATH", now) && now == list) return;
  size_t after = 0;
  bytesWith("PATH", list, after);
  EnvSet("PATH", list);
  environmentBytes = after;
}

// PATH alone shows the search path (PATH=C:\BIN;C:\SUB, "No Path" when
// there is none); PATH ; clears it; PATH dirs sets it: DOS paths upper-cased
// as DOS does, host directories (/opt/bin, a:b) in DOS form where a drive
// holds them.
int CmdPath(const std::string& rest) {
  std::string t = Trim(rest);
  if (!t.empty() && t[0] == '=') t = Trim(t.substr(1));
  if (t.empty()) {
    std::string shown = PathDosForm();
    OutLine(shown.empty() ? "No Path" : "PATH=" + shown);
    return 0;
  }
  if (t == ";") return setPath("") ? 0 : 1;
  std::string value;
  for (const std::string& e : dosPathEntries(ToHost(t))) {
    std::string shown = e.find('/') == std::string::npos ? Upper(e) : dosFormOf(e);
    if (!shown.empty()) value += (value.empty() ? "" : ";") + shown;
  }
  return setPath(value) ? 0 : 1;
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
