// This file contains kivocmd's host services: buffered standard output,
// line and key input with the terminal modes they need, the environment,
// the Ctrl-C flag, the console, descriptors, processes, file times and the
// hand-back of the DOS state. It is the only part of the interpreter that
// knows POSIX. Globals: the output buffer, the interrupt flag, the state
// descriptor, the console descriptors, the saved terminal mode, the copy of
// the environment. Start-up: InstallInterruptHandler, KeepConsole and
// TakeStateFd (from main).
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <strings.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/cmdhost.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "platform/pc/cp437.h"

extern char** environ;

static std::string outBuffer;
static volatile sig_atomic_t interruptFlag = 0;
static int stateFd = -1;
// Output to standard output failed: the rest for that descriptor is
// dropped (outDropping), and the failure is recorded for the command's
// status (outFaulted).
static bool outDropping = false, outFaulted = false;

static void writeFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes all of p to fd, waiting while a non-blocking descriptor is full;
// false with err (0 for a write that took nothing) when it cannot.
static bool writeAllTo(int fd, const char* p, size_t n, int& err) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd q = {fd, POLLOUT, 0};
      poll(&q, 1, -1);
      continue;
    }
    if (w <= 0) {
      err = w < 0 ? errno : 0;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The message of a failed write of output by its error; none for a pipe
// whose reader has gone, "Write fault" for any error not listed.
static const struct {
  int err;
  const char* message;
} outFaults[] = {
    {0, "Insufficient disk space"},      {ENOSPC, "Insufficient disk space"}, {EDQUOT, "Insufficient disk space"},
    {EFBIG, "Insufficient disk space"}, {EPIPE, nullptr},
};

static void reportOutFault(int err) {
  outDropping = outFaulted = true;
  const char* message = "Write fault";
  for (const auto& f : outFaults)
    if (f.err == err) message = f.message;
  if (!message) return;
  std::string line = ToHost(message) + "\n";
  writeFd(2, line.data(), line.size());
}

void OutFlush() {
  if (outBuffer.empty()) return;
  int err = 0;
  if (!outDropping && !writeAllTo(1, outBuffer.data(), outBuffer.size(), err)) reportOutFault(err);
  outBuffer.clear();
}

void OutRaw(const std::string& bytes) {
  if (outDropping) return;
  outBuffer += bytes;
  if (outBuffer.size() >= 8192) OutFlush();
}

bool OutTakeFault() {
  bool faulted = outFaulted;
  outFaulted = false;
  return faulted;
}

// ASCII is the same in both (most names and values are): it goes as it is.
static bool isAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string ToHost(const std::string& text) { return isAscii(text) ? text : Cp437TextToUtf8(text); }

std::string FromHost(const std::string& host) { return isAscii(host) ? host : Utf8ToCp437(host); }

void OutText(const std::string& text) { OutRaw(ToHost(text)); }

void OutLine(const std::string& text) { OutRaw(ToHost(text) + "\n"); }

void ErrLine(const std::string& text) {
  OutFlush();
  std::string s = ToHost(text) + "\n";
  writeFd(2, s.data(), s.size());
}

bool ReadInputLine(std::string& line) {
  OutFlush();
  line.clear();
  std::string raw;
  for (;;) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (interruptFlag) return false;
      continue;
    }
    if (n <= 0) {
      if (raw.empty()) return false;
      break;
    }
    if (c == '\n') break;
    raw.push_back(c);
  }
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  line = FromHost(raw);
  return true;
}

// Reads one byte of fd 0; false at the end or on an interrupt.
static bool readByte(char& c) {
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR && !interruptFlag) continue;
    return false;
  }
}

