// This unit provides the drives that a mount engine serves: the targets of
// the drive map (ssh://, rclone:, an archive file), their private mount
// points, mounting on first use through sshfs, rclone or archivemount (argv
// only, never a shell, never a password on a command line), the holds that
// keep a mount while a Kivo's program uses it, and calls with a deadline on
// the common workers. Globals: the holds of this process, the hooks, the
// workers and the calls given up on with Abort. Start-up: DosMountSweep.
#include "platform/dos/dos_mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos/dos_internal.h"

// ---- Targets ----

// A control character, C1 ones written in UTF-8 (C2 80 to C2 9F) too.
static bool hasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

static bool allOf(std::string_view s, const char* extra) {
  for (unsigned char c : s)
    if (!std::isalnum(c) && !std::strchr(extra, c)) return false;
  return true;
}

// The parts of ssh://[user@]host[:port]/path.
struct SshTarget {
  std::string user, host, port, path;
};

static bool parseSsh(std::string_view t, SshTarget& s, std::string* why) {
  auto bad = [&](const char* w) {
    if (why) *why = w;
    return false;
  };
  std::string_view rest = t.substr(6);  // after "ssh://"
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return bad("ssh:// needs a path after the host (ssh://host/dir)");
  std::string_view auth = rest.substr(0, slash);
  s.path = std::string(rest.substr(slash));
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    s.user = std::string(auth.substr(0, at));
    auth = auth.substr(at + 1);
    if (s.user.empty() || s.user[0] == '-' || !allOf(s.user, "._-"))
      return bad("the user of an ssh:// drive holds letters, digits, '.', '_' and '-' only");
  }
  size_t colon = auth.find(':');
  if (colon != std::string_view::npos) {
    s.port = std::string(auth.substr(colon + 1));
    auth = auth.substr(0, colon);
    bool digits = !s.port.empty() && s.port.size() <= 5;
    for (char c : s.port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    long p = digits ? std::strtol(s.port.c_str(), nullptr, 10) : 0;
    if (p < 1 || p > 65535) return bad("the port of an ssh:// drive is a number from 1 to 65535");
  }
  s.host = std::string(auth);
  // A host that started with '-' would reach ssh as an option.
  if (s.host.empty() || s.host[0] == '-' || s.host.size() > 253 || !allOf(s.host, ".-_"))
    return bad("the host of an ssh:// drive holds letters, digits, '.', '-' and '_' only");
  return true;
}

DosDriveKind DosTargetKind(std::string_view t, std::string* why) {
  if (why) why->clear();
  if (t.empty() || t.size() > 1024 || hasControl(t)) {
    if (why) *why = "a drive target is a line of printable characters (at most 1024)";
    return DriveBadTarget;
  }
  if (t.compare(0, 6, "ssh://") == 0) {
    SshTarget s;
    return parseSsh(t, s, why) ? DriveSsh : DriveBadTarget;
  }
  if (t.compare(0, 7, "rclone:") == 0) {
    std::string_view rest = t.substr(7);
    size_t colon = rest.find(':');
    std::string_view remote = rest.substr(0, colon);
    // rclone's own rule for remote names, and never a leading '-' or blank.
    if (colon == std::string_view::npos || remote.empty() || remote[0] == '-' || remote[0] == ' ' ||
        !allOf(remote, "_-. ")) {
      if (why) *why = "an rclone drive is rclone:remote:path, the remote named in rclone's config";
      return DriveBadTarget;
    }
    return DriveRclone;
  }
  if (t[0] != '/') {
    if (why) *why = "a drive target is a host path (/...), ssh://host/path or rclone:remote:path";
    return DriveBadTarget;
  }
  struct stat st;
  if (stat(std::string(t).c_str(), &st) != 0) {
    if (why) *why = "no such directory or archive";
    return DriveBadTarget;
  }
  if (S_ISDIR(st.st_mode)) return DriveHostDir;
  if (S_ISREG(st.st_mode)) return DriveArchive;
  if (why) *why = "neither a directory nor an archive file";
  return DriveBadTarget;
}

// ---- The runtime directory ----

// The user's private directory for mounts, made once and checked every
// time: a directory (never a link), the user's own, mode 0700.
static std::string runtimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (xdg && *xdg == '/' && !hasControl(xdg)) {
    dir = std::string(xdg) + "/kivos";
  } else {
    dir = "/tmp/kivos-" + std::to_string(getuid());
  }
  mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return "";
  return dir;
}

