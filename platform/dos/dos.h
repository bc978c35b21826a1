// This unit provides the DOS services (interrupt 21h) over the Linux file
// system: drives mapped onto host directories (KIVOS_DRIVES), 8.3 short names
// for every host entry, directory search, attributes, handles, directories,
// the current drive and directory, free space, path expansion, the DOS
// version, the environment and country capitalisation. Every call returns 0
// or a DOS error code directly; there is no sticky error state.
// Globals: the drive map, the current drive and the current directory of
// each drive, the handle table, the directory cache. Start-up: DosStart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/pstr.h"

// DOS error codes.
inline constexpr uint16_t DosOk = 0;
inline constexpr uint16_t DosErrInvalidFunction = 1;
inline constexpr uint16_t DosErrFileNotFound = 2;
inline constexpr uint16_t DosErrPathNotFound = 3;
inline constexpr uint16_t DosErrTooManyOpen = 4;
inline constexpr uint16_t DosErrAccessDenied = 5;
inline constexpr uint16_t DosErrInvalidHandle = 6;
inline constexpr uint16_t DosErrNotEnoughMemory = 8;
inline constexpr uint16_t DosErrBadEnvironment = 10;
inline constexpr uint16_t DosErrBadFormat = 11;
inline constexpr uint16_t DosErrInvalidAccess = 12;
inline constexpr uint16_t DosErrInvalidDrive = 15;
inline constexpr uint16_t DosErrCurrentDirectory = 16;
inline constexpr uint16_t DosErrNotSameDevice = 17;
inline constexpr uint16_t DosErrNoMoreFiles = 18;
inline constexpr uint16_t DosErrWriteProtect = 19;
inline constexpr uint16_t DosErrGeneralFailure = 31;
inline constexpr uint16_t DosErrSharing = 32;
inline constexpr uint16_t DosErrDiskFull = 39;
inline constexpr uint16_t DosErrFileExists = 80;

// The text DOS shows for a drive letter that names no drive it can use
// (DosErrInvalidDrive), in kivocmd and in kivos's box alike.
inline constexpr const char* DosInvalidDriveText = "Invalid drive specification";

// File attribute bits.
enum : uint8_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolume = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
};

// Reads KIVOS_DRIVES (a malformed value gives one line on standard error and
// the default map C=/) and takes the start-up drive and directory from the
// host working directory. Called by PlatformStart; tests call it again after
// changing the environment. A working directory that cannot be named as a
// DOS path leaves the program in the root of the first mapped drive, and
// DosStartProblem says why.
void DosStart();
// Why the start-up directory is not the working directory the program was
// started in: "" when it is, else a short text ("its DOS path is longer than
// 255 characters", ...). DosStateImportHere clears it.
const char* DosStartProblem();

// The search record (DOS transfer area) of find first / find next.
struct SearchRec {
  uint8_t attr;
  uint32_t packedTime;  // date in the high word, time in the low word, DOS packing
  uint32_t size;
  char name[13];        // the 8.3 short name, NUL-terminated
  // The host file found: its whole size (size above stops at 4 GiB - 1), its
  // host name, and the device and inode of the entry itself (a symbolic
  // link's own), which tell it from any file that later takes its name.
  uint64_t hostSize;
  uint64_t dev, ino, born;  // born: birth time, 0 when not kept
  char host[256];
  // The directory searched, as the search found it (device and inode; 0
  // for a search that found no directory), so a command over what was
  // listed acts in that directory only.
  uint64_t dirDev, dirIno;
  // Given by a brief search (DosFindNextManyBrief): only the names and the
  // directory and hidden bits are known yet; DosEntryDetails fills in the
  // rest. gone: the entry was no longer there (or no longer of its kind)
  // when it was looked at.
  bool pending;
  bool gone;
  // Search state, owned by the platform.
  uint32_t searchId;
  uint32_t index;
};

