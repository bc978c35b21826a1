// This file contains kivocmd's commands on whole directory trees: XCOPY,
// MOVE and DELTREE, over the tree engine of fileops/tree.h.
// Globals: none. No start-up step.
#include <cstring>

#include "command/internal.h"
#include "fileops/tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "platform/dos/dos_tree.h"

// ---- Shared pieces ------------------------------------------------------------

static bool hasSwitch(const std::vector<std::string>& switches, const char* name) {
  for (const std::string& s : switches)
    if (s == name) return true;
  return false;
}

// The first switch that is not one of allowed (a list ending in nullptr,
// each a switch's letters; one ending in ':' takes a value after it, "D:"
// also given bare as "D"); empty when all are known.
static std::string unknownSwitch(const std::vector<std::string>& switches, const char* const* allowed) {
  for (const std::string& s : switches) {
    bool known = false;
    for (const char* const* a = allowed; *a && !known; ++a) {
      size_t n = std::strlen(*a);
      known = (*a)[n - 1] == ':' ? s.compare(0, n - 1, *a, n - 1) == 0 && (s.size() == n - 1 || s[n - 1] == ':')
                                 : s == *a;
    }
    if (!known) return s;
  }
  return "";
}

// The full DOS path of a path ("C:\SUB\A.TXT"); the path upper-cased when
// it cannot be expanded.
static std::string fullName(const std::string& dosName) {
  Str full;
  return DosFullPath(DosPathArg(dosName), full) == DosOk ? full.Std() : Upper(dosName);
}

// A DOS name pattern in the 11-character form of a directory entry: the
// name padded to 8 and the extension to 3, "*" filling its part with "?".
static void fcbForm(const std::string& name, char out[11]) {
  std::memset(out, ' ', 11);
  size_t i = 0;
  for (int k = 0; i < name.size() && name[i] != '.'; ++i) {
    if (name[i] == '*')
      while (k < 8) out[k++] = '?';
    else if (k < 8)
      out[k++] = name[i];
  }
  if (i < name.size()) ++i;
  for (int k = 8; i < name.size() && name[i] != '.'; ++i) {
    if (name[i] == '*')
      while (k < 11) out[k++] = '?';
    else if (k < 11)
      out[k++] = name[i];
  }
}