static std::string nameOf(const std::string& target) {
  static const char* const prefix[] = {"dir", "ssh", "rclone", "archive", "bad"};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(dosFnv1a64(target)));
  return std::string(prefix[DosTargetKind(target)]) + "-" + hex;
}

std::string DosMountPoint(const std::string& target) {
  std::string dir = runtimeDir();
  if (dir.empty()) return "";
  return dir + "/" + nameOf(target);
}

// The longest mount table line read; a longer one is skipped whole.
static constexpr ssize_t MaxMountLine = 64 * 1024;

bool DosMountListed(std::FILE* f, const std::string& path) {
  char* buf = nullptr;
  size_t cap = 0;
  bool found = false;
  ssize_t n;
  while (!found && (n = getline(&buf, &cap, f)) >= 0) {
    if (n > MaxMountLine) continue;
    std::string_view line(buf, static_cast<size_t>(n));
    // Field 5 is the mount point, blanks and backslashes written as \ooo.
    size_t at = 0;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos) continue;
    std::string point;
    for (size_t i = at; i < line.size() && line[i] != ' ' && line[i] != '\n'; ++i) {
      const char* p = line.data() + i;
      if (p[0] == '\\' && i + 3 < line.size() && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
          p[3] >= '0' && p[3] <= '7') {
        point.push_back(static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
        i += 3;
      } else {
        point.push_back(p[0]);
      }
    }
    found = point == path;
  }
  std::free(buf);
  return found;
}

// True when a file system is mounted at path, as the kernel's table of this
// process's mounts says (never a call on the mount itself, which a stalled
// link would hold up).
static bool mountedAt(const std::string& path) {
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (!f) return false;
  bool found = DosMountListed(f, path);
  std::fclose(f);
  return found;
}

// ---- Running an engine ----

// The executable of name along PATH; "" when there is none.
static std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    i = j + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string file = dir + "/" + name;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
  }
  return "";
}

// The engine's reason among the lines it wrote, made one printable line of
// at most 74 characters: the last line that says something of its own,
// past ssh's banners and sshfs's closing "read: ..." line and rclone's
// notices (whose time stamps are dropped).
static std::string reasonOf(const std::string& text) {
  std::string best;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    i = j + 1;
    // rclone: "2026/01/02 03:04:05 LEVEL: text".
    if (line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':') {
      line.erase(0, 20);
      if (line.compare(0, 7, "NOTICE:") == 0 || line.compare(0, 5, "INFO ") == 0 || line.compare(0, 6, "DEBUG ") == 0)
        continue;
      for (const char* tag : {"CRITICAL: ", "ERROR : ", "Fatal error: "})
        if (line.compare(0, std::strlen(tag), tag) == 0) line.erase(0, std::strlen(tag));
    }
    if (line.compare(0, 6, "read: ") == 0 || line.find_first_not_of(" \t@") == std::string::npos) continue;
    best = line;
  }
  for (char& c : best)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  if (best.size() > 74) best = best.substr(0, 71) + "...";
  return best;
}

static void (*waitHook)() = nullptr;
static const int engineLimitMs = 60000;

