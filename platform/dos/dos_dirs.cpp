// This file contains the drives and directories of the DOS services: the
// drive map (KIVOS_DRIVES), the current drive and the current directory of
// each drive, which the host working directory follows; the cache of
// directory tables with their short names; the resolution of DOS paths onto
// host paths; full-path expansion, free space and the state text handed to a
// child. Globals: DosDrives, DosCurDrive, the table cache, the directory read
// counter, the trust seam, the held directories. Start-up: DosStart.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"
#include "platform/pc/cp437.h"

DosDrive DosDrives[26];
int DosCurDrive = 2;

static std::vector<std::shared_ptr<DirTable>> tableCache;
static uint64_t useClock = 0;
static uint64_t directoryReads = 0;
static DosTableTrust tableTrust = DosTrustByAge;

// Limits of the cache: beyond them the least recently used tables go.
static const size_t maxTables = 64;
static const size_t maxCachedEntries = 2000000;

// ---- Held directories ----
// The directories the running command holds open (DosHoldDir), by host
// path: few at a time, so a list.
struct HeldDir {
  std::string host;
  int fd = -1;
  int holds = 0;
};
static std::vector<HeldDir> heldDirs;

int dosHeldDirFd(const std::string& hostDir) {
  // Two held paths mostly differ at their ends (a source and a destination
  // side by side), so the last character is compared before the rest.
  size_t n = hostDir.size();
  for (const HeldDir& h : heldDirs)
    if (h.host.size() == n && n && h.host[n - 1] == hostDir[n - 1] && h.host == hostDir) return h.fd;
  return -1;
}

// The status of a host directory: of the held one when it is held, else by
// its path.
static int dirStat(const std::string& hostDir, struct stat& st) {
  int fd = dosHeldDirFd(hostDir);
  return fd >= 0 ? fstat(fd, &st) : stat(hostDir.c_str(), &st);
}

// True when st is the directory of identity dev, ino (any, when ino is 0).
static bool isDirOf(const struct stat& st, uint64_t dev, uint64_t ino) {
  return ino == 0 || (st.st_dev == dev && st.st_ino == ino);
}

// A directory of a drive a mount engine serves, opened for reading (or
// looked at through the job's own copy of a held descriptor) on a worker
// with the deadline (DosRemoteRun): the job owns its path and descriptors,
// so one given up on closes what it opened when it ends.
struct RemoteDirOpen {
  std::string path;
  int held = -1, fd = -1;
  struct stat before {}, opened {};
  bool ok = false;
  // The directory is to become the working directory: the worker changes
  // into it first in a file system context of its own (which only it
  // sees, and it ends after the call), so the one call of the change that
  // may wait on the mount's engine (its look at the right to enter) has the
  // deadline too; the caller's own change then finds it answered.
  bool enter = false;
  int err = 0;  // the worker's errno when the open failed
  ~RemoteDirOpen() {
    if (held >= 0) close(held);
    if (fd >= 0) close(fd);
  }
};

static void openDirOnWorker(RemoteDirOpen& j) {
  if (j.held >= 0) {
    j.ok = fstat(j.held, &j.opened) == 0;
    return;
  }
  // The path looked at, then opened: both must name one directory.
  if (stat(j.path.c_str(), &j.before) != 0 || !S_ISDIR(j.before.st_mode)) return;
  j.fd = open(j.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (j.fd < 0) j.err = errno;
  j.ok = j.fd >= 0 && fstat(j.fd, &j.opened) == 0 && j.opened.st_dev == j.before.st_dev &&
         j.opened.st_ino == j.before.st_ino;
  if (j.ok && j.enter) {
    dosRemoteWorkerEnds();
    if (unshare(CLONE_FS) != 0 || fchdir(j.fd) != 0) {
      j.err = errno;
      j.ok = false;
    }
  }
}

// Opens (or, with held, looks at) the directory hostDir of remote drive
// drive: the job, or null when the user gave up.
static std::shared_ptr<RemoteDirOpen> remoteDirOpen(int drive, const std::string& hostDir, int held,
                                                    bool enter = false) {
  auto job = std::make_shared<RemoteDirOpen>();
  job->path = hostDir;
  job->enter = enter;
  if (held >= 0) job->held = fcntl(held, F_DUPFD_CLOEXEC, 3);
  if (!DosRemoteRun(static_cast<uint8_t>(drive), false, [job]() { openDirOnWorker(*job); })) return nullptr;
  return job;
}

bool DosHoldDir(const std::string& hostDir, uint64_t dirDev, uint64_t dirIno) {
  struct stat before, opened;
  int remote = hostDir.empty() ? -1 : dosMountedDriveOf(hostDir);
  for (HeldDir& h : heldDirs)
    if (h.host == hostDir) {
      if (dirIno && remote >= 0) {
        auto job = remoteDirOpen(remote, hostDir, h.fd);
        if (!job || !job->ok || !isDirOf(job->opened, dirDev, dirIno)) return false;
      } else if (dirIno && (fstat(h.fd, &opened) != 0 || !isDirOf(opened, dirDev, dirIno))) {
        return false;
      }
      ++h.holds;
      return true;
    }
  if (remote >= 0) {
    auto job = remoteDirOpen(remote, hostDir, -1);
    if (!job || !job->ok || !isDirOf(job->opened, dirDev, dirIno)) return false;
    heldDirs.push_back(HeldDir{hostDir, job->fd, 1});
    job->fd = -1;
    return true;
  }
  // Held only when the directory opened is the one its path named just
  // before, and the one asked for: nothing put in its place between the
  // listing and the hold, or between the two looks, is ever held.
  if (hostDir.empty() || stat(hostDir.c_str(), &before) != 0 || !S_ISDIR(before.st_mode)) return false;
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino ||
      !isDirOf(opened, dirDev, dirIno)) {
    close(fd);
    return false;
  }
  heldDirs.push_back(HeldDir{hostDir, fd, 1});
  return true;
}

// The command that held the directory of fd is done with it: a table that
// followed its changes is read again at its next use (the rule is
// described at dosTableFor).
static void endFollowing(int fd) {
  struct stat st;
  if (tableTrust != DosTrustByAge || fstat(fd, &st) != 0) return;
  for (auto& t : tableCache)
    if (t->followed && t->dev == st.st_dev && t->ino == st.st_ino) t->trusted = false;
}

void DosReleaseDir(const std::string& hostDir) {
  for (auto it = heldDirs.begin(); it != heldDirs.end(); ++it)
    if (it->host == hostDir) {
      if (--it->holds > 0) return;
      endFollowing(it->fd);
      close(it->fd);
      heldDirs.erase(it);
      return;
    }
}

static void releaseAllDirs() {
  for (HeldDir& h : heldDirs) close(h.fd);
  heldDirs.clear();
}

// ---- Directory tables ----

// ---- Entries ----
// info byte of an entry: bits 0-2 the type code, bit 3 removed, bits 4-7
// the form of its short name (0 kept, 1-14 that alias form, 15 a form of 15
// or more, kept in farForms).

// DT_* types and their three-bit codes (a whiteout, never listed, is unknown).
static const uint8_t typeOfCode[8] = {DT_UNKNOWN, DT_FIFO, DT_CHR, DT_DIR, DT_BLK, DT_REG, DT_LNK, DT_SOCK};

static uint8_t codeOfType(uint8_t type) {
  for (uint8_t c = 0; c < 8; ++c)
    if (typeOfCode[c] == type) return c;
  return 0;
}

constexpr uint8_t RemovedBit = 0x08;

uint32_t dosTableSize(const DirTable& t) { return static_cast<uint32_t>(t.info.size()); }
bool dosEntryLive(const DirTable& t, uint32_t i) { return !(t.info[i] & RemovedBit); }
uint8_t dosEntryType(const DirTable& t, uint32_t i) { return typeOfCode[t.info[i] & 7]; }

// Where entry i's name begins in names: from the last name found when that
// is at most a group behind, else from the start of its group of 16.
static uint32_t offsetOf(const DirTable& t, uint32_t i) {
  uint32_t from, off;
  if (t.cursor != UINT32_MAX && t.cursor <= i && i - t.cursor <= 16) {
    from = t.cursor;
    off = t.cursorOff;
  } else {
    from = i & ~15u;
    off = t.groupStart[i >> 4];
  }
  const char* base = t.names.data();
  for (; from < i; ++from) off += static_cast<uint32_t>(std::strlen(base + off)) + 1;
  t.cursor = i;
  t.cursorOff = off;
  return off;
}

const char* dosEntryHostC(const DirTable& t, uint32_t i) { return t.names.data() + offsetOf(t, i); }

std::string_view dosEntryHost(const DirTable& t, uint32_t i) { return std::string_view(dosEntryHostC(t, i)); }

