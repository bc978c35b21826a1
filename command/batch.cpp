// This file contains kivocmd's batch files: the stack of batch files being
// run (a CALL nests one, naming a batch file from another chains to it), the
// %0-%9 and %NAME% expansion of their lines, the echo of each line, GOTO and
// its labels, SHIFT, IF, FOR, CALL, and Ctrl-C's "Terminate batch job (Y/N)?".
// Globals: the batch stack, the CALL and FOR markers. No start-up step.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"

// One batch file being run: its lines, the next one to run, its parameters
// (%0 is params[shift]) and the echo state from before the outermost one.
struct BatchFrame {
  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<std::string> params;
  size_t shift = 0;
  // The labels of the lines (empty for a line that is none), worked out at
  // the first GOTO.
  std::vector<std::string> labels;
  // ECHO as it was when the batch file was started (or CALLed): it is
  // that again when the batch file ends, so a called one's ECHO OFF stays
  // its own.
  bool echoBefore = true;
};

static std::vector<BatchFrame> batches;
static bool callPending = false;  // the command now starting was named by CALL
static bool inFor = false;        // a FOR runs its command now
static bool forNested = false;    // that command was a FOR
static bool terminateAll = false; // Ctrl-C answered Y: every batch file ends
static bool gotoTaken = false;    // a GOTO ran: the FOR that ran it ends

bool InBatch() { return !batches.empty(); }

std::string ExpandBatchLine(const std::string& line) {
  static const std::vector<std::string> none;
  if (batches.empty()) return ExpandBatchText(line, none, 0);
  return ExpandBatchText(line, batches.back().params, batches.back().shift);
}

// %NAME% from the environment (nothing when unset), %% as %, and %0-%9 from
// params (%0 is params[shift]). A % that opens nothing is dropped, as DOS
// does in batch files.
std::string ExpandBatchText(const std::string& line, const std::vector<std::string>& params, size_t shift) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // The text up to the next % goes over as it is.
    size_t pct = line.find('%', i);
    if (pct != i) {
      out.append(line, i, pct == std::string::npos ? std::string::npos : pct - i);
      if (pct == std::string::npos) break;
      i = pct;
    }
    if (i + 1 >= line.size()) break;
    char d = line[i + 1];
    if (d == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (d >= '0' && d <= '9') {
      size_t n = shift + static_cast<size_t>(d - '0');
      if (n < params.size()) out += params[n];
      ++i;
      continue;
    }
    size_t end = line.find('%', i + 1);
    if (end != std::string::npos) {
      std::string name = line.substr(i + 1, end - i - 1);
      if (FindBlank(name) == std::string::npos) {
        std::string value;
        if (name.size() == 4 && Upper(name) == "PATH")
          out += PathDosForm();
        else if (EnvGet(name, value))
          out += FromHost(value);
        i = end;
        continue;
      }
    }
    // FOR's %V at the prompt form: a lone % before one character is kept
    // for FOR to replace.
    out.push_back('%');
  }
  return out;
}

void BatchShift() {
  if (batches.empty()) return;
  BatchFrame& f = batches.back();
  if (f.shift < f.params.size()) ++f.shift;
}

std::string BatchLabelOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != ':') return "";
  size_t a = 1;
  while (a < t.size() && (t[a] == ' ' || t[a] == '\t' || t[a] == ':')) ++a;
  size_t b = t.find_first_of(" \t=,;", a);
  std::string name = Upper(t.substr(a, b == std::string::npos ? std::string::npos : b - a));
  return name.substr(0, 8);
}

std::string GotoLabel(const std::string& rest) {
  size_t a = 0;
  while (a < rest.size() && std::strchr(" \t:=", rest[a])) ++a;
  size_t b = a;
  while (b < rest.size() && b - a < 8 && !std::strchr(" \t=,;", rest[b])) ++b;
  return Upper(rest.substr(a, b - a));
}

int BatchGoto(const std::string& rest) {
  if (batches.empty()) return 0;
  std::string want = GotoLabel(rest);
  BatchFrame& f = batches.back();
  if (f.labels.size() != f.lines.size()) {
    f.labels.clear();
    for (const std::string& l : f.lines) f.labels.push_back(BatchLabelOf(l));
  }
  if (!want.empty()) {
    for (size_t i = 0; i < f.lines.size(); ++i)
      if (f.labels[i] == want) {
        f.next = i + 1;
        gotoTaken = true;
        return 0;
      }
  }
  ErrLine("Label not found");
  f.next = f.lines.size();
  gotoTaken = true;
  return 1;
}

