// This file contains kivocmd's external commands: the search along PATH and
// then in the current directory, ignoring case, as a DOS name (.COM, .EXE,
// .BAT in that order) or as a host executable with or without the DOS
// extension (LESS finds less, Q.EXE finds q); the arguments translated for a
// host program (names of existing files as host paths, "~/" as the home
// directory, the rest exactly as typed) and the program started directly,
// never through a host shell.
// Globals: none. No start-up step.
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"

static bool endsWithIgnoringCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && Upper(s.substr(s.size() - n)) == tail;
}

// The names to look for, in order of preference.
static std::vector<std::string> candidateNames(const std::string& name) {
  std::string upper = Upper(name);
  for (const char* ext : {".COM", ".EXE", ".BAT"})
    if (endsWithIgnoringCase(upper, ext)) return {name, name.substr(0, name.size() - 4)};
  if (name.find('.') != std::string::npos) return {name};
  return {name + ".COM", name + ".EXE", name + ".BAT", name};
}

// The host directories of PATH: host lists (a:b) and DOS lists (C:\A;D:\B).
static std::vector<std::string> pathDirectories() {
  std::vector<std::string> dirs;
  std::string value;
  if (!EnvGet("PATH", value)) return dirs;
  bool dosForm = value.find_first_of("\\;") != std::string::npos;
  char sep = dosForm ? ';' : ':';
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(sep, start);
    if (end == std::string::npos) end = value.size();
    std::string entry = value.substr(start, end - start);
    if (dosForm && !entry.empty()) entry = DosHostPath(DosPathArg(FromHost(entry)));
    if (!entry.empty()) dirs.push_back(entry);
    start = end + 1;
  }
  return dirs;
}

// A name the DOS services know in the DOS directory dosDir ("" for the
// current one; an 8.3 alias of a long host name, say) as a host file.
static std::string findByDosName(const std::string& dosDir, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    SearchRec rec;
    if (HasWildcards(n) || dosDir.size() + n.size() > 255) continue;
    if (DosFindFirst(DosPathArg(dosDir + n), 0, rec) != DosOk) continue;
    std::string host = DosHostPath(DosPathArg(dosDir + rec.name));
    if (host.empty()) continue;
    size_t slash = host.rfind('/');
    std::string found = HostFindInDir(host.substr(0, slash), {host.substr(slash + 1)});
    if (!found.empty()) return found;
  }
  return "";
}

// The host file of a command word. A word with a directory part (.\X, ./x,
// C:\BIN\X, /bin/x) is looked for there only. A bare name is looked for
// along PATH first and only then in the current directory, so what a browsed
// directory holds never shadows a tool on PATH.
static std::string findCommand(const std::string& word) {
  size_t k = word.find_last_of("\\:/");
  if (k != std::string::npos) {
    std::string dir = word.substr(0, k + 1), name = word.substr(k + 1);
    std::string hostDir;
    if (dir.find('/') != std::string::npos) {
      hostDir = ToHost(dir);
      if (!HostIsDir(hostDir)) hostDir = ToHost(Lower(dir));
    } else {
      hostDir = DosHostPath(DosPathArg(dir));
    }
    if (hostDir.empty() || name.empty()) return "";
    std::string found = HostFindInDir(hostDir, candidateNames(ToHost(name)));
    if (found.empty() && dir.find('/') == std::string::npos) found = findByDosName(dir, candidateNames(name));
    return found;
  }
  std::vector<std::string> names = candidateNames(ToHost(word));
  for (const std::string& dir : pathDirectories()) {
    std::string found = HostFindInDir(dir, names);
    if (!found.empty()) return found;
  }
  std::string found = HostFindInDir(HostCwd(), names);
  return found.empty() ? findByDosName("", candidateNames(word)) : found;
}

// A relative host path that no program can take for an option: "-c" is
// given as "./-c".
static std::string notAnOption(const std::string& host) { return !host.empty() && host[0] == '-' ? "./" + host : host; }

// The host path of an existing DOS name; relative to the working directory
// when the name was relative and lies beneath it.
static std::string hostArgument(const std::string& dosName) {
  std::string host = DosHostPath(DosPathArg(dosName));
  if (host.empty()) return ToHost(dosName);
  bool relative = !dosName.empty() && dosName[0] != '\\' && !(dosName.size() >= 2 && dosName[1] == ':');
  if (!relative) return host;
  std::string cwd = HostCwd();
  if (host == cwd) return ".";
  std::string prefix = cwd == "/" ? "/" : cwd + "/";
  if (host.compare(0, prefix.size(), prefix) == 0) return notAnOption(host.substr(prefix.size()));
  return host;
}

// "~" or "~/..." with the home directory in front (as the host spells
// paths under it); any other word, or no HOME, as it is.
static std::string homePath(const std::string& word) {
  std::string home;
  if (word.empty() || word[0] != '~' || (word.size() > 1 && word[1] != '/') || !EnvGet("HOME", home) || home.empty())
    return word;
  return FromHost(home) + word.substr(1);
}

static bool dosNameExists(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  uint16_t attr;
  return DosGetAttr(DosPathArg(name), attr) == DosOk;
}

// One argument as a host program receives it: a quoted one as written, an
// option (a word starting with "-") as typed whatever files are there, a
// pattern as the host paths of what it matches, the exact host name of an
// entry as typed, an existing DOS name as its host path, anything else
// exactly as typed. No path made here starts with "-".
static void translateArgument(const std::string& word, std::vector<std::string>& out) {
  if (word.find('"') != std::string::npos || (!word.empty() && word[0] == '-')) {
    out.push_back(ToHost(Unquote(word)));
    return;
  }
  if (homePath(word) != word) {
    out.push_back(ToHost(homePath(word)));
    return;
  }
  if (HasWildcards(word) && word.size() <= 255) {
    size_t k = word.find_last_of("\\:");
    std::string dir = k == std::string::npos ? "" : word.substr(0, k + 1);
    std::vector<std::string> names = FindNames(word, AttrDirectory);
    for (const std::string& n : names) out.push_back(hostArgument(dir + n));
    if (!names.empty()) return;
  } else if (word.find('\\') == std::string::npos && HostExists(ToHost(word))) {
    // The exact host name of an entry: on a case-sensitive host "readme"
    // and "README" may both be there, and the typed one is meant.
    out.push_back(ToHost(word));
    return;
  } else if (dosNameExists(word)) {
    out.push_back(hostArgument(word));
    return;
  }
  out.push_back(ToHost(word));
}

int RunExternal(const std::string& word, const std::string& rest, bool inChild) {
  std::string name = homePath(Unquote(word));
  std::string host = name.empty() ? "" : findCommand(name);
  if (host.empty()) {
    // 127 as a shell gives it: the caller can tell "not started" apart.
    ErrLine("Bad command or file name");
    if (inChild) HostExit(CommandNotFoundStatus);
    return CommandNotFoundStatus;
  }
  std::vector<std::string> words = SplitWords(rest);
  if (endsWithIgnoringCase(host, ".BAT")) {
    std::vector<std::string> params{word};
    params.insert(params.end(), words.begin(), words.end());
    int status = RunBatch(host, params);
    if (inChild) HostExit(status);
    return status;
  }
  std::vector<std::string> args{host};
  for (const std::string& w : words) translateArgument(w, args);
  if (inChild) HostExec(host, args);
  return HostRun(host, args);
}
