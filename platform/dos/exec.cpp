// This file contains DOS load-and-execute on Linux: the child on a
// pseudo-terminal sized to the output window, its output read by the
// emulator window, typed keys encoded for it, its session ended when the user
// gives up on it or the program ends, and the DOS state handed over in the
// environment and taken back from an inherited descriptor.
// Globals: the last exit status, the sessions of children still alive.
// No start-up step.
#include "platform/dos/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/pc/cp437.h"
#include "platform/pc/termio.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal.h"
#include "platform/pc/video.h"

extern char** environ;

static int lastExitStatus = -1;

// After the child has ended, output still in the terminal is read until it
// stays quiet this long (a grandchild may keep the terminal open for ever),
// and for no longer than the cap in all.
constexpr int DrainQuietMs = 40;
constexpr int DrainCapMs = 1000;

int DosExecExitStatus() { return lastExitStatus; }

bool DosEnvLookup(const Str& name, Str& value) {
  const char* v = std::getenv(name.Std().c_str());
  if (!v) {
    value.Clear();
    return false;
  }
  value = v;
  return true;
}

static bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

Str DosDefaultComSpec() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Str();
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  for (const char* rel : {"kivocmd", "../command/kivocmd"}) {
    std::string candidate = dir + rel;
    if (!isExecutableFile(candidate)) continue;
    char real[PATH_MAX];
    if (realpath(candidate.c_str(), real)) return Str(real);
    return Str(candidate);
  }
  return Str();
}

// errno of a failed start, as the DOS error code of function 4Bh.
static uint16_t dosErrorOf(int err) {
  static const struct {
    int err;
    uint16_t dos;
  } table[] = {
      {ENOENT, DosErrFileNotFound},     {ENOTDIR, DosErrFileNotFound},    {ENAMETOOLONG, DosErrFileNotFound},
      {ELOOP, DosErrFileNotFound},      {EACCES, DosErrAccessDenied},     {EPERM, DosErrAccessDenied},
      {EISDIR, DosErrAccessDenied},     {ETXTBSY, DosErrAccessDenied},    {ENOMEM, DosErrNotEnoughMemory},
      {E2BIG, DosErrNotEnoughMemory},   {EAGAIN, DosErrNotEnoughMemory},  {EMFILE, DosErrNotEnoughMemory},
      {ENFILE, DosErrNotEnoughMemory},  {ENOEXEC, DosErrBadFormat},       {ELIBBAD, DosErrBadFormat},
      {EINVAL, DosErrBadFormat},
  };
  for (const auto& e : table)
    if (e.err == err) return e.dos;
  return DosErrAccessDenied;
}

// The interpreter a script's first bytes name after "#!" (the kernel's rule:
// blanks skipped, the path up to the next blank or the line's end); empty
// for anything else.
static std::string scriptInterpreter(const char* head, size_t n) {
  if (n < 2 || head[0] != '#' || head[1] != '!') return std::string();
  size_t i = 2;
  while (i < n && (head[i] == ' ' || head[i] == '\t')) ++i;
  size_t start = i;
  while (i < n && head[i] != ' ' && head[i] != '\t' && head[i] != '\n' && head[i] != '\0') ++i;
  return std::string(head + start, i - start);
}

