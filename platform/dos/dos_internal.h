// This header is shared by the DOS service files (platform/dos/dos_*.cpp) only:
// short-name rules, the cached directory tables, the drive map and the
// resolution of DOS paths onto host paths. Its globals live in dos_dirs.cpp
// and dos_files.cpp; their start-up is DosStart.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"

// ---- Names (dos_names.cpp) ----

// FNV-1a, 32 and 64 bits, over the bytes of a host name.
uint32_t dosFnv1a(std::string_view s);
uint64_t dosFnv1a64(std::string_view s);
// The upper-cased host name when it already is a valid 8.3 name of the
// allowed characters; false otherwise.
bool dosKeeperName(std::string_view host, char out[12], int& outLen);
// Form n (n >= 1) of a host name's alias, ending in ~n and up to three
// extension characters (the forms are described in dos_names.cpp).
int dosAliasName(std::string_view host, int form, char out[12]);
// True when the DOS name (already upper-case) is a valid 8.3 name of the
// characters a kept name may hold.
bool dosValid83(std::string_view upper);
// The 11-character blank-padded name and extension of an 8.3 name or of a
// wildcard pattern ('*' fills the rest of its field with '?').
void dosFcbForm(std::string_view name, char out[11]);
bool dosFcbMatch(const char pattern[11], const char name[11]);
// True when a name holds a wildcard (* or ?).
bool dosHasWildcard(std::string_view name);
// ASCII and code page 437 capitalisation of one byte.
uint8_t dosUpper(uint8_t c);
// The host name (UTF-8, lower case) for a new DOS name.
std::string dosLowerHostName(std::string_view dosName);

// ---- Directory tables (dos_dirs.cpp) ----

// A directory table: the host names in the order the directory gives them,
// each with the type the directory read gave it and the form of its short
// name (dos_names.cpp). A short name is worked out from its host name and
// form when it is asked for, and the two lookup indexes are built on the
// first lookup, so a table read to be listed costs its names and about one
// byte more per entry, however large the directory.
struct DirTable {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};  // the directory's stamp when the table was read
  bool trusted = false;        // the stamp is old enough to show any later change
  bool clashes = false;        // some name was demoted or raised
  // The stamp was taken after a change this process made, not by a read:
  // a change by another process at about the same moment may have left it
  // as it is, so the table is read again once that moment is past
  // (dos_dirs.cpp).
  bool followed = false;
  // The short-name forms no longer follow the live names (an entry of a
  // table whose names clash went, or one came whose names would shift
  // others too far): they are worked out again from the names in the
  // table, without a directory read, when a short name is next asked for.
  // staleBy: the one entry whose removal made them so, UINT32_MAX after
  // any further change.
  bool stale = false;
  uint32_t staleBy = UINT32_MAX;
  uint64_t lastUse = 0;
  uint32_t live = 0;
  std::string names;              // the host names, each followed by a NUL
  std::vector<uint8_t> info;      // per entry: type code, removed bit, short-name form
  std::vector<uint32_t> groupStart;  // where in names entries 0, 16, 32, ... begin
  std::unordered_map<uint32_t, uint32_t> farForms;  // the forms of 15 and more
  // Built on first use: open addressing over short names and over exact
  // host names, entry + 1 in each slot, 0 empty; beside each slot a tag of
  // eight bits of its name's hash (dos_dirs.cpp).
  mutable std::vector<uint32_t> index, hostIndex;
  mutable std::vector<uint8_t> indexTags, hostTags;
  // The last entry whose name was found, so that walking the table in order
  // finds each next name at once.
  mutable uint32_t cursor = UINT32_MAX, cursorOff = 0;
};