static uint32_t formOf(const DirTable& t, uint32_t i) {
  uint32_t f = t.info[i] >> 4;
  return f == 15 ? t.farForms.at(i) : f;
}

static void setForm(DirTable& t, uint32_t i, uint32_t form) {
  uint32_t f = form;
  if (form >= 15) {
    t.farForms[i] = form;
    f = 15;
  }
  t.info[i] = static_cast<uint8_t>((t.info[i] & 0x0F) | f << 4);
}

// Entry i's name of that form: form 0 its own name upper-cased when that
// is a kept name, otherwise (and for form 1) its alias of form 1, and so on.
static int formName(const DirTable& t, uint32_t i, uint32_t form, char out[12]) {
  std::string_view host = dosEntryHost(t, i);
  int len = 0;
  if (form == 0 && dosKeeperName(host, out, len)) return len;
  return dosAliasName(host, static_cast<int>(form ? form : 1), out);
}

// Works the forms out again when they no longer follow the live names; the
// host-name index, which does not depend on them, stays. Every table is
// made as an object of its own that may change (dosTableFor, tests), so
// this is done through a const view of it as the indexes are built.
static void ensureForms(const DirTable& t) {
  if (!t.stale) return;
  DirTable& own = const_cast<DirTable&>(t);
  std::vector<uint32_t> hostIndex;
  std::vector<uint8_t> hostTags;
  hostIndex.swap(own.hostIndex);
  hostTags.swap(own.hostTags);
  dosAssignShortNames(own);
  own.hostIndex.swap(hostIndex);
  own.hostTags.swap(hostTags);
}

int dosEntryShort(const DirTable& t, uint32_t i, char out[12]) {
  ensureForms(t);
  return formName(t, i, formOf(t, i), out);
}

void dosTableAppend(DirTable& t, std::string_view host, uint8_t type) {
  if (t.info.size() % 16 == 0) t.groupStart.push_back(static_cast<uint32_t>(t.names.size()));
  t.names.append(host);
  t.names.push_back('\0');
  t.info.push_back(codeOfType(type));
}

static uint32_t nameHash(std::string_view s) { return dosFnv1a(s); }

static bool sameStamp(const DirTable& t, const struct stat& st) {
  return t.dev == st.st_dev && t.ino == st.st_ino && t.mtime.tv_sec == st.st_mtim.tv_sec &&
         t.mtime.tv_nsec == st.st_mtim.tv_nsec && t.ctime.tv_sec == st.st_ctim.tv_sec &&
         t.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

static void setStamp(DirTable& t, const struct stat& st) {
  t.dev = st.st_dev;
  t.ino = st.st_ino;
  t.mtime = st.st_mtim;
  t.ctime = st.st_ctim;
}

static std::string shortOf(const DirTable& t, uint32_t i) {
  char buf[12];
  return std::string(buf, dosEntryShort(t, i, buf));
}

// ---- Indexes ----

static size_t indexSizeFor(size_t entries) {
  size_t size = 64;
  while (size < entries * 2) size <<= 1;
  return size;
}

static bool shortIs(const DirTable& t, uint32_t i, std::string_view name) {
  char buf[12];
  int len = dosEntryShort(t, i, buf);
  return std::string_view(buf, len) == name;
}

// The tag kept beside each index slot: the top eight bits of its name's
// hash, which the slot number does not give (for indexes of up to 2^24
// slots), so a lookup works out and compares a name only where the tags
// agree.
static uint8_t tagOf(uint32_t hash) { return static_cast<uint8_t>(hash >> 24); }

// The index slot holding a live entry of that short name (whose hash is
// hash), or the empty slot where it would go.
static size_t probe(const DirTable& t, std::string_view name, uint32_t hash) {
  size_t mask = t.index.size() - 1;
  uint8_t tag = tagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t slot = t.index[i];
    if (slot == 0) return i;
    if (t.indexTags[i] == tag && dosEntryLive(t, slot - 1) && shortIs(t, slot - 1, name)) return i;
  }
}

static void buildIndex(const DirTable& t) {
  ensureForms(t);
  size_t size = indexSizeFor(dosTableSize(t));
  t.index.assign(size, 0);
  t.indexTags.assign(size, 0);
  char buf[12];
  for (uint32_t i = 0; i < dosTableSize(t); ++i)
    if (dosEntryLive(t, i)) {
      std::string_view name(buf, dosEntryShort(t, i, buf));
      uint32_t hash = nameHash(name);
      size_t at = probe(t, name, hash);
      t.index[at] = i + 1;
      t.indexTags[at] = tagOf(hash);
    }
}

int dosTableFind(const DirTable& t, std::string_view upperName) {
  if (upperName.empty() || upperName.size() > 12) return -1;
  ensureForms(t);
  if (t.index.empty()) buildIndex(t);
  return static_cast<int>(t.index[probe(t, upperName, nameHash(upperName))]) - 1;
}

// The host-name index slot of a live entry of that exact host name (whose
// hash is hash), or the empty slot where it would go.
static size_t probeHost(const DirTable& t, std::string_view host, uint32_t hash) {
  size_t mask = t.hostIndex.size() - 1;
  uint8_t tag = tagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t slot = t.hostIndex[i];
    if (slot == 0) return i;
    if (t.hostTags[i] == tag && dosEntryLive(t, slot - 1) && dosEntryHost(t, slot - 1) == host) return i;
  }
}

static void buildHostIndex(const DirTable& t) {
  size_t size = indexSizeFor(dosTableSize(t));
  t.hostIndex.assign(size, 0);
  t.hostTags.assign(size, 0);
  for (uint32_t i = 0; i < dosTableSize(t); ++i)
    if (dosEntryLive(t, i)) {
      std::string_view host = dosEntryHost(t, i);
      uint32_t hash = nameHash(host);
      size_t at = probeHost(t, host, hash);
      t.hostIndex[at] = i + 1;
      t.hostTags[at] = tagOf(hash);
    }
}

int dosTableFindExact(const DirTable& t, std::string_view name) {
  if (name.empty()) return -1;
  if (t.hostIndex.empty()) buildHostIndex(t);
  return static_cast<int>(t.hostIndex[probeHost(t, name, nameHash(name))]) - 1;
}

// ---- Short names ----

static bool hostLess(const DirTable& t, uint32_t a, uint32_t b) {
  // Both views stay valid: the names do not move while the table is read.
  return dosEntryHost(t, a) < dosEntryHost(t, b);
}

// Entry i's first proposal: its own name upper-cased when that is a valid
// 8.3 name (keeper), otherwise its alias of form 1.
static int firstCandidate(const DirTable& t, uint32_t i, char out[12], bool& keeper) {
  std::string_view host = dosEntryHost(t, i);
  int len = 0;
  keeper = dosKeeperName(host, out, len);
  return keeper ? len : dosAliasName(host, 1, out);
}

// One entry's proposal of a short name in a round.
// The name is also kept packed in two numbers (its bytes big-endian, zero
// filled), so that grouping equal names compares numbers.
struct Proposal {
  char name[12];
  uint8_t len;
  uint32_t entry;
  uint64_t hi;
  uint32_t lo;
  std::string_view view() const { return std::string_view(name, len); }
  void pack() {
    hi = 0;
    lo = 0;
    for (int k = 0; k < 8; ++k) hi = hi << 8 | (k < len ? static_cast<uint8_t>(name[k]) : 0);
    for (int k = 8; k < 12; ++k) lo = lo << 8 | (k < len ? static_cast<uint8_t>(name[k]) : 0);
  }
  bool sameName(const Proposal& o) const { return hi == o.hi && lo == o.lo && len == o.len; }
};

static Proposal proposalOf(const DirTable& t, uint32_t entry, uint32_t form) {
  Proposal p;
  p.entry = entry;
  p.len = static_cast<uint8_t>(dosAliasName(dosEntryHost(t, entry), static_cast<int>(form), p.name));
  p.pack();
  return p;
}

// Sorts proposals so that equal names stand together and calls
// group(first, last) for each run of equal names.
template <typename Group>
static void forEachGroup(std::vector<Proposal>& props, Group group) {
  std::sort(props.begin(), props.end(), [](const Proposal& a, const Proposal& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.len != b.len) return a.len < b.len;
    return a.entry < b.entry;
  });
  for (size_t k = 0; k < props.size();) {
    size_t end = k + 1;
    while (end < props.size() && props[end].sameName(props[k])) ++end;
    group(k, end);
    k = end;
  }
}

// The proposal of the byte-smallest host name among props[first, last).
static size_t smallestHost(const DirTable& t, const std::vector<Proposal>& props, size_t first, size_t last) {
  size_t best = first;
  for (size_t k = first + 1; k < last; ++k)
    if (hostLess(t, props[k].entry, props[best].entry)) best = k;
  return best;
}