// The terminal settings of key-at-a-time input: no line editing, no echo,
// and Ctrl-Z a key, as on DOS.
static struct termios rawFrom(struct termios t) {
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool ReadKey(char& key) {
  OutFlush();
  struct termios saved;
  if (tcgetattr(0, &saved) != 0) return readByte(key);
  struct termios raw = rawFrom(saved);
  tcsetattr(0, TCSANOW, &raw);
  bool got = readByte(key);
  // The rest of a key's sequence (an arrow sends three bytes) goes too.
  char rest;
  struct pollfd p = {0, POLLIN, 0};
  while (got && key == '\x1b' && poll(&p, 1, 30) == 1 && read(0, &rest, 1) == 1) {
  }
  tcsetattr(0, TCSANOW, &saved);
  return got;
}

static struct termios rawSaved;
static bool rawOn = false;

bool HostRawInput(bool on) {
  if (!on) {
    if (rawOn) tcsetattr(0, TCSANOW, &rawSaved);
    rawOn = false;
    return true;
  }
  if (tcgetattr(0, &rawSaved) != 0) return false;
  struct termios raw = rawFrom(rawSaved);
  tcsetattr(0, TCSANOW, &raw);
  rawOn = true;
  return true;
}

int HostReadByte(int timeoutMs) {
  OutFlush();
  struct pollfd p = {0, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR && !interruptFlag) continue;
    if (r < 0) return -2;
    if (r == 0) return -1;
    char c;
    if (!readByte(c)) return -2;
    return static_cast<unsigned char>(c);
  }
}

bool HostReadUntilCtrlZ(std::string& text) {
  OutFlush();
  text.clear();
  struct termios saved;
  bool tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    // Ctrl-Z ends the text instead of stopping the interpreter.
    struct termios t = saved;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(0, TCSANOW, &t);
  }
  bool ok = true;
  for (;;) {
    char c;
    if (!readByte(c)) {
      ok = !interruptFlag;
      break;
    }
    if (c == '\x1a') break;
    text.push_back(c);
  }
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return ok;
}

bool HostIsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalRows() {
  struct winsize ws = {};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 25;
}

int TerminalColumns() {
  struct winsize ws = {};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

static int consoleIn = -1, consoleOut = -1;

void KeepConsole() {
  consoleIn = fcntl(0, F_DUPFD_CLOEXEC, 10);
  consoleOut = fcntl(1, F_DUPFD_CLOEXEC, 10);
}

int HostConsoleFd(bool write) {
  int fd = write ? consoleOut : consoleIn;
  return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// The environment as the interpreter sees it: a copy of environ by name,
// kept in step with each change, and the names by their capitals for the
// look-up that ignores case. environ itself is brought up to date only
// before a program starts or the whole environment is read (envFlush), so
// a batch loop of SETs costs no search of the environment per turn.
static std::unordered_map<std::string, std::string>* envValues = nullptr;
static std::unordered_map<std::string, std::string>* envByCapitals = nullptr;
// The names changed since environ was brought up to date, each once: a
// loop of SETs of one name keeps one entry. A name set and removed again
// meanwhile that environ never held is dropped, so the set stays within
// the names of the two environments.
static std::unordered_set<std::string> envChanged;
static bool envCaseTwins = false;  // two names differ in case only

static std::string capitals(const std::string& name) {
  std::string u = name;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

static void envLoad() {
  if (envValues) return;
  envValues = new std::unordered_map<std::string, std::string>();
  envByCapitals = new std::unordered_map<std::string, std::string>();
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    std::string name(*e, static_cast<size_t>(eq - *e));
    if (envValues->count(name)) continue;  // the first of a name counts, as getenv finds it
    (*envValues)[name] = eq + 1;
    envCaseTwins = !envByCapitals->emplace(capitals(name), name).second || envCaseTwins;
  }
}

static void envFlush() {
  if (!envValues) return;
  for (const std::string& name : envChanged) {
    auto it = envValues->find(name);
    if (it == envValues->end())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), it->second.c_str(), 1);
  }
  envChanged.clear();
}

bool EnvGet(const std::string& name, std::string& hostValue) {
  envLoad();
  auto it = envValues->find(name);
  if (it == envValues->end()) {
    // Variable names are matched ignoring case, as DOS keeps them upper case.
    auto other = envByCapitals->find(capitals(name));
    if (other == envByCapitals->end()) return false;
    it = envValues->find(other->second);
    if (it == envValues->end()) return false;
  }
  hostValue = it->second;
  return true;
}