// Runs the engine at exe with argv, in a session of its own (no terminal to
// ask on), standard input from input (a password, or nothing), standard
// output to /dev/null and errors into memory. Waits for it to end (it
// leaves its mount daemon behind) up to a minute, serving the wait hook.
// The exit status, or -1; errors gets what it wrote.
static int runEngine(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                     std::string& errors) {
  errors.clear();
  int err = memfd_create("kivos-engine", MFD_CLOEXEC);
  int in[2];
  if (err < 0 || pipe2(in, O_CLOEXEC) != 0) {
    if (err >= 0) close(err);
    errors = "cannot start the engine";
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int devnull = open("/dev/null", O_RDWR);
    dup2(in[0], 0);
    dup2(devnull, 1);
    dup2(err, 2);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  if (pid > 0 && !input.empty()) {
    // A password and its line end; the buffer is cleared at once.
    std::string line = input + "\n";
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in[1], line.data(), line.size());
    std::fill(line.begin(), line.end(), '\0');
  }
  close(in[1]);
  int status = -1;
  if (pid > 0) {
    int ws = 0;
    // A descriptor that becomes readable when the engine ends, so the wait
    // ends with it (else each turn waits its whole 50 ms).
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    struct pollfd pfd = {ended, POLLIN, 0};
    for (int waited = 0;; waited += 50) {
      pid_t got = waitpid(pid, &ws, WNOHANG);
      if (got == pid) {
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        break;
      }
      if (got < 0 && errno != EINTR) break;
      if (waited >= engineLimitMs) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        errors = "the engine did not finish mounting within a minute";
        if (ended >= 0) close(ended);
        close(err);
        return -1;
      }
      if (waitHook) waitHook();
      poll(ended >= 0 ? &pfd : nullptr, ended >= 0 ? 1 : 0, 50);
    }
    if (ended >= 0) close(ended);
  }
  // The last 4 KiB: a chatty engine (sshfs -v) ends with its reason. Read
  // with the byte before them, so a line cut at their start is dropped.
  const off_t keep = 4096;
  struct stat st;
  off_t from = fstat(err, &st) == 0 && st.st_size > keep ? st.st_size - keep - 1 : 0;
  errors.resize(static_cast<size_t>(keep + 1));
  ssize_t n = pread(err, errors.data(), errors.size(), from);
  errors.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (from > 0) errors.erase(0, std::min(errors.size(), errors.find('\n') + 1));
  close(err);
  return status;
}

// ---- Holds ----
// Each program that uses a mount holds a shared lock on the mount's lock
// file for as long as it runs (the kernel drops it when the program ends,
// however it ends). Mounting and unmounting happen under the gate, an
// exclusive lock on a second file, so one program never unmounts what
// another has just found mounted: the last one out, or a later start that
// can take the lock file exclusively, unmounts.

struct Hold {
  std::string target, point;
  int lock = -1;
};
static std::vector<Hold> holds;
static pid_t holdsOwner = 0;
static bool (*passwordHook)(const std::string&, std::string&) = nullptr;

void DosSetPasswordHook(bool (*ask)(const std::string&, std::string&)) { passwordHook = ask; }

static int openLock(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
}

static void unmountAt(const std::string& point) {
  std::string exe = findOnPath("fusermount3");
  if (exe.empty()) exe = findOnPath("fusermount");
  std::string errors;
  if (!exe.empty()) runEngine(exe, {exe, "-u", "-z", point}, "", errors);
  rmdir(point.c_str());
}

static const struct Engine {
  DosDriveKind kind;
  const char* program;
  const char* package;
} engines[] = {
    {DriveSsh, "sshfs", "sshfs"},
    {DriveRclone, "rclone", "rclone"},
    {DriveArchive, "archivemount", "archivemount"},
};

std::vector<std::string> DosEngineArgs(const std::string& exe, const std::string& target, const std::string& point,
                                       DosDriveKind kind, bool password) {
  if (kind == DriveSsh) {
    SshTarget s;
    parseSsh(target, s, nullptr);
    // -v: ssh's own messages (an unknown host, a changed host key) come
    // through on a failed start; once mounted the daemon writes nowhere.
    std::vector<std::string> a = {exe, "-v", (s.user.empty() ? "" : s.user + "@") + s.host + ":" + s.path, point,
                                  "-o", "ServerAliveInterval=5,ServerAliveCountMax=3,reconnect"};
    // Keys only, unless a password is handed over; no prompt for an unknown
    // host key either, which the user's own config then decides.
    a.push_back("-o");
    a.push_back(password ? "password_stdin,NumberOfPasswordPrompts=1" : "BatchMode=yes");
    if (!s.port.empty()) {
      a.push_back("-p");
      a.push_back(s.port);
    }
    const char* config = std::getenv("KIVOS_SSH_CONFIG");
    if (config && *config == '/' && !hasControl(config)) {
      a.push_back("-F");
      a.push_back(config);
    }
    return a;
  }
  if (kind == DriveRclone)
    return {exe, "mount", target.substr(7), point, "--daemon", "--daemon-wait", "30s",
            "--timeout", "10s", "--contimeout", "5s"};
  return {exe, "-o", "ro,readonly", target, point};
}