// Gives every entry its short name, in rounds (the rules are described in
// dos_names.cpp): names that keep themselves first (of two that upper-case
// alike, the byte-smaller host name keeps), then round after round each
// name still without a short name proposes its next alias form; the
// byte-smallest proposer of an alias takes it, and an alias that an earlier
// round or a kept name holds is lost.
// Worked out without a table of every name: almost every entry's first
// proposal is unique, which the sorted hashes of all first proposals show
// in a few bytes per entry; only the entries whose hash occurs twice are
// looked at as names. An alias of form n ends in ~n, so no alias of an
// earlier round can equal it: only kept names holding a "~" can, and those
// few are all a round checks against besides its own proposals.
void dosAssignShortNames(DirTable& t) {
  uint32_t n = dosTableSize(t);
  t.index.clear();
  t.indexTags.clear();
  t.hostIndex.clear();
  t.hostTags.clear();
  t.farForms.clear();
  t.clashes = false;
  t.stale = false;
  t.staleBy = UINT32_MAX;
  char name[12];
  bool keeper;
  std::vector<uint32_t> twice;  // hashes of first proposals made more than once
  {
    std::vector<uint32_t> hashes;
    hashes.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
      if (dosEntryLive(t, i)) hashes.push_back(nameHash(std::string_view(name, firstCandidate(t, i, name, keeper))));
    std::sort(hashes.begin(), hashes.end());
    for (size_t k = 1; k < hashes.size(); ++k)
      if (hashes[k] == hashes[k - 1] && (twice.empty() || twice.back() != hashes[k])) twice.push_back(hashes[k]);
  }
  std::vector<Proposal> shared;          // first proposals whose hash came twice
  std::unordered_set<std::string> held;  // kept names with "~"
  // Removed entries (of a table worked out again) take part in nothing.
  for (uint32_t i = 0; i < n; ++i) {
    if (!dosEntryLive(t, i)) {
      setForm(t, i, 0);
      continue;
    }
    Proposal p;
    p.entry = i;
    p.len = static_cast<uint8_t>(firstCandidate(t, i, p.name, keeper));
    p.pack();
    setForm(t, i, keeper ? 0 : 1);
    if (std::binary_search(twice.begin(), twice.end(), nameHash(p.view())))
      shared.push_back(p);
    else if (keeper && p.view().find('~') != std::string_view::npos)
      held.insert(std::string(p.view()));
  }
  std::vector<uint32_t> pending, twins;  // twins: kept names that lost to a case twin
  forEachGroup(shared, [&](size_t first, size_t last) {
    // A kept name beats every alias; among kept names (or, without one,
    // among aliases) the byte-smallest host name wins.
    size_t keepers = 0;
    for (size_t k = first; k < last; ++k) keepers += formOf(t, shared[k].entry) == 0;
    size_t winner = first;
    for (size_t k = first; k < last; ++k) {
      bool kk = formOf(t, shared[k].entry) == 0, kw = formOf(t, shared[winner].entry) == 0;
      if ((kk && !kw) || (kk == kw && hostLess(t, shared[k].entry, shared[winner].entry))) winner = k;
    }
    if (keepers && shared[first].view().find('~') != std::string_view::npos) held.insert(std::string(shared[first].view()));
    if (last - first == 1) return;
    t.clashes = true;
    for (size_t k = first; k < last; ++k)
      if (k != winner) (formOf(t, shared[k].entry) == 0 ? twins : pending).push_back(shared[k].entry);
  });
  std::vector<Proposal>().swap(shared);
  if (!twins.empty()) {
    // A kept name that lost proposes its alias of form 1 in the same round
    // as every alias of form 1 in the directory: whoever holds it now may
    // lose it to a smaller host name.
    std::vector<Proposal> props;
    std::unordered_set<std::string> wanted;
    for (uint32_t i : twins) {
      props.push_back(proposalOf(t, i, 1));
      wanted.insert(std::string(props.back().view()));
    }
    std::unordered_set<uint32_t> lost(pending.begin(), pending.end());
    for (uint32_t j = 0; j < n; ++j) {
      if (!dosEntryLive(t, j) || formOf(t, j) != 1 || lost.count(j)) continue;
      Proposal p = proposalOf(t, j, 1);
      if (wanted.count(std::string(p.view()))) props.push_back(p);
    }
    forEachGroup(props, [&](size_t first, size_t last) {
      bool taken = held.count(std::string(props[first].view())) > 0;
      size_t winner = taken ? last : smallestHost(t, props, first, last);
      for (size_t k = first; k < last; ++k)
        if (k == winner)
          setForm(t, props[k].entry, 1);
        else
          pending.push_back(props[k].entry);
    });
  }
  for (uint32_t form = 2; !pending.empty(); ++form) {
    // From form 10 on the rounds are ones of pathological directories; the
    // names then go in host-name order, each to its first free form, so the
    // outcome stays the same whatever order the directory lists them in.
    if (form == 10) {
      std::sort(pending.begin(), pending.end(), [&](uint32_t a, uint32_t b) { return hostLess(t, a, b); });
      std::unordered_set<std::string> late;  // the forms of 10 and more handed out
      for (uint32_t i : pending)
        for (uint32_t f = 10;; ++f) {
          std::string alias(name, dosAliasName(dosEntryHost(t, i), static_cast<int>(f), name));
          if ((!held.count(alias) && !late.count(alias)) || f >= 9999999) {
            setForm(t, i, f);
            late.insert(alias);
            break;
          }
        }
      break;
    }
    // In entry order, so that the names are found walking the table.
    std::sort(pending.begin(), pending.end());
    std::vector<Proposal> props;
    props.reserve(pending.size());
    for (uint32_t i : pending) props.push_back(proposalOf(t, i, form));
    pending.clear();
    forEachGroup(props, [&](size_t first, size_t last) {
      bool taken = !held.empty() && held.count(std::string(props[first].view())) > 0;
      size_t winner = taken ? last : smallestHost(t, props, first, last);
      for (size_t k = first; k < last; ++k)
        if (k == winner)
          setForm(t, props[k].entry, form);
        else
          pending.push_back(props[k].entry);
    });
  }
}

// How long after a directory's last change its stamp cannot yet prove that
// a later change would alter it: one clock tick on file systems with
// sub-second times, two seconds (the coarsest DOS-era granularity) otherwise.
static bool oldEnough(const struct stat& st, const timespec& readStart) {
  bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
  int64_t window = fine ? 20000000LL : 2000000000LL;
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  int64_t limit = ns(readStart) - window;
  return ns(st.st_mtim) < limit && ns(st.st_ctim) < limit;
}

// The table of the directory open as fd (which it closes). steps: the long
// work steps run (not on a worker of a remote call, which must not touch
// the screen).
static std::shared_ptr<DirTable> readTableOf(int fd, int& err, bool steps) {
  timespec readStart;
  clock_gettime(CLOCK_REALTIME, &readStart);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    err = errno;
    close(fd);
    return nullptr;
  }
  auto t = std::make_shared<DirTable>();
  setStamp(*t, st);
  t->trusted = tableTrust == DosTrustByAge ? oldEnough(st, readStart) : tableTrust == DosTrustAlways;
  t->names.reserve(4096);
  errno = 0;
  while (struct dirent* d = readdir(dir)) {
    if (steps) dosEntryStep();
    const char* nm = d->d_name;
    if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
    if (t->names.size() > UINT32_MAX - 512) break;  // offsets are 32 bits
    dosTableAppend(*t, nm, d->d_type);
  }
  closedir(dir);
  dosAssignShortNames(*t);
  t->live = dosTableSize(*t);
  err = 0;
  return t;
}

static std::shared_ptr<DirTable> readTable(const std::string& hostDir, int& err) {
  int held = dosHeldDirFd(hostDir);
  int fd = held >= 0 ? openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  auto t = readTableOf(fd, err, true);
  if (t) ++directoryReads;
  return t;
}

// The status and, when read asks for it, the table of a directory on a
// drive a mount engine serves, on a worker with a deadline (DosRemoteRun):
// the job owns its path, its descriptor and its results, so a call given up
// on ends by itself. False when the user gave up (err EIO).
struct RemoteDir {
  std::string path;
  int held = -1;
  struct stat st {};
  int statErr = 0;
  std::shared_ptr<DirTable> table;
  int readErr = 0;
  ~RemoteDir() {
    if (held >= 0) close(held);
  }
};

