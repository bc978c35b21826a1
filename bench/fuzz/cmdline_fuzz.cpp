// A libFuzzer target for kivocmd's parse of batch files and command lines:
// the split into lines, %-expansion, labels and GOTO, pipes and
// redirections, words, IF and FOR, without running a command. The input's
// first byte is the ERRORLEVEL, its second the SHIFT count; the rest, split
// at NUL bytes, is a batch file's content and then its parameters (%0...).
// It checks that
//   - a line's expansion is bounded by the line and the longest value it
//     can take in, and a line with each % doubled expands to itself;
//   - a label line's label is what GOTO names for it in any case;
//   - the pipe stages join back to the line, a stage's text holds no
//     redirection outside quotes and, written again with its redirections
//     in front, parses the same; its words join to a text that splits the
//     same way;
//   - IF ERRORLEVEL n hands its command on exactly when the ERRORLEVEL is
//     at least n (n as written, however long), IF hands on nothing but the
//     end of its text, and a refused IF says "Syntax error" and nothing
//     else;
//   - FOR's items are non-empty and free of separators, those of a set
//     without wildcards split the same way again, those of a wildcard are
//     short names of the files there, and each step is bounded.
// The commands IF and FOR hand on are parsed in turn (four deep). Nothing
// is run, and PATH names an empty directory: no program could start. The
// files a wildcard matches lie in a temporary drive C:.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/kivocmd.h"
#include "bench/fuzz/err_capture.h"
#include "platform/dos/dos_internal.h"

namespace {

size_t longestValue = 0;  // the longest environment value (or %PATH%)

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool hasUnquoted(const std::string& s, const char* chars) {
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted && std::strchr(chars, c)) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts, const std::string& by) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? by : "") + parts[i];
  return s;
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The first blank-separated word of s from at; at moves past it.
std::string wordAt(const std::string& s, size_t& at) {
  while (at < s.size() && isBlank(s[at])) ++at;
  size_t b = at;
  while (at < s.size() && !isBlank(s[at])) ++at;
  return s.substr(b, at - b);
}

// True when the decimal digits name a number of at least level (0-255).
bool atLeast(const std::string& digits, int level) {
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return level >= 0;
  if (digits.size() - lead > 3) return false;
  return level >= std::atoi(digits.c_str() + lead);
}

void checkCommand(const std::string& text, int depth);

// IF: what it hands on, against the rules of its three forms.
void checkIf(const std::string& rest, int depth) {
  int status = 0;
  std::string handed;
  bool hands = false;
  std::string errors = fuzzerr::CapturingErrors([&] {
    status = CmdIf(rest);
    hands = TakeHandedOn(handed);
  });
  if (status != 0) {
    if (errors != "Syntax error\n" || hands) std::abort();
    return;
  }
  if (!errors.empty()) std::abort();
  // What it hands on is the end of its text, without blanks around it.
  std::string body = trimmed(rest);
  if (hands && (handed.empty() || handed != trimmed(handed) || body.size() < handed.size() ||
                body.compare(body.size() - handed.size(), handed.size(), handed) != 0))
    std::abort();
  size_t at = 0;
  std::string word = wordAt(rest, at);
  bool negate = Upper(word) == "NOT";
  if (negate) word = wordAt(rest, at);
  if (Upper(word) == "ERRORLEVEL") {
    std::string number = wordAt(rest, at);
    bool truth = atLeast(number, ErrorLevel);
    if (hands != (truth != negate)) std::abort();
    if (hands && handed != trimmed(rest.substr(at))) std::abort();
  }
  if (hands) checkCommand(handed, depth + 1);
}

// FOR: its items and each step's command.
void checkFor(const std::string& rest, int depth) {
  std::string var, set, command;
  if (!ParseFor(rest, var, set, command)) return;
  if (var.size() != 2 || var[0] != '%' || command.empty() || set.find(')') != std::string::npos) std::abort();
  std::vector<std::string> items = ForItems(set);
  bool wild = set.find_first_of("*?") != std::string::npos;
  for (const std::string& item : items)
    if (item.empty() || item.find_first_of(" \t,;=") != std::string::npos) std::abort();
  if (!wild) {
    if (ForItems(joined(items, ",")) != items) std::abort();
  } else {
    for (const std::string& item : items)
      if (item.find_first_of("*?") == std::string::npos && !dosValid83(item) && set.find(item) == std::string::npos)
        std::abort();
  }
  if (ForStep(command, var, var) != command) std::abort();
  size_t n = 0;
  for (const std::string& item : items) {
    if (++n > 64) break;
    std::string step = ForStep(command, var, item);
    if (step.size() > command.size() + (command.size() / 2) * item.size()) std::abort();
    checkCommand(step, depth + 1);
  }
}