// Entries, removed ones included (their numbers stay).
uint32_t dosTableSize(const DirTable& t);
bool dosEntryLive(const DirTable& t, uint32_t entry);
// The entry's DT_* type from the directory read.
uint8_t dosEntryType(const DirTable& t, uint32_t entry);
std::string_view dosEntryHost(const DirTable& t, uint32_t entry);
// The same name NUL-terminated, for the host calls.
const char* dosEntryHostC(const DirTable& t, uint32_t entry);
// The entry's short name (upper case) into out; its length.
int dosEntryShort(const DirTable& t, uint32_t entry, char out[12]);
// Adds a host name to a table being built (readdir, tests); then
// dosAssignShortNames gives every entry its short name.
void dosTableAppend(DirTable& t, std::string_view host, uint8_t type);
// Gives every entry of a table read from the host its short name (the rules
// are described in dos_names.cpp).
void dosAssignShortNames(DirTable& t);
// The table of a host directory: from the cache when the directory did not
// change since, otherwise read anew. errno-style failure in err (0 = ok).
std::shared_ptr<DirTable> dosTableFor(const std::string& hostDir, int& err);
// The entry whose short name is upperName, -1 when none.
int dosTableFind(const DirTable& t, std::string_view upperName);
// The entry whose host name equals name exactly, else case-insensitively
// (code page 437 against UTF-8); -1 when none.
int dosTableFindHost(const DirTable& t, std::string_view name);
// The entry whose host name equals name exactly; -1 when none.
int dosTableFindExact(const DirTable& t, std::string_view name);
// After this process changed the directory itself: keep the table in step
// (the new entry's short name as a fresh read would give it; where names
// clash, the others' worked out again from the table when next asked for),
// otherwise drop it so that the next use reads it again. The table's stamp
// follows the change (dos_dirs.cpp says when it is read again all the same).
void dosTableAdd(const std::shared_ptr<DirTable>& t, const std::string& hostDir,
                 std::string_view hostName, uint8_t type);
void dosTableRemove(const std::shared_ptr<DirTable>& t, const std::string& hostDir, int entry);
void dosTableDrop(const std::shared_ptr<DirTable>& t);
// The descriptor of a directory the running command holds (DosHoldDir),
// -1 when hostDir is not held. While it is held, its table is checked
// against that open directory and the reference calls name its entries
// relative to it.
int dosHeldDirFd(const std::string& hostDir);
// The host name that a short name was handed out for in any cached
// directory (most recently used first); empty when none.
std::string dosHandedOutHost(std::string_view upperName);

// ---- Drives and paths (dos_dirs.cpp) ----

struct DosComp {
  std::string host;  // host name
  std::string dos;   // short name
};

struct DosDrive {
  bool mapped = false;
  std::string root;              // host directory of the drive's root, no trailing '/'
  std::vector<DosComp> cur;      // current directory, from the root
  // A drive a mount engine serves: its target (ssh://, rclone:, an archive),
  // mounted at root on first use; empty for a host directory.
  std::string target;
  bool readOnly = false;         // an archive: every write is refused
  // Made by SUBST (kivocmd), with the text SUBST lists for it.
  bool substed = false;
  std::string shown;
};

// Makes a drive ready for use: a drive a mount engine serves is mounted
// (dos_mounts.cpp) when this process does not hold it yet. 0, or 15 with
// the reason kept for DosTakeDriveProblem.
uint16_t dosDriveReady(int drive);
// The drive (0 = A) whose root holds the host path, -1 when none; only
// drives a mount engine serves are looked at.
int dosMountedDriveOf(std::string_view hostPath);
// 19 after the write-protect question when hostPath lies on a read-only
// drive; 0 otherwise.
uint16_t dosRefuseWrite(std::string_view hostPath);

extern DosDrive DosDrives[26];
extern int DosCurDrive;

// A DOS path resolved onto the host.
struct Resolved {
  int drive = 0;
  std::vector<DosComp> dirs;        // the parent directory's components
  std::string parentHost;           // host path of the parent directory
  std::shared_ptr<DirTable> parent; // its table (null when the path is a root)
  bool isRoot = false;
  bool exists = false;              // the last component names an entry
  int entry = -1;                   // its index in parent, when known
  std::string lastGiven;            // the last component as given
  std::string lastDos;              // its DOS form (the short name when it exists)
  std::string lastHost;             // the entry's host name, or the name a new entry gets
  std::string host;                 // full host path
};

// Resolves a DOS path ("X:\A\B", "A\B", "..\B"): 15 unmapped drive, 3 a
// directory on the way is missing, cannot be read or has a DOS path longer
// than 255 characters, or ".." passes the root. A last component with * or ? names no entry (exists is false).
uint16_t dosResolve(const Str& path, Resolved& r);
std::string dosJoinHost(const std::string& root, const std::vector<DosComp>& comps);
std::string dosDrivePath(int drive, const std::vector<DosComp>& comps);  // "X:\A\B"
uint16_t dosErr(int e);
// stat() following links; for a broken or looping link, or one whose target
// cannot be reached, the link itself (broken = true).
// born: the birth time (+1, 0 when the file system keeps none), which tells
// a file from a later one that reuses its inode number.
int dosStatFollow(int dirfd, const char* name, struct stat& st, bool& broken, uint64_t* born = nullptr);
// statx as a struct stat, with the birth time as above.
int dosStatx(int dirfd, const char* name, int flags, struct stat& st, uint64_t& born);
uint8_t dosAttrOf(std::string_view name, const struct stat& st, bool broken);
uint32_t dosPackedTimeOf(time_t t);