static bool remoteDirCall(int drive, const std::string& hostDir, bool read, std::shared_ptr<RemoteDir>& job) {
  job = std::make_shared<RemoteDir>();
  job->path = hostDir;
  int held = dosHeldDirFd(hostDir);
  if (held >= 0) job->held = fcntl(held, F_DUPFD_CLOEXEC, 3);
  return DosRemoteRun(static_cast<uint8_t>(drive), false, [job, read]() {
    if ((job->held >= 0 ? fstat(job->held, &job->st) : stat(job->path.c_str(), &job->st)) != 0) job->statErr = errno;
    if (!read || job->statErr) return;
    int fd = job->held >= 0 ? openat(job->held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : open(job->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      job->readErr = errno;
      return;
    }
    job->table = readTableOf(fd, job->readErr, false);
  });
}

static void evict(const std::shared_ptr<DirTable>& keep) {
  for (;;) {
    size_t total = 0;
    for (auto& t : tableCache) total += dosTableSize(*t);
    if (tableCache.size() <= maxTables && total <= maxCachedEntries) return;
    size_t victim = tableCache.size();
    for (size_t i = 0; i < tableCache.size(); ++i)
      if (tableCache[i] != keep && (victim == tableCache.size() || tableCache[i]->lastUse < tableCache[victim]->lastUse))
        victim = i;
    if (victim == tableCache.size()) return;
    tableCache.erase(tableCache.begin() + victim);
  }
}

// Following this process's own changes. A table is used only while the
// directory's stamp is the one it holds: its own, when it was read, or the
// one a change this process made gave the directory. dosTableFor's look at
// the stamp just before the change shows that nobody else changed the
// directory since; the stamp is taken again just after it. What that cannot
// show is a change by another process between those two looks, or in the
// same clock tick as the last one, which may leave the stamp as this
// process's own change made it. So the table is read again once after a
// run of its own changes: while the directory is held by the command that
// makes them, when the command lets it go (DosReleaseDir), otherwise at the
// first use once the last change lies further back than followWindowNs.
// Each command that changes a directory reads it about once more, however
// many files it changes, and a change by anyone else is seen by the first
// use after the command.
static const int64_t followWindowNs = 250000000LL;

static bool confirmDue(const DirTable& t, const std::string& hostDir, const struct stat& st) {
  if (!t.followed || tableTrust != DosTrustByAge || dosHeldDirFd(hostDir) >= 0) return false;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto ns = [](const timespec& x) { return static_cast<int64_t>(x.tv_sec) * 1000000000LL + x.tv_nsec; };
  int64_t last = std::max(ns(st.st_mtim), ns(st.st_ctim));
  return ns(now) - last > followWindowNs;
}

std::shared_ptr<DirTable> dosTableFor(const std::string& hostDir, int& err) {
  struct stat st;
  int remote = dosMountedDriveOf(hostDir);
  std::shared_ptr<RemoteDir> job;
  if (remote >= 0) {
    if (!remoteDirCall(remote, hostDir, false, job)) {
      err = EIO;
      return nullptr;
    }
    if (job->statErr) {
      err = job->statErr;
      return nullptr;
    }
    st = job->st;
  } else if (dirStat(hostDir, st) != 0) {
    err = errno;
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return nullptr;
  }
  for (size_t i = 0; i < tableCache.size(); ++i) {
    auto& t = tableCache[i];
    if (t->dev != st.st_dev || t->ino != st.st_ino) continue;
    if (t->trusted && sameStamp(*t, st) && !confirmDue(*t, hostDir, st)) {
      t->lastUse = ++useClock;
      err = 0;
      return t;
    }
    tableCache.erase(tableCache.begin() + i);
    break;
  }
  std::shared_ptr<DirTable> t;
  if (remote >= 0) {
    if (!remoteDirCall(remote, hostDir, true, job)) {
      err = EIO;
      return nullptr;
    }
    err = job->statErr ? job->statErr : job->readErr;
    t = job->table;
    if (t) ++directoryReads;
  } else {
    t = readTable(hostDir, err);
  }
  if (!t) return nullptr;
  t->lastUse = ++useClock;
  tableCache.push_back(t);
  evict(t);
  return t;
}

int dosTableFindHost(const DirTable& t, std::string_view name) {
  int exact = dosTableFindExact(t, name);
  if (exact >= 0) return exact;
  // Case-insensitive, with the DOS name's code page 437 against the host's UTF-8.
  std::string want;
  for (unsigned char c : name) want.push_back(static_cast<char>(dosUpper(c)));
  for (uint32_t i = 0; i < dosTableSize(t); ++i) {
    if (!dosEntryLive(t, i)) continue;
    std::string_view h = dosEntryHost(t, i);
    if (h.size() < want.size() / 2 || h.size() > want.size() * 4) continue;
    std::string cp = Utf8ToCp437(std::string(h));
    if (cp.size() != want.size()) continue;
    bool same = true;
    for (size_t k = 0; k < cp.size() && same; ++k) same = dosUpper(static_cast<uint8_t>(cp[k])) == static_cast<uint8_t>(want[k]);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

static bool cached(const std::shared_ptr<DirTable>& t) {
  return t && std::find(tableCache.begin(), tableCache.end(), t) != tableCache.end();
}

void dosTableDrop(const std::shared_ptr<DirTable>& t) {
  auto it = std::find(tableCache.begin(), tableCache.end(), t);
  if (it != tableCache.end()) tableCache.erase(it);
}

// Takes the directory's new stamp after a change this process made (the
// rule is described at dosTableFor).
static void restamp(const std::shared_ptr<DirTable>& t, const std::string& hostDir) {
  struct stat st;
  // On a drive a mount engine serves the look has the deadline; given up,
  // the table goes (the next use reads it again).
  int remote = dosMountedDriveOf(hostDir);
  std::shared_ptr<RemoteDir> job;
  bool looked = remote < 0 ? dirStat(hostDir, st) == 0
                           : remoteDirCall(remote, hostDir, false, job) && !job->statErr && (st = job->st, true);
  if (!looked || st.st_dev != t->dev || st.st_ino != t->ino) {
    dosTableDrop(t);
    return;
  }
  setStamp(*t, st);
  t->followed = true;
}

// Any change but the undoing of the one removal that made the forms stale
// leaves them stale for good.
static void markStale(DirTable& t, uint32_t by) {
  t.staleBy = t.stale ? UINT32_MAX : by;
  t.stale = true;
}

// The removed entry of that exact host name (whose hash is hash), or
// UINT32_MAX: the host-name index still leads to it.
static uint32_t removedEntry(const DirTable& t, std::string_view host, uint32_t hash) {
  size_t mask = t.hostIndex.size() - 1;
  uint8_t tag = tagOf(hash);
  for (size_t i = hash & mask; t.hostIndex[i]; i = (i + 1) & mask) {
    uint32_t e = t.hostIndex[i] - 1;
    if (t.hostTags[i] == tag && !dosEntryLive(t, e) && dosEntryHost(t, e) == host) return e;
  }
  return UINT32_MAX;
}

// True when removed entry x can come back as it was: it held its first
// proposal, its slot in the short-name index is still there, and no live
// entry holds that name now, so x takes it again.
static bool takesItsPlaceBack(const DirTable& t, uint32_t x, bool keeper) {
  if (formOf(t, x) != (keeper ? 0u : 1u)) return false;
  char name[12];
  std::string_view first(name, formName(t, x, keeper ? 0 : 1, name));
  uint32_t hash = nameHash(first);
  size_t mask = t.index.size() - 1;
  bool slotted = false;
  for (size_t i = hash & mask; t.index[i]; i = (i + 1) & mask) {
    uint32_t e = t.index[i] - 1;
    if (e == x)
      slotted = true;
    else if (t.indexTags[i] == tagOf(hash) && dosEntryLive(t, e) && shortIs(t, e, first))
      return false;
  }
  return slotted;
}

// Gives entry x, new in the table, its short name as the
// rounds of dosAssignShortNames would with it among the others, without
// working out anyone else's: x proposes its names in turn (its own name
// when it is a kept name, then its aliases); where a live entry holds the
// name, the rules of a round decide (a kept name beats an alias, between
// two of a kind the byte-smaller host name wins), and whoever loses
// proposes its next form, as it would have in the next round. Nobody else
// changes: a name no live entry holds was proposed by nobody else in that
// round, and those who lost a name to its holder lose it to x as well.
// Each step is one round further, so the chain ends by form 10; false when
// it gets there (the later forms go by another rule): the forms must then
// be worked out anew.
static bool placeEntry(DirTable& t, uint32_t x, bool keeper) {
  char name[12];
  for (uint32_t form = keeper ? 0 : 1; form < 10;) {
    std::string_view proposal(name, formName(t, x, form, name));
    uint32_t hash = nameHash(proposal);
    size_t slot = probe(t, proposal, hash);
    uint32_t holder = t.index[slot];
    if (holder == 0 || holder - 1 == x) {
      setForm(t, x, form);
      t.index[slot] = x + 1;
      t.indexTags[slot] = tagOf(hash);
      return true;
    }
    uint32_t w = holder - 1, wForm = formOf(t, w);
    t.clashes = true;
    bool xWins = form == 0 ? (wForm != 0 || hostLess(t, x, w)) : (wForm != 0 && hostLess(t, x, w));
    if (!xWins) {
      ++form;
      continue;
    }
    setForm(t, x, form);
    t.index[slot] = x + 1;
    x = w;
    form = wForm + 1;  // a kept name that lost to a case twin proposes its alias of form 1
  }
  return false;
}

// Appends an entry whose host-name index slot (for its hash) is slot.
static uint32_t appendEntry(DirTable& t, std::string_view host, uint8_t type, size_t slot, uint32_t hash) {
  dosTableAppend(t, host, type);
  uint32_t x = dosTableSize(t) - 1;
  t.hostIndex[slot] = x + 1;
  t.hostTags[slot] = tagOf(hash);
  return x;
}

void dosTableAdd(const std::shared_ptr<DirTable>& t, const std::string& hostDir, std::string_view hostName,
                 uint8_t type) {
  if (!cached(t)) return;
  if (!t->trusted || hostName.empty() || dosTableSize(*t) >= INT32_MAX - 1 || t->names.size() > UINT32_MAX - 512) {
    dosTableDrop(t);
    return;
  }
  uint32_t hostHash = nameHash(hostName);
  if (t->hostIndex.empty()) buildHostIndex(*t);
  size_t hostSlot = probeHost(*t, hostName, hostHash);
  if (t->hostIndex[hostSlot]) {
    dosTableDrop(t);  // listed already: the table is not what the directory holds
    return;
  }
  if (t->stale && t->staleBy != UINT32_MAX && dosEntryHost(*t, t->staleBy) == hostName) {
    // The one removal that made the forms stale is undone (a file
    // replaced): the live names are again those they were worked out for,
    // and the entry takes its place back in both indexes, form and all.
    t->info[t->staleBy] = static_cast<uint8_t>((t->info[t->staleBy] & 0xF0) | codeOfType(type));
    t->stale = false;
    t->staleBy = UINT32_MAX;
  } else if (t->stale) {
    markStale(*t, UINT32_MAX);
    appendEntry(*t, hostName, type, hostSlot, hostHash);
  } else {
    if (t->index.empty()) buildIndex(*t);
    char name[12];
    int len;
    bool keeper = dosKeeperName(hostName, name, len);
    // A name removed and made again (a file replaced) takes its old entry
    // back when it takes its old name back, and the table does not grow;
    // otherwise it comes as a new entry, since the old one's index slot
    // may lead to a name another entry holds now.
    uint32_t old = removedEntry(*t, hostName, hostHash);
    if (old != UINT32_MAX && takesItsPlaceBack(*t, old, keeper)) {
      t->info[old] = static_cast<uint8_t>((t->info[old] & 0xF0) | codeOfType(type));
    } else {
      uint32_t x = appendEntry(*t, hostName, type, hostSlot, hostHash);
      if (!placeEntry(*t, x, keeper)) markStale(*t, UINT32_MAX);
    }
  }
  ++t->live;
  if (!t->stale && dosTableSize(*t) * 2 > t->index.size()) buildIndex(*t);
  if (dosTableSize(*t) * 2 > t->hostIndex.size()) buildHostIndex(*t);
  restamp(t, hostDir);
}

void dosTableRemove(const std::shared_ptr<DirTable>& t, const std::string& hostDir, int entry) {
  if (!cached(t)) return;
  if (!t->trusted || entry < 0 || static_cast<uint32_t>(entry) >= dosTableSize(*t) ||
      !dosEntryLive(*t, static_cast<uint32_t>(entry))) {
    dosTableDrop(t);
    return;
  }
  t->info[entry] |= RemovedBit;  // stays in the indexes as a tombstone
  --t->live;
  // Where names clashed, the one it held may be due to another entry now,
  // and that one's to a third: worked out when a short name is next asked
  // for (a command that only deletes never asks).
  if (t->clashes || t->stale) markStale(*t, static_cast<uint32_t>(entry));
  restamp(t, hostDir);
}

std::string dosHandedOutHost(std::string_view upperName) {
  std::vector<DirTable*> order;
  for (auto& t : tableCache) order.push_back(t.get());
  std::sort(order.begin(), order.end(), [](DirTable* a, DirTable* b) { return a->lastUse > b->lastUse; });
  for (DirTable* t : order) {
    int i = dosTableFind(*t, upperName);
    if (i >= 0) return std::string(dosEntryHost(*t, static_cast<uint32_t>(i)));
  }
  return std::string();
}

void DosInvalidateCache() { tableCache.clear(); }
void DosTestTableTrust(DosTableTrust how) { tableTrust = how; }
uint64_t DosDirectoryReads() { return directoryReads; }

// ---- Errors, stat and attributes ----

uint16_t dosErr(int e) {
  struct Map {
    int err;
    uint16_t dos;
  };
  static const Map map[] = {
      {ENOENT, DosErrFileNotFound},   {ENOTDIR, DosErrPathNotFound},   {ENAMETOOLONG, DosErrPathNotFound},
      {ELOOP, DosErrPathNotFound},    {EMFILE, DosErrTooManyOpen},     {ENFILE, DosErrTooManyOpen},
      {EACCES, DosErrAccessDenied},   {EPERM, DosErrAccessDenied},     {EISDIR, DosErrAccessDenied},
      {EEXIST, DosErrAccessDenied},   {ENOTEMPTY, DosErrAccessDenied}, {EBUSY, DosErrAccessDenied},
      {ETXTBSY, DosErrAccessDenied},  {ENXIO, DosErrAccessDenied},     {EROFS, DosErrWriteProtect},
      {EBADF, DosErrInvalidHandle},   {EXDEV, DosErrNotSameDevice},    {ENOSPC, DosErrDiskFull},
      {EDQUOT, DosErrDiskFull},       {EFBIG, DosErrDiskFull},         {ENOMEM, DosErrNotEnoughMemory},
      {EINVAL, DosErrInvalidFunction},
  };
  for (const Map& m : map)
    if (m.err == e) return m.dos;
  return DosErrGeneralFailure;
}

int dosStatx(int dirfd, const char* name, int flags, struct stat& st, uint64_t& born) {
  struct statx sx;
  born = 0;
  if (statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blksize = sx.stx_blksize;
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = timespec{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st.st_mtim = timespec{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = timespec{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  if (sx.stx_mask & STATX_BTIME)
    born = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec + 1;
  return 0;
}

int dosStatFollow(int dirfd, const char* name, struct stat& st, bool& broken, uint64_t* born) {
  broken = false;
  uint64_t b = 0;
  if (dosStatx(dirfd, name, 0, st, b) == 0) {
    if (born) *born = b;
    return 0;
  }
  int e = errno;
  bool mayBeLink = e == ENOENT || e == ELOOP || e == EACCES || e == ENOTDIR || e == ENAMETOOLONG;
  if (mayBeLink && dosStatx(dirfd, name, AT_SYMLINK_NOFOLLOW, st, b) == 0 && S_ISLNK(st.st_mode)) {
    broken = true;
    if (born) *born = b;
    return 0;
  }
  errno = e;
  return -1;
}

uint8_t dosAttrOf(std::string_view name, const struct stat& st, bool broken) {
  uint8_t a = 0;
  if (!name.empty() && name[0] == '.') a |= AttrHidden;
  if (broken) return a | AttrArchive;  // a dangling link is listed as a file
  if (S_ISDIR(st.st_mode)) return a | AttrDirectory;
  if ((st.st_mode & 0222) == 0) a |= AttrReadOnly;
  a |= S_ISREG(st.st_mode) ? AttrArchive : AttrSystem;
  return a;
}

// ---- Drives and paths ----

std::string dosJoinHost(const std::string& root, const std::vector<DosComp>& comps) {
  if (comps.empty()) return root.empty() ? std::string("/") : root;
  std::string s = root;
  for (const DosComp& c : comps) {
    s.push_back('/');
    s += c.host;
  }
  return s;
}

std::string dosDrivePath(int drive, const std::vector<DosComp>& comps) {
  std::string s;
  s.push_back(static_cast<char>('A' + drive));
  s += ":\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i) s.push_back('\\');
    s += comps[i].dos;
  }
  return s;
}

static bool mapped(int d) { return d >= 0 && d < 26 && DosDrives[d].mapped; }

// Splits off "X:" at the front of a DOS path: the drive (0 = A) or -1.
static int splitDrive(std::string& s) {
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    int d = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
    s.erase(0, 2);
    return d;
  }
  return -1;
}

static std::string upperOf(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(dosUpper(static_cast<uint8_t>(c)));
  return u;
}

struct PathPart {
  std::string given, upper;
  DosComp known;  // filled when the part came from the current directory
  bool isKnown = false;
};

// The drive and the parts of a DOS path, "." and ".." resolved, starting
// from the drive's current directory when the path is relative. use: the
// path is to be acted on, so its drive is made ready (mounted) first.
static uint16_t splitPath(const Str& path, int& drive, std::vector<PathPart>& parts, bool use = true) {
  std::string s = path.Std();
  for (char& c : s)
    if (c == '/') c = '\\';
  drive = splitDrive(s);
  if (drive < 0) drive = DosCurDrive;
  if (!mapped(drive)) return DosErrInvalidDrive;
  if (use && DosDrives[drive].target.size())
    if (uint16_t rc = dosDriveReady(drive)) return rc;
  parts.clear();
  if (s.empty() || s[0] != '\\')
    for (const DosComp& c : DosDrives[drive].cur) {
      PathPart p;
      p.given = c.dos;
      p.upper = c.dos;
      p.known = c;
      p.isKnown = true;
      parts.push_back(std::move(p));
    }
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return DosErrPathNotFound;
      parts.pop_back();
      continue;
    }
    PathPart p;
    p.upper = upperOf(part);
    p.given = std::move(part);
    parts.push_back(std::move(p));
  }
  return DosOk;
}

// The entry of a table that a DOS name denotes: its short name, or for a
// name that is no 8.3 name, the host name itself. A pattern denotes none.
static int lookup(const DirTable& t, const PathPart& p) {
  if (dosHasWildcard(p.given)) return -1;
  int i = dosTableFind(t, p.upper);
  if (i >= 0 || dosValid83(p.upper)) return i;
  return dosTableFindHost(t, p.given);
}

// The host name a new entry of that DOS name gets in the directory of
// table t: the host name the name was handed out for, unless an entry of
// that host name is there already (under another short name: creating it
// would replace a file that was never named); otherwise the name in lower
// case.
static std::string newHostName(const DirTable& t, const PathPart& p) {
  if (dosHasWildcard(p.given)) return dosLowerHostName(p.given);
  std::string handed = dosHandedOutHost(p.upper);
  if (!handed.empty() && dosTableFindExact(t, handed) < 0) return handed;
  return dosLowerHostName(p.given);
}

uint16_t dosResolve(const Str& path, Resolved& r) {
  r = Resolved();
  std::vector<PathPart> parts;
  uint16_t rc = splitPath(path, r.drive, parts);
  if (rc) return rc;
  const DosDrive& dr = DosDrives[r.drive];
  std::string host = dr.root;
  size_t dosLength = 3;  // "X:\"
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    PathPart& p = parts[k];
    if (!p.isKnown) {
      int err;
      auto t = dosTableFor(host.empty() ? "/" : host, err);
      if (!t) return DosErrPathNotFound;  // missing, or a directory that cannot be read
      int i = lookup(*t, p);
      if (i < 0) return DosErrPathNotFound;
      p.known.host = std::string(dosEntryHost(*t, static_cast<uint32_t>(i)));
      p.known.dos = shortOf(*t, static_cast<uint32_t>(i));
    }
    host += "/";
    host += p.known.host;
    r.dirs.push_back(p.known);
    // Every directory on the way has a DOS path of at most 255 characters,
    // as the current directory has: a longer one (through a link to a parent,
    // say) cannot be named.
    dosLength += p.known.dos.size() + (r.dirs.size() > 1);
    if (dosLength > 255) return DosErrPathNotFound;
  }
  r.parentHost = host.empty() ? "/" : host;
  if (parts.empty()) {
    r.isRoot = true;
    r.exists = true;
    r.host = r.parentHost;
    return DosOk;
  }
  PathPart& last = parts.back();
  r.lastGiven = last.given;
  int err;
  r.parent = dosTableFor(r.parentHost, err);
  if (!r.parent) return DosErrPathNotFound;
  if (last.isKnown) {
    r.exists = true;
    r.lastHost = last.known.host;
    r.lastDos = last.known.dos;
    r.entry = dosTableFindHost(*r.parent, r.lastHost);
  } else {
    int i = lookup(*r.parent, last);
    if (i >= 0) {
      r.exists = true;
      r.entry = i;
      r.lastHost = std::string(dosEntryHost(*r.parent, static_cast<uint32_t>(i)));
      r.lastDos = shortOf(*r.parent, static_cast<uint32_t>(i));
    } else {
      r.lastHost = newHostName(*r.parent, last);
      r.lastDos = last.upper;
    }
  }
  r.host = host + "/" + r.lastHost;
  return DosOk;
}

// Makes the host working directory the current directory of the current
// drive; a directory that has gone gives way to its nearest existing parent.
static void followHostCwd() {
  DosDrive& d = DosDrives[DosCurDrive];
  if (!d.mapped) return;
  int remote = d.target.empty() ? -1 : DosCurDrive;
  if (remote < 0) {
    while (chdir(dosJoinHost(d.root, d.cur).c_str()) != 0 && !d.cur.empty()) d.cur.pop_back();
    return;
  }
  // A remote drive: each look and open with the deadline, the change by the
  // descriptor opened; given up, the process stays where it was.
  for (;;) {
    auto job = remoteDirOpen(remote, dosJoinHost(d.root, d.cur), -1, true);
    if (!job) return;
    if (job->ok && fchdir(job->fd) == 0) return;
    if (d.cur.empty()) return;
    d.cur.pop_back();
  }
}

static void setDefaultMap() {
  for (DosDrive& d : DosDrives) d = DosDrive();
  DosDrives[2].mapped = true;
  DosDrives[2].root = "";
}

static std::string normalRoot(std::string p) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf)) p = buf;
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// One drive of a drive map: target is a host directory, or a target a mount
// engine serves (dos_mounts.cpp), whose root is then its private mount
// point. False, with why, when target is none of them.
static bool mapDrive(DosDrive& dr, const std::string& target, std::string& why) {
  DosDriveKind kind = DosTargetKind(target, &why);
  if (kind == DriveBadTarget) return false;
  dr = DosDrive();
  dr.mapped = true;
  if (kind == DriveHostDir) {
    dr.root = normalRoot(target);
    return true;
  }
  dr.target = target;
  dr.readOnly = kind == DriveArchive;
  dr.root = DosMountPoint(target);
  if (dr.root.empty()) {
    why = "no private runtime directory to mount it in";
    return false;
  }
  return true;
}

