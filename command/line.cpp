// This file contains kivocmd's line interpreter: the split into pipe stages,
// redirection with <, > and >>, the devices (NUL, CON, PRN, AUX, LPTn, COMn),
// the pipes between stages (run by the interpreter itself, never a host
// shell), the 8.3 cut of new names and the prompt with its $ codes.
// Globals: EchoOn, LastStatus, ErrorLevel, ExitRequested, ExitCode,
// InPipeChild. No start-up step.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"
#include "platform/pc/clock.h"

bool EchoOn = true;
int LastStatus = 0;
bool ExitRequested = false;
int ExitCode = 0;

int ErrorLevel = 0;
bool InPipeChild = false;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t FindBlank(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (isBlank(s[i])) return i;
  return std::string::npos;
}

size_t SkipBlanks(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (!isBlank(s[i])) return i;
  return std::string::npos;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && isBlank(text[i])) ++i;
    if (i >= n) break;
    std::string w;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(text[i]))) {
      if (text[i] == '"') quoted = !quoted;
      w.push_back(text[i++]);
    }
    words.push_back(w);
  }
  return words;
}

std::string Unquote(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '"') r.push_back(c);
  return r;
}

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

std::vector<std::string> FindNames(const std::string& pattern, uint8_t attrMask, SearchedDir* searched) {
  std::vector<std::string> names;
  SearchRec rec;
  uint16_t err = DosFindFirst(DosPathArg(pattern), attrMask, rec);
  if (searched) *searched = SearchedDir{rec.dirDev, rec.dirIno};
  auto take = [&names](const SearchRec& r) {
    if (std::strcmp(r.name, ".") != 0 && std::strcmp(r.name, "..") != 0) names.emplace_back(r.name);
  };
  if (err != DosOk) return names;
  take(rec);
  // Only the names are wanted: the rest come as the directory read tells
  // them, without a look at each file (a FOR over 10,000 files would
  // otherwise look at each one).
  while (DosFindNextManyBrief(rec, 4096, take) == DosOk) {
  }
  return names;
}

bool ParseStage(const std::string& s, Stage& st) {
  bool quoted = false;
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>')) {
      st.text.push_back(c);
      ++i;
      continue;
    }
    bool out = c == '>';
    bool append = out && i + 1 < n && s[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < n && isBlank(s[i])) ++i;
    std::string target;
    bool q = false;
    while (i < n && (q || (!isBlank(s[i]) && s[i] != '<' && s[i] != '>'))) {
      if (s[i] == '"')
        q = !q;
      else
        target.push_back(s[i]);
      ++i;
    }
    if (target.empty()) return false;
    if (out) {
      st.output = target;
      st.append = append;
    } else {
      st.input = target;
    }
    // The blank before a redirection stays with the command, as on DOS:
    // "ECHO hi > X" writes "hi " and SET keeps it in its value.
  }
  return true;
}

std::vector<std::string> SplitPipes(const std::string& line) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == '|' && !quoted)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

DosDevice DeviceOf(const std::string& name) { return DosDeviceOf(name); }

Str DosPathArg(const std::string& path) {
  // ".." above the root is an error of every DOS service.
  return Str(path.size() <= 255 ? path : std::string("\\.."));
}

std::string CutTo83(const std::string& path) {
  size_t k = path.find_last_of("\\:");
  std::string dir = k == std::string::npos ? "" : path.substr(0, k + 1);
  std::string name = k == std::string::npos ? path : path.substr(k + 1);
  if (name.empty() || name[0] == '.') return path;
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot).substr(0, 8);
  if (dot == std::string::npos) return dir + base;
  std::string ext = name.substr(dot + 1);
  ext = ext.substr(0, ext.find('.')).substr(0, 3);
  return dir + base + (ext.empty() ? "" : "." + ext);
}

std::string NewName(const std::string& path) {
  uint16_t attr = 0;
  if (DosGetAttr(DosPathArg(path), attr) == DosOk) return path;
  return CutTo83(path);
}

bool ValidNewName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\:") + 1);
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr(" \"*+,/;<=>?[]|", ch)) return false;
  }
  return DosNewNameForm(Str(name));
}

int OpenDevice(DosDevice device, const std::string& name, bool write) {
  switch (device) {
    case DeviceNul:
      return write ? HostOpenWrite("/dev/null", true) : HostOpenRead("/dev/null");
    case DeviceCon:
      return HostConsoleFd(write);
    default: {
      std::string shown;
      DosDeviceOf(name, &shown);
      ErrLine(std::string(write ? "Write fault error writing device " : "Read fault error reading device ") + shown);
      return -2;
    }
  }
}

