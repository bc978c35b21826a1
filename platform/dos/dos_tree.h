// This unit provides the directory-handle services the tree engine walks
// with: directories held open by handle and opened from their parent's
// handle without following a link, each checked against the identity its
// parent's listing gave it, and every entry made, opened, renamed or removed
// relative to such a handle. Globals: the open-seam. No start-up step.
#pragma once

#include <cstdint>
#include <string>

#include "util/pstr.h"

// A directory held open: its handle and identity, and the drive (0 = A) a
// mount engine serves that it lies on (-1: the host's own disks), whose
// calls then have the deadline. Closed by DosTreeClose (a handle that was
// never opened may be closed too).
struct DosTreeDir {
  int fd = -1;
  uint64_t dev = 0, ino = 0;
  int drive = -1;
};

enum DosTreeKind : uint8_t { DosTreeFile = 0, DosTreeDirectory = 1, DosTreeLink = 2, DosTreeOther = 3 };

// An entry as it is itself (a link's own, never its target's).
struct DosTreeStat {
  DosTreeKind kind = DosTreeOther;
  uint64_t dev = 0, ino = 0, size = 0, links = 0, born = 0;
  uint32_t mode = 0;  // permission bits
  int64_t atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
};

// Where a DOS path leads: its parent directory held open (not for a drive's
// root), the host name in it, and whether an entry is there and what it
// is. host: the entry's host path, for names shown only.
struct DosTreePlace {
  DosTreeDir parent;
  std::string name, host;
  bool isRoot = false;
  bool exists = false;
  DosTreeStat st;
};

// Resolves path once and holds its parent open (the directory the lookup
// found, checked by identity); 3/15 as for any path. The caller closes
// place.parent.
uint16_t DosTreeLocate(const Str& path, DosTreePlace& place);
// Opens the host directory hostDir (a path of the host, as a file reference
// holds it) only while it is the directory of device dev and inode ino (any
// directory when ino is 0): 3 when it is gone, no directory or another one.
uint16_t DosTreeOpenHost(const std::string& hostDir, uint64_t dev, uint64_t ino, DosTreeDir& dir);
// Opens the directory a place names (a drive's root by its path, anything
// else from its parent without following a link), only while it is the
// entry the place found: 3 when it is gone, 5 when it is no directory.
uint16_t DosTreeOpenPlace(const DosTreePlace& place, DosTreeDir& dir);
// Opens the directory name in parent without following a link, only when
// it is the directory expect was taken from (device and inode; any
// directory when expect is null): 2 when a link or another entry is there
// now, 3 when gone. Runs the open-seam first.
uint16_t DosTreeOpenDir(const DosTreeDir& parent, const std::string& name, const DosTreeStat* expect,
                        DosTreeDir& dir);
// Opens the parent of dir (".."); 3 at the top of the file system.
uint16_t DosTreeOpenUp(const DosTreeDir& dir, DosTreeDir& up);
void DosTreeClose(DosTreeDir& dir);
// A second handle of the same open directory (for work that outlives the
// walk's own handle); 4 when none can be had.
uint16_t DosTreeDup(const DosTreeDir& dir, DosTreeDir& copy);
// Every host name in dir but "." and "..", each followed by a NUL, in the
// order the directory gives them; count: how many.
uint16_t DosTreeReadNames(const DosTreeDir& dir, std::string& names, uint32_t& count);
// The entry name of dir itself (never through a link); 2 when there is none.
uint16_t DosTreeStatAt(const DosTreeDir& dir, const std::string& name, DosTreeStat& st);
// The directory itself.
uint16_t DosTreeStatDir(const DosTreeDir& dir, DosTreeStat& st);
// Makes the directory name in dir, for its owner only until DosTreeFinishDir
// gives it its mode: 80 when an entry is there.
uint16_t DosTreeMakeDir(const DosTreeDir& dir, const std::string& name);
// Gives the directory its permission bits (as DosTreeCopyMode makes them)
// and the times of from.
uint16_t DosTreeFinishDir(const DosTreeDir& dir, const DosTreeStat& from);
// Opens the regular file name in dir for reading, without following a link,
// only while it is the file expect was taken from: 2 when gone or replaced,
// 5 when it is no regular file. again: a second read (the access time is
// left alone where the host allows).
uint16_t DosTreeOpenFile(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         uint16_t& handle, bool again = false);
// Creates name in dir as a new file of the permission bits mode, for reading
// and writing: never replaces an entry (80). made takes its identity.
uint16_t DosTreeCreateFile(const DosTreeDir& dir, const std::string& name, uint32_t mode, uint16_t& handle,
                           DosTreeStat& made);
// Creates a new file in dir under a hidden name no other program can guess
// (name takes it), for content that is to replace another file there.
uint16_t DosTreeCreateBeside(const DosTreeDir& dir, std::string& name, uint32_t mode, uint16_t& handle,
                             DosTreeStat& made);