// KIVOS_DRIVES: comma-separated items "L=target", each letter once; an
// item ends at a comma that starts the next "L=", so a target may hold
// commas. False when malformed.
static bool parseDrives(const char* value, DosDrive map[26]) {
  std::string v = value;
  size_t i = 0;
  bool any = false;
  while (i <= v.size()) {
    size_t j = i;
    for (;;) {
      j = v.find(',', j);
      if (j == std::string::npos || (j + 2 < v.size() && std::isalpha(static_cast<unsigned char>(v[j + 1])) &&
                                     v[j + 2] == '='))
        break;
      ++j;
    }
    if (j == std::string::npos) j = v.size();
    std::string item = v.substr(i, j - i);
    i = j + 1;
    if (item.size() < 3 || !std::isalpha(static_cast<unsigned char>(item[0])) || item[1] != '=') return false;
    int d = std::toupper(static_cast<unsigned char>(item[0])) - 'A';
    std::string why;
    if (map[d].mapped || !mapDrive(map[d], item.substr(2), why)) return false;
    any = true;
  }
  return any;
}

// The per-user drive file: $XDG_CONFIG_HOME/kivos/drives, else
// ~/.config/kivos/drives; "" when neither can be named.
static std::string driveFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/kivos/drives";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/kivos/drives";
  return "";
}