void EnvSet(const std::string& name, const std::string& hostValue) {
  if (hostValue.empty()) {
    EnvUnset(name);
    return;
  }
  envLoad();
  if (envValues->insert_or_assign(name, hostValue).second)
    envCaseTwins = !envByCapitals->emplace(capitals(name), name).second || envCaseTwins;
  envChanged.insert(name);
}

void EnvUnset(const std::string& name) {
  envLoad();
  if (envValues->erase(name) == 0) return;
  std::string u = capitals(name);
  auto c = envByCapitals->find(u);
  if (c != envByCapitals->end() && c->second == name) {
    envByCapitals->erase(c);
    // Another name of the same capitals takes its place in the look-up.
    if (envCaseTwins)
      for (const auto& entry : *envValues)
        if (capitals(entry.first) == u) {
          envByCapitals->emplace(u, entry.first);
          break;
        }
  }
  if (std::getenv(name.c_str()))
    envChanged.insert(name);
  else
    envChanged.erase(name);
}

size_t EnvSize() {
  envFlush();
  size_t total = 0;
  for (char** e = environ; e && *e; ++e) total += std::strlen(*e) + 1;
  return total;
}

size_t EnvSizeWith(const std::string& name, const std::string& hostValue) {
  envFlush();
  size_t total = 0, n = name.size();
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, name.c_str(), n) != 0 || (*e)[n] != '=') total += std::strlen(*e) + 1;
  return hostValue.empty() ? total : total + n + 1 + hostValue.size() + 1;
}

std::vector<std::string> EnvList() {
  envFlush();
  std::vector<std::string> list;
  for (char** e = environ; e && *e; ++e) list.emplace_back(*e);
  return list;
}

static void onInterrupt(int) { interruptFlag = 1; }

void InstallInterruptHandler() {
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read ends
  sigaction(SIGINT, &sa, nullptr);
}

bool Interrupted() { return interruptFlag != 0; }
void ClearInterrupt() { interruptFlag = 0; }

int HostOpenRead(const std::string& hostPath) { return open(hostPath.c_str(), O_RDONLY | O_CLOEXEC); }

int HostOpenWrite(const std::string& hostPath, bool append) {
  return open(hostPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
}

// A name that stands for one entry of its directory: no path, not "." or
// "..".
static bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int HostOpenInputFile(const std::string& hostPath) {
  struct stat seen, st;
  if (stat(hostPath.c_str(), &seen) != 0) return HostOpenFailed;
  if (!S_ISREG(seen.st_mode)) return HostOpenNotAFile;
  // O_NONBLOCK: should a FIFO have taken the name since, the open does not
  // wait for a writer (and the check below refuses it).
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return HostOpenFailed;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    close(fd);
    return HostOpenNotAFile;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The existing file name of the directory dir for output: the entry itself
// (a link is refused), still the file of dev and ino, regular and not
// read-only, checked before it is opened and again on the open file; then
// emptied unless append.
static int openExistingOutput(int dir, const char* name, uint64_t dev, uint64_t ino, bool append) {
  struct stat seen, st;
  if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return HostOpenFailed;
  if (!S_ISREG(seen.st_mode)) return HostOpenNotAFile;
  if (seen.st_dev != dev || seen.st_ino != ino || (seen.st_mode & 0222) == 0) return HostOpenFailed;
  int fd = openat(dir, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0));
  if (fd < 0) return errno == ELOOP ? HostOpenNotAFile : HostOpenFailed;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    close(fd);
    return HostOpenNotAFile;
  }
  if (!append && ftruncate(fd, 0) != 0) {
    close(fd);
    return HostOpenFailed;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int HostOpenOutputIn(const std::string& hostDir, uint64_t dirDev, uint64_t dirIno, const std::string& name, bool exists,
                     uint64_t dev, uint64_t ino, bool append) {
  if (!plainName(name)) return HostOpenFailed;
  // The directory is only the place the name is in (O_PATH: nothing of it
  // is read), and it must be the one the name was looked up in: a
  // directory put in its place since, a link to another one say, never
  // takes the file.
  int dir = open(hostDir.empty() ? "." : hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return HostOpenFailed;
  struct stat st;
  if (fstat(dir, &st) != 0 || st.st_dev != dirDev || st.st_ino != dirIno) {
    close(dir);
    return HostOpenFailed;
  }
  int fd;
  if (exists) {
    fd = openExistingOutput(dir, name.c_str(), dev, ino, append);
  } else {
    // O_EXCL never follows a link, nor replaces whatever took the name
    // since it was looked up.
    fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0), 0666);
    if (fd < 0) fd = errno == EEXIST ? HostOpenNotAFile : HostOpenFailed;
  }
  close(dir);
  return fd;
}

int HostSaveFd(int target) { return fcntl(target, F_DUPFD_CLOEXEC, 10); }

void HostMoveFd(int fd, int target) {
  if (fd < 0 || fd == target) return;
  dup2(fd, target);
  close(fd);
  // Output goes to a new place: it is written there, whatever failed before.
  if (target == 1) outDropping = false;
}

bool HostPipe(int& readEnd, int& writeEnd) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  readEnd = p[0];
  writeEnd = p[1];
  return true;
}