uint16_t DosExecCheck(const DosFileRef& ref, std::string& interpreter) {
  interpreter.clear();
  int dir = open(ref.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return DosErrFileNotFound;
  struct stat st;
  bool sameDir = fstat(dir, &st) == 0 && (ref.dirDev == 0 || (st.st_dev == ref.dirDev && st.st_ino == ref.dirIno));
  int fd = sameDir ? openat(dir, ref.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  uint16_t result = DosOk;
  if (!sameDir) {
    result = DosErrFileNotFound;
  } else if (fd < 0) {
    // Unreadable: the identity and the permission are still asked of the entry.
    if (fstatat(dir, ref.name.c_str(), &st, 0) != 0) result = DosErrFileNotFound;
  } else if (fstat(fd, &st) != 0) {
    result = DosErrFileNotFound;
  }
  if (result == DosOk && ref.known && (st.st_dev != ref.dev || st.st_ino != ref.ino)) result = DosErrFileNotFound;
  if (result == DosOk && !S_ISREG(st.st_mode)) result = DosErrInvalidAccess;
  if (result == DosOk && faccessat(dir, ref.name.c_str(), X_OK, AT_EACCESS) != 0) result = DosErrAccessDenied;
  if (result == DosOk && fd >= 0) {
    char head[256];
    ssize_t n;
    do n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    std::string interp = n > 0 ? scriptInterpreter(head, static_cast<size_t>(n)) : std::string();
    if (!interp.empty() && faccessat(AT_FDCWD, interp.c_str(), X_OK, AT_EACCESS) != 0) {
      interpreter = Utf8ToCp437(interp);
      result = DosErrFileNotFound;
    }
  }
  if (fd >= 0) close(fd);
  close(dir);
  return result;
}

// The host file of the program: a DOS path goes through the drive map, a host
// path is taken as it is, and a bare name is looked for along the host PATH
// and only then in the current directory, so a program in a browsed
// directory never shadows one on PATH (empty PATH entries, which the host
// reads as the current directory, are left to that last step). Returns 0 or
// an errno value.
static int resolveProgram(const Str& program, std::string& host) {
  bool dosPath = program.FindChar('\\') != 0 ||
                 (program.Length() >= 2 && program.At(2) == ':' &&
                  ((program.At(1) | 0x20) >= 'a' && (program.At(1) | 0x20) <= 'z'));
  if (dosPath) {
    host = DosHostPath(program);
    return host.empty() ? ENOENT : 0;
  }
  host = program.Std();
  if (host.find('/') != std::string::npos) return 0;
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> dirs;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  dirs.push_back(".");
  int err = ENOENT;
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/" + host;
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (access(candidate.c_str(), X_OK) == 0) {
      host = candidate;
      return 0;
    }
    err = EACCES;
  }
  return err;
}

static bool isPosixShell(const std::string& host) {
  std::string base = host.substr(host.rfind('/') + 1);
  for (const char* sh : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash"})
    if (base == sh) return true;
  return false;
}

// The child's arguments after argv[0]: "/C" and the rest of the tail as one
// argument (a POSIX shell gets "-c"), the rest up to DosExecMaxLine
// characters; or the first 126 characters of the tail as blank-separated words.
static std::vector<std::string> tailArguments(const std::string& tail, bool posixShell) {
  std::vector<std::string> args;
  size_t i = 0, n = tail.size();
  auto blank = [&](size_t k) { return tail[k] == ' ' || tail[k] == '\t'; };
  while (i < n && blank(i)) ++i;
  if (i + 1 < n && tail[i] == '/' && (tail[i + 1] | 0x20) == 'c' && (i + 2 >= n || blank(i + 2))) {
    args.push_back(posixShell ? "-c" : "/C");
    i += 2;
    if (i < n) ++i;  // the one blank after the switch
    std::string_view rest(tail.data() + i, std::min(n - i, DosExecMaxLine));
    args.push_back(Cp437TextToUtf8(rest));
    return args;
  }
  n = std::min<size_t>(n, 126);
  while (i < n) {
    size_t start = i;
    while (i < n && !blank(i)) ++i;
    args.push_back(Cp437TextToUtf8(std::string_view(tail.data() + start, i - start)));
    while (i < n && blank(i)) ++i;
  }
  return args;
}

// The child's environment: the program's, with the terminal and DOS state set.
static std::vector<std::string> childEnvironment(int cols, int rows, int stateFd) {
  static const char* replaced[] = {"TERM=", "COLUMNS=", "LINES=", "KIVOS_DOSSTATE=", "KIVOS_STATEFD="};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    bool drop = false;
    for (const char* r : replaced)
      if (std::strncmp(*e, r, std::strlen(r)) == 0) drop = true;
    if (!drop) env.emplace_back(*e);
  }
  env.push_back("TERM=xterm-256color");
  env.push_back("COLUMNS=" + std::to_string(cols));
  env.push_back("LINES=" + std::to_string(rows));
  env.push_back("KIVOS_DOSSTATE=" + DosStateExport());
  env.push_back("KIVOS_STATEFD=" + std::to_string(stateFd));
  return env;
}

// Returns how many of the bytes went out (a full terminal input queue
// takes no more).
static size_t writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned CloseRangeCloexec = 4;  // linux/close_range.h
#else
constexpr unsigned CloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

// A descriptor that landed on 0, 1 or 2 (the program was started with one of
// them closed) is moved above them, so that the child's dup2 onto its
// terminal cannot overwrite it.
static void aboveStdio(int& fd) {
  if (fd < 0 || fd > 2) return;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return;
  close(fd);
  fd = moved;
}

static int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

[[noreturn]] static void keepSession(pid_t parent, int stateFd, int errPipe, const std::string& host,
                                     const std::vector<std::string>& argStrings,
                                     const std::vector<std::string>& envStrings);

// The child side after fork: new session on the terminal, descriptors 0-2 on
// it, default signal handling, then the program under the session's keeper.
// Reports errno on errPipe.
[[noreturn]] static void startChild(pid_t parent, const char* slaveName, int rows, int cols, int stateFd,
                                    int errPipe, const std::string& host, const std::vector<std::string>& argStrings,
                                    const std::vector<std::string>& envStrings) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  setsid();
  int slave = open(slaveName, O_RDWR);
  if (slave < 0) {
    int e = errno;
    (void)!write(errPipe, &e, sizeof e);
    _exit(127);
  }
  ioctl(slave, TIOCSCTTY, 0);
  struct termios t;
  if (tcgetattr(slave, &t) == 0) {
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    t.c_cc[VINTR] = 3;
    t.c_cc[VERASE] = 0x7f;
    tcsetattr(slave, TCSANOW, &t);
  }
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(slave, TIOCSWINSZ, &ws);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  keepSession(parent, stateFd, errPipe, host, argStrings, envStrings);
}