// Adds the drives of the drive file for letters map leaves free: one
// "LETTER=target" a line, blank lines and lines starting with '#' skipped.
// The file is read only when it is a regular file, and at most 64 KiB of
// it, in lines of at most 1024 characters; a line that maps nothing gives
// one line on standard error and is skipped.
static void addDriveFile(DosDrive map[26]) {
  std::string path = driveFilePath();
  if (path.empty()) return;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  bool taken[26];
  for (int d = 0; d < 26; ++d) taken[d] = map[d].mapped;
  size_t i = 0;
  for (int number = 1; i < text.size(); ++number) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    i = j + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos || line[lead] == '#') continue;
    line.erase(0, lead);
    std::string why;
    int d = line.size() >= 3 && std::isalpha(static_cast<unsigned char>(line[0])) && line[1] == '='
                ? std::toupper(static_cast<unsigned char>(line[0])) - 'A'
                : -1;
    if (d < 0) why = "not LETTER=target";
    if (d >= 0 && taken[d]) continue;  // KIVOS_DRIVES, or an earlier line, has the letter
    DosDrive dr;
    if (d >= 0 && line.size() <= 1026 && mapDrive(dr, line.substr(2), why)) {
      map[d] = dr;
      taken[d] = true;
      continue;
    }
    if (why.empty()) why = "a line of at most 1024 characters";
    std::fprintf(stderr, "%s: %s line %d: %s; skipped\n", program_invocation_short_name, path.c_str(), number,
                 why.c_str());
  }
}