// One command as runCommandText takes it: '@' and blanks, then the name.
void checkCommand(const std::string& text, int depth) {
  if (depth > 4) return;
  size_t start = 0;
  while (start < text.size() && (isBlank(text[start]) || text[start] == '@')) ++start;
  size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  std::string name = Upper(text.substr(start, end - start));
  std::string rest = text.substr(end);
  if (name == "IF") checkIf(rest, depth);
  if (name == "FOR") checkFor(rest, depth);
}

// Pipes, redirections and words of an expanded line.
void checkLine(const std::string& line) {
  std::vector<std::string> parts = SplitPipes(line);
  if (parts.empty() || joined(parts, "|") != line) std::abort();
  for (const std::string& part : parts) {
    if (hasUnquoted(part, "|")) std::abort();
    Stage st;
    if (!ParseStage(part, st)) continue;
    if (hasUnquoted(st.text, "<>") || st.text.size() > part.size()) std::abort();
    for (const std::string* target : {&st.input, &st.output})
      if (target->find('"') != std::string::npos) std::abort();
    // The redirections written in front, quoted, give the same stage.
    std::string again, blanks;
    if (!st.output.empty()) again += (st.append ? ">>\"" : ">\"") + st.output + "\" ", blanks += ' ';
    if (!st.input.empty()) again += "<\"" + st.input + "\" ", blanks += ' ';
    Stage re;
    if (!ParseStage(again + st.text, re) || re.text != blanks + st.text || re.input != st.input ||
        re.output != st.output || re.append != st.append)
      std::abort();
    std::vector<std::string> words = SplitWords(st.text);
    if (SplitWords(joined(words, " ")) != words) std::abort();
    for (const std::string& w : words)
      if (w.empty() || isBlank(w[0])) std::abort();
    checkCommand(st.text, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kivos-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string root = tmpl;
  // A few files for FOR's wildcards: a long name, a short one, a directory.
  mkdir((root + "/SUB").c_str(), 0755);
  mkdir((root + "/SUB/NOBIN").c_str(), 0755);
  for (const char* f : {"/README.TXT", "/notes.txt", "/Long File Name.doc", "/a.b.c"}) {
    FILE* fp = fopen((root + f).c_str(), "w");
    if (fp) fclose(fp);
  }
  setenv("KIVOS_DRIVES", ("C=" + root).c_str(), 1);
  setenv("PATH", (root + "/SUB/NOBIN").c_str(), 1);
  setenv("NAME", "value", 1);
  setenv("PCT", "%1%%", 1);
  setenv("LONG", std::string(300, 'L').c_str(), 1);
  if (chdir(root.c_str()) != 0) std::abort();
  DosStart();
  for (const std::string& e : EnvList()) longestValue = std::max(longestValue, e.size());
  longestValue = std::max(longestValue, PathDosForm().size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ErrorLevel = data[0];
  std::string in(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string> fields;
  for (size_t i = 0; i <= in.size() && fields.size() < 16;) {
    size_t j = in.find('\0', i);
    if (j == std::string::npos) j = in.size();
    fields.push_back(in.substr(i, j - i));
    i = j + 1;
  }
  std::vector<std::string> params(fields.begin() + 1, fields.end());
  size_t shift = data[1] % (params.size() + 1);
  size_t longest = longestValue;
  for (const std::string& p : params) longest = std::max(longest, p.size());

  std::vector<std::string> lines = BatchLines(fields[0]);
  if (lines.size() > static_cast<size_t>(std::count(fields[0].begin(), fields[0].end(), '\n')) + 1) std::abort();
  size_t n = 0;
  for (const std::string& line : lines) {
    if (++n > 64) break;
    if (line.size() > fields[0].size()) std::abort();
    std::string label = BatchLabelOf(line);
    if (!label.empty() && (label.size() > 8 || GotoLabel(label) != label || GotoLabel(" :" + Lower(label) + " x") != label))
      std::abort();
    std::string expanded = ExpandBatchText(line, params, shift);
    if (expanded.size() > line.size() * (longest + 1)) std::abort();
    std::string doubled;
    for (char c : line) doubled += c == '%' ? std::string("%%") : std::string(1, c);
    if (ExpandBatchText(doubled, params, shift) != line) std::abort();
    checkLine(expanded);
  }
  return 0;
}
