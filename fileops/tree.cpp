// This file contains the tree engine: the walk by directory handles that
// counts, copies, moves and deletes whole trees, with the per-file copy
// (question, transfer, verify, replace) every file of a tree goes through.
// Globals: none. No start-up step.
#include "fileops/tree.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_removals.h"
#include "platform/dos/dos_tree.h"

// The bytes one step of a transfer or of the verify pass moves.
constexpr uint32_t TreeStep = 8u << 20;
// The most steps up from a destination towards the top of its file system
// that the check against copying into itself takes.
constexpr int MaxUpSteps = 4096;

namespace {

// Holds a directory open for as long as it lives.
struct HeldDir {
  DosTreeDir dir;
  HeldDir() = default;
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  ~HeldDir() { DosTreeClose(dir); }
};

// A destination directory that is made only once something goes into it
// (XCOPY without /E); parent is null for a root already open.
struct LazyDir {
  LazyDir* parent = nullptr;
  std::string name;
  DosTreeStat source;  // the source directory it copies (its mode and times)
  HeldDir held;
  bool ready = false;
  bool made = false;  // made by this job (it then gets the source's mode and times)
  bool failed = false;
};

// The first copy made of a file with several hard links, so that its
// further names inside the tree become names of that copy.
struct LinkCopy {
  std::string destRel;  // the copy's path below the destination root
  DosTreeStat made;     // its identity
};

// A directory of the walk, from the time the walk enters it until it has
// ended. Once the walk has left it and every check of its own files ended,
// a copy the job made gets its mode and times (after its content, which a
// copy found different leaves); once besides the removals of its source
// files and every subdirectory ended, a move removes the source directory
// unless something of it stays. So the walk goes on while the checks and
// removals of the directories it left still run.
struct WalkDir {
  std::shared_ptr<WalkDir> parent;  // a move's: the directory it is in (null for the root)
  // Handles of its own of the source directory and of its copy: for the
  // checks of its files (shared by them) and for the work of its end once
  // the walk has left it (the source's, for removing its subdirectories).
  std::shared_ptr<HeldDir> src, dst;
  DosTreeDir walkSrc;  // the walk's handle of the source, while walking (borrowed)
  std::string name, relPath;
  DosTreeStat st;  // the source directory (for the root: its own)
  int depth = 0;
  bool walking = true;
  int checks = 0;      // checks of its own files under way
  int removals = 0;    // removals of its own source files under way (a move)
  int below = 0;       // subdirectories that have not ended
  bool kept = false;   // something of it stays at the source (a move)
  bool finish = false; // made by the job: gets its mode and times at its end
  bool counted = false;  // the walk left it before its end (Walk::waiting)
};

// A copy whose check runs on the worker: what its end needs. A copy found
// different is removed (in dir's copy); for a move, the source goes only
// once its copy was found the same, and dir keeps it otherwise.
struct Pending {
  uint64_t tag = 0;
  std::shared_ptr<WalkDir> dir;
  std::string written;
  DosTreeStat made;
  std::string name;
  DosTreeStat st;
  std::string relPath;
};

// A source file of a move being removed on a worker: what its end needs.
struct Removing {
  uint64_t tag = 0;
  std::shared_ptr<WalkDir> dir;
  std::string name, relPath;
  DosTreeStat st;
};

// The checks under way at most (the worker's queue holds as many), and the
// removals.
constexpr size_t MaxPending = 64;
constexpr size_t MaxRemoving = 128;
// The directories the walk has left that may wait for their end at once;
// each holds a handle (two while checks of its files run).
constexpr int MaxWaitingDirs = 128;

struct Walk {
  TreeJob& job;
  std::deque<Pending> pending;
  std::deque<Removing> removing;
  int waiting = 0;  // directories left by the walk that have not ended
  uint64_t nextTag = 1, nextRemoval = 1;
  TreeResult r;
  TreeItem item;
  TreeProgress prog;
  bool move = false;
  bool stopped = false;  // the job ends (a stop, a full disk)
  DosTreeDir destRoot;   // borrowed
  std::map<std::pair<uint64_t, uint64_t>, LinkCopy> links;
  explicit Walk(TreeJob& j) : job(j) {}
};

}  // namespace

static TreeKind kindOf(DosTreeKind k) {
  static const TreeKind kinds[] = {TreeKindFile, TreeKindDir, TreeKindLink, TreeKindOther};
  return kinds[k];
}

static void report(Walk& w, TreeEvent e, uint16_t code) {
  ++w.r.reported;
  if (!w.r.dosError) w.r.dosError = code ? code : DosErrAccessDenied;
  if (w.job.onReport) w.job.onReport(e, w.item, code);
}

// The item for an entry name of the directory at relDir.
static void setItem(Walk& w, const std::string& relDir, const std::string& name, const DosTreeStat& st, int depth) {
  w.item.relPath = relDir.empty() ? name : relDir + "/" + name;
  w.item.name = name;
  w.item.kind = kindOf(st.kind);
  w.item.size = st.kind == DosTreeFile ? st.size : 0;
  w.item.mode = st.mode;
  w.item.mtime = st.mtimeSec;
  w.item.depth = depth;
  w.item.destReadOnly = false;
}

static bool included(Walk& w) { return !w.job.include || w.job.include(w.item); }

// Between two files: the stop check.
static bool stopHere(Walk& w) {
  if (w.stopped) return true;
  if (w.job.stopRequested && w.job.stopRequested()) {
    w.stopped = true;
    w.r.code = TreeStopped;
  }
  return w.stopped;
}

static void endJob(Walk& w, TreeCode code, uint16_t dosError) {
  w.stopped = true;
  w.r.code = code;
  if (!w.r.dosError) w.r.dosError = dosError;
}