// The short names of the host components below a drive root; false when a
// directory on the way cannot be read.
static bool shortNamesOf(const std::string& root, const std::vector<std::string>& hostComps,
                         std::vector<DosComp>& out) {
  out.clear();
  std::string host = root;
  for (const std::string& h : hostComps) {
    int err;
    auto t = dosTableFor(host.empty() ? "/" : host, err);
    if (!t) return false;
    int i = dosTableFindHost(*t, h);
    if (i < 0 || dosEntryHost(*t, static_cast<uint32_t>(i)) != h) return false;
    out.push_back(DosComp{h, shortOf(*t, static_cast<uint32_t>(i))});
    host += "/" + h;
  }
  return true;
}

// Why the start-up directory is not the working directory ("" when it is).
static const char* const startGone = "it no longer exists";
static const char* const startTooLong = "its DOS path is longer than 255 characters";
static const char* const startOutside = "it is on no drive of KIVOS_DRIVES";
static const char* const startUnreadable = "a directory on its path cannot be read";
static const char* const startUnnamed = "its path cannot be read";
static const char* startProblem = "";
// The working directory the program was started in, as found by DosStart.
static struct stat startDir;
static bool startDirKnown = false;

void DosStart() {
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit then gives a short write, as a full disk does
  dosFilesReset();
  releaseAllDirs();
  DosInvalidateCache();
  tableTrust = DosTrustByAge;
  const char* value = std::getenv("KIVOS_DRIVES");
  DosDrive map[26];
  if (!value || !*value) {
    setDefaultMap();
  } else if (parseDrives(value, map)) {
    for (int d = 0; d < 26; ++d) DosDrives[d] = map[d];
  } else {
    // One printable line, whatever the value holds: a control character
    // (C1 ones in UTF-8 too) and a byte that is not UTF-8 are each a '?'.
    std::string raw = value, shown;
    for (size_t i = 0; i < raw.size();) {
      char32_t u;
      int len = DecodeUtf8At(raw, i, u);
      bool control = len <= 0 || u < 0x20 || (u >= 0x7F && u <= 0x9F);
      shown += control ? std::string("?") : raw.substr(i, static_cast<size_t>(len));
      i += len > 0 ? static_cast<size_t>(len) : 1;
    }
    // Headed by the name the program was started by: kivos or kivocmd.
    std::fprintf(stderr, "%s: KIVOS_DRIVES=\"%s\" is not a list like C=/,D=/mnt/data; using C=/\n",
                 program_invocation_short_name, shown.c_str());
    setDefaultMap();
  }
  addDriveFile(DosDrives);
  DosMountSweep();
  // The drive whose directory holds the working directory most closely.
  startProblem = "";
  startDirKnown = stat(".", &startDir) == 0;
  char buf[PATH_MAX];
  const char* got = getcwd(buf, sizeof buf);
  if (!got) startProblem = errno == ENOENT ? startGone : errno == ENAMETOOLONG ? startTooLong : startUnnamed;
  std::string cwd = got ? got : "/";
  int best = -1;
  size_t bestLen = 0;
  for (int d = 0; d < 26 && got; ++d) {
    const DosDrive& dr = DosDrives[d];
    if (!dr.mapped) continue;
    bool holds = dr.root.empty() || cwd == dr.root || cwd.compare(0, dr.root.size() + 1, dr.root + "/") == 0;
    if (holds && (best < 0 || dr.root.size() > bestLen)) {
      best = d;
      bestLen = dr.root.size();
    }
  }
  if (best < 0) {
    if (got) startProblem = startOutside;
    for (int d = 0; d < 26 && best < 0; ++d)
      if (DosDrives[d].mapped) best = d;
    DosCurDrive = best;
  } else {
    DosCurDrive = best;
    std::vector<std::string> comps;
    std::string rest = cwd.substr(std::min(cwd.size(), bestLen));
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      if (j > i) comps.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
    DosDrive& dr = DosDrives[best];
    if (!shortNamesOf(dr.root, comps, dr.cur))
      startProblem = startUnreadable;
    else if (dosDrivePath(best, dr.cur).size() > 255)
      startProblem = startTooLong;
    if (*startProblem) dr.cur.clear();
  }
  followHostCwd();
}

const char* DosStartProblem() { return startProblem; }

void DosSetDrive(uint8_t drive) {
  if (!mapped(drive) || dosDriveReady(drive) != DosOk) return;
  DosCurDrive = drive;
  followHostCwd();
}

uint8_t DosGetDrive() { return static_cast<uint8_t>(DosCurDrive); }

// ---- Drives a mount engine serves, and SUBST ----

// The reason of the last failed mount, and when a target last failed: a
// drive that failed is not tried again for two seconds, so the several
// look-ups of one command do not start the engine each time.
static std::string driveProblem;
struct FailedMount {
  std::string target, reason;
  uint64_t at = 0;
};
static FailedMount lastFailed;

static uint64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint16_t dosDriveReady(int drive) {
  if (!mapped(drive)) return DosErrInvalidDrive;
  const DosDrive& dr = DosDrives[drive];
  if (dr.target.empty()) return DosOk;
  if (lastFailed.at && lastFailed.target == dr.target && nowMs() - lastFailed.at < 2000) {
    driveProblem = lastFailed.reason;
    return DosErrInvalidDrive;
  }
  std::string reason;
  if (DosMountEnsure(dr.target, reason) == DosOk) return DosOk;
  lastFailed = FailedMount{dr.target, reason, nowMs()};
  driveProblem = reason;
  return DosErrInvalidDrive;
}

uint16_t DosDriveReady(uint8_t drive) { return dosDriveReady(drive); }

std::string DosTakeDriveProblem() {
  std::string p;
  p.swap(driveProblem);
  return p;
}

bool DosDriveReadOnly(uint8_t drive) { return mapped(drive) && DosDrives[drive].readOnly; }

int dosMountedDriveOf(std::string_view hostPath) {
  for (int d = 0; d < 26; ++d) {
    const DosDrive& dr = DosDrives[d];
    if (!dr.mapped || dr.target.empty() || dr.root.empty()) continue;
    if (hostPath.size() >= dr.root.size() && hostPath.compare(0, dr.root.size(), dr.root) == 0 &&
        (hostPath.size() == dr.root.size() || hostPath[dr.root.size()] == '/'))
      return d;
  }
  return -1;
}

uint16_t dosRefuseWrite(std::string_view hostPath) {
  int d = dosMountedDriveOf(hostPath);
  if (d < 0 || !DosDrives[d].readOnly) return DosOk;
  // Retry asks again: an archive never becomes writable.
  while (DosCriticalQuestion(static_cast<uint8_t>(d), DosErrWriteProtect, true) == CriticalRetry) {
  }
  return DosErrWriteProtect;
}

uint16_t DosSubst(uint8_t drive, const std::string& target, const std::string& shown, std::string& why) {
  why.clear();
  if (drive >= 26 || mapped(drive)) {
    why = "Drive already SUBSTed";
    return DosErrInvalidDrive;
  }
  DosDrive dr;
  if (!mapDrive(dr, target, why)) return DosErrPathNotFound;
  dr.substed = true;
  dr.shown = shown;
  DosDrives[drive] = dr;
  return DosOk;
}

uint16_t DosUnsubst(uint8_t drive) {
  if (!mapped(drive) || !DosDrives[drive].substed || drive == DosCurDrive) return DosErrInvalidDrive;
  std::string target = DosDrives[drive].target;
  DosDrives[drive] = DosDrive();
  bool stillMapped = false;
  for (const DosDrive& dr : DosDrives) stillMapped = stillMapped || (dr.mapped && dr.target == target);
  if (!target.empty() && !stillMapped) DosMountRelease(target);
  return DosOk;
}

std::vector<std::string> DosSubstList() {
  std::vector<std::string> out;
  for (int d = 0; d < 26; ++d)
    if (mapped(d) && DosDrives[d].substed) out.push_back(std::string(1, static_cast<char>('A' + d)) + ": => " + DosDrives[d].shown);
  return out;
}

