// This file contains the file services of the DOS layer: directory search
// (find first / find next), attributes, the handle table with open, create,
// read, write, seek and close, delete, rename, make and remove directory,
// the DOS version, the environment and the same-file test. Globals: the
// handle table, the live searches, the version override, the write and
// create seams.
// Start-up: dosFilesReset, called by DosStart.
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"
#include "platform/pc/cp437.h"
#include "platform/pc/terminal.h"
#include "platform/pc/termio.h"

// ---- Handles ----
// DOS handles 0-2 are the standard handles of the process; files opened
// later get the lowest free handle from 5 on (3 and 4 are DOS's AUX and PRN,
// which this layer does not offer).

static const int firstFileHandle = 5;
static const int maxHandles = 255;
static bool corruptNextWrite = false;
static bool endReadArmed = false;
static uint64_t endReadAt = 0;
static void (*afterWriteHook)() = nullptr;
static void (*beforeCreateHook)() = nullptr;
static void (*beforeChangeHook)() = nullptr;
static uint32_t slowDiskMs = 0;
static uint32_t entrySteps = 0;
static uint8_t versionMajor = 6, versionMinor = 22;

// The host descriptor of each DOS handle, -1 when it is free.
static constinit std::array<int, maxHandles> handleFd = []() constexpr {
  std::array<int, maxHandles> fds;
  fds.fill(-1);
  for (int h = 0; h < 3; ++h) fds[h] = h;
  return fds;
}();

static void resetHandles() {
  for (int h = firstFileHandle; h < maxHandles; ++h)
    if (handleFd[h] >= 0) {
      close(handleFd[h]);
      handleFd[h] = -1;
    }
  for (int h = 0; h < 3; ++h) handleFd[h] = h;
}

// The status of a file as it was when the handle was opened, kept for the
// first data call on the handle: that call then needs no status call of its
// own. Any other use of the handle forgets it, as does the data call.
static std::array<struct stat, maxHandles> openedStat;
static std::array<bool, maxHandles> openedStatKept;

static int rawFdOf(uint16_t handle) { return handle < maxHandles ? handleFd[handle] : -1; }

static int fdOf(uint16_t handle) {
  int fd = rawFdOf(handle);
  if (fd >= 0) openedStatKept[handle] = false;
  return fd;
}

// The status of the open file of handle: the one kept from its open, once,
// otherwise asked of the host. 0 or -1 with errno, as fstat.
static int handleStat(uint16_t handle, int fd, struct stat& st) {
  if (handle < maxHandles && openedStatKept[handle]) {
    openedStatKept[handle] = false;
    st = openedStat[handle];
    return 0;
  }
  return fstat(fd, &st);
}

// A file without write permission bits is read-only for every user,
// the superuser included, as the attribute is on DOS.
static bool readOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

// The drive a mount engine serves that each handle's file lies on (-1: a
// file of the host's own disks); its data calls then have a deadline.
static std::array<int8_t, maxHandles> handleDrive = [] {
  std::array<int8_t, maxHandles> d;
  d.fill(-1);
  return d;
}();

static uint16_t newHandle(int fd, uint16_t& handle, const struct stat* opened = nullptr) {
  for (int h = firstFileHandle; h < maxHandles; ++h)
    if (handleFd[h] < 0) {
      handleFd[h] = fd;
      handleDrive[h] = -1;
      handle = static_cast<uint16_t>(h);
      openedStatKept[h] = opened != nullptr;
      if (opened) openedStat[h] = *opened;
      return DosOk;
    }
  close(fd);
  return DosErrTooManyOpen;
}

// A handle just opened (rc 0) in the host directory dir: notes its drive.
// handle is read only here, after the open that sets it has run.
static uint16_t onDrive(uint16_t rc, const uint16_t& handle, const std::string& dir) {
  if (rc == DosOk && handle < maxHandles) handleDrive[handle] = static_cast<int8_t>(dosMountedDriveOf(dir));
  return rc;
}

static int driveOfHandle(uint16_t handle) { return handle < maxHandles && handleFd[handle] >= 0 ? handleDrive[handle] : -1; }

// ---- Searches ----
// A search walks the directory table it started on, so the directory is
// read once however many entries a caller asks for; entries are looked at
// (stat) only as find next reaches them.