// ---- Long work (dos_files.cpp) ----

// One step of work that may take a while (a file service call): the screen
// is presented when a frame is due, so long work shows as it goes.
void dosWorkStep();
// One entry of a directory read from the host: a clock check every few
// hundred entries, so a huge directory shows "Loading Directory" while it is
// read without a clock read per entry.
void dosEntryStep();

// ---- Handles and seams shared with dos_tree.cpp (dos_files.cpp) ----

// A DOS handle for the open descriptor fd (closed, with 4, when none is
// free; opened, when given, is its status, kept for the first data call)
// of a file on drive (0 = A) when a mount engine serves it, else -1; the
// descriptor of a handle (-1 when none) and the drive noted for it.
uint16_t dosAdoptFd(int fd, uint16_t& handle, const struct stat* opened = nullptr, int drive = -1);
int dosHandleFd(uint16_t handle);
int dosHandleDrive(uint16_t handle);

// ---- Calls on a drive a mount engine serves ----

// Queues work for the common workers that run the calls with a deadline
// (dos_mounts.cpp), without waiting for it: work owns all it touches.
void dosRemotePost(std::function<void()> work);
// Called on a worker of such a call: the worker ends once the call has
// (it took something of its own, a file system context, that later calls
// must not share).
void dosRemoteWorkerEnds();
// DosRemoteRun for a call of a file or tree job: once the user answered
// Abort on the drive, false at once (no question) until the call given up
// on has ended; work is queued all the same.
bool dosRemoteRunInJob(uint8_t drive, bool writing, std::function<void()> work);

// A change (or a look) on a drive a mount engine serves, run on a worker
// with the deadline (dosRunRemoteChange): the worker opens its directories
// by path (or uses its own copies of held descriptors), checks each is the
// one expected, and runs act on them; results go into the job. Should the
// caller give up first, the worker, once act ends, runs undo, so an Abort
// leaves nothing half done under the name. act and undo get the job and
// the directories' descriptors, and touch nothing else of the caller's.
struct RemoteChange {
  struct Dir {
    std::string path;
    uint64_t dev = 0, ino = 0;  // expected; 0: any directory at path
    int held = -1;               // the job's own descriptor of the directory
    bool checked = false;        // held is the directory itself: no look needed
    uint16_t missing = 0;        // the result when it is not the one expected (0: rc as it is)
    struct stat st {};  // as the worker found it
  };
  Dir dirs[2];
  int count = 1;  // directories: 0 to 2
  std::function<uint16_t(RemoteChange&, const int* fds)> act;
  std::function<void(RemoteChange&, const int* fds)> undo;
  std::atomic<int> state{0};  // 0 running, 1 ended, 2 given up by the caller
  bool onWorker = false;      // act runs on a worker (else at once, on the caller's thread)
  uint16_t rc = DosErrPathNotFound;  // until act ran: a directory was not the one expected
  // Results: a file the act opened (handed over once the call ended, else
  // closed with the job), a status, text, figures.
  int fd = -1;
  struct stat st {};
  uint64_t born = 0;
  std::string text;
  uint32_t count2 = 0;
  int64_t number = 0;
  RemoteChange() = default;
  RemoteChange(const RemoteChange&) = delete;
  RemoteChange& operator=(const RemoteChange&) = delete;
  ~RemoteChange();
  // True once the caller has given up (for an act that can still turn back).
  bool givenUp() const { return state.load() == 2; }
};

// Runs job on drive with the deadline: its result, or 21 (not ready) when
// the caller gave up before the worker ended (the worker then undoes its
// act). A path-named directory held by the running command is used by the
// job's own copy of its descriptor.
uint16_t dosRunRemoteChange(int drive, bool writing, const std::shared_ptr<RemoteChange>& job);
// The undo of a call that made a file under name in the directory fds[0]
// (j.fd open on it, j.st its status), for when its caller gave up: j.fd
// closed, and the name removed while it still holds that file.
void dosUnmakeFile(RemoteChange& j, const int* fds, const std::string& name);
// Runs the change seam (DosTestBeforeChange) where a change is about to act.
void dosBeforeChange();
// True when the directory st is a drive's current directory or, with
// above, one of the directories that lead to it.
bool dosHoldsCurrentDirectory(const struct stat& st, bool above);
// A hidden name for a file that is to replace another (dos_files.cpp).
bool dosDrawReplacementName(std::string& name);

// ---- Start-up (DosStart in dos_dirs.cpp) ----

// dos_files.cpp: closes every handle and ends every search.
void dosFilesReset();