// A descriptor for the output file: a device, or the file the DOS services
// name (a new name cut to 8.3 and given its host name as they give it),
// reached through its directory by the host service, which takes it only
// while it is the directory the look-up found, never follows a link in the
// last part, never replaces a file that came after the look-up and
// refuses anything but a regular file. -1 when it cannot be
// had, -2 when a message was given.
static int openOutput(const std::string& given, bool append) {
  DosDevice device = DeviceOf(given);
  if (device != DeviceNone) return OpenDevice(device, given, true);
  std::string name = NewName(given);
  DosFileRef ref;
  bool exists = false;
  if (HasWildcards(name) || DosRefLocate(DosPathArg(name), ref, exists) != DosOk) return -1;
  int fd = HostOpenOutputIn(ref.dir, ref.dirDev, ref.dirIno, ref.name, exists, ref.dev, ref.ino, append);
  return fd < 0 ? -1 : fd;
}

// A descriptor for the input file: a device, or a regular file; a
// directory is not found, and a FIFO, device or socket is never opened
// (DOS's "Access denied"). -1 when not found, -2 when a message was given.
static int openInput(const std::string& name) {
  DosDevice device = DeviceOf(name);
  if (device != DeviceNone) return OpenDevice(device, name, false);
  Str path(name);
  uint16_t attr = 0;
  if (DosGetAttr(path, attr) != DosOk || (attr & AttrDirectory)) return -1;
  std::string host = DosHostPath(path);
  int fd = host.empty() ? HostOpenFailed : HostOpenInputFile(host);
  if (fd == HostOpenNotAFile) {
    ErrLine("Access denied");
    return -2;
  }
  return fd < 0 ? -1 : fd;
}

// How many commands may run inside other commands at once: those IF, LH and
// CALL hand on and those FOR and CALL run (RunCommand). Far more than a
// DOS line of 127 characters can hold, and a bound on the stack and the
// work whatever a batch line holds.
constexpr int CommandNestingMax = 128;
static int nestedCommands = 0;

// The command handed on by the internal command that just ran (HandOn).
static std::string handedOn;
static bool handOnPending = false;

void HandOn(std::string_view command) {
  handedOn.assign(command.data(), command.size());
  handOnPending = true;
}

bool TakeHandedOn(std::string& command) {
  if (!handOnPending) return false;
  handOnPending = false;
  command = std::move(handedOn);
  return true;
}

// True, with DOS's message, when no further command may nest.
static bool nestingFull() {
  if (nestedCommands < CommandNestingMax) return false;
  ErrLine("Commands nested too deeply");
  return true;
}

// The command of one stage: internal or external, after an '@'. A command
// an internal one hands on runs next in this same loop, in place of the
// one that handed it on.
static int runCommandText(const std::string& line, bool inChild) {
  const std::string* text = &line;
  std::string next;
  int handed = 0, status = 0;
  for (;;) {
    // Blanks at the end stay: PROMPT and SET keep them.
    size_t start = 0;
    while (start < text->size() && (isBlank((*text)[start]) || (*text)[start] == '@')) ++start;
    if (start == text->size()) {
      status = 0;
      break;
    }
    size_t end = FindBlank(*text, start);
    std::string word = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? "" : text->substr(end);
    std::string upper = Upper(word);
    size_t p = InternalPrefix(upper);
    if (p > 0) {
      rest = word.substr(p) + rest;
      upper = upper.substr(0, p);
    }
    if (!RunInternal(upper, rest, status)) {
      // A program's exit status is the ERRORLEVEL; internal commands leave
      // it, and so does a command that is not found, as on DOS.
      bool found = false;
      status = RunExternal(word, rest, inChild, found);
      if (found) ErrorLevel = status;
      nestedCommands -= handed;
      EndCall();
      return status;
    }
    if (!handOnPending) break;
    handOnPending = false;
    if (nestingFull()) {
      status = 1;
      break;
    }
    ++nestedCommands;
    ++handed;
    next = std::move(handedOn);
    text = &next;
  }
  nestedCommands -= handed;
  EndCall();
  if (inChild) HostExit(status);
  return status;
}

int RunCommand(const std::string& text) {
  if (nestingFull()) return 1;
  ++nestedCommands;
  int status = runCommandText(text, false);
  --nestedCommands;
  return status;
}

