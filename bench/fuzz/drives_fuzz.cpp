// A libFuzzer target for the drive map: KIVOS_DRIVES, the drive file and the
// targets they name. The input is the value of KIVOS_DRIVES (up to a NUL)
// and, after a line "\n--\n", the drive file's content. The map is read as
// at start-up, in a temporary tree (two directories, an archive file, a
// private runtime directory; PATH names an empty directory, so no engine
// could ever start). It checks that
//   - a mapped drive's target is one a mount engine serves and its root
//     lies in the runtime directory, and the words that would start its
//     engine take nothing of the target for an option: only the engine's
//     own options start with '-', the host, the user, the remote and the
//     archive never do, a port is a number from 1 to 65535, and no word
//     holds a control character;
//   - an accepted ssh:// target's user and host hold only the characters
//     ssh names take, and a refused target says why;
//   - a refused line of the drive file changes nothing: the map is the same
//     without it; a refused KIVOS_DRIVES leaves the map it would have
//     without KIVOS_DRIVES;
//   - the messages hold no control character but their line ends.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/fuzz/err_capture.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"

namespace {

std::string root, runtimeDir, driveFile;

bool controlIn(const std::string& s, bool lineEnds) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' && lineEnds) continue;
    if (c < 0x20 || c == 0x7F) return true;
    // A C1 control in UTF-8.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) < 0xA0)
      return true;
  }
  return false;
}

bool onlyOf(const std::string& s, const char* extra) {
  for (unsigned char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(extra, c)))
      return false;
  return true;
}

// The words that would start the engine of target: none from the target
// taken for an option.
void checkEngineWords(const std::string& target, DosDriveKind kind) {
  const std::string exe = "/engine", point = runtimeDir + "/point";
  static const std::set<std::string> own = {"-v", "-o", "-p", "-F", "--daemon", "--daemon-wait", "--timeout",
                                            "--contimeout"};
  for (bool password : {false, true}) {
    std::vector<std::string> argv = DosEngineArgs(exe, target, point, kind, password);
    if (argv.size() < 4 || argv[0] != exe) std::abort();
    for (size_t i = 0; i < argv.size(); ++i) {
      const std::string& w = argv[i];
      if (w.empty() || controlIn(w, false)) std::abort();
      if (w[0] == '-' && !own.count(w)) std::abort();
      // An option's value never starts with '-' either.
      if (i > 0 && own.count(argv[i - 1]) && argv[i - 1] != "-v" && argv[i - 1] != "--daemon" && w[0] == '-')
        std::abort();
      if (i > 0 && argv[i - 1] == "-p") {
        long port = w.size() <= 5 && onlyOf(w, "") ? std::strtol(w.c_str(), nullptr, 10) : 0;
        if (port < 1 || port > 65535) std::abort();
      }
    }
    if (std::count(argv.begin(), argv.end(), point) != 1) std::abort();
    if (kind == DriveSsh) {
      // user@host:path, or host:path.
      const std::string& remote = argv[2];
      size_t colon = remote.find(':');
      if (colon == std::string::npos) std::abort();
      std::string auth = remote.substr(0, colon);
      size_t at = auth.find('@');
      std::string user = at == std::string::npos ? "" : auth.substr(0, at);
      std::string host = at == std::string::npos ? auth : auth.substr(at + 1);
      if (host.empty() || host[0] == '-' || !onlyOf(host, ".-_")) std::abort();
      if (at != std::string::npos && (user.empty() || user[0] == '-' || !onlyOf(user, "._-"))) std::abort();
      if (remote[colon + 1] != '/') std::abort();
    } else if (kind == DriveRclone) {
      if (argv[1] != "mount" || argv[2][0] == '-' || argv[2][0] == ' ') std::abort();
    } else if (argv[3] != target || target[0] != '/') {
      std::abort();
    }
  }
}

void checkTarget(const std::string& target) {
  std::string why;
  DosDriveKind kind = DosTargetKind(target, &why);
  if ((kind == DriveBadTarget) != !why.empty()) std::abort();
  if (DosKindMounted(kind)) checkEngineWords(target, kind);
}

struct Drive {
  bool mapped;
  std::string root, target;
  bool readOnly;
  bool operator==(const Drive& o) const {
    return mapped == o.mapped && root == o.root && target == o.target && readOnly == o.readOnly;
  }
};
using Map = std::vector<Drive>;