// Makes or opens the destination directory (and those above it) once
// something is to go into it.
static bool ensureDir(Walk& w, LazyDir& d) {
  if (d.ready) return true;
  if (d.failed || !d.parent || !ensureDir(w, *d.parent)) return false;
  const DosTreeDir& parent = d.parent->held.dir;
  DosTreeStat there;
  uint16_t rc = DosTreeStatAt(parent, d.name, there);
  if (rc == DosErrFileNotFound) {
    rc = DosTreeMakeDir(parent, d.name);
    if (rc == DosOk) {
      d.made = true;
      ++w.r.dirsDone;
      rc = DosTreeStatAt(parent, d.name, there);
    }
  }
  if (rc == DosOk && there.kind != DosTreeDirectory) {
    d.failed = true;
    report(w, TreeNotDirectory, DosErrAccessDenied);
    return false;
  }
  if (rc == DosOk) rc = DosTreeOpenDir(parent, d.name, &there, d.held.dir);
  if (rc != DosOk) {
    d.failed = true;
    if (rc == DosErrDiskFull) endJob(w, TreeDiskFull, rc);
    report(w, TreeWriteFailed, rc);
    return false;
  }
  d.ready = true;
  return true;
}

// The overwrite question for the entry of the item at the destination
// (old): true when it may be replaced. A decline is reported; the answer
// Stop ends the job.
static bool mayReplace(Walk& w, const DosTreeStat& old) {
  w.item.destReadOnly = old.kind == DosTreeFile && (old.mode & 0222) == 0;
  if (!w.job.replaceAll) {
    TreeAnswer a = w.job.askReplace ? w.job.askReplace(w.item) : TreeAnswerNo;
    if (a == TreeAnswerStop) {
      endJob(w, TreeStopped, 0);
      return false;
    }
    if (a == TreeAnswerNo) {
      report(w, TreeDeclined, 0);
      return false;
    }
    if (a == TreeAnswerAll) w.job.replaceAll = true;
  }
  // A read-only file is replaced only after the answer All, as on DOS.
  if (w.item.destReadOnly && !w.job.replaceAll) {
    report(w, TreeWriteFailed, DosErrAccessDenied);
    return false;
  }
  return true;
}

// Reads the source and the copy again, each opened anew by its name in its
// held directory while it is the file expected, and compares the lengths
// and every byte.
static bool verifyCopy(const DosTreeDir& src, const std::string& name, const DosTreeStat& st, const DosTreeDir& dst,
                       const std::string& written, const DosTreeStat& made, uint64_t length) {
  uint16_t a = 0, b = 0;
  if (DosTreeOpenFile(src, name, st, a, true) != DosOk) return false;
  if (DosTreeOpenFile(dst, written, made, b, true) != DosOk) {
    DosClose(a);
    return false;
  }
  uint64_t sa = 0, sb = 0;
  bool same = DosFileSize(a, sa) == DosOk && DosFileSize(b, sb) == DosOk && sa == st.size && sb == length;
  uint64_t at = 0;
  while (same) {
    uint32_t n = 0;
    if (DosCompareData(a, b, at, TreeStep, n, same) != DosOk) same = false;
    if (n == 0 || (at >= length && sa == length)) break;
  }
  if (at != length) same = false;
  DosClose(a);
  DosClose(b);
  return same;
}

// A further name of a file whose first name was copied already: made a
// name of that copy. False when that cannot be done (the file is then
// copied as any other).
static bool linkToCopy(Walk& w, const LinkCopy& first, const DosTreeDir& dst, const std::string& name) {
  // The copy's directory, from the destination root by handles.
  HeldDir at;
  DosTreeDir cur = w.destRoot;
  std::string rel = first.destRel;
  size_t slash;
  int steps = 0;
  while ((slash = rel.find('/')) != std::string::npos && steps++ < MaxTreeDepth) {
    DosTreeDir next;
    if (DosTreeOpenDir(cur, rel.substr(0, slash), nullptr, next) != DosOk) return false;
    DosTreeClose(at.dir);
    at.dir = next;
    cur = next;
    rel.erase(0, slash + 1);
  }
  if (rel.find('/') != std::string::npos) return false;
  return DosTreeHardLink(cur, rel, first.made, dst, name) == DosOk;
}

// Copies the regular file name (st) of src into dst under the same name:
// the question over a file there, the transfer, the verify pass, the
// replacement in one step. True when the copy stands whole at the
// destination.
static bool queueCheck(Walk& w, const std::shared_ptr<WalkDir>& dir, const DosTreeDir& src, const DosTreeDir& dst,
                       const std::string& name, const DosTreeStat& st, const DosTreeStat& made, uint64_t length);