// Function 4Eh: pattern is a DOS path whose last part may hold * and ?.
// Normal files are always found; hidden, system and directory entries only
// when their bit is in attrMask; never a volume label. "." and ".." come
// first in a subdirectory. 2/3/18 when nothing matches.
uint16_t DosFindFirst(const Str& pattern, uint8_t attrMask, SearchRec& rec);
// Function 4Fh: the next match, 18 at the end.
uint16_t DosFindNext(SearchRec& rec);
// Up to max further matches at once, each handed to take as it comes:
// exactly what as many calls of find next would give (rec is left where the
// last of them leaves it), the entries looked at together beforehand. take
// must call no file service. DosOk when something was given; 18 at the end.
uint16_t DosFindNextMany(SearchRec& rec, uint32_t max, const std::function<void(const SearchRec&)>& take);
// The same matches as DosFindNextMany, for a listing that looks at most of
// them later: a file or a directory, whose kind the directory read itself
// tells, is given without being looked at (pending set; its attributes so
// far are the directory and hidden bits, which are all a search mask
// tests); a link or an entry of unknown kind is looked at as find next
// does. Which entries are given, and in what order, is exactly as find
// next gives them.
uint16_t DosFindNextManyBrief(SearchRec& rec, uint32_t max, const std::function<void(const SearchRec&)>& take);
// Looks at the pending records of a brief search of the host directory
// hostDir now, each by its host name: fills in size, time, attributes and
// identity as find next would have, and clears pending. An entry that has
// gone, or is no longer of the kind the directory read gave, is marked
// gone (and keeps no identity). Large batches are looked at by a few
// threads together, as DosFindNextMany does. dirDev and dirIno, when given
// (dirIno not 0): the directory the search found (SearchRec's dirDev and
// dirIno); should hostDir be another directory now, every record is gone.
void DosEntryDetails(const std::string& hostDir, SearchRec* const* recs, size_t n, uint64_t dirDev = 0,
                     uint64_t dirIno = 0);
// The rest of a search at once, for a count: the matches after the one rec
// holds, as find next would go on to give them, counted into files and
// directories by the directory's own record of each entry's type (only
// links and entries of unknown type are looked at, to follow them). rec is
// left holding the last of them in full, as find next gives it; a match
// that has gone since the directory was read is neither counted nor given.
// The search ends. 18 when nothing was left (rec unchanged, counts 0).
uint16_t DosFindCount(SearchRec& rec, uint32_t& files, uint32_t& directories);

struct DosDateTime {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
};
void DosUnpackTime(uint32_t packed, DosDateTime& out);
uint32_t DosPackTime(const DosDateTime& dt);

// Function 43h.
uint16_t DosGetAttr(const Str& path, uint16_t& attr);
uint16_t DosSetAttr(const Str& path, uint16_t attr);

// Function 3Dh: access 0 read, 1 write, 2 read/write (falls back to read-only
// where writing is not permitted). Only regular files can be opened. perms,
// when given, takes the open file's permission bits.
uint16_t DosOpen(const Str& path, uint8_t access, uint16_t& handle, uint32_t* perms = nullptr);
// Function 3Ch: create or truncate. A new file gets the permission bits
// mode (within the umask); a file that was there keeps its own.
uint16_t DosCreate(const Str& path, uint16_t attr, uint16_t& handle, uint32_t mode = 0666);
// Functions 3Fh and 40h: the count done comes back in done; a write on a
// full disk returns a short count and no error.
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);
// Function 42h: whence 0 start, 1 current, 2 end.
uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position);
uint16_t DosClose(uint16_t handle);
// Function 41h.
uint16_t DosDelete(const Str& path);
// Function 56h: never replaces an existing entry.
uint16_t DosRename(const Str& from, const Str& to);
// True when name (one name, no directory) can be given to a new file or
// directory: it is of the 8.3 form, a name part before at most one dot
// (parts longer than 8 and 3 are cut when the name is used), and no device
// name (CON, PRN, AUX, NUL, COM1 to COM4, LPT1 to LPT3) under any
// extension. Which characters a name may hold is the caller's check.
bool DosNewNameForm(const Str& name);
// Functions 39h, 3Ah, 3Bh.
uint16_t DosMkDir(const Str& path);
uint16_t DosRmDir(const Str& path);
uint16_t DosChDir(const Str& path);
// Functions 0Eh and 19h: drive 0 = A.
void DosSetDrive(uint8_t drive);
uint8_t DosGetDrive();
// Function 47h: drive 0 = current, 1 = A; the path without drive and leading
// backslash ("" for a root).
uint16_t DosGetCurDir(uint8_t drive, Str& path);
// Function 36h: the bytes free to the user (statvfs) in full, as a 64-bit
// figure; -1 for a drive that is not mapped. drive 0 = current, 1 = A.
int64_t DosDiskFree(uint8_t drive);
// Function 60h: full path, relative to the current drive and directory,
// "." and ".." resolved, upper case.
uint16_t DosFullPath(const Str& path, Str& full);
// Function 30h: major and minor version (6.22 unless overridden).
void DosVersion(uint8_t& major, uint8_t& minor);
void DosSetVersionOverride(uint8_t major, uint8_t minor);
// The environment: empty when not set.
Str DosGetEnv(const Str& name);
// Function 65h/21h: country capitalisation of code page 437, in place.
void DosUpperCase(uint8_t* buffer, uint16_t length);
// True when both DOS paths name the same host file (device and inode).
bool DosSameFile(const Str& a, const Str& b);