// Mounts target at point (the gate is held); 0, or 15 and why.
static uint16_t mountNow(const std::string& target, const std::string& point, std::string& reason) {
  DosDriveKind kind = DosTargetKind(target, &reason);
  const Engine* engine = nullptr;
  for (const Engine& e : engines)
    if (e.kind == kind) engine = &e;
  if (!engine) return DosErrInvalidDrive;
  std::string exe = findOnPath(engine->program);
  if (exe.empty()) {
    reason = std::string(engine->program) + " is not installed (Debian package " + engine->package + ")";
    return DosErrInvalidDrive;
  }
  mkdir(point.c_str(), 0700);
  std::string errors;
  int status = runEngine(exe, DosEngineArgs(exe, target, point, kind, false), "", errors);
  if (status != 0 && kind == DriveSsh && passwordHook && errors.find("Permission denied") != std::string::npos) {
    std::string password;
    if (passwordHook(target, password)) {
      status = runEngine(exe, DosEngineArgs(exe, target, point, kind, true), password, errors);
      std::fill(password.begin(), password.end(), '\0');
    }
  }
  if (status == 0 && mountedAt(point)) return DosOk;
  reason = reasonOf(errors);
  if (reason.empty()) reason = std::string(engine->program) + " could not mount the drive";
  rmdir(point.c_str());
  return DosErrInvalidDrive;
}

// At exit the terminal may already be given back: the unmounts then serve
// no wait hook, so nothing is drawn any more.
static void releaseAtExit() {
  waitHook = nullptr;
  DosMountReleaseAll();
}

// A process forked from a holder (a keeper, a pipeline's stage) shares the
// holder's lock files; it lets go of them at once, so the holder's exit is
// the last one out even while such a process lives on.
static void forgetInChild() {
  for (Hold& h : holds)
    if (h.lock >= 0) {
      close(h.lock);
      h.lock = -1;
    }
}

uint16_t DosMountEnsure(const std::string& target, std::string& reason) {
  reason.clear();
  if (holdsOwner != getpid()) {
    // A child forked from a holder holds nothing of its own.
    holds.clear();
    holdsOwner = getpid();
  }
  // A mount held is still there unless its engine died or someone else
  // unmounted it: then the point is a plain directory of the runtime
  // directory, which must never take the drive's files, so the drive is
  // mounted again as on its first use. (The kernel's mount table is read,
  // never the mount itself, which may be stalled.)
  for (size_t i = 0; i < holds.size(); ++i) {
    if (holds[i].target != target) continue;
    if (mountedAt(holds[i].point)) return DosOk;
    close(holds[i].lock);
    holds.erase(holds.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  std::string point = DosMountPoint(target);
  if (point.empty()) {
    reason = "no private runtime directory for the mount";
    return DosErrInvalidDrive;
  }
  int gate = openLock(point + ".gate");
  int lock = openLock(point + ".lock");
  if (gate < 0 || lock < 0 || flock(gate, LOCK_EX) != 0) {
    if (gate >= 0) close(gate);
    if (lock >= 0) close(lock);
    reason = "cannot lock the mount point";
    return DosErrInvalidDrive;
  }
  uint16_t rc = mountedAt(point) ? DosOk : mountNow(target, point, reason);
  if (rc == DosOk && flock(lock, LOCK_SH) == 0) {
    static bool registered = false;
    if (!registered) {
      std::atexit(releaseAtExit);
      pthread_atfork(nullptr, nullptr, forgetInChild);
    }
    registered = true;
    holds.push_back(Hold{target, point, lock});
    lock = -1;
  }
  if (lock >= 0) close(lock);
  close(gate);
  return rc;
}

// Unmounts the mount at point when no program holds it; the gate is taken
// for it. lock: a descriptor of its lock file, held shared or not at all.
static void leave(const std::string& point, int lock) {
  int gate = openLock(point + ".gate");
  if (gate >= 0 && flock(gate, LOCK_EX) == 0) {
    if (flock(lock, LOCK_EX | LOCK_NB) == 0 && mountedAt(point)) unmountAt(point);
  }
  close(lock);
  if (gate >= 0) close(gate);
}

void DosMountRelease(const std::string& target) {
  if (holdsOwner != getpid()) return;
  for (size_t i = 0; i < holds.size(); ++i)
    if (holds[i].target == target) {
      Hold h = holds[i];
      holds.erase(holds.begin() + static_cast<long>(i));
      leave(h.point, h.lock);
      return;
    }
}

void DosMountReleaseAll() {
  if (holdsOwner != getpid()) return;
  std::vector<Hold> mine;
  mine.swap(holds);
  for (Hold& h : mine) leave(h.point, h.lock);
}

void DosMountSweep() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = xdg && *xdg == '/' && !hasControl(xdg) ? std::string(xdg) + "/kivos"
                                                          : "/tmp/kivos-" + std::to_string(getuid());
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> points;
  for (int n = 0; n < 4096; ++n) {
    dirent* e = readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)
      points.push_back(dir + "/" + name.substr(0, name.size() - 5));
  }
  closedir(d);
  for (const std::string& point : points) {
    bool ours = false;
    for (const Hold& h : holds)
      if (h.point == point && holdsOwner == getpid()) ours = true;
    if (ours || !mountedAt(point)) continue;
    int lock = openLock(point + ".lock");
    if (lock >= 0) leave(point, lock);
  }
}