static bool copyFile(Walk& w, const std::shared_ptr<WalkDir>& dir, const DosTreeDir& src, const DosTreeDir& dst,
                     const std::string& name, const DosTreeStat& st, const std::string& destRel, bool verify) {
  // A further name of a file copied already becomes a name of its copy
  // (where its name is free at the destination).
  auto key = std::make_pair(st.dev, st.ino);
  if (st.links > 1) {
    auto it = w.links.find(key);
    if (it != w.links.end() && linkToCopy(w, it->second, dst, name)) {
      // Shown and counted as any file copied: its start, then all of it
      // done (the caller reports that progress).
      w.prog.fileDone = 0;
      w.prog.fileSize = st.size;
      if (w.job.onFileStart) w.job.onFileStart(w.item, w.prog);
      w.prog.fileDone = st.size;
      w.prog.bytesDone += st.size;
      ++w.r.filesDone;
      w.r.bytesDone += st.size;
      return true;
    }
  }
  uint16_t in = 0;
  uint16_t rc = DosTreeOpenFile(src, name, st, in);
  if (rc != DosOk) {
    report(w, rc == DosErrFileNotFound ? TreeChanged : TreeReadFailed, rc);
    return false;
  }
  // The copy is made new under its name; only where an entry has that name
  // already is it looked at, asked about and replaced.
  std::string written = name;
  uint16_t out = 0;
  DosTreeStat made, old;
  uint32_t mode = DosCopyMode(st.mode);
  rc = DosTreeCreateFile(dst, name, mode, out, made);
  bool replaces = rc == DosErrFileExists;
  if (replaces) {
    rc = DosTreeStatAt(dst, name, old);
    const char* refused = rc != DosOk                                ? "gone"
                          : old.kind == DosTreeDirectory              ? "directory"
                          : old.dev == st.dev && old.ino == st.ino    ? "same"
                                                                      : nullptr;
    if (refused) {
      DosClose(in);
      // A directory in the way, or the very file: nothing to copy.
      report(w, refused[0] == 'd' ? TreeNotDirectory : TreeWriteFailed, rc ? rc : DosErrAccessDenied);
      return false;
    }
    if (!mayReplace(w, old)) {
      DosClose(in);
      return false;
    }
    rc = DosTreeCreateBeside(dst, written, mode, out, made);
  }
  if (rc != DosOk) {
    DosClose(in);
    if (rc == DosErrDiskFull) endJob(w, TreeDiskFull, rc);
    report(w, TreeWriteFailed, rc);
    return false;
  }
  w.prog.fileDone = 0;
  w.prog.fileSize = st.size;
  if (w.job.onFileStart) w.job.onFileStart(w.item, w.prog);
  uint64_t at = 0;
  bool full = false;
  rc = DosOk;
  for (;;) {
    uint32_t n = 0;
    rc = DosCopyData(in, out, at, TreeStep, n, full);
    if (rc != DosOk || full) break;
    w.prog.fileDone = at;
    w.prog.bytesDone += n;
    if (w.job.onProgress) w.job.onProgress(w.item, w.prog);
    // A file that said its size ends there (a read past it would find
    // nothing); one that says 0 (as under /proc) is read until a read
    // gives nothing. A file grown meanwhile fails the size checks below.
    if (n == 0 || (st.size > 0 && at >= st.size)) break;
  }
  // A source whose size changed meanwhile is no copy of the file; with
  // the verify pass, which checks the size again, it is not asked here.
  uint64_t sizeNow = st.size;
  bool whole = rc == DosOk && !full && at >= st.size && (verify || DosFileSize(in, sizeNow) == DosOk) &&
               sizeNow == st.size;
  if (whole) DosTreeSetTimes(out, st);
  DosClose(in);
  if (DosClose(out) != DosOk) whole = false;
  // The bytes of a copy that does not stand are not done.
  auto undo = [&](TreeEvent e, uint16_t code) {
    w.prog.bytesDone -= at < w.prog.bytesDone ? at : w.prog.bytesDone;
    DosTreeRemove(dst, written, made);
    report(w, e, code);
    return false;
  };
  if (full) {
    endJob(w, TreeDiskFull, DosErrDiskFull);
    return undo(TreeWriteFailed, DosErrDiskFull);
  }
  if (!whole) return undo(rc == DosOk ? TreeReadFailed : TreeWriteFailed, rc ? rc : DosErrGeneralFailure);
  // A new file is checked on the worker while the walk goes on; a
  // replacement is checked before it is put in place, and so is a file of
  // several names, whose further names become names of this copy only once
  // it was found the same. A check that cannot be queued is made here.
  if (verify && !replaces && st.links <= 1) {
    ++w.r.filesDone;
    w.r.bytesDone += st.size;
    if (queueCheck(w, dir, src, dst, name, st, made, at)) return true;
    --w.r.filesDone;
    w.r.bytesDone -= st.size;
  }
  if (verify && !verifyCopy(src, name, st, dst, written, made, at)) return undo(TreeVerifyFailed, 0);
  if (replaces) {
    rc = DosTreeReplace(dst, written, made, dst, name, old);
    if (rc != DosOk) return undo(TreeWriteFailed, rc);
  }
  ++w.r.filesDone;
  w.r.bytesDone += st.size;
  if (st.links > 1) w.links.emplace(key, LinkCopy{destRel, made});
  return true;
}

// The item of a directory of the walk, for its reports.
static void setDirItem(Walk& w, const WalkDir& d) {
  size_t slash = d.relPath.rfind('/');
  setItem(w, slash == std::string::npos ? std::string() : d.relPath.substr(0, slash), d.name, d.st, d.depth);
}

// Ends what of the directory d can end now (see WalkDir), and then of the
// directories above it that wait for it.
static void settleDir(Walk& w, std::shared_ptr<WalkDir> d) {
  while (d && !d->walking && d->checks == 0) {
    if (d->finish && d->dst) DosTreeFinishDir(d->dst->dir, d->st);
    d->finish = false;
    d->dst.reset();
    if (d->removals > 0 || d->below > 0) return;
    if (d->counted) --w.waiting;
    d->counted = false;
    std::shared_ptr<WalkDir> up = std::move(d->parent);
    if (!up) return;  // the root (which the caller removes), or a directory of a copy
    if (w.move && !d->kept) {
      TreeItem keep = w.item;
      setDirItem(w, *d);
      const DosTreeDir& from = up->walking ? up->walkSrc : up->src->dir;
      uint16_t rc = DosTreeRemoveDir(from, d->name, d->st);
      if (rc != DosOk) {
        d->kept = true;
        report(w, TreeNotRemoved, rc);
      }
      w.item = keep;
    }
    if (d->kept) up->kept = true;
    --up->below;
    d = std::move(up);
  }
}

// The item of a file whose check or removal ended.
static void setFileItem(Walk& w, const std::string& relPath, const std::string& name, const DosTreeStat& st) {
  w.item.relPath = relPath;
  w.item.name = name;
  w.item.kind = TreeKindFile;
  w.item.size = st.size;
}

// The outcome rc of the removal of a source file of the directory d: one
// that did not go is reported and kept.
static void sourceRemoved(Walk& w, WalkDir& d, uint16_t rc) {
  if (rc == DosOk) return;
  report(w, rc == DosErrFileNotFound ? TreeChanged : TreeNotRemoved, rc);
  d.kept = true;
}

