// This file contains kivocmd's external commands: the search for a program
// (its rules at findCommand), the parameters of a batch file split as DOS
// splits them, the arguments translated for a host program (a word with *, ?
// or [ expanded as a POSIX shell would, names of existing files as host
// paths, "~/" as the home directory, the rest exactly as typed), COMMAND as
// this interpreter itself, and the program started directly, never through a
// host shell.
// Globals: none. No start-up step.
#include <cctype>
#include <cstring>

#include "command/kivocmd.h"
#include "platform/dos/dos.h"

static bool endsWithIgnoringCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && Upper(s.substr(s.size() - n)) == tail;
}

// The DOS extensions of programs, in the order DOS tries them.
static const char* const programExtensions[] = {".COM", ".EXE", ".BAT"};

// The names to look for in one directory, in order of preference: a name
// typed with .COM or .EXE also as the host program without it (Q.EXE finds
// q), one with .BAT or another extension as typed only, a bare name with
// each DOS extension and then as it is.
static std::vector<std::string> candidateNames(const std::string& name) {
  for (const char* ext : {".COM", ".EXE"})
    if (endsWithIgnoringCase(name, ext)) return {name, name.substr(0, name.size() - 4)};
  if (name.find('.') != std::string::npos) return {name};
  std::vector<std::string> names;
  for (const char* ext : programExtensions) names.push_back(name + ext);
  names.push_back(name);
  return names;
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

// The host file of names in the current directory: by host name, then by
// the DOS names (an 8.3 alias of a long host name). Names of the 8.3 form
// are looked up by their DOS names alone, in the directory table the DOS
// services keep (which a FOR over the directory then uses too), so a
// directory of 10,000 files is not read once more for them.
static std::string findHere(const std::vector<std::string>& hostNames, const std::vector<std::string>& dosNames) {
  bool all83 = !dosNames.empty() && dosNames.size() == hostNames.size();
  for (const std::string& n : dosNames) all83 = all83 && !HasWildcards(n) && DosNewNameForm(Str(n));
  if (all83) return findByDosName("", dosNames);
  std::string found = HostFindInDir(HostCwd(), hostNames);
  return found.empty() ? findByDosName("", dosNames) : found;
}

// The host file of names along PATH, then in the current directory.
static std::string findAlongPath(const std::vector<std::string>& dirs, const std::vector<std::string>& hostNames,
                                 const std::vector<std::string>& dosNames) {
  for (const std::string& dir : dirs) {
    std::string found = HostFindInDir(dir, hostNames);
    if (!found.empty()) return found;
  }
  return findHere(hostNames, dosNames);
}

// The host file of a command word. A word with a directory part (.\X, ./x,
// C:\BIN\X, /bin/x) is looked for there only. A name typed with its
// extension (TEST.BAT, SETUP.EXE) is looked for with that extension along
// PATH and then in the current directory, as DOS does; only when none is
// found does a .COM or .EXE name stand for the host program without it. A
// bare name meant the DOS way (DosFormCommand) runs the .COM, .EXE or .BAT
// of that name in the current directory first, as on DOS; a bare name typed
// the Linux way is looked for along PATH first, so what a browsed directory
// holds never shadows a tool on PATH.
static std::string findCommand(const std::string& word, bool dosFirst, const std::vector<std::string>& pathDirs) {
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
  std::string host = ToHost(word);
  bool typedExtension = false;
  for (const char* ext : programExtensions) typedExtension = typedExtension || endsWithIgnoringCase(word, ext);
  if (typedExtension) {
    std::string found = findAlongPath(pathDirs, {host}, {word});
    if (found.empty() && !endsWithIgnoringCase(word, ".BAT")) {
      std::string bare = word.substr(0, word.size() - 4);
      found = findAlongPath(pathDirs, {ToHost(bare)}, {});
    }
    return found;
  }
  if (dosFirst && word.find('.') == std::string::npos) {
    std::vector<std::string> dosNames;
    for (const char* ext : programExtensions) dosNames.push_back(word + ext);
    std::vector<std::string> hostNames;
    for (const std::string& n : dosNames) hostNames.push_back(ToHost(n));
    std::string found = findHere(hostNames, dosNames);
    if (!found.empty()) return found;
  }
  return findAlongPath(pathDirs, candidateNames(host), candidateNames(word));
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

// True for a word a POSIX shell would expand: one with *, ? or [.
static bool hasHostWildcards(const std::string& word) { return word.find_first_of("*?[") != std::string::npos; }

// True for a word with a DOS directory part: a "\" or a drive letter.
static bool hasDosPath(const std::string& word) {
  bool drive = word.size() >= 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0]));
  return drive || word.find('\\') != std::string::npos;
}

// One argument as a host program receives it: a quoted one as written, an
// option (a word starting with "-") as typed whatever files are there; a
// pattern (*, ? or [) as the host names it matches, sorted, as a shell
// expands it, or, when it has a DOS directory part or matches no host
// name, as the host paths of the DOS names it matches; the exact host name
// of an entry as typed, an existing DOS name as its host path, anything else
// (a pattern that matches nothing included) exactly as typed. No path made
// here starts with "-".
static void translateArgument(const std::string& word, std::vector<std::string>& out) {
  if (word.find('"') != std::string::npos || (!word.empty() && word[0] == '-')) {
    out.push_back(ToHost(Unquote(word)));
    return;
  }
  std::string home = homePath(word);
  bool pattern = hasHostWildcards(home);
  if (home != word || (pattern && !hasDosPath(word))) {
    std::vector<std::string> names;
    if (pattern) names = HostGlob(ToHost(home));
    for (const std::string& n : names) out.push_back(notAnOption(n));
    if (!names.empty()) return;
    if (home != word) {
      out.push_back(ToHost(home));
      return;
    }
  }
  if (pattern) {
    std::vector<std::string> names;
    if (HasWildcards(word) && word.size() <= 255) names = FindNames(word, AttrDirectory);
    size_t k = word.find_last_of("\\:");
    std::string dir = k == std::string::npos ? "" : word.substr(0, k + 1);
    for (const std::string& n : names) out.push_back(hostArgument(dir + n));
    if (names.empty()) out.push_back(ToHost(word));
    return;
  }
  if (word.find('\\') == std::string::npos && HostExists(ToHost(word))) {
    // The exact host name of an entry: on a case-sensitive host "readme"
    // and "README" may both be there, and the typed one is meant.
    out.push_back(ToHost(word));
    return;
  }
  if (dosNameExists(word)) {
    out.push_back(hostArgument(word));
    return;
  }
  out.push_back(ToHost(word));
}

