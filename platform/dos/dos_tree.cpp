// This file contains the directory-handle services of the tree engine:
// directories opened from their parent's handle with O_NOFOLLOW and checked
// by identity, their names read, and every entry made, opened, renamed or
// removed relative to a held directory, never by a whole path; on a drive a
// mount engine serves, each on a worker with the drive's deadline.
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
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"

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

// The entry itself as it is now in the directory open as dir: DosOk while
// it is expect's, 2 otherwise.
static uint16_t checkEntry(int dir, const std::string& name, const DosTreeStat& expect, struct stat& st) {
  if (!plainName(name)) return DosErrFileNotFound;
  uint64_t born = 0;
  if (dosStatx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, st, born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  return sameAs(st, born, expect) ? DosOk : DosErrFileNotFound;
}

static const int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// ---- Where a call runs ----
// The one place where a service decides where it runs. body(j, fds) acts
// on the descriptors of its directories (fds[0] of a, fds[1] of b) and
// leaves its results in j. On the host's own disks (drive -1) it runs at
// once, here, on the caller's own descriptors. On a drive a mount engine
// serves it runs on a worker with the deadline (dosRunRemoteChange), on the
// job's own copies of the descriptors and of all it captured (by value),
// and j takes the results once it ended; undo takes back what body made
// should the caller have given up first. 21 when the caller gave up.
using TreeUndo = std::function<void(RemoteChange&, const int*)>;

template <class Body>
static uint16_t treeCall(int drive, const DosTreeDir* a, const DosTreeDir* b, bool writing, RemoteChange& j,
                         Body body, TreeUndo undo = nullptr) {
  if (drive < 0) {
    int fds[2] = {a ? a->fd : -1, b ? b->fd : -1};
    return body(j, fds);
  }
  auto job = std::make_shared<RemoteChange>();
  const DosTreeDir* dirs[2] = {a, b};
  job->count = b ? 2 : a ? 1 : 0;
  for (int i = 0; i < job->count; ++i) {
    job->dirs[i].held = fcntl(dirs[i]->fd, F_DUPFD_CLOEXEC, 3);
    job->dirs[i].checked = true;
    if (job->dirs[i].held < 0) return DosErrTooManyOpen;
  }
  job->rc = DosErrGeneralFailure;
  job->act = std::move(body);
  job->undo = std::move(undo);
  uint16_t rc = dosRunRemoteChange(drive, writing, job);
  if (job->givenUp()) return DosErrNotReady;
  j.st = job->st;
  j.born = job->born;
  j.dirs[0].st = job->dirs[0].st;
  j.text.swap(job->text);
  j.count2 = job->count2;
  j.number = job->number;
  std::swap(j.fd, job->fd);
  return rc;
}

// The drive of a call on one or two directories: the first that a mount
// engine serves.
static int driveOf(const DosTreeDir& a, const DosTreeDir* b = nullptr) {
  return a.drive >= 0 ? a.drive : b ? b->drive : -1;
}

// The change seam, where a change is about to act: in the body on the
// caller's thread; a call on a worker has it run before the call.
static void changeSeam(RemoteChange& j) {
  if (!j.onWorker) dosBeforeChange();
}
static void changeSeamAhead(int drive) {
  if (drive >= 0) dosBeforeChange();
}

// The directory just opened as j.fd, with its status in st; closed (3) when
// it is none.
static uint16_t checkOpened(RemoteChange& j, struct stat& st) {
  if (fstat(j.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(j.fd);
    j.fd = -1;
    return DosErrPathNotFound;
  }
  return DosOk;
}

// The directory a call opened (j.fd, status st) as a held directory.
static void takeDir(RemoteChange& j, const struct stat& st, int drive, DosTreeDir& dir) {
  dir.fd = j.fd;
  j.fd = -1;
  dir.dev = st.st_dev;
  dir.ino = st.st_ino;
  dir.drive = drive;
}

uint16_t DosTreeLocate(const Str& path, DosTreePlace& place) {
  place = DosTreePlace();
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  place.host = r.host;
  int drive = dosMountedDriveOf(r.host);
  RemoteChange j;
  if (r.isRoot) {
    place.isRoot = true;
    place.exists = true;
    std::string host = r.host;
    rc = treeCall(drive, nullptr, nullptr, false, j, [host](RemoteChange& j, const int*) -> uint16_t {
      return dosStatx(AT_FDCWD, host.c_str(), 0, j.st, j.born) == 0 ? DosOk : DosErrPathNotFound;
    });
    if (rc) return rc;
    fillStat(place.st, j.st, j.born);
    return DosOk;
  }
  // The parent opened and the entry looked at in it, in one call.
  std::string parent = r.parentHost, name = r.lastHost;
  bool look = r.exists && plainName(name);
  rc = treeCall(drive, nullptr, nullptr, false, j, [parent, name, look](RemoteChange& j, const int*) -> uint16_t {
    j.fd = open(parent.c_str(), dirFlags & ~O_NOFOLLOW);
    if (j.fd < 0) return DosErrPathNotFound;
    if (uint16_t rc = checkOpened(j, j.dirs[0].st)) return rc;
    j.number = look && dosStatx(j.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, j.st, j.born) == 0;
    return DosOk;
  });
  if (rc) return rc;
  takeDir(j, j.dirs[0].st, drive, place.parent);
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
  place.exists = j.number != 0;
  if (place.exists) fillStat(place.st, j.st, j.born);
  return DosOk;
}

uint16_t DosTreeOpenHost(const std::string& hostDir, uint64_t dev, uint64_t ino, DosTreeDir& dir) {
  dir = DosTreeDir();
  int drive = dosMountedDriveOf(hostDir);
  RemoteChange j;
  std::string path = hostDir;
  uint16_t rc = treeCall(drive, nullptr, nullptr, false, j, [path](RemoteChange& j, const int*) -> uint16_t {
    j.fd = open(path.c_str(), dirFlags & ~O_NOFOLLOW);
    if (j.fd < 0) return DosErrPathNotFound;
    return checkOpened(j, j.st);
  });
  if (rc) return rc;
  takeDir(j, j.st, drive, dir);
  if (ino && (dir.dev != dev || dir.ino != ino)) {
    DosTreeClose(dir);
    return DosErrPathNotFound;
  }
  return DosOk;
}

uint16_t DosTreeOpenPlace(const DosTreePlace& place, DosTreeDir& dir) {
  if (!place.exists) return DosErrPathNotFound;
  if (place.st.kind != DosTreeDirectory) return DosErrAccessDenied;
  if (!place.isRoot) return DosTreeOpenDir(place.parent, place.name, &place.st, dir);
  return DosTreeOpenHost(place.host, place.st.dev, place.st.ino, dir);
}

uint16_t DosTreeOpenDir(const DosTreeDir& parent, const std::string& name, const DosTreeStat* expect,
                        DosTreeDir& dir) {
  dir = DosTreeDir();
  if (!plainName(name)) return DosErrPathNotFound;
  if (beforeOpenHook) beforeOpenHook(name.c_str());
  int drive = driveOf(parent);
  RemoteChange j;
  uint16_t rc = treeCall(drive, &parent, nullptr, false, j, [name](RemoteChange& j, const int* fds) -> uint16_t {
    // O_NOFOLLOW with O_DIRECTORY: a link in the entry's place fails to open
    // (ELOOP or ENOTDIR) instead of leading anywhere.
    j.fd = openat(fds[0], name.c_str(), dirFlags);
    if (j.fd < 0) {
      if (errno == ENOENT) return DosErrPathNotFound;
      if (errno == ELOOP || errno == ENOTDIR) return DosErrFileNotFound;
      return dosErr(errno);
    }
    return checkOpened(j, j.st);
  });
  if (rc) return rc;
  takeDir(j, j.st, drive, dir);
  if (expect && (dir.dev != expect->dev || dir.ino != expect->ino)) {
    DosTreeClose(dir);
    return DosErrFileNotFound;
  }
  return DosOk;
}

uint16_t DosTreeOpenUp(const DosTreeDir& dir, DosTreeDir& up) {
  up = DosTreeDir();
  int drive = driveOf(dir);
  RemoteChange j;
  uint16_t rc = treeCall(drive, &dir, nullptr, false, j, [](RemoteChange& j, const int* fds) -> uint16_t {
    j.fd = openat(fds[0], "..", dirFlags);
    if (j.fd < 0) return dosErr(errno);
    return checkOpened(j, j.st);
  });
  if (rc) return rc;
  // Above the drive's root lies the host's own disk.
  takeDir(j, j.st, j.st.st_dev == dir.dev ? drive : -1, up);
  if (up.dev == dir.dev && up.ino == dir.ino) {
    DosTreeClose(up);
    return DosErrPathNotFound;
  }
  return DosOk;
}

uint16_t DosTreeDup(const DosTreeDir& dir, DosTreeDir& copy) {
  copy = DosTreeDir();
  int fd = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosErrTooManyOpen;
  copy.fd = fd;
  copy.dev = dir.dev;
  copy.ino = dir.ino;
  copy.drive = dir.drive;
  return DosOk;
}

void DosTreeClose(DosTreeDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  dir = DosTreeDir();
}

uint16_t DosTreeReadNames(const DosTreeDir& dir, std::string& names, uint32_t& count) {
  names.clear();
  count = 0;
  int drive = driveOf(dir);
  bool steps = drive < 0;  // never the screen from a worker
  RemoteChange j;
  j.text.swap(names);  // its room is used again
  uint16_t rc = treeCall(drive, &dir, nullptr, false, j, [steps](RemoteChange& j, const int* fds) -> uint16_t {
    int fd = openat(fds[0], ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
      j.text.append(n).push_back('\0');
      ++j.count2;
      if (steps) dosEntryStep();
    }
    uint16_t rc = errno ? dosErr(errno) : DosOk;
    closedir(d);
    return rc;
  });
  names.swap(j.text);
  count = rc == DosOk ? j.count2 : 0;
  if (rc) names.clear();
  return rc;
}

// The look at the entry name of the directory fds[0], nofollow.
static uint16_t statIn(RemoteChange& j, int dir, const std::string& name) {
  if (dosStatx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, j.st, j.born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  return DosOk;
}

uint16_t DosTreeStatAt(const DosTreeDir& dir, const std::string& name, DosTreeStat& out) {
  if (!plainName(name)) return DosErrFileNotFound;
  RemoteChange j;
  uint16_t rc = treeCall(driveOf(dir), &dir, nullptr, false, j, [name](RemoteChange& j, const int* fds) {
    return statIn(j, fds[0], name);
  });
  if (rc == DosOk) fillStat(out, j.st, j.born);
  return rc;
}

uint16_t DosTreeStatDir(const DosTreeDir& dir, DosTreeStat& out) {
  RemoteChange j;
  uint16_t rc = treeCall(driveOf(dir), &dir, nullptr, false, j, [](RemoteChange& j, const int* fds) -> uint16_t {
    return dosStatx(fds[0], "", AT_EMPTY_PATH, j.st, j.born) != 0 ? dosErr(errno) : DosOk;
  });
  if (rc == DosOk) fillStat(out, j.st, j.born);
  return rc;
}

uint16_t DosTreeMakeDir(const DosTreeDir& dir, const std::string& name) {
  if (!plainName(name)) return DosErrPathNotFound;
  int drive = driveOf(dir);
  changeSeamAhead(drive);
  RemoteChange j;
  return treeCall(
      drive, &dir, nullptr, true, j,
      [name](RemoteChange& j, const int* fds) -> uint16_t {
        changeSeam(j);
        if (mkdirat(fds[0], name.c_str(), 0700) != 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
        return DosOk;
      },
      [name](RemoteChange&, const int* fds) { unlinkat(fds[0], name.c_str(), AT_REMOVEDIR); });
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
  mode_t mode = DosTreeDirMode(from.mode);
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  RemoteChange j;
  return treeCall(driveOf(dir), &dir, nullptr, true, j, [mode, times](RemoteChange&, const int* fds) -> uint16_t {
    uint16_t rc = DosOk;
    if (fchmod(fds[0], mode) != 0) rc = dosErr(errno);
    if (futimens(fds[0], times) != 0 && rc == DosOk) rc = dosErr(errno);
    return rc;
  });
}

uint16_t DosTreeOpenFile(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         uint16_t& handle, bool again) {
  handle = 0;
  if (!plainName(name)) return DosErrFileNotFound;
  int drive = driveOf(dir);
  RemoteChange j;
  uint16_t rc = treeCall(drive, &dir, nullptr, false, j, [name, expect, again](RemoteChange& j, const int* fds) -> uint16_t {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    j.fd = openat(fds[0], name.c_str(), again ? flags | O_NOATIME : flags);
    if (j.fd < 0 && again && errno == EPERM) j.fd = openat(fds[0], name.c_str(), flags);
    if (j.fd < 0) {
      if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR) return DosErrFileNotFound;
      return dosErr(errno);
    }
    uint16_t rc = DosOk;
    if (dosStatx(j.fd, "", AT_EMPTY_PATH, j.st, j.born) != 0 || !S_ISREG(j.st.st_mode))
      rc = DosErrAccessDenied;
    else if (!sameAs(j.st, j.born, expect))
      rc = DosErrFileNotFound;
    if (rc) {
      close(j.fd);
      j.fd = -1;
    }
    return rc;
  });
  if (rc) return rc;
  int fd = j.fd;
  j.fd = -1;
  return dosAdoptFd(fd, handle, &j.st, drive);
}

// The file a create just opened as j.fd, with its identity: a handle for it
// and made; 5 when it cannot be looked at.
static uint16_t takeMade(RemoteChange& j, int drive, uint16_t& handle, DosTreeStat& made) {
  fillStat(made, j.st, j.born);
  int fd = j.fd;
  j.fd = -1;
  return dosAdoptFd(fd, handle, nullptr, drive);
}

// Opens name in the directory fd as a new file (j.fd, its status in j.st):
// 80 when an entry has the name.
static uint16_t createIn(RemoteChange& j, int dir, const std::string& name, uint32_t mode) {
  j.fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode & 0777);
  if (j.fd < 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  if (dosStatx(j.fd, "", AT_EMPTY_PATH, j.st, j.born) == 0) return DosOk;
  close(j.fd);
  j.fd = -1;
  return DosErrAccessDenied;
}

uint16_t DosTreeCreateFile(const DosTreeDir& dir, const std::string& name, uint32_t mode, uint16_t& handle,
                           DosTreeStat& made) {
  handle = 0;
  if (!plainName(name)) return DosErrPathNotFound;
  int drive = driveOf(dir);
  changeSeamAhead(drive);
  RemoteChange j;
  uint16_t rc = treeCall(
      drive, &dir, nullptr, true, j,
      [name, mode](RemoteChange& j, const int* fds) {
        changeSeam(j);
        return createIn(j, fds[0], name, mode);
      },
      [name](RemoteChange& j, const int* fds) { dosUnmakeFile(j, fds, name); });
  if (rc) return rc;
  return takeMade(j, drive, handle, made);
}

uint16_t DosTreeCreateBeside(const DosTreeDir& dir, std::string& name, uint32_t mode, uint16_t& handle,
                             DosTreeStat& made) {
  handle = 0;
  int drive = driveOf(dir);
  dosBeforeChange();
  RemoteChange j;
  uint16_t rc = treeCall(
      drive, &dir, nullptr, true, j,
      [mode](RemoteChange& j, const int* fds) -> uint16_t {
        for (int tries = 0; tries < 8; ++tries) {
          if (!dosDrawReplacementName(j.text)) return DosErrGeneralFailure;
          uint16_t rc = createIn(j, fds[0], j.text, mode);
          if (rc != DosErrFileExists) return rc;
        }
        return DosErrFileExists;
      },
      [](RemoteChange& j, const int* fds) { dosUnmakeFile(j, fds, j.text); });
  if (rc) return rc;
  name = j.text;
  return takeMade(j, drive, handle, made);
}

uint16_t DosTreeSetTimes(uint16_t handle, const DosTreeStat& from) {
  DosTreeDir file;
  file.fd = dosHandleFd(handle);
  if (file.fd < 0) return DosErrInvalidHandle;
  file.drive = dosHandleDrive(handle);
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  RemoteChange j;
  return treeCall(file.drive, &file, nullptr, true, j, [times](RemoteChange&, const int* fds) -> uint16_t {
    return futimens(fds[0], times) == 0 ? DosOk : dosErr(errno);
  });
}

uint16_t DosTreeSetLinkTimes(const DosTreeDir& dir, const std::string& name, const DosTreeStat& from) {
  if (!plainName(name)) return DosErrFileNotFound;
  timespec times[2] = {{from.atimeSec, from.atimeNsec}, {from.mtimeSec, from.mtimeNsec}};
  RemoteChange j;
  return treeCall(driveOf(dir), &dir, nullptr, true, j, [name, times](RemoteChange&, const int* fds) -> uint16_t {
    return utimensat(fds[0], name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? DosOk : dosErr(errno);
  });
}

uint16_t DosTreeRename(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                       const DosTreeDir& toDir, const std::string& to) {
  int drive = driveOf(fromDir, &toDir);
  changeSeamAhead(drive);
  RemoteChange j;
  return treeCall(
      drive, &fromDir, &toDir, true, j,
      [from, expect, to](RemoteChange& j, const int* fds) -> uint16_t {
        struct stat st;
        uint16_t rc = checkEntry(fds[0], from, expect, st);
        if (rc) return rc;
        if (!plainName(to)) return DosErrPathNotFound;
        changeSeam(j);
        if (renameat2(fds[0], from.c_str(), fds[1], to.c_str(), RENAME_NOREPLACE) == 0) return DosOk;
        if (errno == EXDEV) return DosErrNotSameDevice;
        if (errno == EEXIST || errno == ENOTEMPTY) return DosErrFileExists;
        if (errno == ENOENT) return DosErrFileNotFound;
        return dosErr(errno);
      },
      [from, to](RemoteChange&, const int* fds) {
        renameat2(fds[1], to.c_str(), fds[0], from.c_str(), RENAME_NOREPLACE);
      });
}

uint16_t DosTreeReplace(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                        const DosTreeDir& toDir, const std::string& to, const DosTreeStat& old) {
  int drive = driveOf(fromDir, &toDir);
  changeSeamAhead(drive);
  RemoteChange j;
  return treeCall(drive, &fromDir, &toDir, true, j, [from, expect, to, old](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat st, was;
    uint16_t rc = checkEntry(fds[0], from, expect, st);
    if (rc) return rc;
    if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
    rc = checkEntry(fds[1], to, old, was);
    if (rc) return DosErrFileExists;
    if (S_ISDIR(was.st_mode)) return DosErrAccessDenied;
    changeSeam(j);
    // The names are exchanged in one step; the entry that then has from's
    // name goes only when it is the one checked (else the exchange is undone
    // and each entry keeps its name), and only while the caller still waits
    // for the call (one given up on turns the exchange back).
    if (renameat2(fds[0], from.c_str(), fds[1], to.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat now;
      uint16_t undone = checkEntry(fds[0], from, old, now) == DosOk ? DosOk : DosErrFileExists;
      if (!undone && j.givenUp()) undone = DosErrNotReady;
      if (!undone && unlinkat(fds[0], from.c_str(), 0) != 0) undone = dosErr(errno);
      if (undone) renameat2(fds[0], from.c_str(), fds[1], to.c_str(), RENAME_EXCHANGE);
      return undone;
    }
    if (errno == EXDEV) return DosErrNotSameDevice;
    if (errno == ENOENT) return DosErrFileExists;
    if (errno != EINVAL && errno != ENOSYS) return dosErr(errno);
    // A file system that cannot exchange names: replaced right after the check.
    if (renameat(fds[0], from.c_str(), fds[1], to.c_str()) != 0) return dosErr(errno);
    return DosOk;
  });
}

uint16_t DosTreeReadLink(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         std::string& target) {
  RemoteChange j;
  uint16_t rc = treeCall(driveOf(dir), &dir, nullptr, false, j, [name, expect](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat st;
    uint16_t rc = checkEntry(fds[0], name, expect, st);
    if (rc) return rc;
    if (!S_ISLNK(st.st_mode)) return DosErrFileNotFound;
    j.text.assign(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
    ssize_t n = readlinkat(fds[0], name.c_str(), j.text.data(), j.text.size());
    if (n < 0) return dosErr(errno);
    // A link changed in between (longer now) is not the link checked.
    if (static_cast<size_t>(n) >= j.text.size()) return DosErrFileNotFound;
    j.text.resize(static_cast<size_t>(n));
    return DosOk;
  });
  if (rc == DosOk) target.swap(j.text);
  return rc;
}

uint16_t DosTreeMakeLink(const DosTreeDir& dir, const std::string& name, const std::string& target,
                         DosTreeStat& made) {
  if (!plainName(name)) return DosErrPathNotFound;
  int drive = driveOf(dir);
  changeSeamAhead(drive);
  RemoteChange j;
  uint16_t rc = treeCall(
      drive, &dir, nullptr, true, j,
      [name, target](RemoteChange& j, const int* fds) -> uint16_t {
        changeSeam(j);
        if (symlinkat(target.c_str(), fds[0], name.c_str()) != 0)
          return errno == EEXIST ? DosErrFileExists : dosErr(errno);
        return statIn(j, fds[0], name);
      },
      [name](RemoteChange& j, const int* fds) { dosUnmakeFile(j, fds, name); });
  if (rc == DosOk) fillStat(made, j.st, j.born);
  return rc;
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
  int drive = driveOf(fromDir, &toDir);
  changeSeamAhead(drive);
  RemoteChange j;
  return treeCall(
      drive, &fromDir, &toDir, true, j,
      [from, expect, to](RemoteChange& j, const int* fds) -> uint16_t {
        struct stat st;
        uint16_t rc = checkEntry(fds[0], from, expect, st);
        if (rc) return rc;
        if (!plainName(to)) return DosErrPathNotFound;
        changeSeam(j);
        // Flags 0: a link in from's place would itself be linked, never its
        // target; the check above makes it the file expected.
        if (linkat(fds[0], from.c_str(), fds[1], to.c_str(), 0) != 0)
          return errno == EEXIST ? DosErrFileExists : dosErr(errno);
        // The new name must lead to that file: a file swapped in between the
        // check and the link loses the name again.
        if (checkEntry(fds[1], to, expect, j.st) != DosOk) {
          unlinkat(fds[1], to.c_str(), 0);
          return DosErrFileNotFound;
        }
        return DosOk;
      },
      [to](RemoteChange& j, const int* fds) {
        struct stat now;
        if (fstatat(fds[1], to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == j.st.st_dev &&
            now.st_ino == j.st.st_ino)
          unlinkat(fds[1], to.c_str(), 0);
      });
}

uint16_t DosTreeRemove(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect) {
  int drive = driveOf(dir);
  changeSeamAhead(drive);
  RemoteChange j;
  return treeCall(drive, &dir, nullptr, true, j, [name, expect](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat st;
    uint16_t rc = checkEntry(fds[0], name, expect, st);
    if (rc) return rc;
    if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
    changeSeam(j);
    if (unlinkat(fds[0], name.c_str(), 0) != 0) return errno == ENOENT ? DosErrFileNotFound : DosErrAccessDenied;
    return DosOk;
  });
}

// The removal of the empty directory name of fds[0], once it was found to
// be expect's directory (st) and no drive's current directory.
static uint16_t removeDirIn(RemoteChange& j, int dir, const std::string& name) {
  changeSeam(j);
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return errno == ENOENT ? DosErrPathNotFound : DosErrAccessDenied;
  return DosOk;
}

uint16_t DosTreeRemoveDir(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect) {
  int drive = driveOf(dir);
  // On the caller's thread the look, the check of the current directories
  // and the removal are one call; on a worker the check (which asks the
  // drives itself) comes between the look and the removal.
  RemoteChange j;
  uint16_t rc = treeCall(drive, &dir, nullptr, false, j, [name, expect](RemoteChange& j, const int* fds) -> uint16_t {
    if (checkEntry(fds[0], name, expect, j.st) != DosOk || !S_ISDIR(j.st.st_mode)) return DosErrPathNotFound;
    if (j.onWorker) return DosOk;
    if (dosHoldsCurrentDirectory(j.st, true)) return DosErrCurrentDirectory;
    return removeDirIn(j, fds[0], name);
  });
  if (rc || drive < 0) return rc;
  if (dosHoldsCurrentDirectory(j.st, true)) return DosErrCurrentDirectory;
  dosBeforeChange();
  RemoteChange k;
  return treeCall(drive, &dir, nullptr, true, k, [name, expect](RemoteChange& j, const int* fds) -> uint16_t {
    if (checkEntry(fds[0], name, expect, j.st) != DosOk || !S_ISDIR(j.st.st_mode)) return DosErrPathNotFound;
    return removeDirIn(j, fds[0], name);
  });
}

bool DosTreeMakeWritable(const DosTreeDir& dir) {
  RemoteChange j;
  return treeCall(driveOf(dir), &dir, nullptr, true, j, [](RemoteChange&, const int* fds) -> uint16_t {
           struct stat st;
           if (fstat(fds[0], &st) != 0) return DosErrAccessDenied;
           if ((st.st_mode & 0300) == 0300) return DosOk;
           return fchmod(fds[0], (st.st_mode & 07777) | 0300) == 0 ? DosOk : DosErrAccessDenied;
         }) == DosOk;
}

int64_t DosTreeFreeBytes(const DosTreeDir& dir) {
  RemoteChange j;
  uint16_t rc = treeCall(driveOf(dir), &dir, nullptr, false, j, [](RemoteChange& j, const int* fds) -> uint16_t {
    struct statvfs vs;
    if (fstatvfs(fds[0], &vs) != 0) return DosErrGeneralFailure;
    j.number = static_cast<int64_t>(static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize);
    return DosOk;
  });
  return rc == DosOk ? j.number : -1;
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
  // A drive a mount engine serves: checked at once by the caller, whose
  // data calls have the deadline (a worker here could hold up the walk).
  if (src.drive >= 0 || dst.drive >= 0) return DosErrTooManyOpen;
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