// Ends the oldest removal of a source file, waiting for it when wait is
// set; false when none has ended (with wait: none is under way). Then its
// directory may end.
static bool endOldestRemoval(Walk& w, bool wait) {
  uint64_t tag = 0;
  uint16_t rc = DosOk;
  if (w.removing.empty() || !DosTreeRemovalDone(wait, tag, rc)) return false;
  Removing r = std::move(w.removing.front());
  w.removing.pop_front();
  TreeItem keep = w.item;
  setFileItem(w, r.relPath, r.name, r.st);
  sourceRemoved(w, *r.dir, rc);
  w.item = keep;
  --r.dir->removals;
  settleDir(w, std::move(r.dir));
  return true;
}

// Hands the removal of the source of a copy found the same to the
// workers; false when it cannot be queued (it is then made at once).
static bool queueRemoval(Walk& w, const Pending& p) {
  while (w.removing.size() >= MaxRemoving && endOldestRemoval(w, true)) {
  }
  if (DosTreeRemovalQueue(p.dir->src->dir, p.name, p.st, w.nextRemoval) != DosOk) return false;
  Removing r;
  r.tag = w.nextRemoval++;
  r.dir = p.dir;
  r.name = p.name;
  r.relPath = p.relPath;
  r.st = p.st;
  w.removing.push_back(std::move(r));
  ++p.dir->removals;
  return true;
}

// The end of a check that ended: a copy found different goes (reported);
// for a move, the source goes once its copy was found the same, on a
// worker where it can. Then its directory may end.
static void endCheck(Walk& w, Pending& p, bool same) {
  TreeItem keep = w.item;
  setFileItem(w, p.relPath, p.name, p.st);
  WalkDir& d = *p.dir;
  if (!same) {
    --w.r.filesDone;
    w.r.bytesDone -= p.st.size;
    w.prog.bytesDone -= p.st.size < w.prog.bytesDone ? p.st.size : w.prog.bytesDone;
    DosTreeRemove(d.dst->dir, p.written, p.made);
    report(w, TreeVerifyFailed, 0);
    d.kept = true;
  } else if (w.move && !queueRemoval(w, p)) {
    sourceRemoved(w, d, DosTreeRemove(d.src->dir, p.name, p.st));
  }
  w.item = keep;
  --d.checks;
  settleDir(w, std::move(p.dir));
}

// Ends the oldest check, waiting for it when wait is set; false when none
// has ended (with wait: none is under way).
static bool endOldest(Walk& w, bool wait) {
  uint64_t tag = 0;
  bool same = false;
  if (w.pending.empty() || !DosTreeCheckDone(wait, tag, same)) return false;
  Pending p = std::move(w.pending.front());
  w.pending.pop_front();
  endCheck(w, p, same);
  return true;
}

// Ends the checks and removals that have ended (all of them, waiting, with
// all; the check workers then let go the handles the last checks shared,
// however the last one was taken).
static void drainChecks(Walk& w, bool all) {
  while (endOldest(w, all)) {
  }
  // The checks queue removals, never the other way round.
  while (endOldestRemoval(w, all)) {
  }
  uint64_t tag = 0;
  bool same = false;
  if (all && w.pending.empty()) DosTreeCheckDone(false, tag, same);
}

// A handle of its own of the walk's directory dir, made once and shared.
static bool ownHandle(std::shared_ptr<HeldDir>& held, const DosTreeDir& dir) {
  if (held) return true;
  auto made = std::make_shared<HeldDir>();
  if (DosTreeDup(dir, made->dir) != DosOk) return false;
  held = std::move(made);
  return true;
}

// Queues the check of a copy just written (name's copy in dst, made, both
// of the directory dir); false when the files could not be opened again as
// expected.
static bool queueCheck(Walk& w, const std::shared_ptr<WalkDir>& dir, const DosTreeDir& src, const DosTreeDir& dst,
                       const std::string& name, const DosTreeStat& st, const DosTreeStat& made, uint64_t length) {
  while (w.pending.size() >= MaxPending && endOldest(w, true)) {
  }
  if (!ownHandle(dir->dst, dst) || (w.move && !ownHandle(dir->src, src))) return false;
  if (DosTreeCheckQueue(src, name, st, dst, name, made, length, w.nextTag) != DosOk) return false;
  Pending p;
  p.tag = w.nextTag++;
  p.dir = dir;
  p.written = name;
  p.made = made;
  p.name = name;
  p.st = st;
  p.relPath = w.item.relPath;
  w.pending.push_back(std::move(p));
  ++dir->checks;
  return true;
}

// Copies the link name (st) of src into dst as a link of the same target.
static bool copyLink(Walk& w, const DosTreeDir& src, const DosTreeDir& dst, const std::string& name,
                     const DosTreeStat& st) {
  std::string target;
  uint16_t rc = DosTreeReadLink(src, name, st, target);
  if (rc != DosOk) {
    report(w, rc == DosErrFileNotFound ? TreeChanged : TreeReadFailed, rc);
    return false;
  }
  DosTreeStat made, old;
  rc = DosTreeMakeLink(dst, name, target, made);
  if (rc == DosErrFileExists) {
    if (DosTreeStatAt(dst, name, old) != DosOk) {
      report(w, TreeWriteFailed, DosErrFileExists);
      return false;
    }
    if (old.kind == DosTreeDirectory) {
      report(w, TreeNotDirectory, DosErrAccessDenied);
      return false;
    }
    if (!mayReplace(w, old)) return false;
    std::string beside;
    rc = DosTreeMakeLinkBeside(dst, beside, target, made);
    if (rc == DosOk) {
      DosTreeSetLinkTimes(dst, beside, st);
      rc = DosTreeReplace(dst, beside, made, dst, name, old);
      if (rc != DosOk) DosTreeRemove(dst, beside, made);
    }
  } else if (rc == DosOk) {
    DosTreeSetLinkTimes(dst, name, st);
  }
  if (rc != DosOk) {
    if (rc == DosErrDiskFull) endJob(w, TreeDiskFull, rc);
    report(w, TreeWriteFailed, rc);
    return false;
  }
  return true;
}