// The map start-up reads from value (unset when null) and the drive file;
// messages gets what it wrote.
Map mapOf(const char* value, const std::string& file, std::string& messages) {
  FILE* f = std::fopen(driveFile.c_str(), "w");
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) std::abort();
  std::fclose(f);
  if (value)
    setenv("KIVOS_DRIVES", value, 1);
  else
    unsetenv("KIVOS_DRIVES");
  // Started in "/", which every drive of "/" holds with no directory to
  // name on the way.
  if (chdir("/") != 0) std::abort();
  messages = fuzzerr::CapturingErrors([] { DosStart(); });
  if (controlIn(messages, true)) std::abort();
  Map m;
  for (const DosDrive& d : DosDrives) m.push_back(Drive{d.mapped, d.root, d.target, d.readOnly});
  return m;
}

// The numbers of the drive file's lines the messages say were skipped
// (each message a line "program: file line N: why; skipped").
std::set<int> skippedLines(const std::string& messages) {
  std::set<int> lines;
  const std::string mark = std::string(program_invocation_short_name) + ": " + driveFile + " line ";
  for (size_t at = 0; at < messages.size(); at = messages.find('\n', at) + 1) {
    if (messages.compare(at, mark.size(), mark) == 0) lines.insert(std::atoi(messages.c_str() + at + mark.size()));
    if (messages.find('\n', at) == std::string::npos) break;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kivos-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  for (const char* d : {"/d1", "/d2", "/config", "/config/kivos", "/run", "/nobin"}) mkdir((root + d).c_str(), 0700);
  FILE* fp = std::fopen((root + "/a.zip").c_str(), "w");
  if (fp) std::fclose(fp);
  runtimeDir = root + "/run/kivos";
  driveFile = root + "/config/kivos/drives";
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("PATH", (root + "/nobin").c_str(), 1);
  unsetenv("KIVOS_SSH_CONFIG");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t split = in.find("\n--\n");
  std::string value = in.substr(0, std::min(split, in.find('\0')));
  std::string file = split == std::string::npos ? std::string() : in.substr(split + 4);

  // Every target the input names, as the map and the file would read it.
  for (size_t i = 0; i + 2 <= value.size(); ++i)
    if ((i == 0 || value[i - 1] == ',') && value[i + 1] == '=') {
      size_t end = value.find(',', i + 2);
      checkTarget(value.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2));
      if (end != std::string::npos) checkTarget(value.substr(i + 2));
    }
  std::vector<std::string> lines;
  for (size_t i = 0; i <= file.size();) {
    size_t j = file.find('\n', i);
    if (j == std::string::npos) j = file.size();
    lines.push_back(file.substr(i, j - i));
    i = j + 1;
  }
  for (const std::string& l : lines) {
    size_t lead = l.find_first_not_of(" \t");
    if (lead != std::string::npos && l.size() > lead + 2) checkTarget(l.substr(lead + 2));
  }

  std::string messages;
  const char* env = value.empty() ? nullptr : value.c_str();
  Map map = mapOf(env, file, messages);
  for (int d = 0; d < 26; ++d) {
    const Drive& dr = map[d];
    if (!dr.mapped) continue;
    if (!dr.target.empty()) {
      DosDriveKind kind = DosTargetKind(dr.target);
      if (!DosKindMounted(kind) || dr.root.compare(0, runtimeDir.size() + 1, runtimeDir + "/") != 0) std::abort();
      checkEngineWords(dr.target, kind);
    } else if (!dr.root.empty() && dr.root[0] != '/') {
      std::abort();
    }
  }
  // A refused KIVOS_DRIVES leaves the map without it.
  std::string again;
  if (env && messages.find("KIVOS_DRIVES=") != std::string::npos && mapOf(nullptr, file, again) != map) std::abort();
  // The file without the lines it skipped gives the same map.
  std::set<int> skipped = skippedLines(messages);
  if (!skipped.empty()) {
    std::string kept;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!skipped.count(static_cast<int>(i) + 1)) kept += lines[i] + "\n";
    if (mapOf(env, kept, again) != map || !skippedLines(again).empty()) std::abort();
  }
  return 0;
}