uint16_t DosChDir(const Str& path) {
  std::string s = path.Std();
  int previous = DosCurDrive;
  int d = splitDrive(s);
  if (d >= 0) {
    DosSetDrive(static_cast<uint8_t>(d));
    if (DosCurDrive != d) return DosErrInvalidDrive;
    if (s.empty()) return DosOk;
  }
  auto fail = [&](uint16_t rc) {
    // A failed change of directory leaves the drive as it was, too.
    if (DosCurDrive != previous) DosSetDrive(static_cast<uint8_t>(previous));
    return rc;
  };
  Resolved r;
  uint16_t rc = dosResolve(path, r);
  if (rc) return fail(DosErrPathNotFound);
  if (!r.exists) return fail(DosErrPathNotFound);
  std::vector<DosComp> comps = r.dirs;
  if (!r.isRoot) comps.push_back(DosComp{r.lastHost, r.lastDos});
  if (dosDrivePath(r.drive, comps).size() > 255) return fail(DosErrPathNotFound);
  if (int remote = dosMountedDriveOf(r.host); remote >= 0) {
    // The look and the open with the deadline; the change of the process's
    // directory then by the descriptor opened, never on a worker.
    auto job = remoteDirOpen(remote, r.host, -1, r.drive == DosCurDrive);
    if (!job) return fail(DosErrNotReady);
    if (!job->ok) return fail(job->err == EACCES ? DosErrAccessDenied : DosErrPathNotFound);
    if (r.drive == DosCurDrive && fchdir(job->fd) != 0)
      return fail(errno == EACCES ? DosErrAccessDenied : DosErrPathNotFound);
    DosDrives[r.drive].cur = std::move(comps);
    return DosOk;
  }
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(DosErrPathNotFound);
  if (r.drive == DosCurDrive && chdir(r.host.c_str()) != 0)
    return fail(errno == EACCES ? DosErrAccessDenied : DosErrPathNotFound);
  DosDrives[r.drive].cur = std::move(comps);
  return DosOk;
}

uint16_t DosGetCurDir(uint8_t drive, Str& path) {
  int d = drive == 0 ? DosCurDrive : drive - 1;
  path.Clear();
  if (!mapped(d)) return DosErrInvalidDrive;
  std::string s = dosDrivePath(d, DosDrives[d].cur);
  path = s.substr(3);
  return DosOk;
}

int64_t DosDiskFree(uint8_t drive) {
  int d = drive == 0 ? DosCurDrive : drive - 1;
  if (!mapped(d)) return -1;
  struct statvfs vfs;
  std::string host = dosJoinHost(DosDrives[d].root, DosDrives[d].cur);
  if (!DosDrives[d].target.empty()) {
    // A drive a mount engine serves: asked with a deadline, on its root.
    if (dosDriveReady(d) != DosOk) return -1;
    auto got = std::make_shared<struct statvfs>();
    auto ok = std::make_shared<bool>(false);
    std::string root = DosDrives[d].root;
    if (!DosRemoteRun(static_cast<uint8_t>(d), false, [got, ok, root]() { *ok = statvfs(root.c_str(), got.get()) == 0; }) ||
        !*ok)
      return -1;
    vfs = *got;
  } else if (statvfs(host.c_str(), &vfs) != 0) {
    host = DosDrives[d].root.empty() ? "/" : DosDrives[d].root;
    if (statvfs(host.c_str(), &vfs) != 0) return -1;
  }
  // The full figure in 64 bits; blocks times block size is held below the
  // largest value rather than let to wrap.
  uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize;
  if (size != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / size) return INT64_MAX;
  return static_cast<int64_t>(blocks * size);
}

uint16_t DosFullPath(const Str& path, Str& full) {
  int drive;
  std::vector<PathPart> parts;
  full.Clear();
  uint16_t rc = splitPath(path, drive, parts, false);
  if (rc == DosErrInvalidDrive) return rc;
  std::vector<DosComp> comps;
  for (const PathPart& p : parts) comps.push_back(DosComp{std::string(), p.upper});
  std::string s = dosDrivePath(drive, comps);
  if (rc) {  // ".." above the root: the root, and the error
    full = s.substr(0, 3);
    return rc;
  }
  if (s.size() > 255) return DosErrPathNotFound;
  full = s;
  return DosOk;
}

std::string DosHostPath(const Str& path) {
  Resolved r;
  if (dosResolve(path, r)) return std::string();
  return r.host;
}

Str DosHostName(const Str& path) {
  Resolved r;
  if (dosResolve(path, r) || r.host.empty()) return Str();
  std::string name = r.host.substr(r.host.rfind('/') + 1);
  return Str(Utf8ToCp437(name));
}

// ---- The state text for a child ----
// "1;<current drive>;<drive>=<root>=<host dirs>=<DOS dirs>;..." with '%', ';',
// '=' and control characters written as %XX; the directories are joined by '/'.

static void escapeTo(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c < 0x21 || c == '%' || c == ';' || c == '=' || c == '/' || c == 0x7F) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

static bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return false;
    auto hv = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    int a = hv(s[i + 1]), b = hv(s[i + 2]);
    if (a < 0 || b < 0) return false;
    out.push_back(static_cast<char>(a * 16 + b));
    i += 2;
  }
  return true;
}

static std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(sep, i);
    if (j == std::string_view::npos) {
      out.push_back(s.substr(i));
      return out;
    }
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
}

std::string DosStateExport() {
  std::string s = "1;";
  s.push_back(static_cast<char>('A' + DosCurDrive));
  for (int d = 0; d < 26; ++d) {
    const DosDrive& dr = DosDrives[d];
    if (!dr.mapped) continue;
    s += ';';
    s.push_back(static_cast<char>('A' + d));
    s += '=';
    escapeTo(s, dr.root);
    s += '=';
    for (size_t i = 0; i < dr.cur.size(); ++i) {
      if (i) s += '/';
      escapeTo(s, dr.cur[i].host);
    }
    s += '=';
    for (size_t i = 0; i < dr.cur.size(); ++i) {
      if (i) s += '/';
      escapeTo(s, dr.cur[i].dos);
    }
    // A drive a mount engine serves, or one SUBST made: M or S, then its
    // target; and what SUBST lists for it.
    if (!dr.target.empty() || dr.substed) {
      s += '=';
      s += dr.substed ? 'S' : 'M';
      escapeTo(s, dr.target);
      s += '=';
      escapeTo(s, dr.shown);
    }
  }
  return s;
}

// A state text read into a drive map and a current drive; false when it is
// malformed.
struct HandedState {
  DosDrive map[26];
  int cur = -1;
};

static bool parseState(const std::string& state, HandedState& h) {
  std::vector<std::string_view> items = splitOn(state, ';');
  if (items.size() < 3 || items[0] != "1" || items[1].size() != 1) return false;
  h.cur = std::toupper(static_cast<unsigned char>(items[1][0])) - 'A';
  for (size_t k = 2; k < items.size(); ++k) {
    std::vector<std::string_view> f = splitOn(items[k], '=');
    if ((f.size() != 4 && f.size() != 6) || f[0].size() != 1 || !std::isalpha(static_cast<unsigned char>(f[0][0])))
      return false;
    int d = std::toupper(static_cast<unsigned char>(f[0][0])) - 'A';
    DosDrive& dr = h.map[d];
    dr.mapped = true;
    if (!unescape(f[1], dr.root)) return false;
    if (f.size() == 6) {
      if (f[4].empty() || (f[4][0] != 'M' && f[4][0] != 'S') || !unescape(f[4].substr(1), dr.target) ||
          !unescape(f[5], dr.shown))
        return false;
      dr.substed = f[4][0] == 'S';
      if (!dr.target.empty()) {
        // The mount point is this user's own, never one the text names.
        DosDriveKind kind = DosTargetKind(dr.target);
        if (!DosKindMounted(kind)) return false;
        dr.readOnly = kind == DriveArchive;
        dr.root = DosMountPoint(dr.target);
        if (dr.root.empty()) return false;
      }
    }
    std::vector<std::string_view> hosts = f[2].empty() ? std::vector<std::string_view>() : splitOn(f[2], '/');
    std::vector<std::string_view> doses = f[3].empty() ? std::vector<std::string_view>() : splitOn(f[3], '/');
    if (hosts.size() != doses.size()) return false;
    for (size_t i = 0; i < hosts.size(); ++i) {
      DosComp c;
      if (!unescape(hosts[i], c.host) || !unescape(doses[i], c.dos) || c.host.empty()) return false;
      dr.cur.push_back(std::move(c));
    }
  }
  return h.cur >= 0 && h.cur < 26 && h.map[h.cur].mapped;
}

static void applyState(const HandedState& h) {
  for (int d = 0; d < 26; ++d) DosDrives[d] = h.map[d];
  DosCurDrive = h.cur;
  DosInvalidateCache();  // the other process may have changed any directory
  followHostCwd();
}

void DosStateImport(const std::string& state) {
  HandedState h;
  if (parseState(state, h)) applyState(h);
}

bool DosStateImportHere(const std::string& state) {
  HandedState h;
  if (!startDirKnown || !parseState(state, h)) return false;
  const DosDrive& dr = h.map[h.cur];
  struct stat there;
  if (dosDrivePath(h.cur, dr.cur).size() > 255 || stat(dosJoinHost(dr.root, dr.cur).c_str(), &there) != 0 ||
      there.st_dev != startDir.st_dev || there.st_ino != startDir.st_ino)
    return false;
  applyState(h);
  startProblem = "";
  return true;
}