// Removes a source entry that was copied whole (a move).
static bool removeSource(Walk& w, const DosTreeDir& src, const std::string& name, const DosTreeStat& st) {
  uint16_t rc = DosTreeRemove(src, name, st);
  if (rc == DosOk) return true;
  report(w, rc == DosErrFileNotFound ? TreeChanged : TreeNotRemoved, rc);
  return false;
}

// Moves the entry name (st, not a directory) of src to dst by one rename
// within the file system, over a file there after the question. 17 when
// the two are on different file systems (it is then copied); DosOk when it
// was moved or its failure reported.
static uint16_t renameEntry(Walk& w, const DosTreeDir& src, const DosTreeDir& dst, const std::string& name,
                            const DosTreeStat& st, bool& moved) {
  moved = false;
  if (src.dev != dst.dev) return DosErrNotSameDevice;
  uint16_t rc = DosTreeRename(src, name, st, dst, name);
  if (rc == DosErrFileExists) {
    DosTreeStat old;
    if (DosTreeStatAt(dst, name, old) != DosOk) {
      report(w, TreeWriteFailed, DosErrFileExists);
      return DosOk;
    }
    if (old.kind == DosTreeDirectory) {
      report(w, TreeNotDirectory, DosErrAccessDenied);
      return DosOk;
    }
    if (st.kind == DosTreeFile && old.dev == st.dev && old.ino == st.ino) {
      report(w, TreeWriteFailed, DosErrAccessDenied);
      return DosOk;
    }
    if (!mayReplace(w, old)) return DosOk;
    rc = DosTreeReplace(src, name, st, dst, name, old);
  }
  if (rc == DosErrNotSameDevice) return rc;
  if (rc != DosOk) {
    report(w, rc == DosErrFileNotFound ? TreeChanged : TreeWriteFailed, rc);
    return DosOk;
  }
  moved = true;
  if (st.kind == DosTreeFile) {
    ++w.r.filesDone;
    w.r.bytesDone += st.size;
    w.prog.bytesDone += st.size;
  }
  return DosOk;
}

static void walkDir(Walk& w, const DosTreeDir& src, LazyDir& dst, const std::shared_ptr<WalkDir>& d);

// The walk leaves the directory d (src: the walk's handle of it, to: its
// copy): what of its end can be done is done now, the rest once its checks
// and subdirectories have ended. Only so many directories wait at once.
static void leaveDir(Walk& w, const std::shared_ptr<WalkDir>& d, const LazyDir& to) {
  d->finish = to.made && to.ready;
  if (d->finish && d->checks == 0) {
    DosTreeFinishDir(to.held.dir, d->st);
    d->finish = false;
  }
  // Its subdirectories that end later are removed through a handle of its
  // own; without one they end now, while the walk's handle is open.
  if (w.move && d->below > 0 && !ownHandle(d->src, d->walkSrc)) drainChecks(w, true);
  d->walking = false;
  d->walkSrc = DosTreeDir();
  if (d->checks > 0 || d->removals > 0 || d->below > 0) {
    d->counted = true;
    ++w.waiting;
  }
  settleDir(w, d);
  while (w.waiting > MaxWaitingDirs && (endOldest(w, true) || endOldestRemoval(w, true))) {
  }
}

// One entry (name) of the directory d being copied or moved: src is the
// walk's handle of d, dst its copy. d->kept is set when something of the
// entry stays at the source (a move).
static void copyEntry(Walk& w, const DosTreeDir& src, LazyDir& dst, const std::shared_ptr<WalkDir>& d,
                      const std::string& name) {
  const std::string& relDir = d->relPath;
  const int depth = d->depth + 1;
  bool& kept = d->kept;
  DosTreeStat st;
  uint16_t rc = DosTreeStatAt(src, name, st);
  setItem(w, relDir, name, DosTreeStat(), depth);
  if (rc != DosOk) {
    kept = true;
    if (rc != DosErrFileNotFound) report(w, TreeReadFailed, rc);
    return;
  }
  setItem(w, relDir, name, st, depth);
  if (st.kind == DosTreeDirectory) {
    if (!w.job.recurse) {
      kept = true;
      return;
    }
    if (depth > MaxTreeDepth) {
      kept = true;
      report(w, TreeTooDeep, 0);
      return;
    }
    // Within one file system a directory that meets a free name is moved
    // by one rename.
    if (w.move && dst.ready && src.dev == dst.held.dir.dev) {
      DosTreeStat there;
      if (DosTreeStatAt(dst.held.dir, name, there) == DosErrFileNotFound &&
          DosTreeRename(src, name, st, dst.held.dir, name) == DosOk) {
        ++w.r.dirsDone;
        return;
      }
    }
    LazyDir sub;
    sub.parent = &dst;
    sub.name = name;
    sub.source = st;
    HeldDir from;
    rc = DosTreeOpenDir(src, name, &st, from.dir);
    if (rc != DosOk) {
      kept = true;
      report(w, rc == DosErrFileNotFound ? TreeChanged : TreeReadFailed, rc);
      return;
    }
    if (w.job.emptyDirs && !ensureDir(w, sub)) {
      kept = true;
      return;
    }
    // The walk goes on into the next entry while the checks of this
    // directory's files run; a move removes it once they and its
    // subdirectories have ended and nothing of it stays.
    auto child = std::make_shared<WalkDir>();
    child->walkSrc = from.dir;
    child->name = name;
    child->relPath = w.item.relPath;
    child->st = st;
    child->depth = depth;
    if (w.move) {
      child->parent = d;
      ++d->below;
    }
    walkDir(w, from.dir, sub, child);
    leaveDir(w, child, sub);
    return;
  }
  if (!included(w)) {
    kept = true;
    return;
  }
  if (st.kind == DosTreeOther) {
    kept = true;
    report(w, TreeSkippedSpecial, 0);
    return;
  }
  if (stopHere(w) || !ensureDir(w, dst)) {
    kept = true;
    return;
  }
  const DosTreeDir& to = dst.held.dir;
  if (w.move) {
    bool moved = false;
    if (renameEntry(w, src, to, name, st, moved) != DosErrNotSameDevice) {
      kept = kept || !moved;
      return;
    }
  }
  uint64_t queued = w.nextTag;
  bool done = st.kind == DosTreeFile ? copyFile(w, d, src, to, name, st, w.item.relPath, w.job.verify || w.move)
                                     : copyLink(w, src, to, name, st);
  // A copy whose check was queued is ended by that check (for a move, the
  // source goes then).
  bool checking = w.nextTag != queued;
  if (done && st.kind == DosTreeFile) {
    w.prog.filesDone = w.r.filesDone;
    if (w.job.onProgress) w.job.onProgress(w.item, w.prog);
  }
  if (!done || (w.move && !checking && !removeSource(w, src, name, st))) kept = true;
  drainChecks(w, false);
}