// The directory a search stats its entries in, opened once per search.
struct DirFd {
  int fd = -1;
  DirFd() = default;
  DirFd(DirFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  DirFd& operator=(DirFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~DirFd() {
    if (fd >= 0) close(fd);
  }
};

// The look at one entry of a search on a drive a mount engine serves, as
// fillEntry and briefKind take it: the entry followed (found, a broken
// link), its birth time, and for a link the link's own identity.
struct EntryLook {
  uint8_t state = 0;  // 0 not looked at, 1 gone since the read, 2 found
  bool broken = false, self = false;
  struct stat st {};
  uint64_t born = 0, selfDev = 0, selfIno = 0, selfBorn = 0;
};

struct Search {
  uint32_t id = 0;
  std::shared_ptr<DirTable> table;
  std::string hostDir;
  DirFd dir;
  char pattern[11];
  uint8_t mask = 0;
  bool dots = false;    // "." and ".." still to come (a subdirectory)
  int single = -1;      // the one entry of a pattern without wildcards
  bool dirFailed = false;  // the directory could not be opened to look at entries
  bool matchesAll = false; // the pattern is *.* (every name fits it)
  bool brief = false;      // files and directories are given unlooked at (DosFindNextManyBrief)
  // Entries looked at ahead by DosFindNextMany, for that call only: table
  // index of the first, then per entry whether its stat succeeded, the stat
  // and the birth time.
  uint32_t aheadFirst = 0;
  std::vector<uint8_t> aheadOk;
  std::vector<struct stat> aheadStat;
  std::vector<uint64_t> aheadBorn;
  // On a drive a mount engine serves (remote: its number, else -1) every
  // look has the deadline: the directory's status and the entries' looks
  // come from the workers, a batch at a time (looksFirst: the table index
  // of looks[0]); notReady once the user gave one up.
  int remote = -1;
  struct stat dirSt {};
  bool dirStOk = false;
  uint32_t looksFirst = 0;
  std::vector<EntryLook> looks;
  bool notReady = false;
};

static std::deque<Search> searches;   // the newest at the back
static const size_t maxSearches = 32; // DOS programs never end a search
static uint32_t nextSearchId = 1;

void dosFilesReset() {
  resetHandles();
  searches.clear();
  corruptNextWrite = false;
  endReadArmed = false;
  afterWriteHook = nullptr;
  beforeCreateHook = nullptr;
  beforeChangeHook = nullptr;
  slowDiskMs = 0;
  entrySteps = 0;
}

// ---- Long work ----
// Commands run to their end without waiting for a key, so nothing else would
// show the screen while they work: the file services present it themselves,
// at most 30 times a second (PresentIfDue). A slowed disk (the test seam)
// takes its time after the check, as a real call would.

void dosWorkStep() {
  PresentIfDue();
  if (slowDiskMs) ClockAdvance(slowDiskMs);
}

void dosEntryStep() {
  if (slowDiskMs || (++entrySteps & 255) == 0) dosWorkStep();
}

void DosTestSlowDisk(uint32_t ms) { slowDiskMs = ms; }

static Search* searchOf(uint32_t id) {
  for (Search& s : searches)
    if (s.id == id) return &s;
  return nullptr;
}

// True when an entry of attribute a is found under the search mask: normal,
// read-only and archive entries always, hidden, system and directory
// entries only when their bit is asked for.
static bool maskAdmits(uint8_t a, uint8_t mask) {
  return (a & (AttrHidden | AttrSystem | AttrDirectory) & ~mask) == 0;
}

static void setShortName(SearchRec& rec, std::string_view name) {
  size_t n = std::min<size_t>(name.size(), 12);
  std::memmove(rec.name, name.data(), n);  // name may be the record's own
  rec.name[n] = 0;
}

static void setHost(SearchRec& rec, const char* host) {
  size_t n = std::min<size_t>(std::strlen(host), sizeof rec.host - 1);
  std::memmove(rec.host, host, n);
  rec.host[n] = 0;
}

// What a record says of the entry besides its names.
static void fillDetails(SearchRec& rec, uint8_t attr, const struct stat& st) {
  rec.attr = attr;
  rec.hostSize = S_ISDIR(st.st_mode) || st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  rec.dev = st.st_dev;
  rec.ino = st.st_ino;
  rec.packedTime = dosPackedTimeOf(st.st_mtime);
  rec.size = S_ISDIR(st.st_mode) ? 0
             : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                          : static_cast<uint32_t>(st.st_size);
}

static void fillRecord(SearchRec& rec, uint8_t attr, const struct stat& st, std::string_view name) {
  fillDetails(rec, attr, st);
  rec.host[0] = 0;
  setShortName(rec, name);
}

// True when entry i is live and its short name fits the search's pattern.
static bool namedByPattern(const Search& s, uint32_t i) {
  const DirTable& t = *s.table;
  if (!dosEntryLive(t, i)) return false;
  if (s.single >= 0 || s.matchesAll) return true;
  char name[12], fcb[11];
  dosFcbForm(std::string_view(name, dosEntryShort(t, i, name)), fcb);
  return dosFcbMatch(s.pattern, fcb);
}

// ---- Looking ahead ----
// A listing looks at its entries one after another, each look (a statx)
// waiting on the kernel for a few microseconds. DosFindNextMany has the
// candidates it is about to give looked at together first, by the caller
// and a few worker threads, each entry by its own statx on the search's
// directory; the workers are joined before any result is used, run with
// every signal blocked, and the results serve that one call only, so what
// a search gives is what consecutive find nexts give. Only a successful
// first look is kept: anything else is looked at again as before.

static const uint32_t aheadPerWorker = 128;  // below that a thread costs more than it saves
static const uint32_t aheadWorkers = 4;      // the caller included

static bool takeAhead(Search& s, uint32_t i, struct stat& st, uint64_t& born) {
  if (i < s.aheadFirst || i - s.aheadFirst >= s.aheadOk.size()) return false;
  uint32_t k = i - s.aheadFirst;
  if (!s.aheadOk[k]) return false;
  s.aheadOk[k] = 0;
  st = s.aheadStat[k];
  born = s.aheadBorn[k];
  return true;
}

static void dropAhead(Search& s) {
  s.aheadOk.clear();
  s.aheadStat.clear();
  s.aheadBorn.clear();
}

// Runs look over the n items in shares, on the caller and (for enough
// items) a few threads with every signal blocked, all joined on return.
static void lookTogether(uint32_t n, const std::function<void(uint32_t, uint32_t)>& look) {
  uint32_t workers = std::max<uint32_t>(1, std::min(aheadWorkers, n / aheadPerWorker));
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::vector<std::thread> helpers;
  for (uint32_t w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back(look, n * w / workers, n * (w + 1) / workers);
    } catch (...) {  // no thread: the caller looks at that share itself
      look(n * w / workers, n * (w + 1) / workers);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  look(0, n / workers);
  for (auto& h : helpers) h.join();
}

// Looks at up to n entries from table index first on, those a search of
// every name would go on to look at.
static void lookAhead(Search& s, uint32_t first, uint32_t n) {
  dropAhead(s);
  const DirTable& t = *s.table;
  uint32_t size = dosTableSize(t);
  if (!s.matchesAll || s.single >= 0 || s.brief || s.remote >= 0 || first >= size) return;
  n = std::min(n, size - first);  // what is left of the directory decides whether a look ahead pays
  if (n < aheadPerWorker) return;
  if (s.dir.fd < 0) s.dir.fd = open(s.hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.dir.fd < 0) return;
  std::vector<const char*> hosts(n);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t i = first + k;
    const char* host = namedByPattern(s, i) ? dosEntryHostC(t, i) : nullptr;
    // The same cheap filters as fillEntry's, before any look.
    if (host && dosEntryType(t, i) == DT_DIR && !(s.mask & AttrDirectory)) host = nullptr;
    if (host && host[0] == '.' && !(s.mask & AttrHidden)) host = nullptr;
    hosts[k] = host;
  }
  s.aheadFirst = first;
  s.aheadOk.assign(n, 0);
  s.aheadStat.resize(n);
  s.aheadBorn.assign(n, 0);
  int fd = s.dir.fd;
  lookTogether(n, [&](uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k)
      if (hosts[k]) s.aheadOk[k] = dosStatx(fd, hosts[k], 0, s.aheadStat[k], s.aheadBorn[k]) == 0;
  });
}

// ---- Looks on a drive a mount engine serves ----
// A search there opens its directory, looks at its status and whether it
// can be searched on a worker with the deadline (DosRemoteRun: a listing
// asks again after an Abort), and looks at its entries in batches of up
// to remoteBatch candidates from the one asked for, each batch one call
// on a worker, so a listing waits on the workers about once per batch and
// never on the caller's thread. The job owns its names and its duplicate
// of the directory's descriptor.

static const uint32_t remoteBatch = 256;

struct RemoteLooks {
  std::string path;
  int dir = -1;
  bool searchable = true, dirOk = false;
  int openErr = 0;
  struct stat dirSt {};
  std::vector<std::string> names;  // empty: not looked at
  std::vector<uint8_t> types;
  std::vector<EntryLook> looks;
  ~RemoteLooks() {
    if (dir >= 0) close(dir);
  }
};

static void lookAtEntries(RemoteLooks& j) {
  for (size_t k = 0; k < j.names.size(); ++k) {
    if (j.names[k].empty()) continue;
    EntryLook& l = j.looks[k];
    const char* host = j.names[k].c_str();
    l.state = dosStatFollow(j.dir, host, l.st, l.broken, &l.born) == 0 ? 2 : 1;
    struct stat self;
    uint64_t born = 0;
    if (l.state == 2 && !l.broken && (j.types[k] == DT_LNK || j.types[k] == DT_UNKNOWN) &&
        dosStatx(j.dir, host, AT_SYMLINK_NOFOLLOW, self, born) == 0) {
      l.self = true;
      l.selfDev = self.st_dev;
      l.selfIno = self.st_ino;
      l.selfBorn = born;
    }
  }
}

// Opens the directory of a search on such a drive; 21 when the user gave
// up. s.dir.fd stays -1 when it cannot be opened.
static uint16_t openRemoteSearch(Search& s) {
  auto job = std::make_shared<RemoteLooks>();
  job->path = s.hostDir;
  bool ended = DosRemoteRun(static_cast<uint8_t>(s.remote), false, [job]() {
    RemoteLooks& j = *job;
    j.dir = open(j.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (j.dir < 0) {
      j.openErr = errno;
      return;
    }
    j.dirOk = fstat(j.dir, &j.dirSt) == 0;
    j.searchable = faccessat(AT_FDCWD, j.path.c_str(), X_OK, AT_EACCESS) == 0 || errno != EACCES;
  });
  if (!ended) return DosErrNotReady;
  if (!job->searchable) return DosErrPathNotFound;
  s.dir.fd = job->dir;
  job->dir = -1;
  s.dirSt = job->dirSt;
  s.dirStOk = job->dirOk;
  return DosOk;
}

// The look at entry i of a search on such a drive: from the batch that
// holds it, else from a new batch of the entries from i on that the search
// would look at (counting: only links and entries of unknown type, as a
// count looks at). Null when the user gave up (the search then ends).
static const EntryLook* remoteLookAt(Search& s, uint32_t i, bool counting) {
  if (i >= s.looksFirst && i - s.looksFirst < s.looks.size() && s.looks[i - s.looksFirst].state)
    return &s.looks[i - s.looksFirst];
  if (s.notReady || s.dir.fd < 0) return nullptr;
  const DirTable& t = *s.table;
  uint32_t size = dosTableSize(t);
  uint32_t n = s.single >= 0 ? 1 : std::min(remoteBatch, size - std::min(i, size));
  auto job = std::make_shared<RemoteLooks>();
  job->dir = fcntl(s.dir.fd, F_DUPFD_CLOEXEC, 3);
  if (job->dir < 0) return nullptr;
  job->names.resize(n);
  job->types.resize(n);
  job->looks.resize(n);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t e = i + k;
    uint8_t type = dosEntryType(t, e);
    const char* host = dosEntryHostC(t, e);
    bool wanted = k == 0 || (namedByPattern(s, e) &&
                             (counting ? type != DT_REG && type != DT_DIR
                                       : !(type == DT_DIR && !(s.mask & AttrDirectory)) &&
                                             !(host[0] == '.' && !(s.mask & AttrHidden)) &&
                                             !(s.brief && (type == DT_REG || type == DT_DIR))));
    if (wanted) job->names[k] = host;
    job->types[k] = type;
  }
  if (!DosRemoteRun(static_cast<uint8_t>(s.remote), false, [job]() { lookAtEntries(*job); })) {
    s.notReady = true;
    return nullptr;
  }
  s.looksFirst = i;
  s.looks.swap(job->looks);
  return &s.looks[0];
}

// Fills rec with entry i when the search finds it (its attributes admitted
// by the mask); false when not, or when it has gone since the read. Opens
// the search's directory on first use (s.dir.fd stays -1 when it cannot).
static bool fillEntry(Search& s, uint32_t i, SearchRec& rec) {
  const DirTable& t = *s.table;
  uint8_t type = dosEntryType(t, i);
  // A cheap filter from the directory's own type before any stat.
  const char* host = dosEntryHostC(t, i);
  if (type == DT_DIR && !(s.mask & AttrDirectory)) return false;
  if (host[0] == '.' && !(s.mask & AttrHidden)) return false;
  if (s.dir.fd < 0 && s.remote < 0) s.dir.fd = open(s.hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.dir.fd < 0) {
    s.dirFailed = true;
    return false;
  }
  rec.pending = rec.gone = false;
  if (s.brief && (type == DT_REG || type == DT_DIR)) {
    // The directory bit and the hidden bit are all that a mask tests (a
    // regular file is never a system entry), and both are known already.
    uint8_t a = static_cast<uint8_t>((host[0] == '.' ? AttrHidden : 0) | (type == DT_DIR ? AttrDirectory : 0));
    if (!maskAdmits(a, s.mask)) return false;
    char shortName[12];
    size_t shortLen = static_cast<size_t>(dosEntryShort(t, i, shortName));
    rec.attr = a;
    rec.hostSize = rec.dev = rec.ino = rec.born = 0;
    rec.packedTime = rec.size = 0;
    setShortName(rec, std::string_view(shortName, shortLen));
    rec.pending = true;
    setHost(rec, host);
    return true;
  }
  struct stat st;
  bool broken;
  uint64_t born = 0;
  const EntryLook* look = nullptr;
  if (s.remote >= 0) {
    look = remoteLookAt(s, i, false);
    if (!look) {
      s.dirFailed = true;
      return false;
    }
    if (look->state != 2) return false;
    st = look->st;
    broken = look->broken;
    born = look->born;
  } else if (takeAhead(s, i, st, born)) {
    broken = false;
  } else if (dosStatFollow(s.dir.fd, host, st, broken, &born) != 0) {
    return false;  // gone since the read: skipped
  }
  uint8_t a = dosAttrOf(host, st, broken);
  if (!maskAdmits(a, s.mask)) return false;
  char shortName[12];
  int shortLen = dosEntryShort(t, i, shortName);
  fillRecord(rec, a, st, std::string_view(shortName, shortLen));
  rec.born = born;
  // The identity is the entry's own: for a link, the link's.
  struct stat self;
  if (look) {
    if (look->self) {
      rec.dev = look->selfDev;
      rec.ino = look->selfIno;
      rec.born = look->selfBorn;
    }
  } else if (!broken && (type == DT_LNK || type == DT_UNKNOWN) &&
             dosStatx(s.dir.fd, host, AT_SYMLINK_NOFOLLOW, self, born) == 0) {
    rec.dev = self.st_dev;
    rec.ino = self.st_ino;
    rec.born = born;
  }
  setHost(rec, host);
  return true;
}

// The next match of a search at or after rec.index; 18 at the end.
static uint16_t advance(Search& s, SearchRec& rec) {
  if (s.dots) {
    // "." and ".." carry the directory's own stamp, as the two entries DOS
    // writes when it makes a directory do.
    while (rec.index < 2) {
      const char* name = rec.index == 0 ? "." : "..";
      const std::string& host = s.hostDir;
      ++rec.index;
      char fcb[11];
      dosFcbForm(name, fcb);
      struct stat st;
      bool looked = s.remote >= 0 ? (st = s.dirSt, s.dirStOk) : stat(host.c_str(), &st) == 0;
      if (!dosFcbMatch(s.pattern, fcb) || !maskAdmits(AttrDirectory, s.mask) || !looked) continue;
      fillRecord(rec, AttrDirectory, st, name);
      return DosOk;
    }
  }
  const DirTable& t = *s.table;
  if (s.single >= 0) {  // a name without wildcards: that one entry, then the end
    if (rec.index > static_cast<uint32_t>(s.single)) return DosErrNoMoreFiles;
    rec.index = static_cast<uint32_t>(s.single);
  }
  for (;;) {
    uint32_t i = rec.index - (s.dots ? 2 : 0);
    if (i >= dosTableSize(t) || (s.single >= 0 && i != static_cast<uint32_t>(s.single))) break;
    ++rec.index;
    if (!namedByPattern(s, i)) continue;
    if (fillEntry(s, i, rec)) return DosOk;
    if (s.dirFailed) break;
  }
  return s.notReady ? DosErrNotReady : DosErrNoMoreFiles;
}

// The kind of entry i under the search by the directory read's own type,
// for a count: -1 not found by the search, 0 a file, 1 a directory. Only a
// link or an entry of unknown type is looked at (stat), to follow it.
static int briefKind(Search& s, uint32_t i) {
  const DirTable& t = *s.table;
  const char* host = dosEntryHostC(t, i);
  uint8_t a = host[0] == '.' ? AttrHidden : 0;
  switch (dosEntryType(t, i)) {
    case DT_DIR: a |= AttrDirectory; break;
    case DT_REG: break;
    case DT_FIFO: case DT_SOCK: case DT_CHR: case DT_BLK: a |= AttrSystem; break;
    default: {
      if (s.remote >= 0) {
        const EntryLook* l = remoteLookAt(s, i, true);
        if (!l || l->state != 2) return -1;
        a = dosAttrOf(host, l->st, l->broken);
        break;
      }
      if (s.dir.fd < 0) s.dir.fd = open(s.hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      bool broken;
      if (s.dir.fd < 0 || dosStatFollow(s.dir.fd, host, st, broken) != 0) return -1;
      a = dosAttrOf(host, st, broken);
    }
  }
  if (!maskAdmits(a, s.mask)) return -1;
  return (a & AttrDirectory) ? 1 : 0;
}

uint16_t DosFindCount(SearchRec& rec, uint32_t& files, uint32_t& directories) {
  files = directories = 0;
  dosWorkStep();
  Search* s = searchOf(rec.searchId);
  if (!s) return DosErrNoMoreFiles;
  // The newest matches, kept so that the last one can be given in full
  // even when it has gone since the directory was read.
  constexpr int Kept = 8;
  uint32_t recent[Kept];
  int kinds[Kept];
  uint32_t seen = 0;
  const DirTable& t = *s->table;
  uint32_t base = s->dots ? 2 : 0;
  auto note = [&](uint32_t at, int kind) {
    (kind ? directories : files) += 1;
    recent[seen % Kept] = at;
    kinds[seen % Kept] = kind;
    ++seen;
  };
  for (uint32_t d = rec.index; d < base; ++d) {  // "." and "..", directories
    char fcb[11];
    dosFcbForm(d == 0 ? "." : "..", fcb);
    if (dosFcbMatch(s->pattern, fcb) && maskAdmits(AttrDirectory, s->mask)) note(d, 1);
  }
  for (uint32_t i = std::max(rec.index, base) - base; s->single < 0 && i < dosTableSize(t); ++i) {
    if ((i & 255) == 0) dosWorkStep();
    if (!namedByPattern(*s, i)) continue;
    int kind = briefKind(*s, i);
    if (kind >= 0) note(i + base, kind);
  }
  // The last match in full, as find next gives it; one that has gone since
  // the read is not counted and the one before it is taken.
  uint16_t rc = DosErrNoMoreFiles;
  for (uint32_t k = 0; k < seen && k < static_cast<uint32_t>(Kept); ++k) {
    uint32_t slot = (seen - 1 - k) % Kept;
    uint32_t at = recent[slot];
    SearchRec full = rec;
    full.index = at;
    bool ok = at < base ? advance(*s, full) == DosOk && full.index == at + 1 : fillEntry(*s, at - base, full);
    if (ok) {
      full.index = at + 1;
      rec = full;
      rc = DosOk;
      break;
    }
    (kinds[slot] ? directories : files) -= 1;
  }
  if (s->notReady) rc = DosErrNotReady;  // the count is not whole
  uint32_t id = s->id;
  for (auto it = searches.begin(); it != searches.end(); ++it)
    if (it->id == id) {
      searches.erase(it);
      break;
    }
  return rc;
}

uint16_t DosFindFirst(const Str& pattern, uint8_t attrMask, SearchRec& rec) {
  dosWorkStep();
  std::memset(&rec, 0, sizeof rec);
  Resolved r;
  uint16_t rc = dosResolve(pattern, r);
  if (rc) return rc;
  if (r.isRoot) return DosErrNoMoreFiles;  // a root is no entry of a directory
  rec.dirDev = r.parent->dev;
  rec.dirIno = r.parent->ino;
  // A directory that can be read but not searched lists names it cannot
  // look at: the path is not found, as through any unsearchable directory.
  // On a drive a mount engine serves that look is the search's opening.
  int remote = DosDrives[r.drive].target.empty() ? -1 : r.drive;
  if (remote < 0 && faccessat(AT_FDCWD, r.parentHost.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES)
    return DosErrPathNotFound;
  Search s;
  s.id = nextSearchId++;
  s.table = r.parent;
  s.hostDir = r.parentHost;
  s.remote = remote;
  if (remote >= 0 && (rc = openRemoteSearch(s))) return rc;
  s.mask = attrMask;
  s.dots = !r.dirs.empty();
  bool wild = dosHasWildcard(r.lastGiven);
  dosFcbForm(wild ? r.lastGiven : r.lastDos, s.pattern);  // upper-cased on the way
  s.matchesAll = std::memcmp(s.pattern, "???????????", 11) == 0;
  if (!wild) {
    if (!r.exists || r.entry < 0) return DosErrFileNotFound;
    s.single = r.entry;
    s.dots = false;
  }
  rec.searchId = s.id;
  rec.index = 0;
  uint16_t found = advance(s, rec);
  if (found == DosErrNotReady) return found;
  if (found != DosOk) return wild ? DosErrNoMoreFiles : DosErrFileNotFound;
  searches.push_back(std::move(s));
  if (searches.size() > maxSearches) searches.pop_front();
  return DosOk;
}

uint16_t DosFindNext(SearchRec& rec) {
  dosWorkStep();
  Search* s = searchOf(rec.searchId);
  if (!s) return DosErrNoMoreFiles;
  uint16_t rc = advance(*s, rec);
  if (rc != DosOk) {
    uint32_t id = s->id;
    for (auto it = searches.begin(); it != searches.end(); ++it)
      if (it->id == id) {
        searches.erase(it);
        break;
      }
  }
  return rc;
}

uint16_t DosFindNextManyBrief(SearchRec& rec, uint32_t max, const std::function<void(const SearchRec&)>& take) {
  Search* s = searchOf(rec.searchId);
  if (!s) return DosErrNoMoreFiles;
  uint32_t id = s->id;
  s->brief = true;  // nothing to look at ahead either
  uint16_t rc = DosFindNextMany(rec, max, take);
  if (Search* still = searchOf(id)) still->brief = false;  // at the end the search is gone
  return rc;
}

// The looks of DosEntryDetails: the entries of names (empty: not asked)
// in the directory dir, when it is still the one of dirDev and dirIno.
struct EntryLooks {
  std::string dir;
  uint64_t dirDev = 0, dirIno = 0;
  std::vector<std::string> names;
  std::vector<struct stat> st;
  std::vector<uint64_t> born;
  std::vector<uint8_t> ok;
};

static void lookAt(EntryLooks& j) {
  int fd = open(j.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat dirSt;
  if (fd >= 0 && j.dirIno && (fstat(fd, &dirSt) != 0 || dirSt.st_dev != j.dirDev || dirSt.st_ino != j.dirIno)) {
    close(fd);  // another directory in its place: nothing of it is taken for the entries listed
    fd = -1;
  }
  if (fd < 0) return;
  lookTogether(static_cast<uint32_t>(j.names.size()), [&](uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k)
      if (!j.names[k].empty()) j.ok[k] = dosStatx(fd, j.names[k].c_str(), AT_SYMLINK_NOFOLLOW, j.st[k], j.born[k]) == 0;
  });
  close(fd);
}

void DosEntryDetails(const std::string& hostDir, SearchRec* const* recs, size_t count, uint64_t dirDev,
                     uint64_t dirIno) {
  dosWorkStep();
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
  // Only the looks run together; the records are filled in afterwards. On
  // a drive a mount engine serves they run on a worker with a deadline,
  // on the job's own copies of the names (an entry not looked at, as when
  // the user gives up, counts as gone).
  auto job = std::make_shared<EntryLooks>();
  job->dir = hostDir;
  job->dirDev = dirDev;
  job->dirIno = dirIno;
  job->names.resize(n);
  job->st.resize(n);
  job->born.assign(n, 0);
  job->ok.assign(n, 0);
  for (uint32_t k = 0; k < n; ++k)
    if (recs[k]->pending) job->names[k] = recs[k]->host;
  int remote = dosMountedDriveOf(hostDir);
  bool looked = remote < 0 ? (lookAt(*job), true)
                           : DosRemoteRun(static_cast<uint8_t>(remote), false, [job]() { lookAt(*job); });
  std::vector<struct stat> st;
  std::vector<uint64_t> born;
  std::vector<uint8_t> ok(n, 0);
  if (looked) {
    st.swap(job->st);
    born.swap(job->born);
    ok.swap(job->ok);
  }
  for (uint32_t k = 0; k < n; ++k) {
    SearchRec& rec = *recs[k];
    if (!rec.pending) continue;
    rec.pending = false;
    // The entry itself: a file or directory then is what the read gave; a
    // link or anything else in its place is another entry.
    bool wasDir = rec.attr & AttrDirectory;
    if (!ok[k] || (wasDir ? !S_ISDIR(st[k].st_mode) : !S_ISREG(st[k].st_mode))) {
      rec.gone = true;
      rec.dev = rec.ino = rec.born = 0;
      continue;
    }
    fillDetails(rec, dosAttrOf(rec.host, st[k], false), st[k]);  // the names are the brief search's
    rec.born = born[k];
  }
}

uint16_t DosFindNextMany(SearchRec& rec, uint32_t max, const std::function<void(const SearchRec&)>& take) {
  Search* s = searchOf(rec.searchId);
  if (!s) return DosErrNoMoreFiles;
  uint32_t dotsLeft = s->dots && rec.index < 2 ? 2 - rec.index : 0;
  lookAhead(*s, rec.index - (s->dots ? 2 : 0) + dotsLeft, max - std::min(max, dotsLeft));
  uint32_t id = s->id;
  for (uint32_t got = 0; got < max; ++got) {
    uint16_t rc = DosFindNext(rec);  // at the end the search is gone, and its look-ahead with it
    if (rc != DosOk) return got ? DosOk : rc;
    take(rec);
  }
  for (Search& t : searches)
    if (t.id == id) dropAhead(t);
  return DosOk;
}

// ---- Directories by descriptor ----
// Every create, delete, rename and open names its entry relative to an open
// directory, and acts only when that directory is the one expected (the one
// a path was resolved in, the one a reference was made in): the directory
// the running command holds (DosHoldDir), else one opened for the call. So
// a directory put in the place of the one named, a link to another one
// say, never takes a change meant for it, and nothing is acted on by a
// whole path that could be walked differently between a check and the act.

// Runs the change seam, once, where a change is about to act.
static void beforeChange() {
  if (void (*hook)() = beforeChangeHook) {
    beforeChangeHook = nullptr;
    hook();
  }
}

class DirAt {
 public:
  // hostDir, when it is the directory of device dev and inode ino (any
  // directory when ino is 0); not open (ok() false) otherwise.
  DirAt(const std::string& hostDir, uint64_t dev, uint64_t ino) {
    int held = dosHeldDirFd(hostDir);
    fd_ = held >= 0 ? held : open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    own_ = held < 0;
    if (fd_ < 0) return;
    if (fstat(fd_, &st_) != 0 || !S_ISDIR(st_.st_mode) || (ino && (st_.st_dev != dev || st_.st_ino != ino))) {
      if (own_) close(fd_);
      fd_ = -1;
    }
  }
  // The parent directory of a resolved path, as its table was read.
  explicit DirAt(const Resolved& r)
      : DirAt(r.parentHost, r.parent ? r.parent->dev : 0, r.parent ? r.parent->ino : 0) {}
  DirAt(const DirAt&) = delete;
  DirAt& operator=(const DirAt&) = delete;
  ~DirAt() {
    if (own_ && fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const struct stat& st() const { return st_; }
  uint64_t dev() const { return st_.st_dev; }
  uint64_t ino() const { return st_.st_ino; }
  // The table t when it is this directory's, so that it may be kept in step
  // with a change made here; null otherwise.
  std::shared_ptr<DirTable> own(const std::shared_ptr<DirTable>& t) const {
    return t && ok() && t->dev == st_.st_dev && t->ino == st_.st_ino ? t : nullptr;
  }

 private:
  int fd_ = -1;
  bool own_ = false;
  struct stat st_ {};
};

// ---- Attributes ----

// The error of a failed stat of an entry the directory table lists: EACCES
// there means a directory on the way cannot be searched, a path error.
static uint16_t statErr(int e) { return e == EACCES ? DosErrPathNotFound : dosErr(e); }

// Resolves a path that must name an existing entry (not a root).
static uint16_t existing(const Str& path, Resolved& r, uint16_t missing = DosErrFileNotFound) {
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  if (r.isRoot) return DosErrAccessDenied;
  if (!r.exists) return missing;
  return DosOk;
}

// The expected identity of a resolved path's parent directory.
static uint64_t parentDev(const Resolved& r) { return r.parent ? r.parent->dev : 0; }
static uint64_t parentIno(const Resolved& r) { return r.parent ? r.parent->ino : 0; }

// ---- Where a call runs ----
// The one place where a call that acts in one or two directories decides
// where it runs. body(j, fds) acts on their descriptors (fds[0] of the
// first, fds[1] of the second) and leaves its results in j. On the host's
// own disks it runs at once, on the directories opened by DirAt (each
// only while it is the one expected; j.dirs[i].st takes its status). On a
// drive a mount engine serves it runs on a worker with the deadline
// (runRemoteChange), on the job's own copies of all it captured (by
// value), and j takes the results once it ended (j.onWorker tells so);
// undo takes back what body made should the caller have given up first,
// and the change seam runs before the call. A directory that is not the
// one expected gives its missing code; 21 when the caller gave up.
struct CallDir {
  const std::string& path;
  uint64_t dev = 0, ino = 0;  // expected; 0: any directory at path
  uint16_t missing = DosErrPathNotFound;
};

using ChangeUndo = std::function<void(RemoteChange&, const int*)>;

template <class Body>
static uint16_t callIn(bool writing, const CallDir& a, const CallDir* b, RemoteChange& j, Body body,
                       ChangeUndo undo = nullptr) {
  int remote = dosMountedDriveOf(a.path);
  if (remote < 0 && b) remote = dosMountedDriveOf(b->path);
  if (remote < 0) {
    DirAt atA(a.path, a.dev, a.ino);
    if (!atA.ok()) return a.missing;
    j.dirs[0].st = atA.st();
    if (!b) {
      int fds[2] = {atA.fd(), -1};
      return body(j, fds);
    }
    DirAt atB(b->path, b->dev, b->ino);
    if (!atB.ok()) return b->missing;
    j.dirs[1].st = atB.st();
    int fds[2] = {atA.fd(), atB.fd()};
    return body(j, fds);
  }
  auto job = std::make_shared<RemoteChange>();
  job->count = b ? 2 : 1;
  const CallDir* dirs[2] = {&a, b};
  for (int i = 0; i < job->count; ++i) {
    job->dirs[i].path = dirs[i]->path;
    job->dirs[i].dev = dirs[i]->dev;
    job->dirs[i].ino = dirs[i]->ino;
  }
  for (int i = 0; i < job->count; ++i) job->dirs[i].missing = dirs[i]->missing;
  job->act = std::move(body);
  job->undo = std::move(undo);
  if (writing) beforeChange();
  uint16_t rc = dosRunRemoteChange(remote, writing, job);
  if (job->givenUp()) return DosErrNotReady;
  j.onWorker = true;
  j.dirs[0].st = job->dirs[0].st;
  j.dirs[1].st = job->dirs[1].st;
  j.st = job->st;
  j.born = job->born;
  j.text.swap(job->text);
  j.count2 = job->count2;
  j.number = job->number;
  std::swap(j.fd, job->fd);
  return rc;
}

// The change seam inside a body: on the caller's thread only (callIn runs
// it before a call on a worker).
static void changeSeam(const RemoteChange& j) {
  if (!j.onWorker) beforeChange();
}

// The table t when it is the one of the directory of status st (so that it
// may be kept in step with a change made there); null otherwise.
static std::shared_ptr<DirTable> tableOf(const std::shared_ptr<DirTable>& t, const struct stat& st) {
  return t && t->dev == st.st_dev && t->ino == st.st_ino ? t : nullptr;
}

// Takes back a new file a call made under name in the directory fds[0]
// (j.fd open on it, j.st its status), should its caller have given up.
void dosUnmakeFile(RemoteChange& j, const int* fds, const std::string& name) {
  if (j.fd >= 0) close(j.fd);
  j.fd = -1;
  struct stat now;
  if (fstatat(fds[0], name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == j.st.st_dev &&
      now.st_ino == j.st.st_ino)
    unlinkat(fds[0], name.c_str(), 0);
}

uint16_t DosGetAttr(const Str& path, uint16_t& attr) {
  dosWorkStep();
  attr = 0;
  Resolved r;
  uint16_t rc = existing(path, r);
  if (rc) return rc;
  struct stat st;
  bool broken;
  if (DosDrives[r.drive].target.empty()) {
    if (dosStatFollow(AT_FDCWD, r.host.c_str(), st, broken) != 0) return statErr(errno);
  } else {
    // A drive a mount engine serves: the look runs where callIn decides,
    // in the directory the path was resolved in.
    std::string name = r.lastHost;
    RemoteChange j;
    rc = callIn(false, CallDir{r.parentHost, parentDev(r), parentIno(r)}, nullptr, j,
                [name](RemoteChange& j, const int* fds) -> uint16_t {
      bool gone;
      if (dosStatFollow(fds[0], name.c_str(), j.st, gone) != 0) return statErr(errno);
      j.count2 = gone;
      return DosOk;
    });
    if (rc) return rc;
    st = j.st;
    broken = j.count2 != 0;
  }
  attr = dosAttrOf(r.lastHost, st, broken);
  return DosOk;
}

// Only the read-only bit maps onto the host: setting it clears the write
// permission bits, clearing it gives the owner write permission back, so a
// file made writable for a moment and set back keeps its mode exactly.
uint16_t DosSetAttr(const Str& path, uint16_t attr) {
  dosWorkStep();
  if (attr & (AttrVolume | AttrDirectory | 0xFFC0)) return DosErrAccessDenied;
  Resolved r;
  uint16_t rc = existing(path, r);
  if (rc) return rc;
  if ((rc = dosRefuseWrite(r.parentHost))) return rc;
  std::string name = r.lastHost;
  RemoteChange j;
  return callIn(true, CallDir{r.parentHost, parentDev(r), parentIno(r)}, nullptr, j,
                [name, attr](RemoteChange& j, const int* fds) -> uint16_t {
    // The attribute is that of the file a link leads to. The file is opened
    // (without access to its data) and its new mode is worked out from it and
    // set on it, so nothing put in its place meanwhile takes that mode.
    int fd = openat(fds[0], name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return statErr(errno);
    struct stat st;
    uint16_t rc = fstat(fd, &st) != 0 ? dosErr(errno) : DosOk;
    if (rc == DosOk && S_ISREG(st.st_mode)) {
      mode_t mode = st.st_mode & 07777;
      bool readOnly = (mode & 0222) == 0;
      mode_t want = mode;
      if ((attr & AttrReadOnly) && !readOnly) want = mode & ~0222;
      if (!(attr & AttrReadOnly) && readOnly) want = mode | 0200;
      // An opened-path descriptor takes no fchmod; its /proc name stands for it.
      char self[32];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      changeSeam(j);
      if (want != mode && chmod(self, want) != 0) rc = dosErr(errno);
    }
    close(fd);
    return rc;
  });
}

// ---- Open, create, read, write, seek, close ----

uint16_t DosOpen(const Str& path, uint8_t access, uint16_t& handle, uint32_t* perms) {
  dosWorkStep();
  handle = 0;
  uint8_t mode = access & 7;
  if (mode > 2) return DosErrInvalidAccess;
  Resolved r;
  uint16_t rc = existing(path, r);
  if (rc) return rc;
  if (mode == 1 && (rc = dosRefuseWrite(r.parentHost))) return rc;
  std::string name = r.lastHost;
  RemoteChange j;
  rc = callIn(mode != 0, CallDir{r.parentHost, parentDev(r), parentIno(r)}, nullptr, j,
              [name, mode](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat st;
    if (fstatat(fds[0], name.c_str(), &st, 0) != 0) return statErr(errno);
    if (!S_ISREG(st.st_mode)) return DosErrAccessDenied;  // never a directory, FIFO or device
    if (mode == 1 && readOnlyFile(st)) return DosErrAccessDenied;
    uint8_t how = mode == 2 && readOnlyFile(st) ? 0 : mode;
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    // O_NONBLOCK: should the entry have been swapped for a FIFO since the
    // stat, opening it must not wait for a writer.
    j.fd = openat(fds[0], name.c_str(), flags[how] | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (j.fd < 0 && how == 2 && (errno == EACCES || errno == EROFS || errno == EPERM))
      j.fd = openat(fds[0], name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (j.fd < 0) return dosErr(errno);
    // The file opened is the one looked at: another put in its place since
    // was never checked (its read-only attribute, say).
    if (fstat(j.fd, &j.st) != 0 || !S_ISREG(j.st.st_mode) || j.st.st_dev != st.st_dev ||
        j.st.st_ino != st.st_ino) {
      close(j.fd);
      j.fd = -1;
      return DosErrAccessDenied;
    }
    fcntl(j.fd, F_SETFL, fcntl(j.fd, F_GETFL) & ~O_NONBLOCK);
    return DosOk;
  });
  if (rc) return rc;
  if (perms) *perms = j.st.st_mode & 07777;
  int fd = j.fd;
  j.fd = -1;
  return onDrive(newHandle(fd, handle), handle, r.parentHost);
}

uint16_t DosCreate(const Str& path, uint16_t attr, uint16_t& handle, uint32_t mode) {
  dosWorkStep();
  handle = 0;
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  if (r.isRoot) return DosErrAccessDenied;
  if (r.lastHost.empty() || r.lastHost.find('/') != std::string::npos) return DosErrPathNotFound;
  if (dosHasWildcard(r.lastGiven)) return DosErrPathNotFound;
  if ((rc = dosRefuseWrite(r.parentHost))) return rc;
  std::string name = r.lastHost;
  bool existed = r.exists;
  RemoteChange j;
  rc = callIn(
      true, CallDir{r.parentHost, parentDev(r), parentIno(r)}, nullptr, j,
      [name, existed, attr, mode](RemoteChange& j, const int* fds) -> uint16_t {
        if (existed) {
          // Never a directory, FIFO or device, nor a read-only file; and never
          // through a link, which would write a file somewhere else.
          struct stat st;
          if (fstatat(fds[0], name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return statErr(errno);
          if (!S_ISREG(st.st_mode) || readOnlyFile(st)) return DosErrAccessDenied;
        }
        // A name that names no entry creates a new file and nothing else:
        // should a host file of that name have come meanwhile, it is not
        // replaced. A link that took the name of a file meanwhile is not
        // followed (O_NOFOLLOW).
        int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (existed ? O_TRUNC : O_EXCL);
        changeSeam(j);
        j.fd = openat(fds[0], name.c_str(), flags, mode & 0777);
        if (j.fd < 0) return errno == ELOOP ? DosErrAccessDenied : dosErr(errno);
        if (fstat(j.fd, &j.st) != 0 || !S_ISREG(j.st.st_mode)) {
          close(j.fd);
          j.fd = -1;
          return DosErrAccessDenied;
        }
        fcntl(j.fd, F_SETFL, fcntl(j.fd, F_GETFL) & ~O_NONBLOCK);
        if (attr & AttrReadOnly) fchmod(j.fd, j.st.st_mode & 07555);  // the handle stays writable, as on DOS
        return DosOk;
      },
      // A new file made after the caller gave up goes again (an existing
      // one was emptied: that cannot be taken back).
      [name, existed](RemoteChange& j, const int* fds) {
        if (!existed) dosUnmakeFile(j, fds, name);
      });
  if (rc) return rc;
  int fd = j.fd;
  j.fd = -1;
  if (!existed) dosTableAdd(r.parent, r.parentHost, r.lastHost, DT_REG);
  return onDrive(newHandle(fd, handle), handle, r.parentHost);
}

// The error of a read or write on a handle this table holds: EBADF there
// means the handle is not open for that direction, which DOS calls access
// denied.
static uint16_t handleErr(int e) { return e == EBADF ? DosErrAccessDenied : dosErr(e); }

// The read seam: true when a read of handle at offset at should end here;
// otherwise count is cut so that the read stops at the seam's offset.
static bool seamEndsReadAt(uint64_t at, uint16_t handle, size_t& count) {
  if (!endReadArmed || handle < firstFileHandle) return false;
  if (at < endReadAt) {
    count = std::min<uint64_t>(count, endReadAt - at);
    return false;
  }
  endReadArmed = false;
  return true;
}

// The same at the current position of fd.
static bool seamEndsRead(int fd, uint16_t handle, size_t& count) {
  if (!endReadArmed || handle < firstFileHandle) return false;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  if (static_cast<uint64_t>(at) < endReadAt) {
    count = std::min<uint64_t>(count, endReadAt - static_cast<uint64_t>(at));
    return false;
  }
  endReadArmed = false;
  return true;
}

static void seamAfterWrite(uint16_t handle) {
  if (!afterWriteHook || handle < firstFileHandle) return;
  void (*hook)() = afterWriteHook;
  afterWriteHook = nullptr;
  hook();
}

static bool fullDisk(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

// A read, write or seek on a handle of a file on a drive a mount engine
// serves: call(fd) runs on a worker with the deadline, on the job's own
// duplicate of the descriptor (one open file, one position), into or from
// the job's own buffer, so a call the user gave up on ends by itself and
// touches nothing of the caller's. The job's result and errno.
struct HandleCall {
  int fd = -1;
  std::vector<char> buf;
  int64_t result = 0;
  int err = 0;
  ~HandleCall() {
    if (fd >= 0) close(fd);
  }
};

static uint16_t onHandleWorker(int drive, bool writing, int fd, const std::shared_ptr<HandleCall>& job,
                               std::function<int64_t(HandleCall&)> call) {
  job->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (job->fd < 0) return DosErrTooManyOpen;
  bool ended = dosRemoteRunInJob(static_cast<uint8_t>(drive), writing, [job, call]() {
    job->result = call(*job);
    if (job->result < 0) job->err = errno;
  });
  return ended ? DosOk : DosErrNotReady;
}

// Reads up to count bytes of fd into p, on until the file ends (a standard
// handle: what it has); -1 with errno when the first read fails.
static int64_t readSome(int fd, char* p, size_t count, bool standard) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (standard) break;  // a terminal or pipe gives what it has
  }
  return static_cast<int64_t>(done);
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  size_t limit = count;
  if (seamEndsRead(fd, handle, limit)) return DosOk;
  count = static_cast<uint16_t>(limit);
  if (int remote = driveOfHandle(handle); remote >= 0) {
    auto job = std::make_shared<HandleCall>();
    job->buf.resize(count);
    uint16_t rc = onHandleWorker(remote, false, fd, job, [](HandleCall& j) {
      return readSome(j.fd, j.buf.data(), j.buf.size(), false);
    });
    if (rc) return rc;
    if (job->result < 0) return handleErr(job->err);
    done = static_cast<uint16_t>(job->result);
    std::memcpy(buffer, job->buf.data(), done);
    return DosOk;
  }
  char* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? DosOk : handleErr(errno);
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
    if (handle < 3) break;  // a terminal or pipe gives what it has
  }
  return DosOk;
}

// Writes count bytes of p to fd: how many went (a full disk or file-size
// limit ends the write short, without an error); -1 with errno when the
// first write fails.
static int64_t writeAll(int fd, const char* p, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fullDisk(errno) || done ? static_cast<int64_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// A write of no bytes: the file's end set at the current position.
static int64_t endHere(int fd) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && ftruncate(fd, at) != 0 && errno != EINVAL) return -1;
  return 0;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  if (int remote = driveOfHandle(handle); remote >= 0) {
    auto job = std::make_shared<HandleCall>();
    const char* from = static_cast<const char*>(buffer);
    job->buf.assign(from, from + count);
    if (corruptNextWrite && count && handle >= firstFileHandle) {
      corruptNextWrite = false;
      job->buf[count / 2] = static_cast<char>(job->buf[count / 2] ^ 0x5A);
    }
    uint16_t rc = onHandleWorker(remote, true, fd, job, [](HandleCall& j) {
      return j.buf.empty() ? endHere(j.fd) : writeAll(j.fd, j.buf.data(), j.buf.size());
    });
    if (rc) return rc;
    if (job->result < 0) return count ? handleErr(job->err) : dosErr(job->err);
    done = static_cast<uint16_t>(job->result);
    if (done) seamAfterWrite(handle);
    return DosOk;
  }
  if (count == 0) {
    // A write of no bytes sets the file's end at the current position.
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && ftruncate(fd, at) != 0 && errno != EINVAL) return dosErr(errno);
    return DosOk;
  }
  const char* p = static_cast<const char*>(buffer);
  std::vector<char> flipped;
  if (corruptNextWrite && handle >= firstFileHandle) {
    corruptNextWrite = false;
    flipped.assign(p, p + count);
    flipped[count / 2] = static_cast<char>(flipped[count / 2] ^ 0x5A);
    p = flipped.data();
  }
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk (or file-size limit) ends the write short, without an error.
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return DosOk;
      return done ? DosOk : handleErr(errno);
    }
    done = static_cast<uint16_t>(done + n);
  }
  if (done) seamAfterWrite(handle);
  return DosOk;
}

// The buffer of the transfers the kernel cannot do itself, and of the
// comparisons: large blocks, allocated once and not cleared (only what is
// read into them is used), so a process that compares small files touches
// only the first pages of each.
static const size_t dataBlock = 1 << 20;
static char* dataBuffer(int which) {
  static std::unique_ptr<char[]> buffers[2];
  if (!buffers[which]) buffers[which].reset(new char[dataBlock]);
  return buffers[which].get();
}

// Where the data of fd starts at or after pos: pos itself inside data, the
// start of the next data after a hole, the file's end when only a hole is
// left. Without hole support, pos.
static off_t nextData(int fd, off_t pos, off_t size, const struct stat& st) {
  if (st.st_blocks * 512 >= st.st_size) return pos;  // no room for a hole
  off_t d = lseek(fd, pos, SEEK_DATA);
  if (d < 0) return errno == ENXIO ? std::max(pos, size) : pos;
  return std::min(d, size);
}

// Where the data of fd that covers pos ends: the next hole, or the file's
// end. Without hole support, the file's end.
static off_t dataEnd(int fd, off_t pos, off_t size, const struct stat& st) {
  if (st.st_blocks * 512 >= st.st_size) return size;
  off_t h = lseek(fd, pos, SEEK_HOLE);
  return h < 0 ? size : std::min(h, size);
}

// The start of a call on the data of two handles at offset at: their
// descriptors, and want cut by the read seam. False when the call ends
// here, with rc.
static bool startDataCall(uint16_t a, uint16_t b, uint64_t at, uint32_t& want, int& fa, int& fb, uint16_t& rc) {
  fa = rawFdOf(a);
  fb = rawFdOf(b);
  rc = fa < 0 || fb < 0 ? DosErrInvalidHandle : DosOk;
  if (rc) return false;
  size_t limit = want;
  if (want == 0 || seamEndsReadAt(at, a, limit)) return false;
  want = static_cast<uint32_t>(limit);
  return true;
}

// Copies up to chunk bytes at pos of in to the same offset of out (handle
// to) through one large buffer, as DosCopyData does where the kernel cannot.
static uint16_t copyThroughBuffer(int in, int out, uint16_t to, off_t pos, size_t chunk, uint64_t& at,
                                  uint32_t& done, bool& full) {
  char* buf = dataBuffer(0);
  ssize_t n;
  do n = pread(in, buf, std::min(chunk, dataBlock), pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) return dosErr(errno);
  if (corruptNextWrite && n > 0) {
    corruptNextWrite = false;
    buf[n / 2] = static_cast<char>(buf[n / 2] ^ 0x5A);
  }
  size_t put = 0;
  while (put < static_cast<size_t>(n)) {
    ssize_t w = pwrite(out, buf + put, n - put, pos + static_cast<off_t>(put));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      if (!fullDisk(errno)) return dosErr(errno);
      full = true;
      break;
    }
    put += static_cast<size_t>(w);
  }
  done = static_cast<uint32_t>(put);  // what was not written counts as not read
  at += done;
  if (put < static_cast<size_t>(n)) full = true;
  if (put) seamAfterWrite(to);
  return DosOk;
}

// ---- Data calls on a drive a mount engine serves ----
// A call on such a drive runs on a worker (DosRemoteRun) with its own
// copies of the descriptors and its own buffers, so a call the user gives
// up on (a stalled link) can end whenever it ends without touching
// anything of the caller's: a descriptor number the caller has closed and
// used again since is never written through.

struct RemoteData {
  int a = -1, b = -1;  // the job's own duplicates
  std::vector<char> bufA, bufB;
  ssize_t gotA = 0, gotB = 0, put = 0;
  int err = 0;
  bool full = false;
  ~RemoteData() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
};

// The drive a data call on handles a (read) and b (written, or -1) is
// about, and whether it writes: the source's drive when it is remote,
// else the destination's. -1 when neither is.
static int remoteDriveOf(uint16_t a, int b, bool& writing) {
  int da = driveOfHandle(a), db = b >= 0 ? driveOfHandle(static_cast<uint16_t>(b)) : -1;
  writing = da < 0;
  return da >= 0 ? da : db;
}

static std::shared_ptr<RemoteData> remoteJob(int fa, int fb, size_t sizeA, size_t sizeB) {
  auto job = std::make_shared<RemoteData>();
  job->a = fcntl(fa, F_DUPFD_CLOEXEC, 3);
  if (fb >= 0) job->b = fcntl(fb, F_DUPFD_CLOEXEC, 3);
  if (job->a < 0 || (fb >= 0 && job->b < 0)) return nullptr;
  job->bufA.resize(sizeA);
  job->bufB.resize(sizeB);
  return job;
}

static ssize_t preadAll(int fd, char* buf, size_t n, off_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// DosCopyData on a remote drive: up to want bytes at at, read and written
// through the job's buffer.
static uint16_t remoteCopy(int drive, bool writing, int in, int out, uint16_t to, uint64_t& at, uint32_t want,
                           uint32_t& done, bool& full) {
  auto job = remoteJob(in, out, std::min<size_t>(want, 1 << 20), 0);
  if (!job) return DosErrTooManyOpen;
  off_t pos = static_cast<off_t>(at);
  bool ended = dosRemoteRunInJob(static_cast<uint8_t>(drive), writing, [job, pos]() {
    ssize_t n = preadAll(job->a, job->bufA.data(), job->bufA.size(), pos);
    if (n < 0) {
      job->err = errno;
      return;
    }
    job->gotA = n;
    while (job->put < n) {
      ssize_t w = pwrite(job->b, job->bufA.data() + job->put, static_cast<size_t>(n - job->put), pos + job->put);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        if (fullDisk(errno)) job->full = true;
        else job->err = errno;
        return;
      }
      job->put += w;
    }
  });
  if (!ended) return DosErrNotReady;
  if (job->err) return dosErr(job->err);
  done = static_cast<uint32_t>(job->put);
  at += done;
  full = job->full || job->put < job->gotA;
  if (done) seamAfterWrite(to);
  return DosOk;
}

// DosCompareData on a remote drive.
static uint16_t remoteCompare(int drive, int fa, int fb, uint64_t& at, uint32_t want, uint32_t& done, bool& same) {
  size_t chunk = std::min<size_t>(want, 1 << 20);
  auto job = remoteJob(fa, fb, chunk, chunk);
  if (!job) return DosErrTooManyOpen;
  off_t pos = static_cast<off_t>(at);
  bool ended = dosRemoteRunInJob(static_cast<uint8_t>(drive), false, [job, pos]() {
    job->gotA = preadAll(job->a, job->bufA.data(), job->bufA.size(), pos);
    if (job->gotA >= 0) job->gotB = preadAll(job->b, job->bufB.data(), job->bufB.size(), pos);
    if (job->gotA < 0 || job->gotB < 0) job->err = errno;
  });
  if (!ended) return DosErrNotReady;
  if (job->err) return dosErr(job->err);
  done = static_cast<uint32_t>(std::max(job->gotA, job->gotB));
  at += done;
  same = job->gotA == job->gotB &&
         std::memcmp(job->bufA.data(), job->bufB.data(), static_cast<size_t>(job->gotA)) == 0;
  return DosOk;
}

uint16_t DosCopyData(uint16_t from, uint16_t to, uint64_t& at, uint32_t want, uint32_t& done, bool& full) {
  done = 0;
  full = false;
  int in, out;
  uint16_t rc;
  if (!startDataCall(from, to, at, want, in, out, rc)) return rc;
  bool writing;
  int remote = remoteDriveOf(from, to, writing);
  if (remote >= 0) {
    if (to < maxHandles) openedStatKept[to] = false;
    if (from < maxHandles) openedStatKept[from] = false;
    return remoteCopy(remote, writing, in, out, to, at, want, done, full);
  }
  struct stat st;
  if (handleStat(from, in, st) != 0) return dosErr(errno);
  if (to < maxHandles) openedStatKept[to] = false;  // it is written to
  off_t pos = static_cast<off_t>(at);
  // Past the size the file gave, it is read on until a read gives nothing
  // (a file under /proc says 0 and holds more); the kernel's copy would
  // stop at the size, so the buffer takes it.
  if (pos >= st.st_size) return copyThroughBuffer(in, out, to, pos, want, at, done, full);
  off_t data = nextData(in, pos, st.st_size, st);
  if (data > pos) {
    // A hole: skipped in both files, the copy's end set past it.
    off_t skip = std::min<off_t>(data - pos, want);
    if (ftruncate(out, pos + skip) != 0) {
      if (fullDisk(errno)) full = true;
      return full ? DosOk : dosErr(errno);
    }
    done = static_cast<uint32_t>(skip);
    at += done;
    return DosOk;
  }
  // Up to the next hole only, so that hole is skipped too and not copied
  // as zeros.
  off_t end = dataEnd(in, pos, st.st_size, st);
  if (end <= pos) end = st.st_size;
  size_t chunk = std::min<size_t>(want, static_cast<size_t>(end - pos));
  for (; !corruptNextWrite;) {
    loff_t inAt = pos, outAt = pos;
    ssize_t n = copy_file_range(in, &inAt, out, &outAt, chunk, 0);
    if (n > 0) {
      done = static_cast<uint32_t>(n);
      at += done;
      seamAfterWrite(to);
      return DosOk;
    }
    if (n == 0) return DosOk;  // the source ended early (shrunk since)
    if (errno == EINTR) continue;
    if (fullDisk(errno)) {
      full = true;
      return DosOk;
    }
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
      return dosErr(errno);
    break;
  }
  // The kernel refused: the data goes through one large buffer.
  return copyThroughBuffer(in, out, to, pos, chunk, at, done, full);
}

// Reads up to n bytes into buf, whole unless the file ends.
static ssize_t readFully(int fd, char* buf, size_t n, off_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

static size_t pageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// A mapped file that another program shortens meanwhile raises SIGBUS on
// the pages it lost: the comparison then jumps back and counts as a
// difference (the file is no longer what was written), instead of ending
// the program.
static sigjmp_buf busJump;
static volatile sig_atomic_t comparing = 0;
static void onBus(int sig) {
  if (comparing) siglongjmp(busJump, 1);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Compares len bytes at offset off of both files, mapped: 1 same, 0
// different, -1 when they cannot be mapped. Plain data only in this frame,
// for the jump back from the signal handler.
static int compareMapped(int fa, int fb, off_t off, size_t len) {
  void* pa = mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, fa, off);
  if (pa == MAP_FAILED) return -1;
  void* pb = mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, fb, off);
  if (pb == MAP_FAILED) {
    munmap(pa, len);
    return -1;
  }
  struct sigaction bus {}, old {};
  bus.sa_handler = onBus;
  sigemptyset(&bus.sa_mask);
  sigaction(SIGBUS, &bus, &old);
  volatile int result = 0;
  if (sigsetjmp(busJump, 1) == 0) {
    comparing = 1;
    result = std::memcmp(pa, pb, len) == 0 ? 1 : 0;
  }
  comparing = 0;
  sigaction(SIGBUS, &old, nullptr);
  munmap(pa, len);
  munmap(pb, len);
  return result;
}

// The comparisons of DosCompareData that need no reading into buffers, at
// pos inside the longer file: a hole that both files have there is not
// read, and where both hold data of the same length the two are mapped and
// compared in place. True when one of them did the call.
static bool compareInPlace(int fa, int fb, const struct stat& sa, const struct stat& sb, off_t pos, uint64_t& at,
                           uint32_t want, uint32_t& done, bool& same) {
  // A hole in both files reads as zeros in both: nothing to compare there.
  off_t da = nextData(fa, pos, sa.st_size, sa), db = nextData(fb, pos, sb.st_size, sb);
  off_t hole = std::min(da, db) - pos;
  if (hole > 0 && sa.st_size == sb.st_size) {
    done = static_cast<uint32_t>(std::min<off_t>(hole, want));
    at += done;
    return true;
  }
  if (sa.st_size == sb.st_size && pos % pageSize() == 0 && sa.st_size - pos >= static_cast<off_t>(dataBlock)) {
    off_t end = std::min<off_t>(sa.st_size, pos + static_cast<off_t>(want));
    end = std::min(end, dataEnd(fa, pos, sa.st_size, sa));
    end = std::min(end, dataEnd(fb, pos, sb.st_size, sb));
    if (end > pos) {
      size_t len = static_cast<size_t>(end - pos);
      int result = compareMapped(fa, fb, pos, len);
      if (result >= 0) {
        same = result == 1;
        done = static_cast<uint32_t>(len);
        at += done;
        return true;
      }
    }
  }
  return false;
}

uint16_t DosCompareData(uint16_t a, uint16_t b, uint64_t& at, uint32_t want, uint32_t& done, bool& same) {
  done = 0;
  same = true;
  int fa, fb;
  uint16_t rc;
  if (!startDataCall(a, b, at, want, fa, fb, rc)) return rc;
  bool writing;
  int remote = remoteDriveOf(a, b, writing);
  if (remote >= 0) {
    if (a < maxHandles) openedStatKept[a] = false;
    if (b < maxHandles) openedStatKept[b] = false;
    return remoteCompare(remote, fa, fb, at, want, done, same);
  }
  struct stat sa, sb;
  if (handleStat(a, fa, sa) != 0 || handleStat(b, fb, sb) != 0) return dosErr(errno);
  off_t pos = static_cast<off_t>(at);
  off_t longer = std::max(sa.st_size, sb.st_size);
  // Past both sizes the files are read on until both reads give nothing (a
  // file under /proc says 0 and holds more): only plain reads come there.
  if (pos < longer && compareInPlace(fa, fb, sa, sb, pos, at, want, done, same)) return DosOk;
  // No more than the longer file holds from here, so a small file takes one
  // read and no read of its end.
  size_t chunk = std::min<size_t>(want, dataBlock);
  if (pos < longer && static_cast<size_t>(longer - pos) < chunk) chunk = static_cast<size_t>(longer - pos);
  char* ba = dataBuffer(0);
  char* bb = dataBuffer(1);
  ssize_t na = readFully(fa, ba, chunk, pos), nb = readFully(fb, bb, chunk, pos);
  if (na < 0 || nb < 0) return dosErr(errno);
  done = static_cast<uint32_t>(std::max(na, nb));
  at += done;
  same = na == nb && std::memcmp(ba, bb, static_cast<size_t>(na)) == 0;
  return DosOk;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position) {
  position = 0;
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  static const int how[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence > 2) return DosErrInvalidFunction;
  off_t at;
  if (int remote = driveOfHandle(handle); remote >= 0) {
    // A seek from the end asks the engine for the file's size.
    auto job = std::make_shared<HandleCall>();
    int whither = how[whence];
    uint16_t rc = onHandleWorker(remote, false, fd, job, [offset, whither](HandleCall& j) {
      return static_cast<int64_t>(lseek(j.fd, offset, whither));
    });
    if (rc) return rc;
    if (job->result < 0) return dosErr(job->err);
    at = static_cast<off_t>(job->result);
  } else {
    at = lseek(fd, offset, how[whence]);
    if (at < 0) return dosErr(errno);
  }
  position = at > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
  return DosOk;
}

uint16_t DosClose(uint16_t handle) {
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  handleFd[handle] = -1;
  if (handle < 3) return DosOk;  // the process's own standard handles stay open on the host
  int remote = handleDrive[handle];
  handleDrive[handle] = -1;
  if (remote >= 0) {
    // A file read from is closed by a worker without waiting (nothing of
    // it is still to be sent); one written to sends what the engine still
    // holds, with a deadline. The job owns the descriptor from here.
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
      dosRemotePost([fd]() { close(fd); });
      return DosOk;
    }
    auto err = std::make_shared<int>(0);
    bool ended = dosRemoteRunInJob(static_cast<uint8_t>(remote), true, [fd, err]() {
      if (close(fd) != 0 && errno != EINTR) *err = errno;
    });
    return !ended ? DosErrNotReady : *err ? dosErr(*err) : DosOk;
  }
  if (close(fd) != 0 && errno != EINTR) return dosErr(errno);
  return DosOk;
}

void DosTestCorruptNextWrite() { corruptNextWrite = true; }

void DosTestEndReadAt(uint64_t offset) {
  endReadArmed = true;
  endReadAt = offset;
}

void DosTestAfterWrite(void (*hook)()) { afterWriteHook = hook; }

void DosTestBeforeCreate(void (*hook)()) { beforeCreateHook = hook; }

void DosTestBeforeChange(void (*hook)()) { beforeChangeHook = hook; }

// ---- Delete, rename, directories ----

// ---- Changes on a remote drive ----

// A change on a drive a mount engine serves runs on a worker with the
// deadline (the job is described in dos_internal.h).
RemoteChange::~RemoteChange() {
  for (Dir& d : dirs)
    if (d.held >= 0) close(d.held);
  if (fd >= 0) close(fd);
}

static void changeOnWorker(RemoteChange& j) {
  int fds[2] = {-1, -1};
  bool ok = true;
  for (int i = 0; i < j.count && i < 2; ++i) {
    RemoteChange::Dir& d = j.dirs[i];
    fds[i] = d.held >= 0 ? d.held : open(d.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool there = fds[i] >= 0 && ((d.checked && d.held >= 0) ||
                                 (fstat(fds[i], &d.st) == 0 && S_ISDIR(d.st.st_mode) &&
                                  (!d.ino || (d.st.st_dev == d.dev && d.st.st_ino == d.ino))));
    if (!there && ok && d.missing) j.rc = d.missing;
    ok = ok && there;
  }
  if (ok) j.rc = j.act(j, fds);
  int running = 0;
  if (!j.state.compare_exchange_strong(running, 1) && ok && j.rc == DosOk && j.undo) j.undo(j, fds);
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0 && fds[i] != j.dirs[i].held) close(fds[i]);
}

uint16_t dosRunRemoteChange(int drive, bool writing, const std::shared_ptr<RemoteChange>& job) {
  for (int i = 0; i < job->count && i < 2; ++i) {
    if (job->dirs[i].held >= 0) continue;
    int held = dosHeldDirFd(job->dirs[i].path);
    if (held >= 0) job->dirs[i].held = fcntl(held, F_DUPFD_CLOEXEC, 3);
  }
  job->onWorker = true;
  bool ended = dosRemoteRunInJob(static_cast<uint8_t>(drive), writing, [job]() { changeOnWorker(*job); });
  int running = 0;
  if (!ended && job->state.compare_exchange_strong(running, 2)) return DosErrNotReady;
  return job->rc;
}

static uint16_t runRemoteChange(int drive, bool writing, const std::shared_ptr<RemoteChange>& job) {
  return dosRunRemoteChange(drive, writing, job);
}

// A job on the one directory path (any directory there when ino is 0).
static std::shared_ptr<RemoteChange> remoteChangeIn(const std::string& path, uint64_t dev, uint64_t ino) {
  auto job = std::make_shared<RemoteChange>();
  job->dirs[0].path = path;
  job->dirs[0].dev = dev;
  job->dirs[0].ino = ino;
  return job;
}

// Renames within one file system and never over an entry: the no-replace
// flag, or where a file system lacks it a look first.
static int renameNoReplace(int fromFd, const char* from, int toFd, const char* to) {
  if (renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat other;
  if (fstatat(toFd, to, &other, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFd, from, toFd, to);
}

// The look at one entry of a directory on a remote drive, nofollow.
static uint16_t remoteLook(int drive, const std::string& dir, uint64_t dev, uint64_t ino, const std::string& name,
                           struct stat& st) {
  auto job = remoteChangeIn(dir, dev, ino);
  job->act = [name](RemoteChange& j, const int* fds) -> uint16_t {
    return fstatat(fds[0], name.c_str(), &j.st, AT_SYMLINK_NOFOLLOW) == 0 ? DosOk : statErr(errno);
  };
  uint16_t rc = runRemoteChange(drive, false, job);
  if (rc == DosOk) st = job->st;
  return rc;
}

// Whether the directory st is the current directory of a drive or, with
// above, one of the directories that lead to it: DosErrCurrentDirectory
// when it is, DosOk when not, DosErrNotReady when the look at a remote
// drive's directory was given up (the caller then changes nothing).
static uint16_t currentDirectoryHeld(const struct stat& st, bool above) {
  for (int d = 0; d < 26; ++d) {
    const DosDrive& dr = DosDrives[d];
    if (!dr.mapped) continue;
    std::vector<DosComp> comps = dr.cur;
    for (size_t depth = 0; depth < 256; ++depth) {
      std::string path = dosJoinHost(dr.root, comps);
      struct stat cur;
      bool there;
      if (int remote = dosMountedDriveOf(path); remote >= 0) {
        auto job = remoteChangeIn(path, 0, 0);
        job->act = [](RemoteChange&, const int*) -> uint16_t { return DosOk; };
        uint16_t rc = runRemoteChange(remote, false, job);
        if (rc == DosErrNotReady) return rc;
        there = rc == DosOk;
        cur = job->dirs[0].st;
      } else {
        there = stat(path.c_str(), &cur) == 0;
      }
      if (there && cur.st_dev == st.st_dev && cur.st_ino == st.st_ino) return DosErrCurrentDirectory;
      if (!above || comps.empty()) break;
      comps.pop_back();
    }
  }
  return DosOk;
}

// True when the directory is held as a current directory, or no answer came.
static bool holdsCurrentDirectory(const struct stat& st, bool above) {
  return currentDirectoryHeld(st, above) != DosOk;
}

uint16_t DosDelete(const Str& path) {
  dosWorkStep();
  Resolved r;
  uint16_t rc = existing(path, r);
  if (rc) return rc;
  if (dosHasWildcard(r.lastGiven)) return DosErrFileNotFound;
  if ((rc = dosRefuseWrite(r.parentHost))) return rc;
  std::string name = r.lastHost;
  RemoteChange j;
  rc = callIn(true, CallDir{r.parentHost, parentDev(r), parentIno(r)}, nullptr, j,
              [name](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat st;
    bool broken;
    if (dosStatFollow(fds[0], name.c_str(), st, broken) != 0) return statErr(errno);
    if (!broken && S_ISDIR(st.st_mode)) return DosErrAccessDenied;
    // Read-only is the entry's own: a link goes whatever its target's mode.
    struct stat self;
    if (fstatat(fds[0], name.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0) return statErr(errno);
    if (S_ISDIR(self.st_mode)) return DosErrAccessDenied;
    if (readOnlyFile(self)) return DosErrAccessDenied;
    changeSeam(j);
    if (unlinkat(fds[0], name.c_str(), 0) != 0) return dosErr(errno);
    return DosOk;
  });
  if (rc) return rc;
  dosTableRemove(r.parent, r.parentHost, r.entry);
  return DosOk;
}

// DosRename on a drive a mount engine serves: the look at the entry, the
// check of the current directories and the rename each with the deadline;
// a rename the caller gave up on is turned back by the worker.
static uint16_t renameOnRemote(int drive, const Resolved& a, const Resolved& b) {
  struct stat st;
  uint16_t rc = remoteLook(drive, a.parentHost, parentDev(a), parentIno(a), a.lastHost, st);
  if (rc) return rc == DosErrNotReady ? rc : DosErrFileNotFound;
  if (S_ISDIR(st.st_mode) && b.host.compare(0, a.host.size() + 1, a.host + "/") == 0) return DosErrAccessDenied;
  if (S_ISDIR(st.st_mode) && (rc = currentDirectoryHeld(st, true))) return rc;
  auto job = remoteChangeIn(a.parentHost, parentDev(a), parentIno(a));
  job->count = 2;
  job->dirs[1].path = b.parentHost;
  job->dirs[1].dev = parentDev(b);
  job->dirs[1].ino = parentIno(b);
  std::string from = a.lastHost, to = b.lastHost;
  job->act = [from, to](RemoteChange&, const int* fds) -> uint16_t {
    return renameNoReplace(fds[0], from.c_str(), fds[1], to.c_str()) == 0 ? DosOk : dosErr(errno);
  };
  job->undo = [from, to](RemoteChange&, const int* fds) { renameNoReplace(fds[1], to.c_str(), fds[0], from.c_str()); };
  beforeChange();
  if ((rc = runRemoteChange(drive, true, job))) return rc;
  uint8_t type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  dosTableRemove(a.parent, a.parentHost, a.entry);
  dosTableAdd(b.parent, b.parentHost, b.lastHost, type);
  return DosOk;
}

uint16_t DosRename(const Str& from, const Str& to) {
  dosWorkStep();
  Resolved a, b;
  uint16_t rc = existing(from, a);
  if (rc) return rc;
  rc = dosResolve(to, b);
  if (rc) return rc;
  if (a.drive != b.drive) return DosErrNotSameDevice;
  if (b.isRoot || b.exists) return DosErrAccessDenied;  // never replaces an entry
  if (dosHasWildcard(a.lastGiven) || dosHasWildcard(b.lastGiven)) return DosErrFileNotFound;
  if (b.lastHost.empty() || b.lastHost.find('/') != std::string::npos) return DosErrPathNotFound;
  if ((rc = dosRefuseWrite(a.parentHost))) return rc;
  if (int remote = dosMountedDriveOf(a.parentHost); remote >= 0) return renameOnRemote(remote, a, b);
  DirAt fromAt(a), toAt(b);
  if (!fromAt.ok() || !toAt.ok()) return DosErrPathNotFound;
  const char* fromName = a.lastHost.c_str();
  const char* toName = b.lastHost.c_str();
  struct stat st;
  if (fstatat(fromAt.fd(), fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) return statErr(errno);
  // A directory cannot move into itself; nor can one that holds a drive's
  // current directory, which would be left naming nothing.
  if (S_ISDIR(st.st_mode) && b.host.compare(0, a.host.size() + 1, a.host + "/") == 0) return DosErrAccessDenied;
  if (S_ISDIR(st.st_mode) && (rc = currentDirectoryHeld(st, true))) return rc;
  beforeChange();
  if (renameat2(fromAt.fd(), fromName, toAt.fd(), toName, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return dosErr(errno);
    // A file system without the no-replace flag: check, then rename.
    struct stat other;
    if (fstatat(toAt.fd(), toName, &other, AT_SYMLINK_NOFOLLOW) == 0) return DosErrAccessDenied;
    if (renameat(fromAt.fd(), fromName, toAt.fd(), toName) != 0) return dosErr(errno);
  }
  // Within one directory too: the tables keep in step only while no name
  // clashes, so no other entry's short name can shift.
  uint8_t type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  dosTableRemove(a.parent, a.parentHost, a.entry);
  dosTableAdd(b.parent, b.parentHost, b.lastHost, type);
  return DosOk;
}

uint16_t DosMkDir(const Str& path) {
  dosWorkStep();
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  if (r.isRoot || r.exists) return DosErrAccessDenied;
  if (r.lastHost.empty() || r.lastHost.find('/') != std::string::npos) return DosErrPathNotFound;
  if (dosHasWildcard(r.lastGiven)) return DosErrPathNotFound;
  std::vector<DosComp> comps = r.dirs;
  comps.push_back(DosComp{r.lastHost, r.lastDos});
  if (dosDrivePath(r.drive, comps).size() > 255) return DosErrPathNotFound;
  if ((rc = dosRefuseWrite(r.parentHost))) return rc;
  if (int remote = dosMountedDriveOf(r.parentHost); remote >= 0) {
    // With the deadline; a directory made after the caller gave up is
    // removed again by the worker.
    auto job = remoteChangeIn(r.parentHost, parentDev(r), parentIno(r));
    std::string name = r.lastHost;
    job->act = [name](RemoteChange&, const int* fds) -> uint16_t {
      return mkdirat(fds[0], name.c_str(), 0777) == 0 ? DosOk : dosErr(errno);
    };
    job->undo = [name](RemoteChange&, const int* fds) { unlinkat(fds[0], name.c_str(), AT_REMOVEDIR); };
    beforeChange();
    if ((rc = runRemoteChange(remote, true, job))) return rc;
    dosTableAdd(r.parent, r.parentHost, r.lastHost, DT_DIR);
    return DosOk;
  }
  DirAt at(r);
  if (!at.ok()) return DosErrPathNotFound;
  beforeChange();
  if (mkdirat(at.fd(), r.lastHost.c_str(), 0777) != 0) return dosErr(errno);
  dosTableAdd(r.parent, r.parentHost, r.lastHost, DT_DIR);
  return DosOk;
}

// The removal of the empty directory name in the directory fds[0], while
// it is the directory of identity dev, ino (the one looked at first).
static uint16_t removeDirIn(RemoteChange& j, const int* fds, const std::string& name) {
  changeSeam(j);
  return unlinkat(fds[0], name.c_str(), AT_REMOVEDIR) != 0 ? dosErr(errno) : DosOk;
}

// Removes the directory name of at, when body(j, fds) finds it there (its
// status in j.st), empty, and no drive's current directory: on the
// caller's thread in one call; on a worker the check of the current
// directories (which asks the drives itself) comes between the look and a
// second call, which removes it only while it is the one looked at.
// dirSt takes the status of at's directory.
template <class Look>
static uint16_t removeDir(const CallDir& at, const std::string& name, Look look, struct stat& dirSt) {
  RemoteChange j;
  uint16_t rc = callIn(false, at, nullptr, j, [name, look](RemoteChange& j, const int* fds) -> uint16_t {
    if (uint16_t rc = look(j, fds)) return rc;
    if (!S_ISDIR(j.st.st_mode)) return DosErrPathNotFound;
    if (j.onWorker) return DosOk;
    if (uint16_t held = currentDirectoryHeld(j.st, false)) return held;
    return removeDirIn(j, fds, name);
  });
  dirSt = j.dirs[0].st;
  if (rc || !j.onWorker) return rc;
  if (uint16_t held = currentDirectoryHeld(j.st, false)) return held;
  uint64_t dev = j.st.st_dev, ino = j.st.st_ino;
  RemoteChange k;
  return callIn(true, at, nullptr, k, [name, dev, ino](RemoteChange& j, const int* fds) -> uint16_t {
    struct stat now;
    if (fstatat(fds[0], name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != dev || now.st_ino != ino)
      return DosErrPathNotFound;
    return removeDirIn(j, fds, name);
  });
}

uint16_t DosRmDir(const Str& path) {
  dosWorkStep();
  Resolved r;
  uint16_t rc = existing(path, r, DosErrPathNotFound);
  if (rc) return rc;
  if ((rc = dosRefuseWrite(r.parentHost))) return rc;
  std::string name = r.lastHost;
  struct stat dirSt;
  rc = removeDir(
      CallDir{r.parentHost, parentDev(r), parentIno(r)}, name,
      [name](RemoteChange& j, const int* fds) -> uint16_t {
        return fstatat(fds[0], name.c_str(), &j.st, AT_SYMLINK_NOFOLLOW) != 0 ? statErr(errno) : DosOk;
      },
      dirSt);
  if (rc) return rc;
  dosTableRemove(r.parent, r.parentHost, r.entry);
  return DosOk;
}

// ---- Version, environment, same file ----

void DosVersion(uint8_t& major, uint8_t& minor) {
  major = versionMajor;
  minor = versionMinor;
}

void DosSetVersionOverride(uint8_t major, uint8_t minor) {
  versionMajor = major;
  versionMinor = minor;
}

Str DosGetEnv(const Str& name) {
  std::string n = name.Std();
  const char* v = std::getenv(n.c_str());
  if (!v) {
    for (char& c : n) c = static_cast<char>(dosUpper(static_cast<uint8_t>(c)));
    v = std::getenv(n.c_str());
  }
  if (!v) return Str();
  return Str(Utf8ToCp437(v));
}

bool DosSameFile(const Str& a, const Str& b) {
  Resolved ra, rb;
  if (dosResolve(a, ra) || dosResolve(b, rb) || !ra.exists || !rb.exists) return false;
  struct stat sa, sb;
  if (stat(ra.host.c_str(), &sa) != 0 || stat(rb.host.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- Files by identity ----

// A name a reference can carry: one host name, no path.
static bool plainName(const std::string& name) {
  size_t n = name.size();
  if (n == 0 || (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.')))) return false;
  return std::memchr(name.data(), '/', n) == nullptr;
}

// How the host calls name the entry of a reference: relative to its
// directory, held (DosHoldDir) or opened for the call, and only while that
// is the directory the reference was made in; never by its whole path. A
// check and the act it allows take one RefName, so both meet one
// directory. Lives no longer than the reference it was made from.
class RefName {
 public:
  explicit RefName(const DosFileRef& ref) : dir_(ref.dir, ref.dirDev, ref.dirIno), name_(ref.name.c_str()) {}
  RefName(const RefName&) = delete;
  RefName& operator=(const RefName&) = delete;
  bool ok() const { return dir_.ok(); }
  int dir() const { return dir_.fd(); }
  const char* name() const { return name_; }
  const DirAt& at() const { return dir_; }

 private:
  DirAt dir_;
  const char* name_;
};

// The entry itself (never through a link), when it still is the file ref
// was made from, in the directory it was made in.
// The same in the directory open as dirFd.
static uint16_t sameEntryIn(const DosFileRef& ref, int dirFd, struct stat& st, uint64_t* bornOut = nullptr) {
  if (!plainName(ref.name)) return DosErrFileNotFound;
  uint64_t born = 0;
  if (dosStatx(dirFd, ref.name.c_str(), AT_SYMLINK_NOFOLLOW, st, born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : statErr(errno);
  if (bornOut) *bornOut = born;
  if (ref.known && (st.st_dev != ref.dev || st.st_ino != ref.ino || (ref.born && born && born != ref.born)))
    return DosErrFileNotFound;
  return DosOk;
}

static uint16_t sameEntry(const DosFileRef& ref, const RefName& at, struct stat& st, uint64_t* bornOut = nullptr) {
  if (!at.ok()) return DosErrFileNotFound;
  return sameEntryIn(ref, at.dir(), st, bornOut);
}

static void takeIdentity(DosFileRef& ref, const struct stat& st, uint64_t born) {
  ref.dev = st.st_dev;
  ref.ino = st.st_ino;
  ref.born = born;
  ref.known = true;
}

uint16_t DosRefLocate(const Str& path, DosFileRef& ref, bool& exists) {
  ref = DosFileRef();
  exists = false;
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return rc;
  if (r.isRoot) return DosErrAccessDenied;
  ref.dir = r.parentHost;
  ref.name = r.lastHost;
  ref.dirDev = r.parent->dev;
  ref.dirIno = r.parent->ino;
  if (r.exists && plainName(ref.name)) {
    std::string name = ref.name;
    RemoteChange j;
    rc = callIn(false, CallDir{ref.dir, ref.dirDev, ref.dirIno, DosErrFileNotFound}, nullptr, j,
                [name](RemoteChange& j, const int* fds) -> uint16_t {
                  return dosStatx(fds[0], name.c_str(), AT_SYMLINK_NOFOLLOW, j.st, j.born) == 0 ? DosOk
                                                                                              : DosErrFileNotFound;
                });
    if (rc == DosErrNotReady) return rc;
    if (rc == DosOk) {
      takeIdentity(ref, j.st, j.born);
      exists = true;
    }
  }
  return DosOk;
}

uint16_t DosRefIn(const Str& dir, const std::string& name, DosFileRef& ref, bool& exists) {
  ref = DosFileRef();
  exists = false;
  Resolved r;
  uint16_t rc = dosResolve(dir, r);
  if (rc) return rc;
  if (!r.exists) return DosErrPathNotFound;
  ref.dir = r.host;
  ref.name = name;
  // The directory as it is now is the one the reference stands in.
  bool plain = plainName(name);
  RemoteChange j;
  rc = callIn(false, CallDir{ref.dir}, nullptr, j, [name, plain](RemoteChange& j, const int* fds) -> uint16_t {
    j.number = plain && dosStatx(fds[0], name.c_str(), AT_SYMLINK_NOFOLLOW, j.st, j.born) == 0;
    return DosOk;
  });
  if (rc) return rc;
  ref.dirDev = j.dirs[0].st.st_dev;
  ref.dirIno = j.dirs[0].st.st_ino;
  if (!plain) return DosErrFileNotFound;
  if (j.number) {
    takeIdentity(ref, j.st, j.born);
    exists = true;
  }
  return DosOk;
}

uint16_t DosRefCheck(const DosFileRef& ref) {
  RemoteChange j;
  DosFileRef entry = ref;
  return callIn(false, CallDir{ref.dir, ref.dirDev, ref.dirIno, DosErrFileNotFound}, nullptr, j,
                [entry](RemoteChange& j, const int* fds) { return sameEntryIn(entry, fds[0], j.st); });
}

Str DosRefShortName(const DosFileRef& ref) {
  int err;
  auto t = dosTableFor(ref.dir, err);
  if (!t) return Str();
  int i = dosTableFindExact(*t, ref.name);
  if (i < 0) return Str();
  char name[12];
  return Str(std::string(name, dosEntryShort(*t, static_cast<uint32_t>(i), name)));
}

bool DosRefNameFree(const std::string& hostDir, const std::string& name, const Str& dosName) {
  if (!plainName(name)) return false;
  // One DOS name, as a path would give it; anything else is looked up.
  std::string_view given = dosName.View();
  if (given.empty() || given == "." || given == "..") return false;
  // Its capitals, for the lookup by short name below, as it is checked.
  char upperChars[Str::Capacity];
  for (size_t i = 0; i < given.size(); ++i) {
    char c = given[i];
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    upperChars[i] = static_cast<char>(dosUpper(static_cast<uint8_t>(c)));
  }
  std::string_view upper(upperChars, given.size());
  int err;
  auto t = dosTableFor(hostDir, err);
  if (!t || dosTableFindExact(*t, name) >= 0) return false;
  // The entry the DOS name denotes, as a path lookup finds it: by short
  // name, or for a name that is no 8.3 name, by host name.
  if (dosTableFind(*t, upper) >= 0) return false;
  return dosValid83(upper) || dosTableFindHost(*t, given) < 0;
}

bool DosRefSameData(const DosFileRef& a, const DosFileRef& b) {
  if (!plainName(a.name) || !plainName(b.name)) return false;
  std::string nameA = a.name, nameB = b.name;
  CallDir second{b.dir, b.dirDev, b.dirIno};
  RemoteChange j;
  return callIn(false, CallDir{a.dir, a.dirDev, a.dirIno}, &second, j,
                [nameA, nameB](RemoteChange&, const int* fds) -> uint16_t {
                  struct stat sa, sb;
                  if (fstatat(fds[0], nameA.c_str(), &sa, 0) != 0 || fstatat(fds[1], nameB.c_str(), &sb, 0) != 0)
                    return DosErrFileNotFound;
                  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? DosOk : DosErrFileNotFound;
                }) == DosOk;
}

bool DosRefReadOnly(const DosFileRef& ref) {
  // On a read-only drive (an archive) it is the drive that refuses a
  // write, and says so, whatever the file's own bits.
  int drive = dosMountedDriveOf(ref.dir);
  if (drive >= 0 && DosDriveReadOnly(static_cast<uint8_t>(drive))) return false;
  if (drive >= 0) {
    if (!plainName(ref.name)) return false;
    auto job = remoteChangeIn(ref.dir, ref.dirDev, ref.dirIno);
    DosFileRef entry = ref;
    job->act = [entry](RemoteChange& j, const int* fds) { return sameEntryIn(entry, fds[0], j.st); };
    return runRemoteChange(drive, false, job) == DosOk && readOnlyFile(job->st);
  }
  struct stat st;
  RefName at(ref);
  return sameEntry(ref, at, st) == DosOk && readOnlyFile(st);
}

bool DosRefPlainFile(const DosFileRef& ref) {
  RemoteChange j;
  DosFileRef entry = ref;
  return callIn(false, CallDir{ref.dir, ref.dirDev, ref.dirIno, DosErrFileNotFound}, nullptr, j,
                [entry](RemoteChange& j, const int* fds) { return sameEntryIn(entry, fds[0], j.st); }) == DosOk &&
         S_ISREG(j.st.st_mode) && !readOnlyFile(j.st);
}

// The entry of ref in the directory open as dirFd, opened for reading as
// DosRefOpen opens it: fd and st take the open file and its status. Names
// nothing but its arguments, so a worker can run it.
static uint16_t openRefIn(const DosFileRef& ref, int dirFd, bool again, int& fd, struct stat& st) {
  // The entry itself, not through a link: then the open file is the entry,
  // and its identity is read from the open file (one call, no gap).
  // O_NONBLOCK: should the entry be a FIFO, opening it must not wait.
  // O_NOATIME for a second read: a file just written would otherwise have
  // its inode written once more for the access time. Only a file's owner
  // may ask for it; for others the open is made without.
  const char* name = ref.name.c_str();
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  fd = openat(dirFd, name, again ? flags | O_NOATIME : flags);
  if (fd < 0 && again && errno == EPERM) fd = openat(dirFd, name, flags);
  uint64_t born = 0;
  if (fd >= 0) {
    uint16_t rc = DosOk;
    if (dosStatx(fd, "", AT_EMPTY_PATH, st, born) != 0 || !S_ISREG(st.st_mode))
      rc = DosErrAccessDenied;
    else if (ref.known && (st.st_dev != ref.dev || st.st_ino != ref.ino || (ref.born && born && born != ref.born)))
      rc = DosErrFileNotFound;
    if (rc) {
      close(fd);
      fd = -1;
    }
    return rc;
  }
  if (errno != ELOOP) return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  // A link: it must still be the link listed, before and after the open.
  uint16_t rc = sameEntryIn(ref, dirFd, st);
  if (rc) return rc;
  fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return dosErr(errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || sameEntryIn(ref, dirFd, st) != DosOk) {
    close(fd);
    fd = -1;
    return DosErrAccessDenied;
  }
  st = opened;  // the size and mode are the target's
  return DosOk;
}

// DosRefOpen on a drive a mount engine serves: the open on a worker with
// the deadline. A file opened after the caller gave up is closed by the job.
struct RemoteOpen {
  DosFileRef ref;
  bool again = false;
  int held = -1, fd = -1;
  struct stat st {};
  uint16_t rc = DosErrFileNotFound;
  ~RemoteOpen() {
    if (held >= 0) close(held);
    if (fd >= 0) close(fd);
  }
};

static void openOnWorker(RemoteOpen& j) {
  int dirFd = j.held >= 0 ? j.held : open(j.ref.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (dirFd >= 0 && fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) &&
      (!j.ref.dirIno || (st.st_dev == j.ref.dirDev && st.st_ino == j.ref.dirIno)))
    j.rc = openRefIn(j.ref, dirFd, j.again, j.fd, j.st);
  if (dirFd >= 0 && dirFd != j.held) close(dirFd);
}

uint16_t DosRefOpen(const DosFileRef& ref, uint16_t& handle, uint64_t* size, uint32_t* mode, bool again) {
  dosWorkStep();
  handle = 0;
  if (!plainName(ref.name)) return DosErrFileNotFound;
  int fd = -1;
  struct stat st;
  uint16_t rc;
  if (int remote = dosMountedDriveOf(ref.dir); remote >= 0) {
    auto job = std::make_shared<RemoteOpen>();
    job->ref = ref;
    job->again = again;
    int held = dosHeldDirFd(ref.dir);
    if (held >= 0) job->held = fcntl(held, F_DUPFD_CLOEXEC, 3);
    if (!dosRemoteRunInJob(static_cast<uint8_t>(remote), false, [job]() { openOnWorker(*job); })) return DosErrNotReady;
    rc = job->rc;
    std::swap(fd, job->fd);
    st = job->st;
  } else {
    RefName at(ref);
    if (!at.ok()) return DosErrFileNotFound;
    rc = openRefIn(ref, at.dir(), again, fd, st);
  }
  if (rc) return rc;
  // O_NONBLOCK stays: it changes nothing for a regular file.
  if (size) *size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (mode) *mode = st.st_mode & 07777;
  return onDrive(newHandle(fd, handle, &st), handle, ref.dir);
}

// DosRefCreate on a drive a mount engine serves: the open and the look at
// the new file on a worker with the deadline; a file made after the caller
// gave up is closed and removed again by the worker.
static uint16_t createOnRemote(int drive, DosFileRef& ref, std::shared_ptr<DirTable> t, uint16_t& handle,
                               uint32_t mode) {
  auto job = remoteChangeIn(ref.dir, ref.dirDev, ref.dirIno);
  std::string name = ref.name;
  job->act = [name, mode](RemoteChange& j, const int* fds) -> uint16_t {
    j.fd = openat(fds[0], name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode & 0777);
    if (j.fd < 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
    if (dosStatx(j.fd, "", AT_EMPTY_PATH, j.st, j.born) == 0) return DosOk;
    close(j.fd);
    j.fd = -1;
    unlinkat(fds[0], name.c_str(), 0);
    return DosErrAccessDenied;
  };
  job->undo = [name](RemoteChange& j, const int* fds) {
    close(j.fd);
    j.fd = -1;
    struct stat now;
    if (fstatat(fds[0], name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == j.st.st_dev &&
        now.st_ino == j.st.st_ino)
      unlinkat(fds[0], name.c_str(), 0);
  };
  if (void (*hook)() = beforeCreateHook) {
    beforeCreateHook = nullptr;
    hook();
  }
  beforeChange();
  if (uint16_t rc = runRemoteChange(drive, true, job)) return rc;
  int fd = -1;
  std::swap(fd, job->fd);
  takeIdentity(ref, job->st, job->born);
  ref.dirDev = job->dirs[0].st.st_dev;
  ref.dirIno = job->dirs[0].st.st_ino;
  t = t && t->dev == ref.dirDev && t->ino == ref.dirIno ? t : nullptr;
  if (t) dosTableAdd(t, ref.dir, ref.name, DT_REG);
  return onDrive(newHandle(fd, handle), handle, ref.dir);
}

uint16_t DosRefCreate(DosFileRef& ref, uint16_t& handle, uint32_t mode) {
  dosWorkStep();
  handle = 0;
  if (!plainName(ref.name)) return DosErrPathNotFound;
  if (uint16_t wp = dosRefuseWrite(ref.dir)) return wp;
  int err;
  auto t = dosTableFor(ref.dir, err);
  if (int remote = dosMountedDriveOf(ref.dir); remote >= 0) return createOnRemote(remote, ref, t, handle, mode);
  // O_EXCL: a new regular file or nothing, never a FIFO or device that
  // would need a non-blocking open.
  RefName at(ref);
  if (!at.ok()) return DosErrPathNotFound;
  t = at.at().own(t);
  if (void (*hook)() = beforeCreateHook) {
    beforeCreateHook = nullptr;
    hook();
  }
  beforeChange();
  int fd = openat(at.dir(), at.name(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode & 0777);
  if (fd < 0) return errno == EEXIST ? DosErrFileExists : dosErr(errno);
  struct stat st;
  uint64_t born;
  if (dosStatx(fd, "", AT_EMPTY_PATH, st, born) != 0) {
    close(fd);
    return DosErrAccessDenied;
  }
  takeIdentity(ref, st, born);
  ref.dirDev = at.at().dev();
  ref.dirIno = at.at().ino();
  if (t) dosTableAdd(t, ref.dir, ref.name, DT_REG);
  return onDrive(newHandle(fd, handle), handle, ref.dir);
}

// Keeps a cached table in step after an entry went.
static void refRemoved(const std::shared_ptr<DirTable>& t, const DosFileRef& ref) {
  if (t) dosTableRemove(t, ref.dir, dosTableFindExact(*t, ref.name));
}

// DosRefDelete on a drive a mount engine serves: the look at the entry and
// the unlink run on a worker with the deadline, on the job's own copy of the
// reference and of a held directory's descriptor.
struct RemoteDelete {
  DosFileRef ref;
  int held = -1;
  uint16_t rc = DosOk;
  ~RemoteDelete() {
    if (held >= 0) close(held);
  }
};

static void deleteOnWorker(RemoteDelete& j) {
  int fd = j.held >= 0 ? j.held : open(j.ref.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  uint64_t born = 0;
  const char* name = j.ref.name.c_str();
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
      (j.ref.dirIno && (st.st_dev != j.ref.dirDev || st.st_ino != j.ref.dirIno)))
    j.rc = DosErrFileNotFound;  // not the directory the reference was made in
  else if (dosStatx(fd, name, AT_SYMLINK_NOFOLLOW, st, born) != 0)
    j.rc = errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : statErr(errno);
  else if (j.ref.known && (st.st_dev != j.ref.dev || st.st_ino != j.ref.ino || (j.ref.born && born && born != j.ref.born)))
    j.rc = DosErrFileNotFound;
  else if (S_ISDIR(st.st_mode))
    j.rc = DosErrAccessDenied;
  else if (unlinkat(fd, name, 0) != 0)
    j.rc = dosErr(errno);
  if (fd >= 0 && fd != j.held) close(fd);
}

uint16_t DosRefDelete(const DosFileRef& ref) {
  dosWorkStep();
  if (uint16_t wp = dosRefuseWrite(ref.dir)) return wp;
  if (int remote = dosMountedDriveOf(ref.dir); remote >= 0) {
    if (!plainName(ref.name)) return DosErrFileNotFound;
    int err;
    auto t = dosTableFor(ref.dir, err);
    if (t && ref.dirIno && (t->dev != ref.dirDev || t->ino != ref.dirIno)) t = nullptr;
    auto job = std::make_shared<RemoteDelete>();
    job->ref = ref;
    int held = dosHeldDirFd(ref.dir);
    if (held >= 0) job->held = fcntl(held, F_DUPFD_CLOEXEC, 3);
    if (!dosRemoteRunInJob(static_cast<uint8_t>(remote), true, [job]() { deleteOnWorker(*job); })) return DosErrNotReady;
    if (job->rc == DosOk) refRemoved(t, ref);
    return job->rc;
  }
  struct stat st;
  RefName at(ref);
  uint16_t rc = sameEntry(ref, at, st);
  if (rc) return rc;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  int err;
  auto t = at.at().own(dosTableFor(ref.dir, err));
  beforeChange();
  if (unlinkat(at.dir(), at.name(), 0) != 0) return dosErr(errno);
  refRemoved(t, ref);
  return DosOk;
}

uint16_t DosRefRmDir(const DosFileRef& ref) {
  dosWorkStep();
  if (uint16_t wp = dosRefuseWrite(ref.dir)) return wp;
  int err;
  auto t = dosTableFor(ref.dir, err);
  DosFileRef entry = ref;
  struct stat dirSt;
  uint16_t rc = removeDir(
      CallDir{ref.dir, ref.dirDev, ref.dirIno}, ref.name,
      [entry](RemoteChange& j, const int* fds) -> uint16_t {
        return sameEntryIn(entry, fds[0], j.st) != DosOk ? DosErrPathNotFound : DosOk;
      },
      dirSt);
  if (rc) return rc;
  refRemoved(tableOf(t, dirSt), ref);
  return DosOk;
}

// DosRefRename on a drive a mount engine serves: the look at the entry and
// the rename on a worker with the deadline, turned back by the worker should
// the caller have given up.
static uint16_t refRenameOnRemote(int drive, const DosFileRef& from, DosFileRef& to) {
  if (!plainName(from.name)) return DosErrFileNotFound;
  if (!plainName(to.name)) return DosErrPathNotFound;
  int err;
  auto a = dosTableFor(from.dir, err);
  auto b = dosTableFor(to.dir, err);
  auto job = remoteChangeIn(from.dir, from.dirDev, from.dirIno);
  job->count = 2;
  job->dirs[1].path = to.dir;
  job->dirs[1].dev = to.dirDev;
  job->dirs[1].ino = to.dirIno;
  DosFileRef src = from;
  std::string name = to.name;
  job->act = [src, name](RemoteChange& j, const int* fds) -> uint16_t {
    if (uint16_t rc = sameEntryIn(src, fds[0], j.st, &j.born)) return rc;
    if (S_ISDIR(j.st.st_mode)) return DosErrAccessDenied;
    if (renameNoReplace(fds[0], src.name.c_str(), fds[1], name.c_str()) == 0) return DosOk;
    return errno == EXDEV ? DosErrNotSameDevice : dosErr(errno);
  };
  job->undo = [src, name](RemoteChange&, const int* fds) {
    renameNoReplace(fds[1], name.c_str(), fds[0], src.name.c_str());
  };
  beforeChange();
  if (uint16_t rc = runRemoteChange(drive, true, job)) return rc;
  takeIdentity(to, job->st, job->born);
  to.dirDev = job->dirs[1].st.st_dev;
  to.dirIno = job->dirs[1].st.st_ino;
  const struct stat& fromDir = job->dirs[0].st;
  if (a && (a->dev != fromDir.st_dev || a->ino != fromDir.st_ino)) a = nullptr;
  if (b && (b->dev != to.dirDev || b->ino != to.dirIno)) b = nullptr;
  if (a && a == b) {
    dosTableDrop(a);  // one directory: the names may shift
  } else {
    refRemoved(a, from);
    if (b) dosTableAdd(b, to.dir, to.name, S_ISLNK(job->st.st_mode) ? DT_LNK : DT_REG);
  }
  return DosOk;
}

uint16_t DosRefRename(const DosFileRef& from, DosFileRef& to) {
  dosWorkStep();
  if (uint16_t wp = dosRefuseWrite(from.dir)) return wp;
  if (uint16_t wp = dosRefuseWrite(to.dir)) return wp;
  if (int remote = dosMountedDriveOf(from.dir); remote >= 0) return refRenameOnRemote(remote, from, to);
  struct stat st;
  uint64_t born = 0;
  RefName fromAt(from), toAt(to);
  uint16_t rc = sameEntry(from, fromAt, st, &born);
  if (rc) return rc;
  if (!plainName(to.name) || !toAt.ok()) return DosErrPathNotFound;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  int err;
  auto a = fromAt.at().own(dosTableFor(from.dir, err));
  auto b = toAt.at().own(dosTableFor(to.dir, err));
  beforeChange();
  if (renameat2(fromAt.dir(), fromAt.name(), toAt.dir(), toAt.name(), RENAME_NOREPLACE) != 0) {
    if (errno == EXDEV) return DosErrNotSameDevice;
    if (errno != EINVAL && errno != ENOSYS) return dosErr(errno);
    // A file system without the no-replace flag: check, then link and unlink,
    // which fails rather than replaces.
    if (linkat(fromAt.dir(), fromAt.name(), toAt.dir(), toAt.name(), 0) != 0)
      return errno == EXDEV ? DosErrNotSameDevice : dosErr(errno);
    unlinkat(fromAt.dir(), fromAt.name(), 0);
  }
  takeIdentity(to, st, born);
  to.dirDev = toAt.at().dev();
  to.dirIno = toAt.at().ino();
  if (a && a == b) {
    dosTableDrop(a);  // one directory: the names may shift
  } else {
    refRemoved(a, from);
    if (b) dosTableAdd(b, to.dir, to.name, S_ISLNK(st.st_mode) ? DT_LNK : DT_REG);
  }
  return DosOk;
}

// The name of a file that is to replace another: a dot (a hidden file),
// sixteen hex digits from the system's random source, and ".kvt", so no
// other program can guess it and put something there first. false when
// the random source gives nothing.
static bool drawReplacementName(std::string& name) {
  uint8_t bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  static const char hex[] = "0123456789abcdef";
  name = ".";
  for (uint8_t b : bytes) name.append(1, hex[b >> 4]).append(1, hex[b & 15]);
  name += ".kvt";
  return true;
}

uint16_t DosRefCreateBeside(const DosFileRef& target, DosFileRef& made, uint16_t& handle, uint32_t mode) {
  dosWorkStep();
  handle = 0;
  made = DosFileRef();
  if (!plainName(target.name)) return DosErrPathNotFound;
  if (uint16_t wp = dosRefuseWrite(target.dir)) return wp;
  int err;
  auto t = dosTableFor(target.dir, err);
  // The name drawn last is taken again while no entry has it (so a
  // directory table takes its old entry back and does not grow with every
  // file replaced); a name some entry holds is never opened (O_EXCL), and
  // another is drawn. A call on a worker draws its own.
  static std::string lastName;
  std::string start = dosMountedDriveOf(target.dir) < 0 ? lastName : std::string();
  std::string name = target.name;
  RemoteChange j;
  uint16_t rc = callIn(
      true, CallDir{target.dir, target.dirDev, target.dirIno}, nullptr, j,
      [name, start, mode](RemoteChange& j, const int* fds) -> uint16_t {
        struct stat st;
        if (fstatat(fds[0], name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          return DosErrAccessDenied;
        changeSeam(j);
        j.text = start;
        for (int tries = 0; j.fd < 0 && tries < 8; ++tries) {
          if (j.text.empty() && !drawReplacementName(j.text)) return DosErrGeneralFailure;
          j.fd = openat(fds[0], j.text.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode & 0777);
          if (j.fd >= 0) break;
          if (errno != EEXIST) return dosErr(errno);
          j.text.clear();
        }
        if (j.fd < 0) return DosErrFileExists;
        if (dosStatx(j.fd, "", AT_EMPTY_PATH, j.st, j.born) != 0) {
          close(j.fd);
          j.fd = -1;
          unlinkat(fds[0], j.text.c_str(), 0);
          return DosErrAccessDenied;
        }
        return DosOk;
      },
      [](RemoteChange& j, const int* fds) { dosUnmakeFile(j, fds, j.text); });
  if (!j.onWorker && !j.text.empty()) lastName = j.text;
  if (rc) return rc;
  made.dir = target.dir;
  made.name = j.text;
  takeIdentity(made, j.st, j.born);
  made.dirDev = j.dirs[0].st.st_dev;
  made.dirIno = j.dirs[0].st.st_ino;
  if ((t = tableOf(t, j.dirs[0].st))) dosTableAdd(t, made.dir, made.name, DT_REG);
  int fd = j.fd;
  j.fd = -1;
  return onDrive(newHandle(fd, handle), handle, target.dir);
}

uint16_t DosRefReplace(const DosFileRef& from, DosFileRef& target) {
  dosWorkStep();
  if (uint16_t wp = dosRefuseWrite(target.dir)) return wp;
  int err;
  auto a = dosTableFor(from.dir, err);
  auto b = dosTableFor(target.dir, err);
  DosFileRef src = from, dst = target;
  CallDir to{target.dir, target.dirDev, target.dirIno, DosErrPathNotFound};
  RemoteChange j;
  uint16_t rc = callIn(
      true, CallDir{from.dir, from.dirDev, from.dirIno, DosErrFileNotFound}, &to, j,
      [src, dst](RemoteChange& j, const int* fds) -> uint16_t {
        struct stat old;
        uint16_t rc = sameEntryIn(src, fds[0], j.st, &j.born);
        if (rc) return rc;
        if (S_ISDIR(j.st.st_mode)) return DosErrAccessDenied;
        if (!dst.known || !plainName(dst.name)) return DosErrFileExists;
        rc = sameEntryIn(dst, fds[1], old);
        if (rc == DosErrFileNotFound) return DosErrFileExists;
        if (rc) return rc;
        if (S_ISDIR(old.st_mode)) return DosErrAccessDenied;
        j.number = old.st_mode;
        const char* fromName = src.name.c_str();
        const char* toName = dst.name.c_str();
        changeSeam(j);
        // The two names are exchanged in one step, and the file that then
        // has from's name goes only when it is the one checked above: should
        // another file have taken target's name since that check, or should
        // the old file not let go, or should the caller have given up on a
        // worker's call meanwhile, the exchange is undone and each file has
        // its name again.
        if (renameat2(fds[0], fromName, fds[1], toName, RENAME_EXCHANGE) == 0) {
          struct stat now;
          uint64_t nowBorn = 0;
          uint16_t undone = DosOk;
          if (dosStatx(fds[0], fromName, AT_SYMLINK_NOFOLLOW, now, nowBorn) != 0 || now.st_dev != dst.dev ||
              now.st_ino != dst.ino || (dst.born && nowBorn && nowBorn != dst.born))
            undone = DosErrFileExists;
          else if (j.givenUp())
            undone = DosErrNotReady;
          else if (unlinkat(fds[0], fromName, 0) != 0)
            undone = dosErr(errno);
          if (undone) {
            renameat2(fds[0], fromName, fds[1], toName, RENAME_EXCHANGE);
            j.count2 = 1;  // the tables are to be read again
          }
          return undone;
        }
        if (errno == EXDEV) return DosErrNotSameDevice;
        // Target's name went since the check (from's is still the file).
        if (errno == ENOENT) return sameEntryIn(src, fds[0], old) == DosOk ? DosErrFileExists : DosErrFileNotFound;
        if (errno != EINVAL && errno != ENOSYS) return dosErr(errno);
        // A file system that cannot exchange names: the name is replaced
        // right after the check above.
        if (renameat(fds[0], fromName, fds[1], toName) != 0) return errno == EXDEV ? DosErrNotSameDevice : dosErr(errno);
        return DosOk;
      });
  a = tableOf(a, j.dirs[0].st);
  b = tableOf(b, j.dirs[1].st);
  if (rc) {
    if (j.count2) {
      dosTableDrop(a);
      dosTableDrop(b);
    }
    return rc;
  }
  takeIdentity(target, j.st, j.born);
  // from's name is gone; target's entry stays, of the new file's kind.
  refRemoved(a, from);
  mode_t oldMode = static_cast<mode_t>(j.number);
  if (b && !(S_ISREG(oldMode) && S_ISREG(j.st.st_mode))) {
    refRemoved(b, target);
    dosTableAdd(b, target.dir, target.name, S_ISLNK(j.st.st_mode) ? DT_LNK : DT_REG);
  }
  return DosOk;
}

uint16_t DosRefPutInPlace(const DosFileRef& from, DosFileRef& target) {
  uint16_t rc = DosRefReplace(from, target);
  if (rc != DosErrFileExists) return rc;
  // The name is free or another file's: a rename that never replaces an
  // entry tells which.
  DosFileRef name;
  name.dir = target.dir;
  name.name = target.name;
  name.dirDev = target.dirDev;
  name.dirIno = target.dirIno;
  rc = DosRefRename(from, name);
  if (rc == DosOk) target = name;
  return rc == DosErrAccessDenied ? DosErrFileExists : rc;
}

// The process's umask, read once (the program never changes it), without
// changing it for longer than the call.
static mode_t currentUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

uint32_t DosCopyMode(uint32_t sourceMode) {
  uint32_t mode = sourceMode & 0777;
  if ((mode & ~currentUmask() & 0222) == 0) mode |= 0200;
  return mode;
}

// The status of the open file fd of handle; on a drive a mount engine
// serves with the deadline, through the job's own copy of the descriptor.
static uint16_t openFileStatus(uint16_t handle, int fd, struct stat& st) {
  int remote = driveOfHandle(handle);
  if (remote < 0) return fstat(fd, &st) == 0 ? DosOk : dosErr(errno);
  auto job = std::make_shared<RemoteChange>();
  job->dirs[0].held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  job->dirs[0].checked = true;
  if (job->dirs[0].held < 0) return DosErrTooManyOpen;
  job->act = [](RemoteChange& j, const int* fds) -> uint16_t {
    return fstat(fds[0], &j.st) == 0 ? DosOk : dosErr(errno);
  };
  uint16_t rc = runRemoteChange(remote, false, job);
  if (rc == DosOk) st = job->st;
  return rc;
}

uint16_t DosFileSize(uint16_t handle, uint64_t& size) {
  size = 0;
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  struct stat st;
  if (uint16_t rc = openFileStatus(handle, fd, st)) return rc;
  size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return DosOk;
}

uint16_t DosHandleIdentity(uint16_t handle, uint64_t& dev, uint64_t& ino) {
  dev = ino = 0;
  int fd = fdOf(handle);
  if (fd < 0) return DosErrInvalidHandle;
  struct stat st;
  if (uint16_t rc = openFileStatus(handle, fd, st)) return rc;
  dev = st.st_dev;
  ino = st.st_ino;
  return DosOk;
}

int DosMountedDriveOf(const std::string& hostPath) { return dosMountedDriveOf(hostPath); }

// ---- For dos_tree.cpp ----

uint16_t dosAdoptFd(int fd, uint16_t& handle, const struct stat* opened, int drive) {
  uint16_t rc = newHandle(fd, handle, opened);
  if (rc == DosOk && handle < maxHandles) handleDrive[handle] = static_cast<int8_t>(drive);
  return rc;
}
int dosHandleFd(uint16_t handle) { return fdOf(handle); }
int dosHandleDrive(uint16_t handle) { return driveOfHandle(handle); }
void dosBeforeChange() { beforeChange(); }
bool dosHoldsCurrentDirectory(const struct stat& st, bool above) { return holdsCurrentDirectory(st, above); }
bool dosDrawReplacementName(std::string& name) { return drawReplacementName(name); }