// ---- Writes refused ----

uint16_t DosRefuseWriteAt(const Str& dosPath) {
  Str full;
  if (DosFullPath(dosPath, full) != DosOk) return DosOk;
  // The path itself, or the nearest of its parents that resolves (a tree's
  // destination and the directories above it may not exist yet).
  std::string path = full.Std();
  for (int level = 0; level < 256; ++level) {
    Resolved r;
    if (dosResolve(Str(path), r) == DosOk) return dosRefuseWrite(r.host);
    size_t cut = path.rfind('\\');
    if (path.size() <= 3 || cut == std::string::npos) break;
    path.erase(cut < 3 ? 3 : cut);
  }
  return DosOk;
}

// ---- Calls with a deadline ----

static DosCriticalAnswer (*criticalHook)(uint8_t, uint16_t, bool) = nullptr;

void DosSetCriticalHook(DosCriticalAnswer (*ask)(uint8_t, uint16_t, bool)) { criticalHook = ask; }
void DosSetWaitHook(void (*serve)()) { waitHook = serve; }

DosCriticalAnswer DosCriticalQuestion(uint8_t drive, uint16_t error, bool writing) {
  return criticalHook ? criticalHook(drive, error, writing) : CriticalFail;
}

uint32_t DosDriveTimeoutMs() {
  const char* v = std::getenv("KIVOS_DRIVE_TIMEOUT");
  if (!v || !*v) return 2000;
  char* end = nullptr;
  double s = std::strtod(v, &end);
  if (!end || *end || !(s >= 0.1 && s <= 600)) return 2000;
  return static_cast<uint32_t>(s * 1000);
}

// ---- The common workers ----
// Calls on remote drives run on a few long-lived worker threads, every
// signal blocked in them: a call is queued, and an idle worker takes it, or
// a new one is started when none is idle (at most MaxWorkers live; beyond
// that a call waits in the queue, under its caller's deadline all the same).
// A worker stuck on a stalled link is simply not idle; one idle for
// IdleExitMs ends. The pool is never destroyed (a stuck worker may outlive
// main), and a process forked from the one that made it starts a fresh one,
// since the workers were not forked with it.

// The state one call shares with its worker, which may outlive the wait.
struct RemoteCall {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::function<void()> work;
};

struct WorkerPool {
  std::mutex m;
  std::condition_variable wake;
  std::deque<std::shared_ptr<RemoteCall>> queue;
  int live = 0, idle = 0;
  pid_t owner = 0;
};

static constexpr int MaxWorkers = 32;
static constexpr int IdleExitMs = 10000;
static WorkerPool* pool = nullptr;
static thread_local bool endAfterCall = false;

void dosRemoteWorkerEnds() { endAfterCall = true; }

static void finishCall(RemoteCall& call) {
  std::lock_guard<std::mutex> g(call.m);
  call.done = true;
  call.cv.notify_all();
}

static void workerLoop(WorkerPool* p) {
  std::unique_lock<std::mutex> g(p->m);
  for (;;) {
    while (p->queue.empty()) {
      ++p->idle;
      bool woke = p->wake.wait_for(g, std::chrono::milliseconds(IdleExitMs), [&] { return !p->queue.empty(); });
      --p->idle;
      if (!woke) {
        --p->live;
        return;
      }
    }
    std::shared_ptr<RemoteCall> call = std::move(p->queue.front());
    p->queue.pop_front();
    g.unlock();
    std::function<void()> work = std::move(call->work);
    work();
    work = nullptr;  // what it captured goes before the caller hears of the end
    finishCall(*call);
    call.reset();
    g.lock();
    if (endAfterCall) {
      --p->live;
      return;
    }
  }
}