// Copies or moves every entry of the directory d (src, the walk's handle
// of it) into dst.
static void walkDir(Walk& w, const DosTreeDir& src, LazyDir& dst, const std::shared_ptr<WalkDir>& d) {
  std::string names;
  uint32_t count = 0;
  uint16_t rc = DosTreeReadNames(src, names, count);
  if (rc != DosOk) {
    d->kept = true;
    report(w, TreeReadFailed, rc);
    return;
  }
  size_t at = 0;
  for (uint32_t i = 0; i < count && !w.stopped; ++i) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    copyEntry(w, src, dst, d, name);
  }
  if (w.stopped) d->kept = true;
}

// ---- Counting ----

static void countDir(Walk& w, const DosTreeDir& dir, const std::string& relDir, int depth, TreeCount& c) {
  std::string names;
  uint32_t count = 0;
  if (DosTreeReadNames(dir, names, count) != DosOk) return;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    DosTreeStat st;
    if (DosTreeStatAt(dir, name, st) != DosOk) continue;
    setItem(w, relDir, name, st, depth);
    if (st.kind == DosTreeDirectory) {
      if (!w.job.recurse || depth > MaxTreeDepth) continue;
      HeldDir sub;
      if (DosTreeOpenDir(dir, name, &st, sub.dir) != DosOk) continue;
      ++c.dirs;
      std::string rel = w.item.relPath;
      countDir(w, sub.dir, rel, depth + 1, c);
      continue;
    }
    if (!included(w)) continue;
    if (st.kind == DosTreeFile) {
      ++c.files;
      c.bytes += st.size;
    } else if (st.kind == DosTreeLink) {
      ++c.links;
    } else {
      ++c.others;
    }
  }
}

// The job's roots as the callbacks see them.
static void startItem(Walk& w, const Str& source, const Str& dest) {
  w.item.sourceRoot = source;
  w.item.destRoot = dest;
  w.prog.filesTotal = w.job.total.files;
  w.prog.bytesTotal = w.job.total.bytes;
}

uint16_t TreeCountTree(const Str& dir, const TreeJob& jobArg, TreeCount& count) {
  count = TreeCount();
  TreeJob job = jobArg;
  Walk w(job);
  startItem(w, dir, Str());
  DosTreePlace place;
  uint16_t rc = DosTreeLocate(dir, place);
  if (rc != DosOk) return rc;
  HeldDir root;
  rc = DosTreeOpenPlace(place, root.dir);
  DosTreeClose(place.parent);
  if (rc != DosOk) return rc;
  countDir(w, root.dir, std::string(), 1, count);
  return DosOk;
}

// True when the directory start, or one above it, is the directory of
// identity dev, ino.
static bool underOrSame(const DosTreeDir& start, uint64_t dev, uint64_t ino) {
  if (start.dev == dev && start.ino == ino) return true;
  HeldDir cur;
  DosTreeDir at = start;
  for (int i = 0; i < MaxUpSteps; ++i) {
    DosTreeDir up;
    if (DosTreeOpenUp(at, up) != DosOk) return false;
    DosTreeClose(cur.dir);
    cur.dir = up;
    at = up;
    if (at.dev == dev && at.ino == ino) return true;
  }
  return true;  // deeper than any walk: taken as inside, nothing is written
}

// Whether the destination place is the source directory (src) or below it.
static bool placeInside(const DosTreePlace& dest, const DosTreeStat& src) {
  if (dest.exists && dest.st.dev == src.dev && dest.st.ino == src.ino) return true;
  if (dest.isRoot) return false;
  return underOrSame(dest.parent, src.dev, src.ino);
}

bool TreeInside(const Str& source, const Str& dest) {
  DosTreePlace s, d;
  if (DosTreeLocate(source, s) != DosOk) return false;
  DosTreeClose(s.parent);
  if (!s.exists || s.st.kind != DosTreeDirectory) return false;
  if (DosTreeLocate(dest, d) != DosOk) return false;
  bool inside = placeInside(d, s.st);
  DosTreeClose(d.parent);
  return inside;
}

int64_t TreeFreeSpace(const Str& dest) {
  DosTreePlace d;
  if (DosTreeLocate(dest, d) != DosOk) return -1;
  int64_t free = -1;
  HeldDir dir;
  if (d.exists && d.st.kind == DosTreeDirectory && DosTreeOpenPlace(d, dir.dir) == DosOk)
    free = DosTreeFreeBytes(dir.dir);
  else if (!d.isRoot)
    free = DosTreeFreeBytes(d.parent);
  DosTreeClose(d.parent);
  return free;
}