// ---- Drives a mount engine serves, and SUBST ----
// A drive map item (KIVOS_DRIVES, or a line of ~/.config/kivos/drives,
// which KIVOS_DRIVES overrides letter by letter) is LETTER=target: a host
// directory, ssh://[user@]host[:port]/path (sshfs), rclone:remote:path
// (rclone mount) or an archive file (archivemount, read-only). Such drives
// are mounted on first use and unmounted when the last Kivo's program
// using them ends.

// Makes drive (0 = A) ready for use, mounting it on its first use. 0, or
// 15: not mapped, or the mount failed (DosTakeDriveProblem says why).
uint16_t DosDriveReady(uint8_t drive);
// The engine's reason for the last failed mount, and forgets it; "" when
// none failed since.
std::string DosTakeDriveProblem();
// True when the drive (0 = A) refuses every write (an archive).
bool DosDriveReadOnly(uint8_t drive);
// SUBST: maps drive (0 = A), which must not be mapped yet, to target (a
// host directory or one of the targets above), shown as shown by
// DosSubstList. 0; 15 for the current or a mapped drive (why says which);
// 3 when target names nothing usable (why tells the reason).
uint16_t DosSubst(uint8_t drive, const std::string& target, const std::string& shown, std::string& why);
// SUBST /D: removes a drive SUBST made (15 for any other, or the current
// drive). The mount it had is given up.
uint16_t DosUnsubst(uint8_t drive);
// The drives SUBST made, in letter order, as "E: => target".
std::vector<std::string> DosSubstList();

// ---- Device names and new names ----
// The DOS devices NUL, CON, PRN, LPT1-LPT3, AUX and COM1-COM4: a name
// stands for one in every directory, under every extension and with a
// trailing ":" ("SUB\NUL", "CON.TXT", "COM1:"), in any case.
enum DosDevice : uint8_t { DeviceNone, DeviceNul, DeviceCon, DevicePrinter, DeviceSerial };
// The device the last part of path stands for (DeviceNone for a file);
// deviceName, when given, gets the device's own name ("LPT1").
DosDevice DosDeviceOf(std::string_view path, std::string* deviceName = nullptr);

// ---- Files by identity ----
// A host file as a listing found it: the host directory and the host name
// in it, and the device and inode the entry had then (known). Commands over
// listed entries act through these, so an entry is never looked up again by
// a short name that may since belong to another file.
struct DosFileRef {
  std::string dir;   // host directory
  std::string name;  // host name in it
  uint64_t dev = 0, ino = 0, born = 0;  // born: birth time, 0 when not kept
  bool known = false;
  // The directory's own device and inode when the reference was made (0
  // when not known): the calls act in that directory only, never in one
  // put in its place since.
  uint64_t dirDev = 0, dirIno = 0;
};