// A DOS switch: "/" and one character, then the end, ":" or another "/".
static bool isSwitch(const std::string& w) {
  return w.size() >= 2 && w[0] == '/' && w[1] != '/' && (w.size() == 2 || w[2] == ':' || w[2] == '/');
}

bool DosFormCommand(const std::string& word, const std::string& rest) {
  if (InBatch() || InCall()) return true;
  bool lower = false;
  for (char c : word) lower = lower || (c >= 'a' && c <= 'z');
  if (!lower) return true;
  for (const std::string& w : SplitWords(rest))
    if (w.find('"') == std::string::npos && (isSwitch(w) || hasDosPath(w))) return true;
  return false;
}

// The parameters of a batch file, as DOS splits them: at blanks, tabs, ",",
// ";" and "=" outside double quotes (T a,b;c=d gives a, b, c and d).
static std::vector<std::string> batchParameters(const std::string& rest) {
  std::vector<std::string> params;
  std::string p;
  bool quoted = false, any = false;
  for (size_t i = 0; i <= rest.size(); ++i) {
    char c = i < rest.size() ? rest[i] : ' ';
    if (!quoted && (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=')) {
      if (any) params.push_back(p);
      p.clear();
      any = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    p.push_back(c);
    any = true;
  }
  return params;
}

// The words of a host program's command line typed the Linux way: split at
// blanks outside quotes, where single quotes group as a POSIX shell's do
// (everything between them is taken as it stands, the quotes dropped) and
// double quotes as DOS's. A word with a single-quoted part comes back as
// literal: neither expanded nor turned from a DOS name into a host one. An
// apostrophe with no partner before the end of the line is a character.
struct HostWord {
  std::string raw;    // as typed, for a word with no single-quoted part
  std::string plain;  // the quotes dropped, single-quoted parts as they stand
  bool literal = false;
};
static std::vector<HostWord> linuxWords(const std::string& rest) {
  std::vector<HostWord> words;
  size_t i = 0, n = rest.size();
  while (i < n) {
    while (i < n && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= n) break;
    HostWord w;
    bool dquoted = false;
    while (i < n && (dquoted || (rest[i] != ' ' && rest[i] != '\t'))) {
      char c = rest[i];
      size_t close = c == '\'' && !dquoted ? rest.find('\'', i + 1) : std::string::npos;
      if (close != std::string::npos) {
        w.plain.append(rest, i + 1, close - i - 1);
        w.raw.append(rest, i, close + 1 - i);
        w.literal = true;
        i = close + 1;
        continue;
      }
      if (c == '"')
        dquoted = !dquoted;
      else
        w.plain.push_back(c);
      w.raw.push_back(c);
      ++i;
    }
    words.push_back(std::move(w));
  }
  return words;
}

// True for the name COMMAND (or COMMAND.COM): DOS's command interpreter,
// which here is kivocmd itself.
static bool namesCommandInterpreter(const std::string& name) {
  std::string u = Upper(name);
  return u == "COMMAND" || u == "COMMAND.COM";
}

int RunExternal(const std::string& word, const std::string& rest, bool inChild, bool& found) {
  std::string name = homePath(Unquote(word));
  std::vector<std::string> pathDirs = PathHostDirectories();
  std::string host;
  if (namesCommandInterpreter(name))
    host = HostOwnProgram();
  else if (!name.empty())
    host = findCommand(name, DosFormCommand(name, rest), pathDirs);
  found = !host.empty();
  if (host.empty()) {
    // 127 as a shell gives it: the caller can tell "not started" apart.
    ErrLine("Bad command or file name");
    if (inChild) HostExit(CommandNotFoundStatus);
    return CommandNotFoundStatus;
  }
  if (endsWithIgnoringCase(host, ".BAT")) {
    std::vector<std::string> params{word};
    for (std::string& p : batchParameters(rest)) params.push_back(std::move(p));
    int status = RunBatch(host, params);
    if (inChild) HostExit(status);
    return status;
  }
  std::vector<std::string> args{host};
  std::vector<std::string> words = SplitWords(rest);
  if (host == HostOwnProgram()) {
    // This interpreter reads its command line the DOS way itself: its
    // words reach it without their quotes but otherwise as typed, DOS
    // wildcards and all.
    for (const std::string& w : words) args.push_back(ToHost(Unquote(w)));
  } else if (DosFormCommand(name, rest)) {
    for (const std::string& w : words) translateArgument(w, args);
  } else {
    for (const HostWord& w : linuxWords(rest)) {
      if (w.literal)
        args.push_back(ToHost(w.plain));
      else
        translateArgument(w.raw, args);
    }
  }
  PathToHostList(pathDirs);
  if (inChild) HostExec(host, args);
  return HostRun(host, args);
}