bool TreeSameFileSystem(const Str& source, const Str& dest) {
  DosTreePlace s, d;
  if (DosTreeLocate(source, s) != DosOk) return false;
  DosTreeClose(s.parent);
  if (!s.exists || DosTreeLocate(dest, d) != DosOk) return false;
  bool same = d.exists && d.st.kind == DosTreeDirectory ? d.st.dev == s.st.dev : !d.isRoot && d.parent.dev == s.st.dev;
  DosTreeClose(d.parent);
  return same;
}

// The source and destination of a copy or move, located and checked: the
// source a directory (the one job.sourceIno names, when given), the
// destination not inside it. TreeOk when the job may start.
struct Ends {
  DosTreePlace source, dest;
  ~Ends() {
    DosTreeClose(source.parent);
    DosTreeClose(dest.parent);
  }
};

// Whether a job from the source directory (src) would write into itself
// at dest: dest is src, or, for a job that enters subdirectories, lies
// below it (the files of one directory alone may go into a subdirectory,
// as XCOPY without /S puts them).
static bool intoItself(const DosTreePlace& dest, const DosTreeStat& src, const TreeJob& job) {
  if (job.recurse) return placeInside(dest, src);
  return dest.exists && dest.st.dev == src.dev && dest.st.ino == src.ino;
}

static TreeCode locateEnds(const Str& source, const Str& dest, const TreeJob& job, Ends& e, uint16_t& rc) {
  rc = DosTreeLocate(source, e.source);
  if (rc != DosOk || !e.source.exists || e.source.st.kind != DosTreeDirectory) {
    if (rc == DosOk) rc = DosErrPathNotFound;
    return TreeSourceBad;
  }
  if (job.sourceIno && (e.source.st.dev != job.sourceDev || e.source.st.ino != job.sourceIno)) {
    rc = DosErrFileNotFound;
    return TreeSourceBad;
  }
  rc = DosTreeLocate(dest, e.dest);
  if (rc != DosOk || e.dest.isRoot) {
    if (rc == DosOk && e.dest.isRoot && !intoItself(e.dest, e.source.st, job)) {
      rc = DosOk;
      return TreeOk;
    }
    if (rc == DosOk) rc = DosErrAccessDenied;
    return e.dest.isRoot && intoItself(e.dest, e.source.st, job) ? TreeIntoItself : TreeDestBad;
  }
  if (!job.destHostName.empty()) {
    e.dest.name = job.destHostName;
    e.dest.exists = DosTreeStatAt(e.dest.parent, e.dest.name, e.dest.st) == DosOk;
  }
  if (intoItself(e.dest, e.source.st, job)) {
    rc = DosErrAccessDenied;
    return TreeIntoItself;
  }
  if (e.dest.exists && e.dest.st.kind != DosTreeDirectory) {
    rc = DosErrFileExists;
    return TreeDestBad;
  }
  return TreeOk;
}

// The end of a job that ran: its code from what happened.
static TreeResult finish(Walk& w) {
  if (!w.stopped && w.r.reported) w.r.code = TreePartial;
  DosInvalidateCache();
  return w.r;
}

// Copies or moves the content of the source root into the destination.
static TreeResult runTree(Walk& w, Ends& e, bool& keptAny) {
  HeldDir src;
  uint16_t rc = DosTreeOpenPlace(e.source, src.dir);
  if (rc != DosOk) {
    w.r.code = TreeSourceBad;
    w.r.dosError = rc;
    return w.r;
  }
  LazyDir root;
  root.source = e.source.st;
  if (e.dest.isRoot) {
    rc = DosTreeOpenPlace(e.dest, root.held.dir);
    root.ready = rc == DosOk;
  } else {
    // The destination's own directory is made under the parent held.
    LazyDir top;
    top.ready = true;
    top.held.dir = e.dest.parent;
    root.parent = &top;
    root.name = e.dest.name;
    bool ok = ensureDir(w, root);
    top.held.dir = DosTreeDir();  // borrowed: Ends closes it
    root.parent = nullptr;
    rc = ok ? DosOk : DosErrAccessDenied;
  }
  if (rc != DosOk) {
    w.r.code = w.stopped ? w.r.code : TreeDestBad;
    if (!w.r.dosError) w.r.dosError = rc;
    return w.r;
  }
  w.destRoot = root.held.dir;
  auto top = std::make_shared<WalkDir>();
  top->walkSrc = src.dir;
  top->name = e.source.name;
  top->st = e.source.st;
  walkDir(w, src.dir, root, top);
  leaveDir(w, top, root);
  // Every check ends, and with them every directory waiting for its end.
  drainChecks(w, true);
  keptAny = top->kept;
  return w.r;
}

TreeResult TreeCopy(const Str& source, const Str& dest, TreeJob& job) {
  Walk w(job);
  startItem(w, source, dest);
  Ends e;
  uint16_t rc = 0;
  TreeCode code = locateEnds(source, dest, job, e, rc);
  if (code != TreeOk) {
    w.r.code = code;
    w.r.dosError = rc;
    return w.r;
  }
  bool kept = false;
  runTree(w, e, kept);
  if (w.r.code == TreeSourceBad || w.r.code == TreeDestBad) return w.r;
  return finish(w);
}