// A stage with its redirections in place for the time of the command.
static int runStage(const Stage& st, bool inChild) {
  int savedIn = -1, savedOut = -1;
  if (!st.input.empty()) {
    int fd = openInput(st.input);
    if (fd < 0) {
      if (fd == -1) ErrLine("File not found");
      if (inChild) HostExit(1);
      return 1;
    }
    savedIn = HostSaveFd(0);
    HostMoveFd(fd, 0);
  }
  if (!st.output.empty()) {
    int fd = openOutput(st.output, st.append);
    if (fd < 0) {
      if (fd == -1) ErrLine("File creation error");
      if (savedIn >= 0) HostMoveFd(savedIn, 0);
      if (inChild) HostExit(1);
      return 1;
    }
    OutFlush();
    savedOut = HostSaveFd(1);
    HostMoveFd(fd, 1);
  }
  int status = runCommandText(st.text, inChild);
  // Output the file did not take all of is a failure of the command.
  OutFlush();
  if (OutTakeFault() && status == 0) status = 1;
  if (savedOut >= 0) HostMoveFd(savedOut, 1);
  if (savedIn >= 0) HostMoveFd(savedIn, 0);
  return status;
}

// Every stage in a process of its own, joined by pipes; the status is the
// last stage's.
static int runPipeline(const std::vector<Stage>& stages) {
  std::vector<int> pids;
  int prevRead = -1;
  for (size_t i = 0; i < stages.size(); ++i) {
    int r = -1, w = -1;
    if (i + 1 < stages.size() && !HostPipe(r, w)) {
      ErrLine("Insufficient memory");
      break;
    }
    int pid = HostFork();
    if (pid == 0) {
      InPipeChild = true;
      if (prevRead >= 0) HostMoveFd(prevRead, 0);
      if (w >= 0) {
        HostMoveFd(w, 1);
        HostClose(r);
      }
      HostExit(runStage(stages[i], true));
    }
    HostClose(prevRead);
    HostClose(w);
    prevRead = r;
    if (pid > 0) pids.push_back(pid);
  }
  HostClose(prevRead);
  int status = 1;
  for (int pid : pids) status = HostWait(pid);
  return status;
}

int RunLine(const std::string& line) {
  // A REM line's redirections and pipes take effect as on DOS: "REM > X"
  // makes an empty file, "REM | CHOICE ..." gives CHOICE no key.
  // Most lines have no pipe and no redirection: they run as they are.
  bool plain = true;
  for (char c : line) plain = plain && c != '|' && c != '<' && c != '>';
  if (plain) {
    LastStatus = runCommandText(line, false);
    return LastStatus;
  }
  std::vector<std::string> parts = SplitPipes(line);
  std::vector<Stage> stages(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ParseStage(parts[i], stages[i]) || (parts.size() > 1 && Trim(stages[i].text).empty())) {
      ErrLine("Syntax error");
      LastStatus = 1;
      return 1;
    }
  }
  int status = 0;
  if (stages.size() == 1) {
    status = runStage(stages[0], false);
  } else {
    status = runPipeline(stages);
    ErrorLevel = status;
  }
  LastStatus = status;
  return status;
}

std::string CurrentDirText(uint8_t drive0) {
  Str cur;
  DosGetCurDir(static_cast<uint8_t>(drive0 + 1), cur);
  return std::string(1, static_cast<char>('A' + drive0)) + ":\\" + cur.Std();
}

// The text of a PROMPT code ($P, $G, ...); the code letter is upper case.
static std::string promptCode(char code) {
  uint16_t y;
  uint8_t mo, d, w, h, mi, sec, c;
  switch (code) {
    case 'P': return CurrentDirText(DosGetDrive());
    case 'N': return std::string(1, static_cast<char>('A' + DosGetDrive()));
    case 'G': return ">";
    case 'L': return "<";
    case 'B': return "|";
    case 'Q': return "=";
    case '$': return "$";
    case 'H': return "\b \b";
    case 'E': return "\x1b";
    case '_': return "\n";
    case 'V': {
      uint8_t major, minor;
      DosVersion(major, minor);
      return "Kivocmd Version " + std::to_string(major) + "." + (minor < 10 ? "0" : "") + std::to_string(minor);
    }
    case 'D': {
      static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      DosGetDate(y, mo, d, w);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s %02d-%02d-%04d", days[w % 7], mo, d, y);
      return buf;
    }
    case 'T': {
      DosGetTime(h, mi, sec, c);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.%02d", h, mi, sec, c);
      return buf;
    }
    default: return "";
  }
}

std::string PromptText() {
  std::string value;
  if (!EnvGet("PROMPT", value) || value.empty()) return CurrentDirText(DosGetDrive()) + ">";
  std::string text = FromHost(value), out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char code = text[++i];
    out += promptCode(code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : code);
  }
  return out;
}