// Text without the blanks at either end, as a view of the same characters.
static std::string_view trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

static size_t blankIn(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ' ' || s[i] == '\t') return i;
  return std::string_view::npos;
}

// Splits off the first word of text (up to a blank); rest is what follows,
// trimmed.
static std::string_view firstWord(std::string_view text, std::string_view& rest) {
  std::string_view t = trimmed(text);
  size_t b = blankIn(t);
  rest = b == std::string_view::npos ? std::string_view() : trimmed(t.substr(b));
  return t.substr(0, b);
}

// True when word is keyword (upper case) in any case.
static bool isKeyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
    if (c != keyword[i]) return false;
  }
  return true;
}

// True for an IF EXIST name: a file, or with "\NUL" (or NUL alone) a
// directory or the device.
static bool existsForIf(const std::string& name) {
  std::string u = Upper(name);
  if (u == "NUL" || u == "NUL:") return true;
  if (u.size() > 4 && u.compare(u.size() - 4, 4, "\\NUL") == 0) {
    std::string dir = name.substr(0, name.size() - 4);
    return dir.empty() || dir.back() == ':' || IsDirectoryName(dir);
  }
  return !FindNames(name, AttrHidden | AttrSystem).empty();
}

static int syntaxError() {
  ErrLine("Syntax error");
  return 1;
}

int CmdIf(const std::string& rest) {
  std::string_view body = trimmed(rest);
  bool negate = false;
  std::string_view after;
  std::string_view word = firstWord(body, after);
  if (isKeyword(word, "NOT")) {
    negate = true;
    body = after;
    word = firstWord(body, after);
  }
  bool truth = false;
  std::string_view command;
  if (isKeyword(word, "ERRORLEVEL") || isKeyword(word, "EXIST")) {
    std::string_view operand = firstWord(after, command);
    if (operand.empty()) return syntaxError();
    if (isKeyword(word, "EXIST")) {
      truth = existsForIf(std::string(operand));
    } else {
      if (operand.find_first_not_of("0123456789") != std::string_view::npos) return syntaxError();
      // A number past what an int holds is above every exit status.
      int level = 0;
      auto [end, failed] = std::from_chars(operand.data(), operand.data() + operand.size(), level);
      truth = failed == std::errc() && ErrorLevel >= level;
    }
  } else {
    // string1==string2: blanks may stand around "==".
    size_t eq = body.find("==");
    if (eq == std::string_view::npos) return syntaxError();
    std::string_view left = trimmed(body.substr(0, eq));
    std::string_view right = trimmed(body.substr(eq + 2));
    size_t b = blankIn(right);
    command = b == std::string_view::npos ? std::string_view() : trimmed(right.substr(b));
    right = right.substr(0, b);
    if (left.empty() || right.empty() || blankIn(left) != std::string_view::npos) return syntaxError();
    truth = left == right;
  }
  if (command.empty()) return syntaxError();
  if (truth == negate) return 0;
  HandOn(command);
  return 0;
}

std::vector<std::string> ForItems(const std::string& set) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < set.size()) {
    while (i < set.size() && std::strchr(" \t,;=", set[i])) ++i;
    if (i >= set.size()) break;
    size_t j = i;
    while (j < set.size() && !std::strchr(" \t,;=", set[j])) ++j;
    std::string item = set.substr(i, j - i);
    i = j;
    if (!HasWildcards(item)) {
      items.push_back(item);
      continue;
    }
    for (std::string& n : FindNames(item, 0)) items.push_back(std::move(n));
  }
  return items;
}

bool ParseFor(const std::string& rest, std::string& var, std::string& set, std::string& command) {
  std::string t = Trim(rest);
  if (t.size() < 2 || t[0] != '%' || t[1] == ' ' || t[1] == '%') return false;
  var = t.substr(0, 2);
  size_t p = 2;
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  if (Upper(t.substr(p, 2)) != "IN") return false;
  p += 2;
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  size_t close = p < t.size() && t[p] == '(' ? t.find(')', p) : std::string::npos;
  if (close == std::string::npos) return false;
  set = t.substr(p + 1, close - p - 1);
  std::string_view after;
  std::string_view doWord = firstWord(std::string_view(t).substr(close + 1), after);
  if (!isKeyword(doWord, "DO") || after.empty()) return false;
  command = std::string(after);
  return true;
}