TreeResult TreeMove(const Str& source, const Str& dest, TreeJob& job) {
  Walk w(job);
  w.move = true;
  startItem(w, source, dest);
  Ends e;
  uint16_t rc = 0;
  TreeCode code = locateEnds(source, dest, job, e, rc);
  if (code == TreeOk && e.source.isRoot) {
    code = TreeSourceBad;
    rc = DosErrAccessDenied;
  }
  if (code != TreeOk) {
    w.r.code = code;
    w.r.dosError = rc;
    return w.r;
  }
  // To a free name on the same file system: one rename of the directory.
  if (!e.dest.exists && !e.dest.isRoot) {
    rc = DosTreeRename(e.source.parent, e.source.name, e.source.st, e.dest.parent, e.dest.name);
    if (rc == DosOk) {
      w.r.sourceGone = true;
      w.r.filesDone = job.total.files;
      w.r.bytesDone = job.total.bytes;
      w.r.dirsDone = job.total.dirs + 1;
      DosInvalidateCache();
      return w.r;
    }
    if (rc == DosErrFileNotFound) {
      w.r.code = TreeSourceBad;
      w.r.dosError = rc;
      return w.r;
    }
  }
  bool kept = false;
  runTree(w, e, kept);
  if (w.r.code == TreeSourceBad || w.r.code == TreeDestBad) return w.r;
  if (!kept && !w.stopped) {
    w.item = TreeItem();
    w.item.sourceRoot = source;
    w.item.destRoot = dest;
    w.item.kind = TreeKindDir;
    w.item.name = e.source.name;
    rc = DosTreeRemoveDir(e.source.parent, e.source.name, e.source.st);
    if (rc == DosOk)
      w.r.sourceGone = true;
    else
      report(w, TreeNotRemoved, rc);
  }
  return finish(w);
}

// ---- Deleting ----

// Removes the entry name (st) of dir, a directory with all it holds.
static bool deleteEntry(Walk& w, const DosTreeDir& dir, const std::string& relDir, const std::string& name,
                        const DosTreeStat& st, int depth);

// Removes every entry of dir; true when all went.
static bool deleteContent(Walk& w, const DosTreeDir& dir, const std::string& relDir, int depth) {
  std::string names;
  uint32_t count = 0;
  uint16_t rc = DosTreeReadNames(dir, names, count);
  if (rc != DosOk) {
    report(w, TreeReadFailed, rc);
    return false;
  }
  bool all = true;
  size_t at = 0;
  for (uint32_t i = 0; i < count && !w.stopped; ++i) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    DosTreeStat st;
    if (DosTreeStatAt(dir, name, st) != DosOk) continue;  // gone meanwhile
    if (!deleteEntry(w, dir, relDir, name, st, depth)) all = false;
  }
  return all && !w.stopped;
}

static bool deleteEntry(Walk& w, const DosTreeDir& dir, const std::string& relDir, const std::string& name,
                        const DosTreeStat& st, int depth) {
  setItem(w, relDir, name, st, depth);
  if (st.kind != DosTreeDirectory) {
    if (stopHere(w)) return false;
    uint16_t rc = DosTreeRemove(dir, name, st);
    // A directory without write permission lets no entry go: the owner
    // may write into it first.
    if (rc == DosErrAccessDenied && DosTreeMakeWritable(dir)) rc = DosTreeRemove(dir, name, st);
    if (rc != DosOk) {
      report(w, rc == DosErrFileNotFound ? TreeChanged : TreeNotRemoved, rc);
      return false;
    }
    if (st.kind == DosTreeFile) {
      ++w.r.filesDone;
      w.r.bytesDone += st.size;
      w.prog.filesDone = w.r.filesDone;
      w.prog.bytesDone = w.r.bytesDone;
      if (w.job.onProgress) w.job.onProgress(w.item, w.prog);
    }
    return true;
  }
  if (depth > MaxTreeDepth) {
    report(w, TreeTooDeep, 0);
    return false;
  }
  HeldDir sub;
  uint16_t rc = DosTreeOpenDir(dir, name, &st, sub.dir);
  if (rc != DosOk) {
    report(w, rc == DosErrFileNotFound ? TreeChanged : TreeReadFailed, rc);
    return false;
  }
  std::string rel = w.item.relPath;
  bool all = deleteContent(w, sub.dir, rel, depth + 1);
  DosTreeClose(sub.dir);
  if (!all) return false;
  setItem(w, relDir, name, st, depth);
  rc = DosTreeRemoveDir(dir, name, st);
  if (rc == DosErrAccessDenied && DosTreeMakeWritable(dir)) rc = DosTreeRemoveDir(dir, name, st);
  if (rc != DosOk) {
    report(w, TreeNotRemoved, rc);
    return false;
  }
  ++w.r.dirsDone;
  return true;
}

TreeResult TreeDelete(const Str& path, TreeJob& job) {
  Walk w(job);
  startItem(w, path, Str());
  DosTreePlace place;
  uint16_t rc = DosTreeLocate(path, place);
  if (rc != DosOk || !place.exists || place.st.kind != DosTreeDirectory || place.isRoot) {
    DosTreeClose(place.parent);
    w.r.code = TreeSourceBad;
    w.r.dosError = rc ? rc : DosErrPathNotFound;
    return w.r;
  }
  if (job.sourceIno && (place.st.dev != job.sourceDev || place.st.ino != job.sourceIno)) {
    DosTreeClose(place.parent);
    w.r.code = TreeSourceBad;
    w.r.dosError = DosErrFileNotFound;
    return w.r;
  }
  if (deleteEntry(w, place.parent, std::string(), place.name, place.st, 0)) w.r.sourceGone = true;
  DosTreeClose(place.parent);
  return finish(w);
}

// ---- Names shown ----

Str TreeDosPath(const TreeItem& item, bool dest) {
  const Str& root = dest ? item.destRoot : item.sourceRoot;
  Str path = root;
  if (item.relPath.empty()) return path;
  std::string hostDir = DosHostPath(root);
  std::string rel = item.relPath;
  size_t from = 0;
  while (from <= rel.size()) {
    size_t slash = rel.find('/', from);
    std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    Str shortName = hostDir.empty() ? Str() : DosTreeShortName(hostDir, part);
    if (path.Length() == 0 || path.At(path.Length()) != '\\') path.Append('\\');
    path.Append(shortName.Empty() ? Str(part) : shortName);
    if (slash == std::string::npos) break;
    hostDir += "/" + part;
    from = slash + 1;
  }
  return path;
}
