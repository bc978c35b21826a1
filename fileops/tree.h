// This unit provides the tree engine: whole directory trees counted, copied,
// moved and deleted for kivos (F1 and F3 on a directory) and for kivocmd
// (XCOPY, MOVE, DELTREE). Globals: none. No start-up step.
//
// The walk holds every directory it works in by an open handle, opened from
// its parent's handle without following a link and checked against the
// identity (device and inode) the parent's listing gave it; nothing is ever
// named again by a whole path, so a directory swapped for a link meanwhile
// never leads the walk out of the tree. Depth is bounded (MaxTreeDepth) and
// memory grows with one directory's names at each level of the walk, never
// with the whole tree.
//
// Usage:
//   TreeJob job;                        // the options and the callbacks
//   job.verify = true;
//   job.askReplace = [](const TreeItem& it) { return TreeAnswerYes; };
//   job.onReport = [](TreeEvent e, const TreeItem& it, uint16_t dosErr) { ... };
//   TreeCount count;
//   if (TreeCountTree(Str("C:\\SRC"), job, count) == DosOk) job.total = count;
//   TreeResult r = TreeCopy(Str("C:\\SRC"), Str("D:\\DST\\SRC"), job);
//   if (r.code == TreeIntoItself) ...   // nothing was written
//   if (r.code == TreeOk) ...           // every entry was copied
//
// Every call takes DOS paths and gives its outcome in a TreeResult; the
// callbacks are how the caller's screen takes part: each may be empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/pstr.h"

// The deepest level below the root the walk enters (the root is level 0);
// a directory further down is reported (TreeTooDeep) and left out.
inline constexpr int MaxTreeDepth = 128;

// The outcome of a whole job.
enum TreeCode : uint8_t {
  TreeOk = 0,          // the whole job was done
  TreeIntoItself = 1,  // the destination is the source or lies inside it: nothing written
  TreeSourceBad = 2,   // the source is no directory, or cannot be opened or read
  TreeDestBad = 3,     // the destination cannot be made or used (a file of its name, no parent)
  TreeStopped = 4,     // the stop check said stop between two files; what was done stays
  TreePartial = 5,     // the job went to its end, but some entries were reported and left out
  TreeDiskFull = 6,    // the destination filled up; the job stopped there
};

// Answers to the overwrite question.
enum TreeAnswer : uint8_t {
  TreeAnswerNo = 0,    // keep the file at the destination (the source stays, for a move)
  TreeAnswerYes = 1,   // replace this one
  TreeAnswerAll = 2,   // replace this one and every further one without asking
  TreeAnswerStop = 3,  // keep it and stop the job (TreeStopped)
};

enum TreeKind : uint8_t {
  TreeKindFile = 0,   // a regular file
  TreeKindDir = 1,    // a directory
  TreeKindLink = 2,   // a symbolic link (copied as a link, never followed)
  TreeKindOther = 3,  // a FIFO, socket or device (never opened, never copied)
};

// What a report is about; each entry is reported at most once per job.
enum TreeEvent : uint8_t {
  TreeSkippedSpecial = 0,  // a FIFO, socket or device: not copied
  TreeReadFailed = 1,      // the source entry could not be opened, listed or read
  TreeWriteFailed = 2,     // the destination entry could not be made or written (disk full included)
  TreeVerifyFailed = 3,    // the copy read back differs from its source: it was removed
  TreeChanged = 4,         // the entry was gone or replaced (another file, a link) since it was listed: left alone
  TreeTooDeep = 5,         // a directory below MaxTreeDepth: left out
  TreeNotRemoved = 6,      // a move or delete could not remove the source (its copy stays)
  TreeDeclined = 7,        // the overwrite question was answered No: the destination stays
  TreeNotDirectory = 8,    // a directory of the source meets a non-directory of its name at the destination
};

// One entry of the walk, as the callbacks see it.
struct TreeItem {
  std::string relPath;  // host path below the tree's root, '/'-separated ("" for the root itself)
  std::string name;     // its host name (the root's own for the root)
  TreeKind kind = TreeKindFile;
  uint64_t size = 0;    // bytes, for a file
  uint32_t mode = 0;    // permission bits
  int64_t mtime = 0;    // last change, seconds since 1970
  int depth = 0;        // 0 for the root, 1 for its entries, ...
  // For the overwrite question: the file at the destination that would be
  // replaced is read-only (replaced only after TreeAnswerAll, as on DOS).
  bool destReadOnly = false;
  // The DOS paths of the tree's roots, for TreeDosPath.
  Str sourceRoot, destRoot;
};

// A tree's content: files and their bytes, directories (the root not
// counted), links, and entries that are neither (FIFOs, sockets, devices).
struct TreeCount {
  uint64_t files = 0, bytes = 0, dirs = 0, links = 0, others = 0;
};

// Where a job stands, for the job line: files and bytes done of the total
// (job.total), and of the file being copied, its bytes done so far.
struct TreeProgress {
  uint64_t filesDone = 0, filesTotal = 0;
  uint64_t bytesDone = 0, bytesTotal = 0;
  uint64_t fileDone = 0, fileSize = 0;
};

