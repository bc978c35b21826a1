// This file contains kivocmd's line interpreter: %VAR% and batch parameter
// expansion, the split into pipe stages, redirection with <, > and >>, the
// pipes between stages (run by the interpreter itself, never a host shell)
// and batch files read line by line.
// Globals: EchoOn, LastStatus, ExitRequested, ExitCode, the batch parameter
// stack. No start-up step.
#include <cctype>
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"

bool EchoOn = true;
int LastStatus = 0;
bool ExitRequested = false;
int ExitCode = 0;

// %0-%9 of the batch files being run, innermost last.
static std::vector<std::vector<std::string>> batchParams;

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

std::vector<std::string> FindNames(const std::string& pattern, uint8_t attrMask) {
  std::vector<std::string> names;
  SearchRec rec;
  for (uint16_t err = DosFindFirst(Str(pattern), attrMask, rec); err == DosOk; err = DosFindNext(rec)) {
    if (std::strcmp(rec.name, ".") == 0 || std::strcmp(rec.name, "..") == 0) continue;
    names.emplace_back(rec.name);
  }
  return names;
}

// %NAME% from the environment (nothing when unset), %% as %, and in a batch
// file %0-%9 from its parameters.
static std::string expand(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (!batchParams.empty() && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      size_t n = static_cast<size_t>(line[i + 1] - '0');
      const std::vector<std::string>& p = batchParams.back();
      if (n < p.size()) out += p[n];
      ++i;
      continue;
    }
    size_t end = line.find('%', i + 1);
    if (end != std::string::npos && end > i + 1) {
      std::string name = line.substr(i + 1, end - i - 1);
      if (name.find_first_of(" \t") == std::string::npos) {
        std::string value;
        if (EnvGet(name, value)) out += FromHost(value);
        i = end;
        continue;
      }
    }
    out.push_back('%');
  }
  return out;
}

// One stage of a pipeline: its command text and its redirections.
struct Stage {
  std::string text;
  std::string input, output;
  bool append = false;
};

// Takes <, > and >> with their file names out of the text; false on a
// redirection without a name.
static bool parseStage(const std::string& s, Stage& st) {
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
    // The blank before a redirection belongs to neither side.
    while (!st.text.empty() && isBlank(st.text.back())) st.text.pop_back();
  }
  return true;
}

// The pipe stages of a line, split at | outside double quotes.
static std::vector<std::string> splitPipes(const std::string& line) {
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

static bool isNulDevice(const std::string& name) {
  std::string u = Upper(name);
  return u == "NUL" || u == "NUL:" || u == "\\DEV\\NUL";
}

// A descriptor for the output file: created through the DOS services (so a
// new name follows their naming rules), then opened on the host.
static int openOutput(const std::string& name, bool append) {
  if (isNulDevice(name)) return HostOpenWrite("/dev/null", true);
  Str path(name);
  uint16_t attr = 0;
  bool exists = DosGetAttr(path, attr) == DosOk;
  if (exists && (attr & AttrDirectory)) return -1;
  if (!exists || !append) {
    uint16_t h;
    if (DosCreate(path, 0, h) != DosOk) return -1;
    DosClose(h);
  }
  std::string host = DosHostPath(path);
  if (host.empty()) return -1;
  return HostOpenWrite(host, append);
}

static int openInput(const std::string& name) {
  if (isNulDevice(name)) return HostOpenRead("/dev/null");
  Str path(name);
  uint16_t attr = 0;
  if (DosGetAttr(path, attr) != DosOk || (attr & AttrDirectory)) return -1;
  std::string host = DosHostPath(path);
  return host.empty() ? -1 : HostOpenRead(host);
}

// The command of one stage: internal or external, after an '@'.
static int runCommandText(const std::string& text, bool inChild) {
  std::string t = Trim(text);
  while (!t.empty() && t[0] == '@') t = Trim(t.substr(1));
  if (t.empty()) {
    if (inChild) HostExit(0);
    return 0;
  }
  size_t end = t.find_first_of(" \t");
  std::string word = end == std::string::npos ? t : t.substr(0, end);
  std::string rest = end == std::string::npos ? "" : t.substr(end);
  std::string upper = Upper(word);
  size_t p = InternalPrefix(upper);
  if (p > 0) {
    rest = word.substr(p) + rest;
    upper = upper.substr(0, p);
  }
  int status = 0;
  if (RunInternal(upper, rest, status)) {
    if (inChild) HostExit(status);
    return status;
  }
  return RunExternal(word, rest, inChild);
}

// A stage with its redirections in place for the time of the command.
static int runStage(const Stage& st, bool inChild) {
  int savedIn = -1, savedOut = -1;
  if (!st.input.empty()) {
    int fd = openInput(st.input);
    if (fd < 0) {
      ErrLine("File not found");
      if (inChild) HostExit(1);
      return 1;
    }
    savedIn = HostSaveFd(0);
    HostMoveFd(fd, 0);
  }
  if (!st.output.empty()) {
    int fd = openOutput(st.output, st.append);
    if (fd < 0) {
      ErrLine("File creation error");
      if (savedIn >= 0) HostMoveFd(savedIn, 0);
      if (inChild) HostExit(1);
      return 1;
    }
    OutFlush();
    savedOut = HostSaveFd(1);
    HostMoveFd(fd, 1);
  }
  int status = runCommandText(st.text, inChild);
  OutFlush();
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
  // As in DOS, %NAME% and %0-%9 are expanded in batch files only, so a name
  // such as A%B.TXT typed at the prompt stays as it is.
  std::vector<std::string> parts = splitPipes(batchParams.empty() ? line : expand(line));
  std::vector<Stage> stages(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parseStage(parts[i], stages[i]) || (parts.size() > 1 && Trim(stages[i].text).empty())) {
      ErrLine("Syntax error");
      LastStatus = 1;
      return 1;
    }
  }
  int status = stages.size() == 1 ? runStage(stages[0], false) : runPipeline(stages);
  LastStatus = status;
  return status;
}

std::string CurrentDirText(uint8_t drive0) {
  Str cur;
  DosGetCurDir(static_cast<uint8_t>(drive0 + 1), cur);
  return std::string(1, static_cast<char>('A' + drive0)) + ":\\" + cur.Std();
}

std::string PromptText() { return CurrentDirText(DosGetDrive()) + ">"; }

void BatchShift() {
  if (!batchParams.empty() && !batchParams.back().empty()) batchParams.back().erase(batchParams.back().begin());
}

int RunBatch(const std::string& hostPath, const std::vector<std::string>& args) {
  std::string content;
  if (!HostReadFile(hostPath, content)) {
    ErrLine("Batch file missing");
    return 1;
  }
  // A batch file that runs itself would otherwise nest without end.
  if (batchParams.size() >= 32) {
    ErrLine("Batch files nested too deeply");
    return 1;
  }
  size_t eof = content.find('\x1a');
  if (eof != std::string::npos) content.erase(eof);
  batchParams.push_back(args);
  int status = 0;
  size_t pos = 0;
  while (pos < content.size() && !ExitRequested && !Interrupted()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) nl = content.size();
    std::string line = FromHost(content.substr(pos, nl - pos));
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ':') continue;
    if (EchoOn && t[0] != '@') {
      OutLine("");
      OutLine(PromptText() + t);
    }
    status = RunLine(line);
  }
  batchParams.pop_back();
  if (Interrupted()) OutLine("^C");
  return status;
}
