// This file contains the directory-handle services of the tree engine:
// directories opened from their parent's handle with O_NOFOLLOW and checked
// by identity, their names read, and every entry made, opened, renamed or
// removed relative to a held directory, never by a whole path.
// Globals: the open-seam, the check workers and their queue. No start-up
// step (the workers start with the first check).
#include "platform/dos/dos_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/dos_internal.h"

static void (*beforeOpenHook)(const char*) = nullptr;

void DosTestBeforeTreeOpen(void (*hook)(const char*)) { beforeOpenHook = hook; }

static DosTreeKind kindOf(mode_t m) {
  if (S_ISREG(m)) return DosTreeFile;
  if (S_ISDIR(m)) return DosTreeDirectory;
  if (S_ISLNK(m)) return DosTreeLink;
  return DosTreeOther;
}

static void fillStat(DosTreeStat& out, const struct stat& st, uint64_t born) {
  out.kind = kindOf(st.st_mode);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  out.links = st.st_nlink;
  out.born = born;
  out.mode = st.st_mode & 07777;
  out.atimeSec = st.st_atim.tv_sec;
  out.atimeNsec = st.st_atim.tv_nsec;
  out.mtimeSec = st.st_mtim.tv_sec;
  out.mtimeNsec = st.st_mtim.tv_nsec;
}

// True when st is the entry expect was taken from.
static bool sameAs(const struct stat& st, uint64_t born, const DosTreeStat& expect) {
  return st.st_dev == expect.dev && st.st_ino == expect.ino && (!expect.born || !born || born == expect.born);
}