// Gives the open file the access and change times of from.
uint16_t DosTreeSetTimes(uint16_t handle, const DosTreeStat& from);
// Gives the link name in dir the times of from.
uint16_t DosTreeSetLinkTimes(const DosTreeDir& dir, const std::string& name, const DosTreeStat& from);
// Renames from (in fromDir, while it is the entry expect was taken from) to
// the free name to in toDir, in one step: 80 when an entry has that name,
// 17 across file systems, 2 when from is gone or replaced.
uint16_t DosTreeRename(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                       const DosTreeDir& toDir, const std::string& to);
// Renames from (as above) over the entry to in toDir in one step, only while
// to still holds the entry old was taken from: 80, nothing changed, when
// another entry holds the name; 5 when either is a directory; 17 across file
// systems.
uint16_t DosTreeReplace(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                        const DosTreeDir& toDir, const std::string& to, const DosTreeStat& old);
// The target of the link name in dir, while it is the link expect was taken
// from.
uint16_t DosTreeReadLink(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                         std::string& target);
// Makes name in dir a symbolic link to target (80 when an entry is there);
// made takes its identity.
uint16_t DosTreeMakeLink(const DosTreeDir& dir, const std::string& name, const std::string& target,
                         DosTreeStat& made);
// The same under a hidden name no other program can guess (name takes it).
uint16_t DosTreeMakeLinkBeside(const DosTreeDir& dir, std::string& name, const std::string& target,
                               DosTreeStat& made);
// Gives the file from in fromDir (while it is expect's) the further name to
// in toDir: 80 when an entry has that name.
uint16_t DosTreeHardLink(const DosTreeDir& fromDir, const std::string& from, const DosTreeStat& expect,
                         const DosTreeDir& toDir, const std::string& to);
// Removes the entry name of dir (a link itself, never its target) while it
// is the entry expect was taken from: 2 when gone or replaced, 5 for a
// directory or when the system refuses.
uint16_t DosTreeRemove(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect);
// Removes the empty directory name of dir while it is expect's: 5 when not
// empty or refused, 16 when it is a drive's current directory or leads to
// one.
uint16_t DosTreeRemoveDir(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect);
// Lets the owner write into dir (a directory without write permission, so
// that its entries can be removed); true when it could be done.
bool DosTreeMakeWritable(const DosTreeDir& dir);
// The bytes free to the user on dir's file system; -1 when not known.
int64_t DosTreeFreeBytes(const DosTreeDir& dir);
// The permission bits a copy of a directory of mode is given: the source's
// within the umask, and always open to its owner.
uint32_t DosTreeDirMode(uint32_t mode);
// The short name the entry name has in the host directory hostDir now (as
// a listing would show it); empty when it cannot be told. For names shown
// only.
Str DosTreeShortName(const std::string& hostDir, const std::string& name);
// ---- Calls on a drive a mount engine serves ----
// Every service above whose directory (or file) lies on such a drive runs on
// a worker with the drive's deadline: past it the critical-error question is
// asked, and a call given up on returns 21 (not ready), the worker going on
// by itself on its own copies of the handles and names; a change it makes
// after that (a file or directory made, a rename) is taken back by it. A
// file or link put in another's place is put there whole or not at all.
// On the host's own disks the services run at once, on the caller's thread.

// ---- Checks on a worker thread ----
// A copy whose directories lie on a drive a mount engine serves is not
// queued (4): the caller checks it at once, through the data calls, which
// have the deadline.
// A copy is compared with its source on a worker thread while the walk
// goes on: a worker opens both files again by name in their held
// directories (each only while it is the file expected; the check holds
// handles of its own of both directories, so the walk may close its own)
// and compares them in full (lengths, every byte). Checks end in the order they
// were queued; at most 64 are under way at once (4, nothing queued, when
// that many are: the caller takes the oldest with DosTreeCheckDone first). tag is the caller's, handed back with the result.
// Checks are queued and taken from one thread only; the workers start on
// a batch of them, or once the caller waits.
// A file that cannot be opened as expected ends its check as different.
uint16_t DosTreeCheckQueue(const DosTreeDir& src, const std::string& name, const DosTreeStat& expect,
                           const DosTreeDir& dst, const std::string& written, const DosTreeStat& made,
                           uint64_t length, uint64_t tag);
// The oldest check that has ended (waiting for it when wait is set): its tag
// and whether the two were the same. False when none has ended (or, with
// wait, when none is queued).
bool DosTreeCheckDone(bool wait, uint64_t& tag, bool& same);
// Test seam: while armed, hook runs with the entry's name right before each
// DosTreeOpenDir opens a directory (after its entry was listed), so a test
// can put a link or another directory in its place; nullptr disarms it.
void DosTestBeforeTreeOpen(void (*hook)(const char* name));