// Queues call for the workers, starting one when none is idle.
static void postCall(const std::shared_ptr<RemoteCall>& call) {
  if (!pool || pool->owner != getpid()) {
    pool = new WorkerPool;  // a forked child's copy of the old one is left alone
    pool->owner = getpid();
  }
  WorkerPool* p = pool;
  std::lock_guard<std::mutex> g(p->m);
  p->queue.push_back(call);
  if (p->idle > static_cast<int>(p->queue.size()) - 1) {
    p->wake.notify_one();
    return;
  }
  if (p->live >= MaxWorkers) return;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(workerLoop, p).detach();
    ++p->live;
  } catch (...) {
    // No thread to be had: the call waits for a worker that frees up.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void dosRemotePost(std::function<void()> work) {
  auto call = std::make_shared<RemoteCall>();
  call->work = std::move(work);
  postCall(call);
}

// The call on each drive that the user gave up on with Abort, while it has
// not ended. DOS's Abort ends the program's work on the drive: the further
// file and tree calls of the job (dosRemoteRunInJob) fail at once, without
// the question again, until that call ends (the drive answers again). They
// are still run, one after another on one worker (Deferred, below), so what
// they do by themselves (a removal, the undo of a change) is done once the
// drive answers. A look at a directory (a
// listing, a change of directory) asks again; Fail gives up the one call.
static std::shared_ptr<RemoteCall> abandoned[26];

static bool ended(RemoteCall& call) {
  std::lock_guard<std::mutex> g(call.m);
  return call.done;
}

// The calls of a job made on a drive while its Abort is held: run one after
// another, in the order they were made, on one worker, so a stalled drive
// holds up no more than that one (the workers stay free for other drives).
struct Deferred {
  std::mutex m;
  std::deque<std::function<void()>> works;
  bool running = false;
};
static constexpr size_t MaxDeferred = 4096;
static std::shared_ptr<Deferred> deferred[26];

static void runDeferred(const std::shared_ptr<Deferred>& d) {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> g(d->m);
      if (d->works.empty()) {
        d->running = false;
        return;
      }
      work = std::move(d->works.front());
      d->works.pop_front();
    }
    work();
  }
}

static void deferCall(uint8_t drive, std::function<void()> work) {
  std::shared_ptr<Deferred>& d = deferred[drive % 26];
  if (!d) d = std::make_shared<Deferred>();
  std::lock_guard<std::mutex> g(d->m);
  if (d->works.size() >= MaxDeferred) return;
  d->works.push_back(std::move(work));
  if (d->running) return;
  d->running = true;
  std::shared_ptr<Deferred> runner = d;
  dosRemotePost([runner]() { runDeferred(runner); });
}

static bool runWithDeadline(uint8_t drive, bool writing, std::function<void()> work, bool inJob) {
  std::shared_ptr<RemoteCall>& given = abandoned[drive % 26];
  if (given && ended(*given)) given.reset();
  if (given && inJob) {
    deferCall(drive, std::move(work));
    return false;
  }
  auto call = std::make_shared<RemoteCall>();
  call->work = std::move(work);
  postCall(call);
  uint32_t limit = DosDriveTimeoutMs();
  for (;;) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
      {
        std::unique_lock<std::mutex> g(call->m);
        if (call->cv.wait_for(g, std::chrono::milliseconds(50), [&] { return call->done; })) return true;
      }
      if (std::chrono::steady_clock::now() >= until) break;
      if (waitHook) waitHook();
    }
    DosCriticalAnswer answer = DosCriticalQuestion(drive, DosErrNotReady, writing);
    if (answer == CriticalAbort) abandoned[drive % 26] = call;
    if (answer != CriticalRetry) return false;
    // The box has gone: shown at once, not at the next turn of the wait.
    if (waitHook) waitHook();
  }
}

bool DosRemoteRun(uint8_t drive, bool writing, std::function<void()> work) {
  return runWithDeadline(drive, writing, std::move(work), false);
}

bool dosRemoteRunInJob(uint8_t drive, bool writing, std::function<void()> work) {
  return runWithDeadline(drive, writing, std::move(work), true);
}