void HostClose(int fd) {
  if (fd >= 0) close(fd);
}

bool HostWriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int HostFork() {
  OutFlush();
  envFlush();
  pid_t pid = fork();
  if (pid == 0) {
    // The child of a pipeline stage: Ctrl-C ends it the ordinary way.
    signal(SIGINT, SIG_DFL);
    ForgetStateFd();
  }
  return static_cast<int>(pid);
}

void HostExit(int status) {
  OutFlush();
  // Output that was cut short makes a failure of a run that went well
  // otherwise.
  if (OutTakeFault() && (status & 0xFF) == 0) status = 1;
  _exit(status & 0xFF);
}

int HostWait(int pid) {
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) {
    if (WTERMSIG(ws) == SIGINT) interruptFlag = 1;
    return 128 + WTERMSIG(ws);
  }
  return 1;
}

// The host directory of the current DOS drive and directory.
static std::string dosCurrentHostDir() {
  Str cur;
  uint8_t drive = DosGetDrive();
  if (DosGetCurDir(0, cur) != DosOk) return "";
  Str full = Str::Char(static_cast<uint8_t>('A' + drive));
  full += ":\\";
  full += cur;
  return DosHostPath(full);
}

// True when the host file is this interpreter's own executable.
static bool isThisInterpreter(const std::string& hostPath) {
  struct stat self, other;
  return stat("/proc/self/exe", &self) == 0 && stat(hostPath.c_str(), &other) == 0 && self.st_dev == other.st_dev &&
         self.st_ino == other.st_ino;
}