std::string ForStep(const std::string& command, const std::string& var, const std::string& item) {
  std::string line;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command.compare(i, 2, var) == 0) {
      line += item;
      ++i;
    } else {
      line.push_back(command[i]);
    }
  }
  return line;
}

int CmdFor(const std::string& rest) {
  std::string var, set, command;
  if (!ParseFor(rest, var, set, command)) return syntaxError();
  if (inFor) {
    // The FOR that runs this one ends too.
    ErrLine("FOR cannot be nested");
    forNested = true;
    return 1;
  }
  inFor = true;
  gotoTaken = false;
  int status = 0;
  // With ECHO ON each step is shown after the prompt, as a line of a batch
  // file is, unless its command starts with "@".
  bool echoSteps = EchoOn && command[0] != '@';
  for (const std::string& item : ForItems(set)) {
    if (Interrupted() || ExitRequested || forNested || gotoTaken) break;
    std::string line = ForStep(command, var, item);
    if (echoSteps) {
      OutLine("");
      OutLine(PromptText() + line);
    }
    status = RunCommand(line);
  }
  inFor = false;
  forNested = false;
  gotoTaken = false;
  return status;
}

int CmdCall(const std::string& rest) {
  callPending = true;
  HandOn(trimmed(rest));
  return 0;
}

void EndCall() { callPending = false; }

bool InCall() { return callPending; }

std::vector<std::string> BatchLines(std::string content) {
  size_t eof = content.find('\x1a');
  if (eof != std::string::npos) content.erase(eof);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) nl = content.size();
    std::string line = FromHost(content.substr(pos, nl - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl + 1;
  }
  return lines;
}

// After Ctrl-C: "Terminate batch job (Y/N)?" until Y or N; the end of the
// input counts as Y.
static bool askTerminate() {
  ClearInterrupt();
  OutLine("^C");
  char answer = AskKey("Terminate batch job (Y/N)? ", "YN");
  ClearInterrupt();
  return answer != 'N';
}

// Shows the line after the prompt when ECHO is on and it has no "@"
// (first is its first non-blank character), then runs it.
static int runEchoed(const std::string& line, size_t first) {
  if (first == std::string::npos) return LastStatus;
  if (EchoOn && line[first] != '@') {
    OutLine("");
    OutLine(PromptText() + Trim(line));
  }
  return RunLine(line);
}

// One line of a batch file: expanded, echoed when ECHO is on and it has no
// "@", then run. The line must not be used once it runs: a batch file named
// by it replaces the lines.
static int runBatchLine(const std::string& raw) {
  size_t first = SkipBlanks(raw);
  if (first == std::string::npos || raw[first] == ':') return LastStatus;
  if (raw.find('%', first) == std::string::npos) return runEchoed(raw, first);
  std::string line = ExpandBatchLine(raw);
  return runEchoed(line, SkipBlanks(line));
}

int RunBatch(const std::string& hostPath, const std::vector<std::string>& args) {
  std::string content;
  if (!HostReadFile(hostPath, content)) {
    ErrLine("Batch file missing");
    return 1;
  }
  BatchFrame frame;
  frame.lines = BatchLines(std::move(content));
  frame.params = args;
  // Named from a batch file without CALL: this batch file takes the place
  // of that one, which does not go on afterwards.
  if (!batches.empty() && !callPending && !InPipeChild) {
    frame.echoBefore = batches.back().echoBefore;
    batches.back() = std::move(frame);
    return ErrorLevel;
  }
  callPending = false;
  // A batch file that calls itself would otherwise nest without end.
  if (batches.size() >= 32) {
    ErrLine("Batch files nested too deeply");
    return 1;
  }
  frame.echoBefore = EchoOn;
  // A FOR of the caller goes on past the GOTOs of the file it runs.
  bool savedFor = inFor, savedGoto = gotoTaken;
  inFor = false;
  batches.push_back(std::move(frame));
  size_t depth = batches.size();
  while (!ExitRequested && !terminateAll) {
    BatchFrame& f = batches[depth - 1];
    if (f.next >= f.lines.size()) break;
    runBatchLine(f.lines[f.next++]);
    if (Interrupted() && askTerminate()) terminateAll = true;
  }
  EchoOn = batches.back().echoBefore;
  batches.pop_back();
  inFor = savedFor;
  gotoTaken = savedGoto;
  if (batches.empty()) terminateAll = false;
  // As on DOS, a batch file leaves the ERRORLEVEL of the last program it ran.
  return ErrorLevel;
}