// The reference of what a DOS path names: its directory and host name (for
// a name that names no entry, the host name a create would write); exists
// tells whether the entry is there, and then ref carries its identity
// (device, inode and, where the file system keeps it, the birth time, so a
// new file that reuses the inode number of a deleted one is another file).
// 2/3/15 as for any path.
uint16_t DosRefLocate(const Str& path, DosFileRef& ref, bool& exists);
// The host name name in the DOS directory dir: exists when an entry of
// exactly that host name is there (ref then carries its identity).
uint16_t DosRefIn(const Str& dir, const std::string& name, DosFileRef& ref, bool& exists);
// 0 when the entry of ref's name is still the file ref was made from
// (same device and inode); 2 when it is gone or another file has its name.
uint16_t DosRefCheck(const DosFileRef& ref);
// The short name the entry has in its directory now; empty when none.
Str DosRefShortName(const DosFileRef& ref);
// True when the host directory hostDir holds no entry of host name name
// and none that the DOS name dosName (one name, no path) denotes there, as
// its directory table, checked against the directory now, tells. False
// when it holds one, or when that cannot be told: the names are then to
// be looked up one by one.
bool DosRefNameFree(const std::string& hostDir, const std::string& name, const Str& dosName);
// True when both name the same data: the same file once links are
// followed (a link and its target, two hard links).
bool DosRefSameData(const DosFileRef& a, const DosFileRef& b);
// True when the entry is a regular file with the read-only attribute.
bool DosRefReadOnly(const DosFileRef& ref);
// True when the entry itself (never through a link) is a regular file
// without the read-only attribute, still the file ref was made from: one
// that a create may write over.
bool DosRefPlainFile(const DosFileRef& ref);
// Opens the file ref names for reading (access 0), as DosOpen does, only
// while it is still the same file: 2 when gone or replaced. size and mode,
// when given, take the open file's size and permission bits. again: the
// file is read a second time (a check of a file just copied), and reading
// it leaves its access time as it is where the host allows.
uint16_t DosRefOpen(const DosFileRef& ref, uint16_t& handle, uint64_t* size = nullptr, uint32_t* mode = nullptr,
                    bool again = false);
// Creates ref's name as a new file with the permission bits mode (within
// the umask): never replaces an entry (80 when one is there). ref takes the
// new file's identity.
uint16_t DosRefCreate(DosFileRef& ref, uint16_t& handle, uint32_t mode = 0666);
// Deletes the entry itself, whatever its attributes: a link goes, never its
// target, and no attribute is changed on the way. 2 when gone or replaced,
// 5 for a directory.
uint16_t DosRefDelete(const DosFileRef& ref);
// Removes the directory ref names when it is empty (5 otherwise, 16 when it
// is a drive's current directory); 3 when gone or replaced.
uint16_t DosRefRmDir(const DosFileRef& ref);
// Renames the file from onto the new name to (within one file system, in
// one atomic step, keeping inode, mode, times and links): never replaces an
// entry (5); 17 across file systems; 2 when from is gone or replaced. to
// takes the identity.
uint16_t DosRefRename(const DosFileRef& from, DosFileRef& to);
// Creates a new file beside target (in target's directory, as the reference
// names it) under a hidden name no other program can guess, with the
// permission bits mode (within the umask), for content that is to replace
// target (DosRefReplace); made takes its name and identity. The name never
// shows in a listing once the file is renamed or deleted. 5 when target
// names a directory; 3 when its directory is gone or replaced.
uint16_t DosRefCreateBeside(const DosFileRef& target, DosFileRef& made, uint16_t& handle, uint32_t mode = 0666);
// Renames the file from over the file target (within one file system, in
// one step: target's name never stands empty), only while target's name
// still holds the very file target was made from: 80, with nothing
// changed, when it is gone or another entry took its name, even one that
// comes between the check and the rename; 5 when either is a directory;
// 17 across file systems; 2 when from is gone or replaced. target takes
// from's identity; from's name is gone.
uint16_t DosRefReplace(const DosFileRef& from, DosFileRef& target);
// Puts the file from in target's place: as DosRefReplace, and should
// target's name have come free meanwhile, from takes that name without
// replacing anything. 80 when another entry holds the name (it stays).
// target takes from's identity.
uint16_t DosRefPutInPlace(const DosFileRef& from, DosFileRef& target);
// Copies up to want bytes at offset at of handle from to the same offset of
// handle to, in the kernel where the file systems allow it, and moves at on
// (the handles' own positions stay): done is the count moved, 0 at the end
// of the source.
// A hole of the source stays a hole in the copy (it is skipped, and the
// copy's end set past it). full: the destination took fewer bytes than
// were read (a full disk or a file-size limit), which is no error.
uint16_t DosCopyData(uint16_t from, uint16_t to, uint64_t& at, uint32_t want, uint32_t& done, bool& full);
// Reads up to want bytes at offset at of both handles and compares them (a
// hole that both files have there is not read), moving at on: done is the
// count compared, same whether they were equal, and a read of the one file
// that ends before the other's is a difference.
uint16_t DosCompareData(uint16_t a, uint16_t b, uint64_t& at, uint32_t want, uint32_t& done, bool& same);
// The permission bits a copy of a file of sourceMode is created with: the
// source's, which the umask then limits, as cp does; the copy stays
// writable for its owner (a copy is never read-only, as a new file on DOS
// is not).
uint32_t DosCopyMode(uint32_t sourceMode);
// The whole size of an open file, and the device and inode it is.
uint16_t DosFileSize(uint16_t handle, uint64_t& size);
uint16_t DosHandleIdentity(uint16_t handle, uint64_t& dev, uint64_t& ino);