// The options and callbacks of one job. Every callback may be empty.
struct TreeJob {
  // Read the source and the copy back after each file and compare every
  // byte (a copy found different is removed and reported).
  bool verify = true;
  // Enter subdirectories (false: only the files of the root; XCOPY
  // without /S). emptyDirs: make directories that end up with nothing
  // copied into them (XCOPY /E; kivos always).
  bool recurse = true;
  bool emptyDirs = true;
  // Set by the answer All, or beforehand (XCOPY /Y): every file at the
  // destination is replaced without a question.
  bool replaceAll = false;
  // The totals the progress is measured against (from TreeCountTree); zero
  // when not counted.
  TreeCount total;
  // A file of the source is copied only when include gives true (XCOPY's
  // pattern, /D, /A, /P); empty: every file. Links and FIFOs are asked too.
  std::function<bool(const TreeItem&)> include;
  // Asked before a file (or link) at the destination is replaced; empty:
  // TreeAnswerNo. Not asked once replaceAll is set.
  std::function<TreeAnswer(const TreeItem&)> askReplace;
  // Before a file's data is copied, and as it goes (after each block, and
  // once at its end with fileDone == fileSize).
  std::function<void(const TreeItem&, const TreeProgress&)> onFileStart;
  std::function<void(const TreeItem&, const TreeProgress&)> onProgress;
  // Asked between two files: true stops the job there (TreeStopped); the
  // file just done stays done.
  std::function<bool()> stopRequested;
  // An entry left out or not completed, with the DOS error code behind it
  // (0 when there is none).
  std::function<void(TreeEvent, const TreeItem&, uint16_t)> onReport;
  // When sourceIno is not 0: the source must be the directory of that
  // device and inode (as a listing found it), else TreeSourceBad and
  // nothing is done.
  uint64_t sourceDev = 0, sourceIno = 0;
  // When not empty: the host name the destination's last part has (kivos
  // keeps a directory's own host name), in place of the one its DOS name
  // gives; one host name, no path.
  std::string destHostName;
};

// What a job did.
struct TreeResult {
  TreeCode code = TreeOk;
  uint16_t dosError = 0;  // the DOS error code of the first failure, 0 when none
  uint64_t filesDone = 0, bytesDone = 0, dirsDone = 0;
  uint64_t reported = 0;  // entries reported through onReport
  // For a move: the source root itself is gone (wholly moved); false when
  // anything of it stays where it was.
  bool sourceGone = false;
};

// Counts the tree below the directory dir (DOS path) as job.include and
// job.recurse select it. DosOk, or the DOS error of a root that cannot be
// opened as a directory (a directory further down that cannot be read is
// simply not counted).
uint16_t TreeCountTree(const Str& dir, const TreeJob& job, TreeCount& count);

// True when the directory dest (DOS path, existing or not) is the directory
// source or lies anywhere below it, by identity: dest's nearest existing
// directory is walked up to the root, each step compared with source's
// device and inode. False when source is no directory.
bool TreeInside(const Str& source, const Str& dest);

// The bytes free to the user on the file system that holds dest (or its
// nearest existing parent); -1 when none can be found.
int64_t TreeFreeSpace(const Str& dest);

// True when dest (or its nearest existing parent) is on the file system
// that holds the directory source: a move between them is a rename and
// needs no free space.
bool TreeSameFileSystem(const Str& source, const Str& dest);

// Copies the content of the directory source into the directory dest (both
// DOS paths): dest is made when missing (its parent must exist) or, when it
// is a directory, filled. Files go through one per-file path: created new
// beside nothing, or, over a file there, after the question, written under
// a hidden name beside it, verified (job.verify) and renamed over it only
// while its name still holds the file asked about; a failure removes what
// it made and leaves the old file as it was. Files keep their permission
// bits (within the umask, writable for their owner), times and holes;
// links are copied as links; files hard-linked to each other inside the
// tree stay one file with several names; FIFOs, sockets and devices are
// reported once each and skipped. Each directory gets its mode and times
// after its content. TreeIntoItself, with nothing written, for a dest that
// is source or inside it.
TreeResult TreeCopy(const Str& source, const Str& dest, TreeJob& job);

// Moves the directory source to dest (both DOS paths; dest must not name an
// existing entry, or must be a directory, which is then filled). Within one
// file system, to a free dest, it is one rename of the directory. Otherwise
// each entry is moved on its own: renamed where it can be, else copied,
// verified and only then removed from the source; each source directory is
// removed once it is empty. Whatever was not moved whole stays where it was
// (r.sourceGone false). TreeIntoItself as for TreeCopy.
TreeResult TreeMove(const Str& source, const Str& dest, TreeJob& job);

// Deletes the directory dir (DOS path) and everything below it, whatever
// the attributes; links are removed, never followed. Entries that cannot
// be removed are reported (TreeNotRemoved) and stay, with the directories
// that hold them.
TreeResult TreeDelete(const Str& dir, TreeJob& job);

// The DOS path of an item: which root (the source's or the destination's)
// and the short names of its path below it, as a listing would show them
// now; the item's relPath in host names where a short name cannot be
// worked out. For messages and progress lines only: nothing is looked up
// by it.
Str TreeDosPath(const TreeItem& item, bool dest);