// A name that stands for one entry of its directory.
static bool plainName(const std::string& name) {
  size_t n = name.size();
  if (n == 0 || n > 255 || (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.')))) return false;
  return std::memchr(name.data(), '/', n) == nullptr && std::memchr(name.data(), 0, n) == nullptr;
}

// The entry itself as it is now: DosOk while it is expect's, 2 otherwise.
static uint16_t checkEntry(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                           struct stat& st) {
  if (!plainName(name)) return DosErrFileNotFound;
  uint64_t born = 0;
  if (dosStatx(dir.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, st, born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  return sameAs(st, born, expect) ? DosOk : DosErrFileNotFound;
}

static uint16_t takeDir(int fd, DosTreeDir& dir) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(fd);
    return DosErrPathNotFound;
  }
  dir.fd = fd;
  dir.dev = st.st_dev;
  dir.ino = st.st_ino;
  return DosOk;
}

static const int dirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

uint16_t DosTreeLocate(const Str& path, DosTreePlace& place) {
  place = DosTreePlace();
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  place.host = r.host;
  if (r.isRoot) {
    place.isRoot = true;
    place.exists = true;
    struct stat st;
    uint64_t born = 0;
    if (dosStatx(AT_FDCWD, r.host.c_str(), 0, st, born) != 0) return DosErrPathNotFound;
    fillStat(place.st, st, born);
    return DosOk;
  }
  int fd = open(r.parentHost.c_str(), dirFlags & ~O_NOFOLLOW);
  if (fd < 0) return DosErrPathNotFound;
  if ((rc = takeDir(fd, place.parent)) != DosOk) return rc;
  // The parent must be the directory the lookup read.
  if (r.parent && (place.parent.dev != r.parent->dev || place.parent.ino != r.parent->ino)) {
    DosTreeClose(place.parent);
    return DosErrPathNotFound;
  }
  place.name = r.lastHost;
  if (!plainName(place.name)) {
    DosTreeClose(place.parent);
    return DosErrPathNotFound;
  }
  if (r.exists) place.exists = DosTreeStatAt(place.parent, place.name, place.st) == DosOk;
  return DosOk;
}

uint16_t DosTreeOpenHost(const std::string& hostDir, uint64_t dev, uint64_t ino, DosTreeDir& dir) {
  dir = DosTreeDir();
  int fd = open(hostDir.c_str(), dirFlags & ~O_NOFOLLOW);
  if (fd < 0) return DosErrPathNotFound;
  uint16_t rc = takeDir(fd, dir);
  if (rc == DosOk && ino && (dir.dev != dev || dir.ino != ino)) {
    DosTreeClose(dir);
    return DosErrPathNotFound;
  }
  return rc;
}

uint16_t DosTreeOpenPlace(const DosTreePlace& place, DosTreeDir& dir) {
  if (!place.exists) return DosErrPathNotFound;
  if (place.st.kind != DosTreeDirectory) return DosErrAccessDenied;
  if (!place.isRoot) return DosTreeOpenDir(place.parent, place.name, &place.st, dir);
  int fd = open(place.host.c_str(), dirFlags & ~O_NOFOLLOW);
  if (fd < 0) return DosErrPathNotFound;
  uint16_t rc = takeDir(fd, dir);
  if (rc == DosOk && (dir.dev != place.st.dev || dir.ino != place.st.ino)) {
    DosTreeClose(dir);
    return DosErrPathNotFound;
  }
  return rc;
}

uint16_t DosTreeOpenDir(const DosTreeDir& parent, const std::string& name, const DosTreeStat* expect,
                        DosTreeDir& dir) {
  dir = DosTreeDir();
  if (!plainName(name)) return DosErrPathNotFound;
  if (beforeOpenHook) beforeOpenHook(name.c_str());
  // O_NOFOLLOW with O_DIRECTORY: a link in the entry's place fails to open
  // (ELOOP or ENOTDIR) instead of leading anywhere.
  int fd = openat(parent.fd, name.c_str(), dirFlags);
  if (fd < 0) {
    if (errno == ENOENT) return DosErrPathNotFound;
    if (errno == ELOOP || errno == ENOTDIR) return DosErrFileNotFound;
    return dosErr(errno);
  }
  uint16_t rc = takeDir(fd, dir);
  if (rc == DosOk && expect && (dir.dev != expect->dev || dir.ino != expect->ino)) {
    DosTreeClose(dir);
    return DosErrFileNotFound;
  }
  return rc;
}

uint16_t DosTreeOpenUp(const DosTreeDir& dir, DosTreeDir& up) {
  up = DosTreeDir();
  int fd = openat(dir.fd, "..", dirFlags);
  if (fd < 0) return dosErr(errno);
  uint16_t rc = takeDir(fd, up);
  if (rc == DosOk && up.dev == dir.dev && up.ino == dir.ino) {
    DosTreeClose(up);
    return DosErrPathNotFound;
  }
  return rc;
}

uint16_t DosTreeDup(const DosTreeDir& dir, DosTreeDir& copy) {
  copy = DosTreeDir();
  int fd = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosErrTooManyOpen;
  copy.fd = fd;
  copy.dev = dir.dev;
  copy.ino = dir.ino;
  return DosOk;
}

void DosTreeClose(DosTreeDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  dir = DosTreeDir();
}

uint16_t DosTreeReadNames(const DosTreeDir& dir, std::string& names, uint32_t& count) {
  names.clear();
  count = 0;
  int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dosErr(errno);
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return DosErrNotEnoughMemory;
  }
  errno = 0;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names.append(n).push_back('\0');
    ++count;
    dosEntryStep();
  }
  uint16_t rc = errno ? dosErr(errno) : DosOk;
  closedir(d);
  return rc;
}