// Holds the host directory hostDir open for the command that is running,
// so that the files it works on there are named relative to the open
// directory (no walk of its path per file, and a directory put in its
// place meanwhile never takes them) and its table is checked against it.
// Held only when the directory opened is the one the path names and,
// when dirIno is given (not 0), the directory of that device and inode, as
// a listing found it (false otherwise: each call then opens the directory
// for itself and checks it the same way). Holds of one directory nest;
// each DosHoldDir that gave true takes one DosReleaseDir.
bool DosHoldDir(const std::string& hostDir, uint64_t dirDev = 0, uint64_t dirIno = 0);
void DosReleaseDir(const std::string& hostDir);

// Drops every cached directory table, so the next use of any directory
// reads it again (after another process may have changed the tree).
void DosInvalidateCache();
// How many times a directory has been read from the host since start: the
// directory cache's counter, for tests and benchmarks.
uint64_t DosDirectoryReads();

// Test seam: when armed, the next DosWrite flips one byte of the data it
// writes to the file (the caller's buffer stays intact), so tests can show
// that a verify pass notices a destination that differs.
void DosTestCorruptNextWrite();
// Test seam: when armed, a read (DosRead, DosCopyData) of a file handle at
// or past offset returns 0 bytes once, as a failing device might.
void DosTestEndReadAt(uint64_t offset);
// Test seam: when armed, hook runs once, right after the next data written
// to a file (DosWrite, DosCopyData), so a test can change the destination
// in the middle of a transfer.
void DosTestAfterWrite(void (*hook)());
// Test seam: when armed, hook runs once, right before the next DosRefCreate
// creates its file, so a test can put a file of that name there first.
void DosTestBeforeCreate(void (*hook)());
// Test seam: when armed, hook runs once, right before the next delete,
// rename, create, make or remove directory, or change of attributes acts
// on the host (after its checks), so a test can put something in the place
// of its directory or its file.
void DosTestBeforeChange(void (*hook)());
// Test seam: a disk that takes ms for every file service call and for every
// entry of a directory read from the host (0, the start value: as fast as
// it is). The time passes on the clock (the virtual one in headless mode),
// so tests see the frames that long work presents.
void DosTestSlowDisk(uint32_t ms);
// Test seam: whether a directory table just read from the host is kept for
// later calls. As the program runs (DosTrustByAge, the start value) that
// depends on how long ago, on the real clock, the directory last changed, so
// on the machine's speed; a test pins it to take one path every time:
// DosTrustAlways keeps every table, DosTrustNever reads the directory again
// at every use.
enum DosTableTrust : uint8_t { DosTrustByAge, DosTrustAlways, DosTrustNever };
void DosTestTableTrust(DosTableTrust how);

// The host path of a DOS path (for the program runner and kivocmd); empty
// when the drive is not mapped.
std::string DosHostPath(const Str& path);
// The drive (0 = A) a mount engine serves whose root holds the host path,
// -1 when none: a call there is to have the deadline (DosRemoteRun).
int DosMountedDriveOf(const std::string& hostPath);
// The host name of the entry a DOS path names (the last part of its host
// path) in code page 437, characters without a code as '?'; empty when the
// path cannot be resolved.
Str DosHostName(const Str& path);
// The drive map and current directories as one text for a child's
// environment (KIVOS_DOSSTATE), and taking them back.
std::string DosStateExport();
void DosStateImport(const std::string& state);
// DosStateImport for a program started with a handed-down state: taken only
// when its current directory is the host working directory itself (device
// and inode), as when the program that handed it started this one there;
// false (nothing changed) otherwise, so a state that reached a program
// started later elsewhere is never acted on.
bool DosStateImportHere(const std::string& state);