static void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends what the descriptor holds now, without waiting (a grandchild may
// hold a pipe open). False once it has reached its end or failed.
static bool readAvailable(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Applies the DOS state kivocmd handed back, when it did.
static void takeBackState(std::string state) {
  while (!state.empty() && (state.back() == '\n' || state.back() == '\0')) state.pop_back();
  if (!state.empty()) DosStateImport(state);
}

// A clock of real time for the drain after the child's end (the program's
// clock is virtual in headless mode).
static uint64_t monotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

static int statusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// ---------------------------------------------------------------------------
// Sessions. Every child leads a session of its own on its terminal; a
// session that outlives its run (a process left behind) is remembered, so
// that it ends with the program, from an exit or from a signal handler.

constexpr int MaxSessions = 32;
static volatile pid_t liveSessions[MaxSessions];
// The grace a session gets between HUP and KILL.
constexpr int SessionGraceMs = 500;

static bool sessionAlive(pid_t leader, bool spareLeader = false);

// A session whose processes have all ended is dropped before its number can
// be reused (while any process of it lives, its number stays taken, even
// when the leader's own group has ended and a job in another group is left).
static void rememberSession(pid_t leader) {
  for (auto& s : liveSessions)
    if (s > 0 && !sessionAlive(s)) s = 0;
  for (auto& s : liveSessions)
    if (s == 0 || s == leader) {
      s = leader;
      return;
    }
  liveSessions[0] = leader;  // full: the oldest slot is reused
}

static void forgetSession(pid_t leader) {
  for (auto& s : liveSessions)
    if (s == leader) s = 0;
}

// Reads a small /proc file into buf as a NUL-terminated text; false when it
// cannot be read. Plain system calls only, so a signal handler may use it.
static bool readProcFile(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = read(fd, buf, size - 1);
  close(fd);
  if (got <= 0) return false;
  buf[got] = '\0';
  return true;
}

// Sends sig to every live process of the session (its own process group and
// any group a member made, such as the jobs of an interactive shell); zombies
// are left out, and so is the leader itself when spareLeader is set (the
// keeper ending its own session). Returns how many there were. Reads /proc
// with plain system calls only, so a signal handler may use it.
static int signalSession(pid_t leader, int sig, bool spareLeader = false) {
  int found = 0;
  if (!spareLeader && (kill(-leader, sig) == 0 || errno == EPERM)) ++found;
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return found;
  char buf[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + off);
      off += d->reclen;
      pid_t pid = 0;
      const char* c = d->name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == leader) continue;
      char path[32] = "/proc/";
      int len = 6;
      for (const char* q = d->name; *q && len < 24; ++q) path[len++] = *q;
      for (const char* q = "/stat"; *q; ++q) path[len++] = *q;
      path[len] = '\0';
      char stat[512];
      if (!readProcFile(path, stat, sizeof stat)) continue;
      // "pid (comm) state ppid pgrp session ...": fields after the last ')'.
      char* p = nullptr;
      for (char* q = stat; *q; ++q)
        if (*q == ')') p = q;
      if (!p || p[1] != ' ') continue;
      char state = p[2];
      long fields[3] = {0, 0, 0};  // ppid, pgrp, session
      char* q = p + 3;
      for (long& f : fields) {
        while (*q == ' ') ++q;
        bool neg = *q == '-';
        if (neg) ++q;
        for (; *q >= '0' && *q <= '9'; ++q) f = f * 10 + (*q - '0');
        if (neg) f = -f;
      }
      if (fields[2] != leader || state == 'Z' || (fields[1] == leader && !spareLeader)) continue;
      if (kill(pid, sig) == 0 || errno == EPERM) ++found;
    }
  }
  close(dir);
  return found;
}