uint16_t DosTreeStatAt(const DosTreeDir& dir, const std::string& name, DosTreeStat& out) {
  if (!plainName(name)) return DosErrFileNotFound;
  struct stat st;
  uint64_t born = 0;
  if (dosStatx(dir.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, st, born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  fillStat(out, st, born);
  return DosOk;
}

uint16_t DosTreeStatDir(const DosTreeDir& dir, DosTreeStat& out) {
  struct stat st;
  uint64_t born = 0;
  if (dosStatx(dir.fd, "", AT_EMPTY_PATH, st, born) != 0) return dosErr(errno);
  fillStat(out, st, born);
  return DosOk;
}

uint16_t DosTreeMakeDir(const DosTreeDir& dir, const std::string& name) {
  if (!plainName(name)) return DosErrPathNotFound;
  dosBeforeChange();
  if (mkdirat(dir.fd, name.c_str(), 0700) != 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  return DosOk;
}

static mode_t currentUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

uint32_t DosTreeDirMode(uint32_t mode) { return ((mode & 07777) & ~currentUmask()) | 0700; }

uint16_t DosTreeFinishDir(const DosTreeDir& dir, const DosTreeStat& from) {
  uint16_t rc = DosOk;
  if (fchmod(dir.fd, DosTreeDirMode(from.mode)) != 0) rc = dosErr(errno);
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  if (futimens(dir.fd, times) != 0 && rc == DosOk) rc = dosErr(errno);
  return rc;
}

uint16_t DosTreeOpenFile(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         uint16_t& handle, bool again) {
  handle = 0;
  if (!plainName(name)) return DosErrFileNotFound;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = openat(dir.fd, name.c_str(), again ? flags | O_NOATIME : flags);
  if (fd < 0 && again && errno == EPERM) fd = openat(dir.fd, name.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR) return DosErrFileNotFound;
    return dosErr(errno);
  }
  struct stat st;
  uint64_t born = 0;
  if (dosStatx(fd, "", AT_EMPTY_PATH, st, born) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DosErrAccessDenied;
  }
  if (!sameAs(st, born, expect)) {
    close(fd);
    return DosErrFileNotFound;
  }
  return dosAdoptFd(fd, handle, &st);
}

// Takes the identity of a file just opened as fd.
static uint16_t madeFile(int fd, uint16_t& handle, DosTreeStat& made) {
  struct stat st;
  uint64_t born = 0;
  if (dosStatx(fd, "", AT_EMPTY_PATH, st, born) != 0) {
    close(fd);
    return DosErrAccessDenied;
  }
  fillStat(made, st, born);
  return dosAdoptFd(fd, handle);
}

uint16_t DosTreeCreateFile(const DosTreeDir& dir, const std::string& name, uint32_t mode, uint16_t& handle,
                           DosTreeStat& made) {
  handle = 0;
  if (!plainName(name)) return DosErrPathNotFound;
  dosBeforeChange();
  int fd = openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode & 0777);
  if (fd < 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  return madeFile(fd, handle, made);
}

uint16_t DosTreeCreateBeside(const DosTreeDir& dir, std::string& name, uint32_t mode, uint16_t& handle,
                             DosTreeStat& made) {
  handle = 0;
  dosBeforeChange();
  for (int tries = 0; tries < 8; ++tries) {
    if (!dosDrawReplacementName(name)) return DosErrGeneralFailure;
    int fd = openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode & 0777);
    if (fd >= 0) return madeFile(fd, handle, made);
    if (errno != EEXIST) return dosErr(errno);
  }
  return DosErrFileExists;
}

uint16_t DosTreeSetTimes(uint16_t handle, const DosTreeStat& from) {
  int fd = dosHandleFd(handle);
  if (fd < 0) return DosErrInvalidHandle;
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  return futimens(fd, times) == 0 ? DosOk : dosErr(errno);
}

uint16_t DosTreeSetLinkTimes(const DosTreeDir& dir, const std::string& name, const DosTreeStat& from) {
  if (!plainName(name)) return DosErrFileNotFound;
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  return utimensat(dir.fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? DosOk : dosErr(errno);
}

uint16_t DosTreeRename(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                       const DosTreeDir& toDir, const std::string& to) {
  struct stat st;
  uint16_t rc = checkEntry(fromDir, from, expect, st);
  if (rc) return rc;
  if (!plainName(to)) return DosErrPathNotFound;
  dosBeforeChange();
  if (renameat2(fromDir.fd, from.c_str(), toDir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return DosOk;
  if (errno == EXDEV) return DosErrNotSameDevice;
  if (errno == EEXIST || errno == ENOTEMPTY) return DosErrFileExists;
  if (errno == ENOENT) return DosErrFileNotFound;
  return dosErr(errno);
}

uint16_t DosTreeReplace(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                        const DosTreeDir& toDir, const std::string& to, const DosTreeStat& old) {
  struct stat st, was;
  uint16_t rc = checkEntry(fromDir, from, expect, st);
  if (rc) return rc;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  rc = checkEntry(toDir, to, old, was);
  if (rc) return DosErrFileExists;
  if (S_ISDIR(was.st_mode)) return DosErrAccessDenied;
  dosBeforeChange();
  // The names are exchanged in one step; the entry that then has from's
  // name goes only when it is the one checked (else the exchange is undone
  // and each entry keeps its name).
  if (renameat2(fromDir.fd, from.c_str(), toDir.fd, to.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat now;
    uint16_t undone = checkEntry(fromDir, from, old, now) == DosOk ? DosOk : DosErrFileExists;
    if (!undone && unlinkat(fromDir.fd, from.c_str(), 0) != 0) undone = dosErr(errno);
    if (undone) renameat2(fromDir.fd, from.c_str(), toDir.fd, to.c_str(), RENAME_EXCHANGE);
    return undone;
  }
  if (errno == EXDEV) return DosErrNotSameDevice;
  if (errno == ENOENT) return DosErrFileExists;
  if (errno != EINVAL && errno != ENOSYS) return dosErr(errno);
  // A file system that cannot exchange names: replaced right after the check.
  if (renameat(fromDir.fd, from.c_str(), toDir.fd, to.c_str()) != 0) return dosErr(errno);
  return DosOk;
}

uint16_t DosTreeReadLink(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         std::string& target) {
  struct stat st;
  uint16_t rc = checkEntry(dir, name, expect, st);
  if (rc) return rc;
  if (!S_ISLNK(st.st_mode)) return DosErrFileNotFound;
  target.assign(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
  ssize_t n = readlinkat(dir.fd, name.c_str(), target.data(), target.size());
  if (n < 0) return dosErr(errno);
  // A link changed in between (longer now) is not the link checked.
  if (static_cast<size_t>(n) >= target.size()) return DosErrFileNotFound;
  target.resize(static_cast<size_t>(n));
  return DosOk;
}

uint16_t DosTreeMakeLink(const DosTreeDir& dir, const std::string& name, const std::string& target,
                         DosTreeStat& made) {
  if (!plainName(name)) return DosErrPathNotFound;
  dosBeforeChange();
  if (symlinkat(target.c_str(), dir.fd, name.c_str()) != 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  return DosTreeStatAt(dir, name, made);
}

uint16_t DosTreeMakeLinkBeside(const DosTreeDir& dir, std::string& name, const std::string& target,
                               DosTreeStat& made) {
  for (int tries = 0; tries < 8; ++tries) {
    if (!dosDrawReplacementName(name)) return DosErrGeneralFailure;
    uint16_t rc = DosTreeMakeLink(dir, name, target, made);
    if (rc != DosErrFileExists) return rc;
  }
  return DosErrFileExists;
}

uint16_t DosTreeHardLink(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                         const DosTreeDir& toDir, const std::string& to) {
  struct stat st;
  uint16_t rc = checkEntry(fromDir, from, expect, st);
  if (rc) return rc;
  if (!plainName(to)) return DosErrPathNotFound;
  dosBeforeChange();
  // Flags 0: a link in from's place would itself be linked, never its
  // target; the check above makes it the file expected.
  if (linkat(fromDir.fd, from.c_str(), toDir.fd, to.c_str(), 0) != 0)
    return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  // The new name must lead to that file: a file swapped in between the
  // check and the link loses the name again.
  struct stat now;
  uint64_t born = 0;
  if (dosStatx(toDir.fd, to.c_str(), AT_SYMLINK_NOFOLLOW, now, born) != 0 || !sameAs(now, born, expect)) {
    unlinkat(toDir.fd, to.c_str(), 0);
    return DosErrFileNotFound;
  }
  return DosOk;
}

uint16_t DosTreeRemove(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect) {
  struct stat st;
  uint16_t rc = checkEntry(dir, name, expect, st);
  if (rc) return rc;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  dosBeforeChange();
  if (unlinkat(dir.fd, name.c_str(), 0) != 0) return errno == ENOENT ? DosErrFileNotFound : DosErrAccessDenied;
  return DosOk;
}

uint16_t DosTreeRemoveDir(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect) {
  struct stat st;
  uint16_t rc = checkEntry(dir, name, expect, st);
  if (rc) return DosErrPathNotFound;
  if (!S_ISDIR(st.st_mode)) return DosErrPathNotFound;
  if (dosHoldsCurrentDirectory(st, true)) return DosErrCurrentDirectory;
  dosBeforeChange();
  if (unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) != 0)
    return errno == ENOENT ? DosErrPathNotFound : DosErrAccessDenied;
  return DosOk;
}

bool DosTreeMakeWritable(const DosTreeDir& dir) {
  struct stat st;
  if (fstat(dir.fd, &st) != 0) return false;
  if ((st.st_mode & 0300) == 0300) return true;
  return fchmod(dir.fd, (st.st_mode & 07777) | 0300) == 0;
}

int64_t DosTreeFreeBytes(const DosTreeDir& dir) {
  struct statvfs vs;
  if (fstatvfs(dir.fd, &vs) != 0) return -1;
  return static_cast<int64_t>(static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize);
}

Str DosTreeShortName(const std::string& hostDir, const std::string& name) {
  int err = 0;
  auto t = dosTableFor(hostDir, err);
  if (!t) return Str();
  int i = dosTableFindExact(*t, name);
  if (i < 0) return Str();
  char out[12];
  return Str(std::string(out, static_cast<size_t>(dosEntryShort(*t, static_cast<uint32_t>(i), out))));
}

// ---- Checks on a worker thread ----

namespace {

// A handle of its own of a directory the walk holds, shared by the checks
// of that directory's files (one per directory, not one per file) and
// closed when the last of them ends.
struct CheckDir {
  int fd = -1;
  int walkFd = -1;  // the walk's handle it was taken from
  uint64_t dev = 0, ino = 0;
  CheckDir() = default;
  CheckDir(const CheckDir&) = delete;
  CheckDir& operator=(const CheckDir&) = delete;
  ~CheckDir() {
    if (fd >= 0) close(fd);
  }
};

struct Check {
  // The two files, opened again by the worker by name in their held
  // directories (which stay open until the check has ended).
  std::shared_ptr<CheckDir> srcDir, dstDir;
  std::string name, written;
  DosTreeStat expect, made;
  uint64_t length = 0, tag = 0;
  std::atomic<bool> done{false};
  bool same = false;
};

// The queue of checks (oldest first) and the two workers that run them
// (checks still end in the order they were queued). The workers live as
// long as the program, asleep while nothing is queued. They are woken once
// a batch of checks (or of bytes) waits, or when the walk waits for a
// check, not for every file: a wake-up costs more than the check of a
// small file. Queue and take are called from one thread (the walk's), so
// it looks at the oldest check's end without the lock.
struct Checker {
  std::mutex lock;
  std::condition_variable wake, ended;
  std::deque<std::shared_ptr<Check>> queue;
  size_t next = 0;       // the first check the worker has not taken
  uint64_t waitingBytes = 0;  // the bytes of the checks not yet taken
  bool started = false;
  int asleep = 0;        // workers waiting for a check
  bool waiting = false;  // the walk waits for the oldest check
  // The directory handles of the last check queued, for the next ones of
  // the same directories (the walk's side only).
  std::shared_ptr<CheckDir> lastSrc, lastDst;
};

Checker& checker() {
  static Checker* c = new Checker;  // never destroyed: the worker may run at exit
  return *c;
}

constexpr size_t MaxChecks = 64;
constexpr int CheckWorkers = 2;
constexpr size_t CheckBlock = 1 << 20;
// Checks not yet taken, in number or in bytes, that wake the workers.
constexpr size_t WakeChecks = 16;
constexpr uint64_t WakeBytes = 2u << 20;

// Reads n bytes at off of fd, whole unless the file ends first; a short
// read that reaches size (the file's size when it was opened) is taken as
// its end, so a small file takes one read.
ssize_t readAt(int fd, char* buf, size_t n, off_t off, uint64_t size) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, buf + got, n - got, off + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
    if (got < n && static_cast<uint64_t>(off) + got >= size) break;
  }
  return static_cast<ssize_t>(got);
}

// Opens name of dir for reading while it is the regular file expected
// (st takes its status); -1 when not.
int openChecked(int dir, const std::string& name, const DosTreeStat& expect, struct stat& st) {
  if (!plainName(name)) return -1;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = openat(dir, name.c_str(), flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(dir, name.c_str(), flags);
  if (fd < 0) return -1;
  uint64_t born = 0;
  if (dosStatx(fd, "", AT_EMPTY_PATH, st, born) != 0 || !S_ISREG(st.st_mode) || !sameAs(st, born, expect)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Both files, each opened again by name while it is the file expected,
// hold exactly length bytes (the source still the size it had) and the
// same bytes, to the end of each.
bool compareFiles(const Check& c, char* x, char* y) {
  struct stat sa, sb;
  int a = openChecked(c.srcDir->fd, c.name, c.expect, sa);
  if (a < 0) return false;
  int b = openChecked(c.dstDir->fd, c.written, c.made, sb);
  if (b < 0) {
    close(a);
    return false;
  }
  bool same = static_cast<uint64_t>(sa.st_size) == c.expect.size && static_cast<uint64_t>(sb.st_size) == c.length;
  off_t at = 0;
  while (same) {
    ssize_t na = readAt(a, x, CheckBlock, at, c.expect.size), nb = readAt(b, y, CheckBlock, at, c.length);
    if (na < 0 || nb < 0 || na != nb || std::memcmp(x, y, static_cast<size_t>(na)) != 0) {
      same = false;
      break;
    }
    at += na;
    if (static_cast<size_t>(na) < CheckBlock) break;
  }
  close(a);
  close(b);
  return same && static_cast<uint64_t>(at) == c.length;
}

void checkWorker() {
  Checker& k = checker();
  std::unique_ptr<char[]> x(new char[CheckBlock]), y(new char[CheckBlock]);
  std::unique_lock<std::mutex> hold(k.lock);
  for (;;) {
    while (k.next >= k.queue.size()) {
      ++k.asleep;
      k.wake.wait(hold);
      --k.asleep;
    }
    std::shared_ptr<Check> c = k.queue[k.next++];
    k.waitingBytes -= c->length < k.waitingBytes ? c->length : k.waitingBytes;
    hold.unlock();
    bool same = compareFiles(*c, x.get(), y.get());
    // The directories go with the last check that holds them.
    c->srcDir.reset();
    c->dstDir.reset();
    hold.lock();
    c->same = same;
    c->done.store(true, std::memory_order_release);
    if (k.waiting) k.ended.notify_all();
  }
}

// The check's handle of the walk's directory dir: the last check's when it
// is of the same handle and directory, else one of its own.
std::shared_ptr<CheckDir> checkDirOf(const DosTreeDir& dir, const std::shared_ptr<CheckDir>& last) {
  if (last && last->walkFd == dir.fd && last->dev == dir.dev && last->ino == dir.ino) return last;
  auto d = std::make_shared<CheckDir>();
  d->fd = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  if (d->fd < 0) return nullptr;
  d->walkFd = dir.fd;
  d->dev = dir.dev;
  d->ino = dir.ino;
  return d;
}

}  // namespace

uint16_t DosTreeCheckQueue(const DosTreeDir& src, const std::string& name, const DosTreeStat& expect,
                           const DosTreeDir& dst, const std::string& written, const DosTreeStat& made,
                           uint64_t length, uint64_t tag) {
  if (!plainName(name) || !plainName(written)) return DosErrFileNotFound;
  Checker& k = checker();
  // Only the walk changes the queue: its length is read without the lock.
  if (k.queue.size() >= MaxChecks) return DosErrTooManyOpen;
  auto c = std::make_shared<Check>();
  c->srcDir = checkDirOf(src, k.lastSrc);
  c->dstDir = c->srcDir ? checkDirOf(dst, k.lastDst) : nullptr;
  if (!c->srcDir || !c->dstDir) return DosErrTooManyOpen;
  k.lastSrc = c->srcDir;
  k.lastDst = c->dstDir;
  c->name = name;
  c->written = written;
  c->expect = expect;
  c->made = made;
  c->length = length;
  c->tag = tag;
  std::lock_guard<std::mutex> hold(k.lock);
  if (!k.started) {
    for (int i = 0; i < CheckWorkers; ++i) std::thread(checkWorker).detach();
    k.started = true;
  }
  k.queue.push_back(std::move(c));
  k.waitingBytes += length;
  if (k.asleep && (k.queue.size() - k.next >= WakeChecks || k.waitingBytes >= WakeBytes)) k.wake.notify_all();
  return DosOk;
}

bool DosTreeCheckDone(bool wait, uint64_t& tag, bool& same) {
  Checker& k = checker();
  if (k.queue.empty()) {
    // Nothing left to check: the directories of the last checks are let go.
    k.lastSrc.reset();
    k.lastDst.reset();
    return false;
  }
  if (!wait && !k.queue.front()->done.load(std::memory_order_acquire)) return false;
  std::unique_lock<std::mutex> hold(k.lock);
  if (!k.queue.front()->done) {
    // The checks still queued start now, however few they are.
    if (k.asleep) k.wake.notify_all();
    k.waiting = true;
    k.ended.wait(hold, [&] { return k.queue.front()->done.load(); });
    k.waiting = false;
  }
  tag = k.queue.front()->tag;
  same = k.queue.front()->same;
  k.queue.pop_front();
  --k.next;
  if (wait && k.queue.empty()) {
    // The walk waited for every check: the directories of the last ones are
    // let go (a job's end, or a directory a move is to remove).
    k.lastSrc.reset();
    k.lastDst.reset();
  }
  return true;
}