void HostExec(const std::string& hostPath, const std::vector<std::string>& hostArgs) {
  OutFlush();
  envFlush();
  signal(SIGINT, SIG_DFL);
  std::string dir = dosCurrentHostDir();
  if (!dir.empty()) (void)!chdir(dir.c_str());
  // The DOS state goes to a kivocmd started from here, which takes it only
  // in the directory it names; no other program gets it, nor hands it on.
  if (isThisInterpreter(hostPath))
    setenv("KIVOS_DOSSTATE", DosStateExport().c_str(), 1);
  else
    unsetenv("KIVOS_DOSSTATE");
  std::vector<char*> argv;
  for (const std::string& a : hostArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(hostPath.c_str(), argv.data());
  std::string msg = "Cannot execute " + (hostArgs.empty() ? hostPath : hostArgs[0]) + ": " +
                    std::strerror(errno) + "\n";
  writeFd(2, msg.data(), msg.size());
  _exit(126);
}

int HostRun(const std::string& hostPath, const std::vector<std::string>& hostArgs) {
  int pid = HostFork();
  if (pid == 0) HostExec(hostPath, hostArgs);
  if (pid < 0) {
    ErrLine("Insufficient memory");
    return 1;
  }
  return HostWait(pid);
}

std::string HostOwnProgram() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> HostGlob(const std::string& hostPattern) {
  std::vector<std::string> names;
  glob_t g = {};
  // GLOB_NOESCAPE: kivocmd's words carry no shell quoting.
  if (glob(hostPattern.c_str(), GLOB_NOESCAPE, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) names.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  return names;
}

std::string HostCwd() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}

bool HostIsDir(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostExists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

bool HostIsLink(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

static bool endsWithBat(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bat") == 0;
}

// The file of exactly that name in hostDir when it is one HostFindInDir
// takes: a regular file, executable unless its name ends in ".BAT".
static std::string exactProgram(const std::string& hostDir, const std::string& name) {
  std::string full = hostDir.empty() ? "./" + name : hostDir.back() == '/' ? hostDir + name : hostDir + "/" + name;
  struct stat st;
  if (name.find('/') != std::string::npos || stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return endsWithBat(name) || access(full.c_str(), X_OK) == 0 ? full : "";
}

std::string HostFindInDir(const std::string& hostDir, const std::vector<std::string>& names) {
  // One name that is there as it is written needs no read of the directory.
  if (names.size() == 1) {
    std::string found = exactProgram(hostDir, names[0]);
    if (!found.empty()) return found;
  }
  DIR* d = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (!d) return "";
  std::vector<std::string> entries;
  while (struct dirent* e = readdir(d)) entries.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& want : names) {
    // An exact match is preferred to one that differs in case only.
    std::string found;
    for (const std::string& e : entries) {
      if (strcasecmp(e.c_str(), want.c_str()) != 0) continue;
      std::string full = hostDir.empty() ? "./" + e : hostDir.back() == '/' ? hostDir + e : hostDir + "/" + e;
      struct stat st;
      if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!endsWithBat(e) && access(full.c_str(), X_OK) != 0) continue;
      if (found.empty() || e == want) found = full;
    }
    if (!found.empty()) return found;
  }
  return "";
}

static bool copyTimes(const std::string& fromHost, const std::string& toHost) {
  struct stat st;
  if (stat(fromHost.c_str(), &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, toHost.c_str(), times, 0) == 0;
}

// On a drive a mount engine serves the look and the change run on a worker
// with the deadline (the question names the written drive when that is
// one), on the job's own copies of the names; given up: false.
bool HostCopyTimes(const std::string& fromHost, const std::string& toHost) {
  int to = DosMountedDriveOf(toHost), from = DosMountedDriveOf(fromHost);
  if (to < 0 && from < 0) return copyTimes(fromHost, toHost);
  auto done = std::make_shared<bool>(false);
  bool ended = DosRemoteRun(static_cast<uint8_t>(to >= 0 ? to : from), to >= 0,
                            [fromHost, toHost, done]() { *done = copyTimes(fromHost, toHost); });
  return ended && *done;
}

bool HostReadFile(const std::string& hostPath, std::string& content) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

void TakeStateFd() {
  const char* v = std::getenv("KIVOS_STATEFD");
  if (v && *v) {
    char* end = nullptr;
    long fd = std::strtol(v, &end, 10);
    if (end && *end == '\0' && fd > 2 && fd < 1024 && fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
      stateFd = static_cast<int>(fd);
      // Programs this interpreter starts must not inherit it.
      fcntl(stateFd, F_SETFD, FD_CLOEXEC);
    }
  }
  EnvUnset("KIVOS_STATEFD");
}

void WriteStateBack() {
  if (stateFd < 0) return;
  std::string state = DosStateExport();
  writeFd(stateFd, state.data(), state.size());
  close(stateFd);
  stateFd = -1;
}

void ForgetStateFd() {
  if (stateFd >= 0) close(stateFd);
  stateFd = -1;
}