static bool sessionAlive(pid_t leader, bool spareLeader) { return signalSession(leader, 0, spareLeader) > 0; }

// HUP (and CONT, so a stopped process sees it) to the session's processes,
// then KILL when anything of it is left after the grace. The leader is
// reaped here when it is our child and reap is set; its status goes to
// *wstatus. With spareLeader the leader itself is left out. Async-signal-safe.
static void endSession(pid_t leader, bool reap, int* wstatus, bool* reaped, bool spareLeader = false) {
  signalSession(leader, SIGHUP, spareLeader);
  signalSession(leader, SIGCONT, spareLeader);
  for (int waited = 0;; waited += 10) {
    if (reap && !*reaped) {
      int ws;
      if (waitpid(leader, &ws, WNOHANG) == leader) {
        *wstatus = ws;
        *reaped = true;
      }
    }
    if (!sessionAlive(leader, spareLeader)) return;
    if (waited >= SessionGraceMs) break;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  signalSession(leader, SIGKILL, spareLeader);
  if (reap && !*reaped) {
    int ws;
    while (waitpid(leader, &ws, 0) < 0 && errno == EINTR) {
    }
    *wstatus = ws;
    *reaped = true;
  }
}

// ---------------------------------------------------------------------------
// The keeper. The child's first process stays the leader of its session and
// runs the program as its own child; it ends when the program ends, with
// the program's status (128 + the signal for one that was killed). Should
// the file manager end without ending the session (killed with SIGKILL), the
// keeper hears of it (the parent-death signal, and the terminal's hang-up)
// and ends every other process of the session: HUP, then KILL after the
// grace. The keeper ignores the terminal's keyboard signals, which are the
// program's; it holds no descriptor, so the terminal hangs up when the
// program's last holder closes it.

// The keeper's name in process listings (its short name, and its command
// line written over the arguments it inherited), so that a kill meant for
// the file manager by name or command line (killall, pkill -f) leaves it to
// do its work. The area of the arguments comes from /proc/self/stat
// (fields 48 and 49, arg_start and arg_end).
static void nameKeeper() {
  static const char name[] = "kivo-session";
  prctl(PR_SET_NAME, name);
  char stat[1024];
  if (!readProcFile("/proc/self/stat", stat, sizeof stat)) return;
  char* p = std::strrchr(stat, ')');
  if (!p) return;
  unsigned long field[2] = {0, 0};
  for (int n = 3; *p && n <= 49; ++n) {  // field 3 (the state) follows ") "
    p = std::strchr(p + 1, ' ');
    if (!p) return;
    if (n >= 48) field[n - 48] = std::strtoul(p + 1, nullptr, 10);
  }
  if (field[0] == 0 || field[1] <= field[0]) return;
  char* args = reinterpret_cast<char*>(field[0]);
  size_t size = field[1] - field[0];
  std::memset(args, 0, size);
  std::memcpy(args, name, std::min(size - 1, sizeof name - 1));
}

static void onKeeperHangUp(int) {
  int ws = 0;
  bool reaped = true;
  endSession(getpid(), false, &ws, &reaped, true);
}

[[noreturn]] static void keepSession(pid_t parent, int stateFd, int errPipe, const std::string& host,
                                     const std::vector<std::string>& argStrings,
                                     const std::vector<std::string>& envStrings) {
  static const int keyboardSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
  struct sigaction sa = {};
  sa.sa_handler = onKeeperHangUp;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  for (int s : keyboardSignals) signal(s, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (getppid() != parent) _exit(127);  // the file manager is gone already
  pid_t program = fork();
  if (program > 0) nameKeeper();
  if (program == 0) {
    signal(SIGHUP, SIG_DFL);
    for (int s : keyboardSignals) signal(s, SIG_DFL);
    // The program's own descriptors (open files, its terminal) stay with
    // it; only the state pipe is handed on.
#ifdef SYS_close_range
    syscall(SYS_close_range, 3u, ~0u, CloseRangeCloexec);
#endif
    fcntl(stateFd, F_SETFD, 0);
    std::vector<char*> argv, envp;
    for (const std::string& a : argStrings) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(host.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!write(errPipe, &e, sizeof e);
    _exit(127);
  }
  if (program < 0) {
    int e = errno;
    (void)!write(errPipe, &e, sizeof e);
    _exit(127);
  }
#ifdef SYS_close_range
  syscall(SYS_close_range, 0u, ~0u, 0u);
#else
  for (int fd = 0; fd < 1024; ++fd) close(fd);
#endif
  for (;;) {
    int ws;
    pid_t r = waitpid(program, &ws, 0);
    if (r == program) _exit(WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : WEXITSTATUS(ws));
    if (r < 0 && errno != EINTR) _exit(127);
  }
}

void DosEndChildren() {
  int ws = 0;
  bool reaped = true;
  for (auto& s : liveSessions) {
    pid_t leader = s;
    if (leader > 0) endSession(leader, false, &ws, &reaped);
    s = 0;
  }
}

// Whether the child's terminal turns Ctrl-C into an interrupt now (a
// full-screen program that reads it as a key has switched that off).
static bool interruptsOn(int master) {
  struct termios t;
  return tcgetattr(master, &t) != 0 || (t.c_lflag & ISIG) != 0;
}

// How many bytes typed at the child wait unread in its terminal's input
// queue (with line editing on, those of complete lines only), or -1 when
// that cannot be asked.
static long unreadInput(const std::string& slaveName) {
  int fd = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int n = 0;
  int r = ioctl(fd, FIONREAD, &n);
  close(fd);
  return r == 0 ? n : -1;
}

// A second Ctrl-C within this time of the first, while Ctrl-C interrupts,
// ends the child for good; so does Ctrl-\ then.
constexpr uint64_t SecondInterruptMs = 1000;
// While the child reads Ctrl-C and Ctrl-\ as keys, a Ctrl-\ ends it only
// when an earlier one has waited unread this long: the program has hung.
constexpr uint64_t UnreadGiveUpMs = 1000;
// At most 60 frames a second while output arrives; output that pauses this
// long is shown at once.
constexpr uint64_t FrameMs = 17;
constexpr uint64_t QuietMs = 2;

uint16_t DosExec(const Str& program, const std::string& commandTail, const TermWindow& window) {
  lastExitStatus = -1;
  Str prog = program.Sub(1, 79);
  if (prog.Empty()) return DosErrFileNotFound;
  std::string host;
  if (int err = resolveProgram(prog, host)) return dosErrorOf(err);
  TermWindow w = window;
  if (w.right < w.left) w.right = w.left;
  if (w.bottom < w.top) w.bottom = w.top;
  if (w.right >= VideoCols) w.right = VideoCols - 1;
  if (w.bottom >= VideoRows) w.bottom = VideoRows - 1;
  int cols = w.right - w.left + 1, rows = w.bottom - w.top + 1;

  std::vector<std::string> args{host};
  for (std::string& a : tailArguments(commandTail, isPosixShell(host))) args.push_back(std::move(a));

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return DosErrNotEnoughMemory;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    close(master);
    return DosErrNotEnoughMemory;
  }
  std::string slaveName = ptsname(master);
  int statePipe[2], errPipe[2];
  if (pipe2(statePipe, O_CLOEXEC) != 0) {
    close(master);
    return DosErrNotEnoughMemory;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(master);
    close(statePipe[0]);
    close(statePipe[1]);
    return DosErrNotEnoughMemory;
  }
  for (int* fd : {&statePipe[0], &statePipe[1], &errPipe[0], &errPipe[1]}) aboveStdio(*fd);
  std::vector<std::string> env = childEnvironment(cols, rows, statePipe[1]);

  pid_t self = getpid();
  pid_t pid = fork();
  if (pid == 0) startChild(self, slaveName.c_str(), rows, cols, statePipe[1], errPipe[1], host, args, env);
  close(statePipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(master);
    close(statePipe[0]);
    close(errPipe[0]);
    return DosErrNotEnoughMemory;
  }
  rememberSession(pid);

  // The error pipe closes on a successful exec and carries errno otherwise.
  int childErr = 0;
  ssize_t got;
  do got = read(errPipe[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(errPipe[0]);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    int ws;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    forgetSession(pid);
    close(master);
    close(statePipe[0]);
    return dosErrorOf(childErr);
  }

  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(statePipe[0], F_SETFL, fcntl(statePipe[0], F_GETFL) | O_NONBLOCK);
  int pidFd = openPidFd(pid);
  int inFd = PlatformInputFd();
  std::string state;
  TermWinOpen(w);

  bool exited = false;
  bool hungUp = false;  // nobody holds the terminal any more
  bool pending = true;  // the caller's frame is shown before the first wait
  bool quiet = true;    // no output came during the last wait
  int wstatus = 0;
  uint64_t exitedAt = 0, lastFrame = 0, pendingSince = 0, lastInterrupt = 0, keysSince = 0;
  // Bytes written to the child's terminal, and the count just after the
  // Ctrl-\ typed as a key that is watched for being read (0: none), sent at
  // quitSentAt.
  uint64_t written = 0, quitEnd = 0, quitSentAt = 0;
  std::string keyBytes;  // typed bytes not decoded into keys yet
  uint8_t buf[16384];
  auto giveUp = [&] {
    bool reaped = false;
    endSession(pid, true, &wstatus, &reaped);
    if (reaped) {
      exited = true;
      exitedAt = monotonicMillis();
      closeFd(pidFd);
    }
  };
  for (;;) {
    if (!exited) {
      pid_t r = waitpid(pid, &wstatus, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) {
        exited = true;
        exitedAt = monotonicMillis();
        closeFd(pidFd);
      }
    }
    if (exited && (hungUp || monotonicMillis() - exitedAt > static_cast<uint64_t>(DrainCapMs))) break;
    if (!exited) {
      std::string raw;
      if (PlatformTakeRawInput(raw)) {
        keyBytes += raw;
        keysSince = monotonicMillis();
      }
      if (!keyBytes.empty()) {
        // An Esc alone is a key once the sequence it might begin has not
        // come on within the keyboard's Esc delay.
        bool flush = monotonicMillis() - keysSince >= static_cast<uint64_t>(KeyboardEscDelayMs());
        std::vector<BiosKey> keys;
        DecodeTerminalBytes(keyBytes, flush, keys);
        std::string out;
        for (const BiosKey& k : keys) {
          if (k.ch == 0x1C) {
            // Ctrl-\: the user gives up on the child, unless its terminal
            // reads it as a key (nano's Replace, vim's Ctrl-\ Ctrl-N); then
            // only a program that has left an earlier one unread is ended.
            uint64_t now = monotonicMillis();
            bool asKey = !hungUp && !interruptsOn(master);
            long unread = asKey && quitEnd != 0 ? unreadInput(slaveName) : -1;
            bool earlierUnread = unread >= 0 && written >= quitEnd && static_cast<uint64_t>(unread) > written - quitEnd;
            if (!asKey || (earlierUnread && now - quitSentAt >= UnreadGiveUpMs)) {
              giveUp();
              break;
            }
            if (!earlierUnread) {
              quitEnd = written + out.size() + 1;
              quitSentAt = now;
            }
          }
          if (k.ch == 3) {
            uint64_t now = monotonicMillis();
            bool second = lastInterrupt != 0 && now - lastInterrupt <= SecondInterruptMs;
            lastInterrupt = now;
            if (hungUp) {
              // No terminal to turn Ctrl-C into an interrupt: send it ourselves.
              if (second) {
                giveUp();
                break;
              }
              kill(-pid, SIGINT);
              continue;
            }
            if (second && interruptsOn(master)) {
              giveUp();
              break;
            }
          }
          out += TermWinEncodeKey(k);
        }
        if (!hungUp && !exited) written += writeAll(master, out);
      }
    }
    uint64_t now = monotonicMillis();
    if (PresenterRedrawPending()) {
      // The terminal was resized (or continued): the whole screen at once,
      // or the notice while it is too small, whatever the child does.
      PresentScreen();
      lastFrame = now;
      pending = false;
    }
    // A frame once the output pauses (so one frame shows what a program
    // drew in several writes), or a frame time after it began if it does
    // not; never two within a frame time.
    if (pending && now - lastFrame >= FrameMs && (quiet || now - pendingSince >= FrameMs)) {
      PresentScreen();
      lastFrame = now;
      pending = false;
    }

    struct pollfd fds[4];
    int nfds = 0;
    int masterSlot = -1, stateSlot = -1, inSlot = -1;
    if (!hungUp) {
      masterSlot = nfds;
      fds[nfds++] = {master, POLLIN, 0};
    }
    if (statePipe[0] >= 0) {
      stateSlot = nfds;
      fds[nfds++] = {statePipe[0], POLLIN, 0};
    }
    if (!exited && inFd >= 0) {
      inSlot = nfds;
      fds[nfds++] = {inFd, POLLIN, 0};
    }
    if (!exited && pidFd >= 0) fds[nfds++] = {pidFd, POLLIN, 0};
    int timeout = exited ? DrainQuietMs : (pidFd >= 0 ? 1000 : 20);
    if (pending) {
      uint64_t frameDue = lastFrame + FrameMs > now ? lastFrame + FrameMs - now : 0;
      uint64_t wait = quiet ? frameDue : std::max<uint64_t>(frameDue, std::min<uint64_t>(QuietMs, FrameMs));
      timeout = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(timeout), wait));
    }
    if (!keyBytes.empty()) timeout = std::min(timeout, 25);
    int ready = poll(fds, static_cast<nfds_t>(nfds), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      quiet = true;
      if (exited && !pending) break;  // quiet since the end: a grandchild may hold the terminal for ever
      continue;
    }
    if (stateSlot >= 0 && fds[stateSlot].revents) {
      // Read as it comes, so a large state never blocks the writer.
      if (!readAvailable(statePipe[0], state)) closeFd(statePipe[0]);
    }
    if (inSlot >= 0 && (fds[inSlot].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The program's terminal is gone: the program ends, and the child with it.
      giveUp();
      TermWinClose();
      PlatformExit(1);
    }
    if (masterSlot >= 0 && (fds[masterSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        TermWinFeed(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
        std::string answer = TermWinTakeReplies();
        if (!answer.empty()) written += writeAll(master, answer);
        if (!pending) pendingSince = monotonicMillis();
        pending = true;
        quiet = false;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // Every holder of the terminal has closed it: all output is in. A
        // child that runs on without it (it closed its handles) is still
        // waited for, and Ctrl-C still interrupts it.
        hungUp = true;
      }
    }
  }
  if (!exited) {
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  TermWinClose();
  if (pending) {
    // The last frame keeps the pace too.
    uint64_t since = monotonicMillis() - lastFrame;
    if (since < FrameMs) {
      struct timespec ts = {0, static_cast<long>((FrameMs - since) * 1000000)};
      nanosleep(&ts, nullptr);
    }
    PresentScreen();
  }
  closeFd(pidFd);
  close(master);
  if (!sessionAlive(pid)) forgetSession(pid);
  if (statePipe[0] >= 0) readAvailable(statePipe[0], state);
  closeFd(statePipe[0]);
  takeBackState(state);
  lastExitStatus = statusOf(wstatus);
  return DosOk;
}