// True when the short name matches the pattern (both upper case), as a
// directory search matches them.
static bool matchesPattern(const char pattern[11], const std::string& shortName) {
  char name[11];
  fcbForm(shortName, name);
  for (int i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// The last part of a DOS path.
static std::string lastPart(const std::string& path) {
  std::string dir, name;
  SplitPath(path, dir, name);
  return name;
}

// The path of an entry the engine walks, below the directory typed
// (typedDir, a path's part: "" or ending in "\" or ":"): its short names
// below the tree's root, as a listing shows them now.
static std::string shownPath(const std::string& typedDir, const TreeItem& item, bool dest) {
  std::string full = TreeDosPath(item, dest).Std();
  std::string root = (dest ? item.destRoot : item.sourceRoot).Std();
  std::string below = full.compare(0, root.size(), root) == 0 ? full.substr(root.size()) : full;
  if (!below.empty() && below[0] == '\\') below.erase(0, 1);
  return JoinPath(typedDir, below);
}

// The text of a DOS error for a message about one file.
static const char* errorText(uint16_t err, const char* otherwise) {
  static const struct {
    uint16_t err;
    const char* text;
  } texts[] = {
      {DosErrFileNotFound, "File not found"},      {DosErrPathNotFound, "Path not found"},
      {DosErrAccessDenied, "Access denied"},       {DosErrDiskFull, "Insufficient disk space"},
      {DosErrWriteProtect, "Write protect error"}, {DosErrSharing, "Sharing violation"},
  };
  for (const auto& t : texts)
    if (t.err == err) return t.text;
  return otherwise;
}

// A drive's current directory lies at or below the directory dir (DOS
// path), by identity: dir cannot go while a drive stands in it.
static bool holdsCurrentDir(const std::string& dir) {
  for (uint8_t d = 0; d < 26; ++d) {
    if (!DriveMapped(d)) continue;
    if (TreeInside(DosPathArg(dir), DosPathArg(CurrentDirText(d)))) return true;
  }
  return false;
}

// ---- One file copied, for XCOPY onto a file name and MOVE across drives ----

// How one file's copy ended.
enum class FileCopy : uint8_t { Ok, ReadFailed, WriteFailed, DiskFull, VerifyFailed, Stopped };

// Compares two open files from the start to the end of both.
static bool sameData(uint16_t a, uint16_t b) {
  uint64_t at = 0;
  for (;;) {
    uint32_t done = 0;
    bool same = true;
    if (DosCompareData(a, b, at, 1u << 24, done, same) != DosOk || !same) return false;
    if (done == 0) return true;
  }
}

// Copies the file src to the place target names: a new file there when
// replace is false (never replacing an entry that came meanwhile), else
// written under a hidden name beside the file target is and renamed over it
// only once whole (and, with verify, compared with its source), while the
// name still holds that file. A failure or Ctrl-C removes what was made and
// leaves any old file as it was. The copy keeps the source's permission
// bits (within the umask), date and time, and holes.
static FileCopy copyOneFile(const DosFileRef& src, DosFileRef target, bool replace, bool verify) {
  uint16_t in = 0, out = 0;
  uint32_t mode = 0666;
  if (DosRefOpen(src, in, nullptr, &mode) != DosOk) return FileCopy::ReadFailed;
  DosFileRef made = target;
  uint16_t err = replace ? (DosRefPlainFile(target) ? DosRefCreateBeside(target, made, out, DosCopyMode(mode))
                                                    : DosErrAccessDenied)
                         : DosRefCreate(made, out, DosCopyMode(mode));
  if (err != DosOk) {
    DosClose(in);
    return FileCopy::WriteFailed;
  }
  FileCopy result = FileCopy::Ok;
  uint64_t at = 0;
  for (;;) {
    if (Interrupted()) {
      result = FileCopy::Stopped;
      break;
    }
    uint32_t done = 0;
    bool full = false;
    err = DosCopyData(in, out, at, 1u << 24, done, full);
    if (full) result = FileCopy::DiskFull;
    if (err != DosOk && !full) result = FileCopy::ReadFailed;
    if (err != DosOk || full || done == 0) break;
  }
  if (result == FileCopy::Ok && verify && !sameData(in, out)) result = FileCopy::VerifyFailed;
  DosClose(in);
  if (DosClose(out) != DosOk && result == FileCopy::Ok) result = FileCopy::DiskFull;
  if (result == FileCopy::Ok && replace && DosRefPutInPlace(made, target) != DosOk) result = FileCopy::WriteFailed;
  if (result != FileCopy::Ok) {
    DosRefDelete(made);
    return result;
  }
  HostCopyTimes(src.dir + "/" + src.name, (replace ? target : made).dir + "/" + (replace ? target : made).name);
  return FileCopy::Ok;
}

// /M: the archive attribute of a source whose copy is whole goes.
static void turnOffArchive(const std::string& path) {
  uint16_t attr = 0;
  if (DosGetAttr(DosPathArg(path), attr) == DosOk && (attr & AttrArchive))
    DosSetAttr(DosPathArg(path), attr & (AttrReadOnly | AttrHidden | AttrSystem));
}

// ---- XCOPY --------------------------------------------------------------------

// XCOPY's exit statuses, as DOS's XCOPY sets ERRORLEVEL.
enum : int { XcopyOk = 0, XcopyNoFiles = 1, XcopyStopped = 2, XcopyInitError = 4, XcopyWriteError = 5 };

// The options of one XCOPY.
struct XcopyOptions {
  bool archiveOnly = false;  // /A and /M: files with the archive attribute
  bool clearArchive = false; // /M: and then turns it off on the source
  bool since = false;        // /D:date: files changed on or after that day
  uint32_t sinceDay = 0;     // as a DOS date (the high word of a packed time)
  bool prompt = false;       // /P: asks before each file
  bool recurse = false;      // /S
  bool emptyDirs = false;    // /E
  bool verify = false;       // /V (or VERIFY ON)
  bool wait = false;         // /W
  bool confirm = true;       // asks before it replaces a file
};

// A date as DOS takes one in the United States: month, day and year with
// "-", "/" or "." between them; a year of two digits is 1980 to 2079. The
// DOS date word; false for a date that is no day of the calendar.
static bool parseDate(const std::string& text, uint32_t& dosDay) {
  int part[3] = {0, 0, 0};
  size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) part[p] = part[p] * 10 + (text[i++] - '0');
    if (i == start) return false;
    if (p < 2) {
      if (i >= text.size() || !std::strchr("-/.", text[i])) return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  int month = part[0], day = part[1], year = part[2];
  if (year < 100) year += year < 80 ? 2000 : 1900;
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > days[month - 1] ||
      (month == 2 && day == 29 && !leap))
    return false;
  dosDay = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  return true;
}

// The switches of XCOPY into options; false with DOS's message for a
// switch it does not know or a date it cannot read.
static bool xcopyOptions(const std::vector<std::string>& switches, XcopyOptions& o) {
  static const char* const known[] = {"A", "M", "D:", "P", "S", "E", "V", "W", "Y", "-Y", nullptr};
  std::string bad = unknownSwitch(switches, known);
  if (!bad.empty()) {
    ErrLine("Invalid switch - /" + bad);
    return false;
  }
  for (const std::string& s : switches) {
    if (s[0] != 'D') continue;
    o.since = true;
    if (s.size() < 3 || !parseDate(s.substr(2), o.sinceDay)) {
      ErrLine("Invalid date");
      return false;
    }
  }
  o.archiveOnly = hasSwitch(switches, "A") || hasSwitch(switches, "M");
  o.clearArchive = hasSwitch(switches, "M");
  o.prompt = hasSwitch(switches, "P");
  // /E copies the subdirectories even when empty: it takes /S with it.
  o.emptyDirs = hasSwitch(switches, "E");
  o.recurse = hasSwitch(switches, "S") || o.emptyDirs;
  o.verify = hasSwitch(switches, "V") || VerifyIsOn();
  o.wait = hasSwitch(switches, "W");
  o.confirm = ConfirmsOverwrite(switches);
  return true;
}

// The date switch "/D:1/2/94" comes out of SplitSwitches as "D:1", "2" and
// "94": the parts that follow it are its date's again.
static std::vector<std::string> joinDateParts(const std::vector<std::string>& switches) {
  std::vector<std::string> out;
  bool inDate = false;
  for (const std::string& s : switches) {
    bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    if (inDate && digits) {
      out.back() += "/" + s;
      continue;
    }
    inDate = s.size() > 2 && s.compare(0, 2, "D:") == 0;
    out.push_back(s);
  }
  return out;
}

// What XCOPY walks: the DOS directory the files are in (typed: as the user
// wrote it, for the names it shows; full: expanded) and the pattern their
// names must match.
struct XcopySource {
  std::string typedDir, full;
  char pattern[11];
};

// The attributes and date of an entry of the walk, as DOS tells them.
static bool entryDetails(const TreeItem& item, uint16_t& attr, uint32_t& packed) {
  Str path = TreeDosPath(item, false);
  SearchRec rec;
  if (DosFindFirst(path, AttrHidden | AttrSystem, rec) != DosOk) return false;
  attr = rec.attr;
  packed = rec.packedTime;
  return true;
}

// The file an XCOPY copies: a file or link whose short name matches, neither
// hidden nor system (a FIFO or device), and as /D and /A select it.
static bool xcopyWants(const XcopySource& src, const XcopyOptions& o, const TreeItem& item) {
  // Hidden: a dot-file, or one in a dot-directory, which XCOPY does not enter.
  if (item.kind == TreeKindOther || item.relPath.empty() || item.relPath[0] == '.' ||
      item.relPath.find("/.") != std::string::npos)
    return false;
  if (!matchesPattern(src.pattern, lastPart(TreeDosPath(item, false).Std()))) return false;
  if (!o.since && !o.archiveOnly) return true;
  uint16_t attr = 0;
  uint32_t packed = 0;
  if (!entryDetails(item, attr, packed)) return false;
  if (o.archiveOnly && !(attr & AttrArchive)) return false;
  return !o.since || (packed >> 16) >= o.sinceDay;
}

// Asks XCOPY's question about a destination that does not exist: 'F' for a
// file name, 'D' for a directory; 0 at the end of the input or on Ctrl-C.
static char askFileOrDirectory(const std::string& dest) {
  return AskKey("Does " + dest + " specify a file name\nor directory name on the target\n(F = file, D = directory)?",
                "FD");
}

// Makes the directories of a DOS path that are missing, from the top down,
// each name cut to 8.3 as MD cuts it; false when one cannot be made.
static bool makePath(const std::string& full) {
  size_t from = full.find('\\');
  if (from == std::string::npos) return false;
  for (size_t at = full.find('\\', from + 1);; at = full.find('\\', at + 1)) {
    std::string part = at == std::string::npos ? full : full.substr(0, at);
    if (!IsDirectoryName(part)) {
      if (!ValidNewName(part) || DosMkDir(DosPathArg(CutTo83(part))) != DosOk) return false;
    }
    if (at == std::string::npos) return true;
  }
}

// The reports of a job, with the status they leave (the worst one).
struct XcopyRun {
  const XcopySource* src;
  const XcopyOptions* opt;
  int status = XcopyOk;
  bool stop = false;
  bool all = false;  // the answer All was given
  uint64_t copied = 0;
};

static void xcopyReport(XcopyRun& run, TreeEvent e, const TreeItem& item, uint16_t err) {
  std::string from = shownPath(run.src->typedDir, item, false);
  std::string to = TreeDosPath(item, true).Std();
  switch (e) {
    case TreeDeclined:
    case TreeSkippedSpecial:
      return;
    case TreeReadFailed:
    case TreeChanged:
      ErrLine(std::string(errorText(err, "Read error")) + " - " + from);
      break;
    case TreeVerifyFailed:
      ErrLine("Data error writing " + to);
      break;
    case TreeTooDeep:
      ErrLine("Path too deep - " + from);
      break;
    case TreeNotDirectory:
      ErrLine("Unable to create directory - " + to);
      break;
    default:
      ErrLine(err == DosErrDiskFull ? "Insufficient disk space"
                                    : std::string(errorText(err, "File creation error")) + " - " + to);
      break;
  }
  run.status = XcopyWriteError;
}

// The XCOPY of the files src finds into the directory dest (full DOS path)
// through the tree engine.
static int xcopyIntoDirectory(XcopyRun& run, const std::string& dest) {
  const XcopySource& src = *run.src;
  const XcopyOptions& o = *run.opt;
  TreeJob job;
  job.verify = o.verify;
  job.recurse = o.recurse;
  job.emptyDirs = o.emptyDirs;
  job.replaceAll = !o.confirm;
  job.include = [&](const TreeItem& item) {
    if (!xcopyWants(src, o, item)) return false;
    if (!o.prompt) return true;
    char answer = AskKey(shownPath(src.typedDir, item, false) + " (Y/N)?", "YN");
    if (answer == 0) run.stop = true;
    return answer == 'Y';
  };
  job.askReplace = [&](const TreeItem& item) {
    char answer = AskKey("Overwrite " + TreeDosPath(item, true).Std() + " (Yes/No/All)?", "YNA");
    if (answer == 0 && Interrupted()) return TreeAnswerStop;
    return answer == 'A' ? TreeAnswerAll : answer == 'Y' ? TreeAnswerYes : TreeAnswerNo;
  };
  // /M: a file's archive attribute goes once its copy is whole: when the
  // next file starts or the job ends, and no report came about it.
  std::string whole;
  auto archiveDone = [&]() {
    if (!whole.empty()) turnOffArchive(whole);
    whole.clear();
  };
  job.onFileStart = [&](const TreeItem& item, const TreeProgress&) {
    archiveDone();
    if (!o.prompt) OutLine(shownPath(src.typedDir, item, false));
  };
  job.onProgress = [&](const TreeItem& item, const TreeProgress& p) {
    if (o.clearArchive && p.fileDone == p.fileSize) whole = TreeDosPath(item, false).Std();
  };
  job.stopRequested = [&]() { return run.stop || Interrupted(); };
  job.onReport = [&](TreeEvent e, const TreeItem& item, uint16_t err) {
    if (TreeDosPath(item, false).Std() == whole) whole.clear();
    xcopyReport(run, e, item, err);
  };
  TreeResult r = TreeCopy(DosPathArg(src.full), DosPathArg(dest), job);
  archiveDone();
  run.copied = r.filesDone;
  if (r.code == TreeIntoItself) {
    ErrLine(o.recurse ? "Cannot perform a cyclic copy" : "File cannot be copied onto itself");
    return XcopyInitError;
  }
  if (r.code == TreeDestBad) {
    ErrLine("Unable to create directory");
    return XcopyInitError;
  }
  if (r.code == TreeDiskFull && run.status == XcopyOk) {
    ErrLine("Insufficient disk space");
    run.status = XcopyWriteError;
  }
  if (r.code == TreeStopped && Interrupted()) return XcopyStopped;
  return run.status;
}

// The most files XCOPY copies one after the other onto one file name.
static constexpr size_t MaxOntoFile = 100000;

// XCOPY onto file names: one (the answer F), onto which each file found is
// copied in turn, or, for a destination name with wildcards (destPattern),
// each file's name made by it (*.BAK) in destDir; asking before each one
// that replaces a file there, as for a directory's files.
static int xcopyOntoFiles(XcopyRun& run, const std::string& destDir, const std::string& destPattern,
                          const std::vector<std::pair<std::string, std::string>>& files) {
  const XcopyOptions& o = *run.opt;
  bool confirm = o.confirm;
  for (const auto& [from, shown] : files) {
    if (Interrupted()) return XcopyStopped;
    std::string target = JoinPath(destDir, HasWildcards(destPattern) ? ApplyPattern(destPattern, lastPart(from))
                                                                      : destPattern);
    if (o.prompt) {
      char answer = AskKey(shown + " (Y/N)?", "YN");
      if (answer == 0) return Interrupted() ? XcopyStopped : run.status;
      if (answer != 'Y') continue;
    }
    DosFileRef src, dst;
    bool srcThere = false, dstThere = false;
    if (DosRefLocate(DosPathArg(from), src, srcThere) != DosOk || !srcThere) {
      ErrLine("File not found - " + shown);
      run.status = XcopyWriteError;
      continue;
    }
    if (DosRefLocate(DosPathArg(target), dst, dstThere) != DosOk) {
      ErrLine("File creation error - " + target);
      return XcopyWriteError;
    }
    if (dstThere && DosRefSameData(src, dst)) {
      ErrLine("File cannot be copied onto itself");
      return XcopyInitError;
    }
    if (dstThere && confirm) {
      char answer = AskKey("Overwrite " + target + " (Yes/No/All)?", "YNA");
      if (answer == 0 && Interrupted()) return XcopyStopped;
      if (answer == 'A') confirm = false;
      if (answer != 'Y' && answer != 'A') continue;
    }
    if (!o.prompt) OutLine(shown);
    FileCopy c = copyOneFile(src, dst, dstThere, o.verify);
    if (c == FileCopy::Stopped) return XcopyStopped;
    if (c != FileCopy::Ok) {
      ErrLine(c == FileCopy::DiskFull       ? "Insufficient disk space"
              : c == FileCopy::ReadFailed   ? "Read error - " + shown
              : c == FileCopy::VerifyFailed ? "Data error writing " + target
                                            : "File creation error - " + target);
      return XcopyWriteError;
    }
    ++run.copied;
    if (o.clearArchive) turnOffArchive(from);
  }
  return run.status;
}

int CmdXcopy(const std::string& rest) {
  std::vector<std::string> rawSwitches;
  std::vector<std::string> args = SplitSwitches(rest, rawSwitches);
  std::vector<std::string> switches = joinDateParts(rawSwitches);
  XcopyOptions o;
  if (!xcopyOptions(switches, o)) return ProgramExit(XcopyInitError);
  if (args.empty() || args.size() > 2) {
    ErrLine("Invalid number of parameters");
    return ProgramExit(XcopyInitError);
  }
  std::string source = args[0], dest = args.size() > 1 ? args[1] : ".";
  if (DeviceOf(source) != DeviceNone) {
    ErrLine("Cannot XCOPY from a reserved device");
    return ProgramExit(XcopyInitError);
  }
  if (DeviceOf(dest) != DeviceNone) {
    ErrLine("Cannot XCOPY to a reserved device");
    return ProgramExit(XcopyInitError);
  }
  XcopySource src;
  std::string name;
  if (IsDirectoryName(source)) {
    src.typedDir = JoinPath(source, "");
    name = "*.*";
  } else {
    SplitPath(source, src.typedDir, name);
  }
  src.full = fullName(src.typedDir.empty() ? "." : src.typedDir);
  fcbForm(Upper(name), src.pattern);
  // A tree copied into itself would never end: refused before anything.
  if (o.recurse && TreeInside(DosPathArg(src.full), DosPathArg(fullName(dest)))) {
    ErrLine("Cannot perform a cyclic copy");
    return ProgramExit(XcopyInitError);
  }
  // A destination that is not there: a file name or a directory? A name
  // with wildcards names files, made from the names of the files copied;
  // those of the source's own directory only.
  bool destWild = HasWildcards(lastPart(dest));
  if (destWild && o.recurse) {
    ErrLine("Invalid path");
    return ProgramExit(XcopyInitError);
  }
  bool toDirectory = !destWild && IsDirectoryName(dest);
  if (!toDirectory && !destWild) {
    uint16_t attr = 0;
    if (DosGetAttr(DosPathArg(dest), attr) != DosOk) {
      char answer = askFileOrDirectory(dest);
      if (answer == 0) return ProgramExit(Interrupted() ? XcopyStopped : XcopyInitError);
      toDirectory = answer == 'D';
    }
  }
  if (o.wait) {
    OutText("Press any key to begin copying file(s)");
    char key;
    bool got = ReadKey(key);
    OutLine("");
    if (!got) return ProgramExit(XcopyStopped);
  }
  OutLine("Reading source file(s)...");
  // What is there to copy, as /S, the pattern, /D and /A select it (the
  // questions of /P come later, file by file).
  XcopyOptions counting = o;
  counting.prompt = false;
  // The walk that counts also keeps the files' paths, for a copy onto one
  // file name.
  std::vector<std::pair<std::string, std::string>> files;
  TreeJob countJob;
  countJob.recurse = o.recurse;
  countJob.include = [&](const TreeItem& item) {
    if (!xcopyWants(src, counting, item)) return false;
    if (files.size() < MaxOntoFile)
      files.push_back({TreeDosPath(item, false).Std(), shownPath(src.typedDir, item, false)});
    return true;
  };
  TreeCount count;
  if (!IsDirectoryName(src.full) || TreeCountTree(DosPathArg(src.full), countJob, count) != DosOk ||
      count.files + count.links == 0) {
    ErrLine("File not found - " + source);
    OutLine(Format("%9d File(s) copied", 0));
    return ProgramExit(XcopyNoFiles);
  }
  // Onto a drive that refuses every write (an archive): the write-protect
  // question once, before any directory or file is made there.
  if (DosRefuseWriteAt(DosPathArg(fullName(dest)))) {
    ErrLine("File creation error - " + fullName(dest));
    OutLine(Format("%9d File(s) copied", 0));
    return ProgramExit(XcopyWriteError);
  }
  XcopyRun run{&src, &o};
  int status;
  if (toDirectory) {
    std::string target = fullName(dest);
    if (target.size() > 3 && target.back() == '\\') target.pop_back();
    // A new directory is made with the directories it lies in.
    uint16_t attr = 0;
    if (DosGetAttr(DosPathArg(target), attr) != DosOk) {
      std::string dir, last;
      SplitPath(target, dir, last);
      if (dir.size() > 3) dir.pop_back();
      if (!makePath(dir)) {
        ErrLine("Unable to create directory");
        OutLine(Format("%9d File(s) copied", 0));
        return ProgramExit(XcopyInitError);
      }
      target = JoinPath(dir, CutTo83(last));
    }
    status = xcopyIntoDirectory(run, target);
  } else if (files.size() < count.files + count.links) {
    ErrLine("Insufficient memory");
    status = XcopyInitError;
  } else {
    std::string dir, name;
    SplitPath(fullName(HasWildcards(lastPart(dest)) ? dest : NewName(dest)), dir, name);
    status = xcopyOntoFiles(run, dir, name, files);
  }
  OutLine(Format("%9llu File(s) copied", static_cast<unsigned long long>(run.copied)));
  return ProgramExit(status);
}


// ---- MOVE ---------------------------------------------------------------------

// Why a MOVE of one entry failed, in the words of DOS's MOVE.
static const char* moveReason(uint16_t err) {
  static const struct {
    uint16_t err;
    const char* text;
  } reasons[] = {
      {DosErrFileNotFound, "No such file or directory"}, {DosErrPathNotFound, "No such file or directory"},
      {DosErrFileExists, "File exists"},                 {DosErrDiskFull, "No space left on device"},
      {DosErrInvalidFunction, "Invalid argument"},
  };
  for (const auto& r : reasons)
    if (r.err == err) return r.text;
  return "Permission denied";
}

static void moveFailed(const std::string& what, uint16_t err) { ErrLine("Cannot move " + what + " - " + moveReason(err)); }

// The line of a MOVE done: both full paths in lower case.
static void moveDone(const std::string& from, const std::string& to) {
  OutLine(Lower(fullName(from)) + " => " + Lower(fullName(to)) + " [ok]");
}

// The state of one MOVE command: the overwrite question (off after All).
struct MoveRun {
  bool confirm = true;
  bool stop = false;
};

// Asks before a MOVE replaces the file to: true to go on.
static bool moveMayReplace(MoveRun& run, const std::string& to) {
  if (!run.confirm) return true;
  char answer = AskKey("Overwrite " + fullName(to) + " (Yes/No/All)?", "YNA");
  if (answer == 0 && Interrupted()) run.stop = true;
  if (answer == 'A') run.confirm = false;
  return answer == 'Y' || answer == 'A';
}

// True when the DOS path names a symbolic link itself (whatever it leads
// to, or when it leads nowhere).
static bool isLink(const std::string& path) {
  DosTreePlace place;
  bool link = DosTreeLocate(DosPathArg(path), place) == DosOk && place.exists && place.st.kind == DosTreeLink;
  DosTreeClose(place.parent);
  return link;
}

// Moves the symbolic link src (still the entry the reference was made
// from) to another file system as a link of the same target: made under
// the name of dst (dstThere: over the file dst, only while its name still
// holds it, under a hidden name first), read back, and only then the
// source link removed; what it leads to is never opened.
static uint16_t moveLinkAcross(const DosFileRef& src, const std::string& from, const DosFileRef& dst,
                               const std::string& to, bool dstThere) {
  DosTreePlace s, d;
  uint16_t rc = DosTreeLocate(DosPathArg(from), s);
  if (rc == DosOk) rc = DosTreeLocate(DosPathArg(to), d);
  if (rc == DosOk && (!s.exists || s.st.kind != DosTreeLink || s.st.dev != src.dev || s.st.ino != src.ino))
    rc = DosErrFileNotFound;
  if (rc == DosOk && dstThere != d.exists) rc = DosErrFileExists;
  if (rc == DosOk && dstThere && (d.st.dev != dst.dev || d.st.ino != dst.ino)) rc = DosErrFileExists;
  std::string target, written = d.name, back;
  DosTreeStat made;
  if (rc == DosOk) rc = DosTreeReadLink(s.parent, s.name, s.st, target);
  if (rc == DosOk)
    rc = dstThere ? DosTreeMakeLinkBeside(d.parent, written, target, made)
                  : DosTreeMakeLink(d.parent, written, target, made);
  bool madeOne = rc == DosOk;
  if (rc == DosOk) DosTreeSetLinkTimes(d.parent, written, s.st);
  if (rc == DosOk && (DosTreeReadLink(d.parent, written, made, back) != DosOk || back != target))
    rc = DosErrAccessDenied;
  if (rc == DosOk && dstThere) rc = DosTreeReplace(d.parent, written, made, d.parent, d.name, d.st);
  if (rc != DosOk && madeOne) DosTreeRemove(d.parent, written, made);
  if (rc == DosOk) rc = DosTreeRemove(s.parent, s.name, s.st);
  DosTreeClose(s.parent);
  DosTreeClose(d.parent);
  return rc;
}

// Moves the file from (what shows the user's name for it) to the DOS path
// to: one rename on one file system (over a file there, in one step, after
// the question); across file systems copied, compared, put in place and
// only then removed from the source (a link as a link, never followed).
// False when it did not go whole.
static bool moveFile(MoveRun& run, const std::string& from, const std::string& what, const std::string& to) {
  DosFileRef src, dst;
  bool srcThere = false, dstThere = false;
  if (DosRefLocate(DosPathArg(from), src, srcThere) != DosOk || !srcThere) {
    moveFailed(what, DosErrFileNotFound);
    return false;
  }
  uint16_t rc = DosRefLocate(DosPathArg(to), dst, dstThere);
  if (rc != DosOk) {
    moveFailed(what, rc);
    return false;
  }
  if (dstThere && DosRefSameData(src, dst)) {
    ErrLine("File cannot be copied onto itself");
    return false;
  }
  if (dstThere && IsDirectoryName(to)) {
    moveFailed(what, DosErrAccessDenied);
    return false;
  }
  if (dstThere && !moveMayReplace(run, to)) return !run.stop;
  // A read-only file is replaced only after the answer All or /Y, as the
  // tree engine replaces one.
  if (dstThere && run.confirm && DosRefReadOnly(dst)) {
    moveFailed(what, DosErrAccessDenied);
    return false;
  }
  rc = dstThere ? DosRefPutInPlace(src, dst) : DosRefRename(src, dst);
  if (rc == DosErrNotSameDevice && isLink(from)) {
    rc = moveLinkAcross(src, from, dst, to, dstThere);
  } else if (rc == DosErrNotSameDevice) {
    FileCopy c = copyOneFile(src, dst, dstThere, true);
    rc = c == FileCopy::Ok         ? DosRefDelete(src)
         : c == FileCopy::DiskFull ? DosErrDiskFull
         : c == FileCopy::Stopped  ? DosOk
                                   : DosErrAccessDenied;
    if (c == FileCopy::Stopped) {
      run.stop = true;
      return false;
    }
  }
  if (rc != DosOk) {
    moveFailed(what, rc);
    return false;
  }
  moveDone(from, to);
  return true;
}

// Moves the directory from to the DOS path to (a new name, or an existing
// directory that takes its content) through the tree engine: one rename
// on one file system. False when anything of it stayed.
static bool moveDirectory(MoveRun& run, const std::string& from, const std::string& what, const std::string& to,
                          bool keepName) {
  DosFileRef src;
  bool there = false;
  if (DosRefLocate(DosPathArg(from), src, there) != DosOk || !there) {
    moveFailed(what, DosErrFileNotFound);
    return false;
  }
  // A directory a drive stands in stays where it is, as on DOS.
  if (holdsCurrentDir(from)) {
    moveFailed(what, DosErrAccessDenied);
    return false;
  }
  // Off or onto a drive that refuses every write (an archive): the
  // write-protect question once, before anything is copied, as a file's
  // rename asks it.
  if (DosRefuseWriteAt(DosPathArg(from)) || DosRefuseWriteAt(DosPathArg(to))) {
    moveFailed(what, DosErrWriteProtect);
    return false;
  }
  TreeJob job;
  // The directory moved is the one found, and keeps its host name in a
  // directory it moves into.
  job.sourceDev = src.dev;
  job.sourceIno = src.ino;
  if (keepName) job.destHostName = src.name;
  job.verify = true;
  job.replaceAll = !run.confirm;
  job.askReplace = [&](const TreeItem& item) {
    std::string path = TreeDosPath(item, true).Std();
    if (!moveMayReplace(run, path)) return run.stop ? TreeAnswerStop : TreeAnswerNo;
    return run.confirm ? TreeAnswerYes : TreeAnswerAll;
  };
  job.stopRequested = [&]() { return run.stop || Interrupted(); };
  job.onReport = [&](TreeEvent e, const TreeItem& item, uint16_t err) {
    if (e == TreeDeclined) return;
    moveFailed(TreeDosPath(item, false).Std(), err ? err : DosErrAccessDenied);
  };
  TreeResult r = TreeMove(DosPathArg(from), DosPathArg(to), job);
  if (r.code == TreeIntoItself) {
    moveFailed(what, DosErrInvalidFunction);
    return false;
  }
  if (r.code == TreeSourceBad || r.code == TreeDestBad) {
    moveFailed(what, r.dosError ? r.dosError : DosErrAccessDenied);
    return false;
  }
  if (r.code == TreeStopped) run.stop = true;
  if (!r.sourceGone) return false;
  moveDone(from, to);
  return r.code == TreeOk;
}

// A source of a MOVE: its DOS path, how the user named it, and whether it
// is a directory.
struct MoveSource {
  std::string path, shown;
  bool directory;
};

int CmdMove(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> words = SplitSwitches(rest, switches);
  static const char* const known[] = {"Y", "-Y", nullptr};
  std::string bad = unknownSwitch(switches, known);
  if (!bad.empty()) {
    ErrLine("Invalid switch - /" + bad);
    return ProgramExit(1);
  }
  // The sources may also be given one list, with commas between them.
  std::vector<std::string> args;
  for (const std::string& w : words)
    for (size_t a = 0; a <= w.size();) {
      size_t comma = w.find(',', a);
      if (comma == std::string::npos) comma = w.size();
      if (comma > a) args.push_back(w.substr(a, comma - a));
      a = comma + 1;
    }
  if (args.size() < 2) {
    ErrLine("Required parameter missing");
    return ProgramExit(1);
  }
  std::string dest = args.back();
  args.pop_back();
  int status = 0;
  std::vector<MoveSource> sources;
  for (const std::string& a : args) {
    std::string dir, name;
    SplitPath(a, dir, name);
    if (HasWildcards(name)) {
      std::vector<std::string> names = FindNames(a, 0);
      for (const std::string& n : names) sources.push_back({JoinPath(dir, n), JoinPath(dir, n), false});
      if (!names.empty()) continue;
    } else {
      // A link goes as the link itself, whatever it leads to (a
      // directory, or nothing at all).
      uint16_t attr = 0;
      bool link = isLink(a);
      if (link || DosGetAttr(DosPathArg(a), attr) == DosOk) {
        sources.push_back({a, a, !link && (attr & AttrDirectory) != 0});
        continue;
      }
    }
    moveFailed(a, DosErrFileNotFound);
    status = 1;
  }
  bool intoDirectory = IsDirectoryName(dest);
  if (sources.size() > 1 && !intoDirectory) {
    ErrLine("Cannot move multiple files to a single file");
    return ProgramExit(1);
  }
  MoveRun run;
  run.confirm = ConfirmsOverwrite(switches);
  for (const MoveSource& s : sources) {
    if (run.stop || Interrupted()) {
      status = 1;
      break;
    }
    std::string to = intoDirectory ? JoinPath(dest, lastPart(s.path)) : NewName(dest);
    bool moved = s.directory ? moveDirectory(run, s.path, s.shown, to, intoDirectory) : moveFile(run, s.path, s.shown, to);
    if (!moved) status = 1;
  }
  return ProgramExit(status);
}

// ---- DELTREE ------------------------------------------------------------------

// One entry DELTREE deletes: its DOS path as shown, and its reference.
struct DeltreeEntry {
  std::string shown;
  DosFileRef ref;
  bool directory;
};

// The entries a DELTREE argument names: the one it names, or those its
// pattern matches, whatever their attributes. A link is an entry of its
// own, never the directory it leads to.
static std::vector<DeltreeEntry> deltreeEntries(const std::string& arg) {
  std::vector<DeltreeEntry> found;
  std::string dir, name;
  SplitPath(arg, dir, name);
  std::vector<std::string> shown;
  if (HasWildcards(name)) {
    for (const std::string& n : FindNames(arg, AttrHidden | AttrSystem | AttrDirectory)) shown.push_back(JoinPath(dir, n));
  } else {
    shown.push_back(arg);
  }
  for (const std::string& s : shown) {
    DeltreeEntry e{s, DosFileRef(), false};
    bool exists = false;
    if (DosRefLocate(DosPathArg(s), e.ref, exists) != DosOk || !exists) continue;
    e.directory = !HostIsLink(e.ref.dir + "/" + e.ref.name) && HostIsDir(e.ref.dir + "/" + e.ref.name);
    found.push_back(std::move(e));
  }
  return found;
}

int CmdDeltree(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> args = SplitSwitches(rest, switches);
  static const char* const known[] = {"Y", nullptr};
  std::string bad = unknownSwitch(switches, known);
  if (!bad.empty()) {
    ErrLine("Invalid switch - /" + bad);
    return ProgramExit(1);
  }
  if (args.empty()) {
    ErrLine("Required parameter missing");
    return ProgramExit(1);
  }
  bool ask = !hasSwitch(switches, "Y");
  int status = 0;
  for (const std::string& a : args) {
    for (const DeltreeEntry& e : deltreeEntries(a)) {
      if (Interrupted()) return ProgramExit(1);
      if (e.directory && holdsCurrentDir(e.shown)) {
        ErrLine("Attempt to remove current directory - " + e.shown);
        status = 1;
        continue;
      }
      if (ask) {
        std::string question = e.directory ? "Delete directory \"" + e.shown + "\" and all its subdirectories? [yn] "
                                           : "Delete file \"" + e.shown + "\"? [yn] ";
        char answer = AskKey(question, "YN");
        if (answer == 0) return ProgramExit(status);
        if (answer != 'Y') continue;
      }
      OutLine("Deleting " + e.shown + "...");
      if (!e.directory) {
        if (DosRefDelete(e.ref) != DosOk) {
          ErrLine("Access denied - " + e.shown);
          status = 1;
        }
        continue;
      }
      // On a drive that refuses every write (an archive): the write-protect
      // question once, as a file's delete asks it, before the walk.
      if (DosRefuseWriteAt(DosPathArg(e.shown))) {
        ErrLine("Access denied - " + e.shown);
        status = 1;
        continue;
      }
      TreeJob job;
      job.sourceDev = e.ref.dev;
      job.sourceIno = e.ref.ino;
      job.stopRequested = []() { return Interrupted(); };
      job.onReport = [&](TreeEvent, const TreeItem& item, uint16_t) {
        ErrLine("Access denied - " + TreeDosPath(item, false).Std());
      };
      TreeResult r = TreeDelete(DosPathArg(e.shown), job);
      if (r.code != TreeOk) status = 1;
    }
  }
  return ProgramExit(status);
}
