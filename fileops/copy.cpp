// This unit provides the copy engine: one file copied from the source to the
// destination directory with the overwrite question, a progress window with
// its bar, a read-back verify pass, and the error box on failure.
// Globals: AutoOverwrite, VerifyCopies and the progress state.
// Start-up: InitCopyEngine.
#include "fileops/copy.h"

#include <cstring>

#include "fileops/errorbox.h"
#include "fileops/tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_tree.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal.h"
#include "shell/filelist.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"
#include "util/strings.h"

bool AutoOverwrite;
bool VerifyCopies;
int64_t ProgressStep;
int64_t ProgressCount;
int16_t BarColumn;

// The bytes one step of a transfer or of the verify pass moves: large
// blocks, which the platform copies in the kernel where it can.
constexpr uint32_t TransferStep = 8u << 20;

constexpr int BarRow = 12;
constexpr int BarLeft = 30;
constexpr int BarCells = 20;
constexpr int BarLast = 50;
constexpr uint8_t FullBlock = 219;
constexpr uint8_t LightShade = 176;
// The widest progress window that stays on the screen (columns 1 to 79), and
// the longest path shown whole inside it (75 characters).
constexpr int MaxProgressWidth = 79;
constexpr int MaxShownPath = MaxProgressWidth - 4;

void InitCopyEngine() {
  AutoOverwrite = false;
  VerifyCopies = false;
  ProgressStep = 1;
  ProgressCount = 0;
  BarColumn = BarLeft;
}

Str EntryFileName(const EntryLine& line) {
  if (IsParentLine(line)) return Str("..");
  return EntryName(line, 3, 14);
}

bool FileExists(const Str& path) {
  SearchRec rec{};
  constexpr uint8_t anyEntry = 0x3F;  // read-only, hidden, system, label, directory, archive
  return DosFindFirst(path, anyEntry, rec) == DosOk;
}

void StartProgress(uint64_t size) {
  ProgressStep = size > 20 ? static_cast<int64_t>(size / 20) : 1;
  ProgressCount = 0;
  BarColumn = BarLeft;
}

void AdvanceProgress(int32_t bytes) {
  ProgressCount += bytes;
  if (ProgressCount <= ProgressStep) return;
  // Every whole step past the count is one cell, drawn from BarColumn on;
  // once the bar is full its last cell takes the rest.
  int64_t cells = ProgressCount / ProgressStep;
  ProgressCount -= cells * ProgressStep;
  int first = BarColumn > BarLast ? BarLast : BarColumn;
  int last = cells > BarLast - first ? BarLast : first + static_cast<int>(cells) - 1;
  WriteRepeated(first, BarRow, MakeAttr(15, 0), FullBlock, last - first + 1);
  BarColumn = static_cast<int16_t>(last + 1);
}

static void drawFullBar() { WriteRepeated(BarLeft, BarRow, MakeAttr(15, 0), FullBlock, BarCells); }

// A path as the progress window shows it: whole when it fits, otherwise its
// tail after "...". Only the shown text is cut.
static void writeShownPath(int row, const Str& path) {
  if (path.Length() <= MaxShownPath) {
    WriteCentered(row, PopupFore, PopupBack, path);
    return;
  }
  WriteCentered(row, PopupFore, PopupBack, Str("...") + RightStr(MaxShownPath - 3, path));
}

// The question before an existing destination is replaced. Returns the
// answer as a capital; a function key gives 0 (its scan code is taken from
// the keyboard too, so it cannot reach the next key read).
static uint8_t askOverwrite(const Str& shownName) {
  Str name = UpperCaseCountry(LeftStr(12, shownName));
  OpenWindow(5, 17, 75, 19, 15, 0, 1);
  WriteCentered(17, 15, 4, Str(" FILE : ") + name + " EXISTS AT DESTINATION ");
  WriteAt(33, 18, 15, 0, "OverWrite >> _");
  WriteCentered(19, 0, 7, " Y - Yes      A - Automatic ");
  AlertBeep();
  SetCursorPos(46, 18);
  uint8_t key = BiosReadKey();
  if (key == 0) BiosReadKey();
  key = UpperCaseCountry(Str::Char(key)).At(1);
  CloseWindow();
  return key;
}

static void openProgressWindow(const Str& source, const Str& dest, const Str& operation) {
  int width = source.Length() + 4;
  if (dest.Length() + 4 > width) width = dest.Length() + 4;
  if (width < 25) width = 25;
  if (width > MaxProgressWidth) width = MaxProgressWidth;
  OpenWindow(40 - width / 2, 8, 40 + width / 2, 13, PopupFore, PopupBack, 1);
  Str title;
  title.Append(' ').Append(operation).Append(' ');
  WriteCentered(8, PopupFore, PopupBack, title);
  writeShownPath(9, source);
  static const Str to("to");
  WriteCentered(10, PopupFore, PopupBack, to);
  writeShownPath(11, dest);
  WriteRepeated(BarLeft, BarRow, MakeAttr(PopupFore, PopupBack), LightShade, BarCells);
  BarColumn = BarLeft;
}

// One copy: the file to read, the name the copy is written under, and the
// file at the destination it replaces, each as a host file of its own, so
// the question, the replacement and the create all concern the same files
// whatever their short names are by then.
struct CopyPlan {
  DosFileRef source;
  DosFileRef target;    // directory and host name the copy is written to
  DosFileRef existing;  // the destination file it replaces (known when replaces)
  DosFileRef beside;    // the file a replacement is written to first
  bool replaces = false;
  // The answer allows the file to be replaced: it is not read-only, or the
  // answer was A (as DOS replaces a read-only file only then).
  bool mayReplace = false;
  bool sameShown = true;  // the shown paths are whole, so equal ones name one file
  // The destination's names were not looked up one by one: its directory
  // table said neither the copy's host name nor the entry's short name is
  // there. A create that meets a file of that name all the same ends the
  // attempt (TargetAppeared) before anything is written.
  bool unlooked = false;
  Str sourceShown, destShown, existingName;
};

// The result of a transfer whose create met a file that came after the
// destination was looked at (only for a plan made unlooked); never shown
// and never returned by the public calls.
constexpr uint8_t TargetAppeared = 0xFF;

// The open files of one transfer.
struct Transfer {
  uint64_t size = 0;     // of the source, as its open gave it
  uint32_t mode = 0644;  // the source's permission bits
  bool sourceOpen = false, destOpen = false;
  uint16_t sourceHandle = 0, destHandle = 0;
};

// Closes whatever is open. Returns false when closing the destination
// failed: its data may not all be on the disk, so the caller counts the copy
// as failed.
static bool closeAll(Transfer& t) {
  bool destClosed = true;
  if (t.sourceOpen) DosClose(t.sourceHandle);
  t.sourceOpen = false;
  if (t.destOpen) destClosed = DosClose(t.destHandle) == DosOk;
  t.destOpen = false;
  return destClosed;
}

static uint8_t fail(Transfer& t, uint8_t result) {
  closeAll(t);
  ShowErrorBox(result);
  return result;
}

// The end of a transfer that failed once its file was created: the file
// goes again, while its name still holds the very file this copy created
// (one that took the name since stays), so no part of a copy, and no copy
// found different, stands under the real name. Then message 4.
static uint8_t failCreated(Transfer& t, const DosFileRef& written) {
  closeAll(t);
  DosRefDelete(written);
  ShowErrorBox(CopyFailed);
  return CopyFailed;
}

// Opens the source for reading, before anything at the destination is
// asked about or touched. Only a regular file opens: a directory, FIFO or
// device, or a file its reader may not read, gives false. Reading is all
// the source needs, so its attributes never have to be cleared to open
// it: a read-only, hidden or system source keeps them throughout, even if
// the program is stopped in the middle of the copy.
static bool openSource(const CopyPlan& plan, Transfer& t) {
  if (DosRefOpen(plan.source, t.sourceHandle, &t.size, &t.mode) != DosOk) return false;
  t.sourceOpen = true;
  return true;
}

// Message 2 for a source that did not open, over the progress window as
// any failure of the transfer; nothing was asked or written.
static uint8_t sourceFailed(const CopyPlan& plan, const Str& operation) {
  openProgressWindow(plan.sourceShown, plan.destShown, operation);
  ShowErrorBox(SourceOpenFailed);
  CloseWindow();
  return SourceOpenFailed;
}

// Reads the source and the file just written again, each opened anew by its
// path (the destination only while it is still the file this copy created),
// and compares every byte and the length: the source must still have the
// size its first open gave (opened) and hold exactly the length bytes the
// transfer read and wrote, up to its end. Returns CopyOk when both are the
// same, CopyFailed otherwise.
static uint8_t verifyPass(const CopyPlan& plan, const DosFileRef& written, uint64_t length, uint64_t opened) {
  Transfer t;
  uint64_t sourceSize = 0, destSize = 0;
  if (DosRefOpen(plan.source, t.sourceHandle, &sourceSize, nullptr, true) != DosOk) return CopyFailed;
  t.sourceOpen = true;
  if (DosRefOpen(written, t.destHandle, &destSize, nullptr, true) != DosOk) {
    closeAll(t);
    return CopyFailed;
  }
  t.destOpen = true;
  if (sourceSize != opened || destSize != length) {
    closeAll(t);
    return CopyFailed;
  }
  ProgressCount = 0;
  static const Str verifying("_V_E_R_I_F_Y_I_N_G_ ");
  WriteAt(BarLeft, BarRow, PopupFore, PopupBack, verifying);
  BarColumn = BarLeft;
  uint64_t total = 0;
  uint8_t result = CopyOk;
  for (;;) {
    uint32_t n = 0;
    bool same = true;
    if (DosCompareData(t.sourceHandle, t.destHandle, total, TransferStep, n, same) != DosOk || !same) {
      result = CopyFailed;
      break;
    }
    AdvanceProgress(n);
    PresentIfDue();
    // Where the size tells the length, the transfer has met the end there;
    // a file that holds more than its size says is compared to its end.
    if (n == 0 || (total >= length && sourceSize == length)) break;
  }
  if (total != length) result = CopyFailed;
  closeAll(t);
  drawFullBar();
  return result;
}

// A replacement written and verified beside the file it replaces is renamed
// over it in one step, while its name still holds the file the question
// was about. Should that file be gone, the copy takes the free name
// (never replacing an entry); should another file have taken the name, it
// stays, the replacement goes and the copy failed (message 4).
static uint8_t putInPlace(CopyPlan& plan, Transfer& t) {
  if (DosRefPutInPlace(plan.beside, plan.existing) != DosOk) return failCreated(t, plan.beside);
  plan.target = plan.existing;
  return CopyOk;
}

// Steps from the create to the verify pass; the source is open (t) and so
// is the progress window. Every failure closes what is open and shows the
// error box over the progress window; one after the create removes the
// file created. A copy that replaces a file is written beside it and put
// in its place only once it is whole and verified, so a failure leaves
// the old file as it was. plan.target takes the identity of the copy.
static uint8_t transferFile(CopyPlan& plan, Transfer& t) {
  StartProgress(t.size);
  // The copy keeps the source's permission bits (an executable stays one).
  DosFileRef& written = plan.replaces ? plan.beside : plan.target;
  uint16_t created = DosErrAccessDenied;
  if (!plan.replaces)
    created = DosRefCreate(written, t.destHandle, DosCopyMode(t.mode));
  else if (plan.mayReplace)
    created = DosRefCreateBeside(plan.existing, written, t.destHandle, DosCopyMode(t.mode));
  if (created == DosErrFileExists && plan.unlooked) {
    closeAll(t);
    return TargetAppeared;
  }
  if (created != DosOk) return fail(t, DestCreateFailed);
  t.destOpen = true;

  // The source is read until its end, whatever its size said: a file
  // under /proc gives 0 and holds more.
  bool shortWrite = false;
  uint64_t total = 0;
  for (;;) {
    uint32_t n = 0;
    bool full = false;
    if (DosCopyData(t.sourceHandle, t.destHandle, total, TransferStep, n, full) != DosOk)
      return failCreated(t, written);
    AdvanceProgress(n);
    PresentIfDue();
    if (full) {
      shortWrite = true;
      break;
    }
    if (n == 0) break;
  }
  // A transfer that ended before the size measured at the start, or a
  // source whose size changed meanwhile, is no copy of the file. With the
  // verify pass, which opens the source again and checks its size, the
  // size is not asked for here as well.
  uint64_t sizeNow = t.size;
  bool complete = total >= t.size && (VerifyCopies || (DosFileSize(t.sourceHandle, sizeNow) == DosOk && sizeNow == t.size));
  drawFullBar();
  bool destClosed = closeAll(t);
  if (shortWrite || !complete || !destClosed) return failCreated(t, written);
  if (VerifyCopies && verifyPass(plan, written, total, t.size) != CopyOk) return failCreated(t, written);
  if (plan.replaces) return putInPlace(plan, t);
  return CopyOk;
}

// True when the copy would write over its own source: message 1.
static bool sameFile(const CopyPlan& plan) {
  return (plan.sameShown && plan.sourceShown == plan.destShown) ||
         (plan.replaces && DosRefSameData(plan.source, plan.existing));
}

// The question before a file is replaced, once the source is open: result
// 5 for the answer N or Esc (Esc cancels here as in every box); any other
// answer lets the transfer go on. Nothing at the destination is touched:
// the file the question was about is replaced only by a whole, verified
// copy, and a read-only one only after the answer A (plan.mayReplace).
static uint8_t askReplace(CopyPlan& plan) {
  if (!plan.replaces) return CopyOk;
  if (!AutoOverwrite) {
    uint8_t answer = askOverwrite(plan.existingName);
    if (answer == 'N' || answer == KeyEsc) return OverwriteDeclined;
    if (answer == 'A') AutoOverwrite = true;
  }
  plan.mayReplace = AutoOverwrite || !DosRefReadOnly(plan.existing);
  return CopyOk;
}

static uint8_t transferInWindow(CopyPlan& plan, Transfer& t, const Str& operation) {
  openProgressWindow(plan.sourceShown, plan.destShown, operation);
  uint8_t result = transferFile(plan, t);
  CloseWindow();
  return result;
}

// One copy in order: the check against the source itself, the source
// opened, the question, the transfer.
static uint8_t runCopy(CopyPlan& plan, const Str& operation) {
  if (sameFile(plan)) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  Transfer t;
  if (!openSource(plan, t)) return sourceFailed(plan, operation);
  uint8_t result = askReplace(plan);
  if (result != CopyOk) {
    closeAll(t);
    return result;
  }
  return transferInWindow(plan, t, operation);
}

uint8_t CopyFile(const Str& sourceArg, const Str& destArg, const Str& operationArg) {
  Str source = sourceArg, dest = destArg, operation = operationArg;
  CopyPlan plan;
  plan.sourceShown = source;
  plan.destShown = dest;
  bool exists = false;
  if (DosRefLocate(source, plan.source, exists) != DosOk || !exists) plan.source.name.clear();
  if (DosRefLocate(dest, plan.target, exists) != DosOk) plan.target.name.clear();
  plan.replaces = exists;
  plan.existing = plan.target;
  plan.existingName = dest.Sub(LastPos('\\', dest) + 1, 255);
  return runCopy(plan, operation);
}

// True when two host names differ in the case of ASCII letters only.
static bool sameButForCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// What the files of the running CopyCommand share: the shown directories
// (for the SourceDir and DestDir it was made for) and the host directories
// it holds.
struct CommandDirs {
  bool active = false;
  Str sourceArg, destArg;  // SourceDir and DestDir as they were
  Str sourceDir, destDir;  // the same without a trailing "\"
  std::string sourceHost, destHost;  // held; empty when not
};
static CommandDirs command;

CopyCommand::CopyCommand() {
  command = CommandDirs();
  command.active = true;
  command.sourceArg = SourceDir;
  command.destArg = DestDir;
  command.sourceDir = StripChar('R', '\\', SourceDir);
  command.destDir = StripChar('R', '\\', DestDir);
  std::string dest = DosHostPath(DestDir);
  if (!dest.empty() && DosHoldDir(dest)) command.destHost = dest;
  if (!ListedHostDir.empty() && DosHoldDir(ListedHostDir)) command.sourceHost = ListedHostDir;
}

CopyCommand::~CopyCommand() {
  if (!command.destHost.empty()) DosReleaseDir(command.destHost);
  if (!command.sourceHost.empty()) DosReleaseDir(command.sourceHost);
  command = CommandDirs();
}

// The plan for the entry in slot index; false for an entry without an
// identity (the parent line), which is copied by its name. unlooked: within
// a CopyCommand, a destination whose table holds neither name is taken as
// free without looking the names up (the plan says so).
static bool planEntry(int index, CopyPlan& plan, bool unlooked) {
  if (!EntryRef(index, plan.source)) return false;
  bool shared = command.active && SourceDir == command.sourceArg && DestDir == command.destArg;
  Str sourceOwn, destOwn;
  if (!shared) {
    sourceOwn = StripChar('R', '\\', SourceDir);
    destOwn = StripChar('R', '\\', DestDir);
  }
  const Str& sourceDir = shared ? command.sourceDir : sourceOwn;
  const Str& destDir = shared ? command.destDir : destOwn;
  Str name = EntryFileName(FileList[index]);
  // A path that would not fit 255 characters is only shown (cut); nothing
  // is looked up by it.
  bool fits = sourceDir.Length() + 1 + name.Length() <= 255 && destDir.Length() + 1 + name.Length() <= 255;
  plan.sourceShown = sourceDir;
  plan.sourceShown.Append('\\').Append(name);
  plan.destShown = destDir;
  plan.destShown.Append('\\').Append(name);
  plan.sameShown = fits;
  if (unlooked && shared && fits && !command.destHost.empty() &&
      DosRefNameFree(command.destHost, plan.source.name, name)) {
    plan.target = DosFileRef();
    plan.target.dir = command.destHost;
    plan.target.name = plan.source.name;
    plan.replaces = false;
    plan.existing = DosFileRef();  // it replaces none
    plan.unlooked = true;
    plan.existingName = name;
    return true;
  }
  // The copy keeps the source's host name. It replaces the file of that
  // host name at the destination, or else a file whose name differs from it
  // in case only and that the destination shows under the entry's short
  // name (on DOS both are one name).
  plan.unlooked = false;
  bool exists = false;
  if (DosRefIn(DestDir, plan.source.name, plan.target, exists) != DosOk) plan.target.name.clear();
  plan.replaces = exists;
  plan.existing = plan.target;
  DosFileRef alike;
  bool alikeExists = false;
  if (!exists && fits && DosRefLocate(plan.destShown, alike, alikeExists) == DosOk && alikeExists &&
      sameButForCase(alike.name, plan.source.name)) {
    plan.replaces = true;
    plan.existing = alike;
  }
  if (plan.replaces) {
    Str shortName = DosRefShortName(plan.existing);
    if (!shortName.Empty()) plan.destShown = destDir + "\\" + shortName;
  }
  plan.existingName = plan.destShown.Sub(LastPos('\\', plan.destShown) + 1, 255);
  return true;
}

// The copy of an entry without an identity (the parent line), by its name.
static uint8_t copyByName(int index, const Str& operation) {
  Str name = EntryFileName(FileList[index]);
  return CopyFile(StripChar('R', '\\', SourceDir) + "\\" + name, StripChar('R', '\\', DestDir) + "\\" + name,
                  operation);
}

bool CopyEntry(int index, const Str& operation) {
  CopyPlan plan;
  if (planEntry(index, plan, true)) {
    uint8_t result = runCopy(plan, operation);
    // A file took the copy's name after the destination was looked at: its
    // names are looked up now, and the copy goes on as for any file there
    // (the question first).
    if (result == TargetAppeared && planEntry(index, plan, false)) result = runCopy(plan, operation);
    return result == CopyOk;
  }
  return copyByName(index, operation) == CopyOk;
}

// The entry of ref's name in dir as it is itself (st), while it is the
// entry ref was made from: 2 otherwise.
static uint16_t refEntryIn(const DosTreeDir& dir, const DosFileRef& ref, DosTreeStat& st) {
  if (DosTreeStatAt(dir, ref.name, st) != DosOk || st.dev != ref.dev || st.ino != ref.ino ||
      (ref.born && st.born && st.born != ref.born))
    return DosErrFileNotFound;
  return DosOk;
}

// The same with ref's directory opened (dir; the caller closes it), while
// it is the directory ref was made in.
static uint16_t refEntry(const DosFileRef& ref, DosTreeDir& dir, DosTreeStat& st) {
  if (DosTreeOpenHost(ref.dir, ref.dirDev, ref.dirIno, dir) != DosOk) return DosErrFileNotFound;
  return refEntryIn(dir, ref, st);
}

// True when the entry ref names is a symbolic link itself (whatever it
// leads to, or when it leads nowhere).
static bool isLink(const DosFileRef& ref) {
  DosTreeDir dir;
  DosTreeStat st;
  bool link = refEntry(ref, dir, st) == DosOk && st.kind == DosTreeLink;
  DosTreeClose(dir);
  return link;
}

// Copies the symbolic link plan.source (still the entry listed) as a link
// of the same target: made under its name at the destination (over
// plan.existing: under a hidden name beside it, then renamed over it only
// while its name still holds that file) and read back; for a move (where a
// rename cannot take it), only then the source link removed. What the
// link leads to is never opened. Returns CopyOk, or the message shown: 2
// for a source gone or replaced, 3 for a link that could not be made, 4
// for one that read back different or an old file another took the place
// of, 6 for a source link not let go (the link then stands in both places).
static uint8_t copyLink(const CopyPlan& plan, bool move) {
  const DosFileRef& to = plan.replaces ? plan.existing : plan.target;
  DosTreeDir s, d;
  DosTreeStat st, old, made;
  std::string target, back, written = to.name;
  uint8_t result = CopyOk;
  if (refEntry(plan.source, s, st) != DosOk || st.kind != DosTreeLink ||
      DosTreeReadLink(s, plan.source.name, st, target) != DosOk)
    result = SourceOpenFailed;
  if (result == CopyOk && DosTreeOpenHost(to.dir, to.dirDev, to.dirIno, d) != DosOk) result = DestCreateFailed;
  if (result == CopyOk && plan.replaces && refEntryIn(d, plan.existing, old) != DosOk) result = CopyFailed;
  if (result == CopyOk && (plan.replaces ? DosTreeMakeLinkBeside(d, written, target, made)
                                         : DosTreeMakeLink(d, written, target, made)) != DosOk)
    result = DestCreateFailed;
  bool madeOne = result == CopyOk;
  if (madeOne) DosTreeSetLinkTimes(d, written, st);
  if (madeOne && (DosTreeReadLink(d, written, made, back) != DosOk || back != target)) result = CopyFailed;
  if (result == CopyOk && plan.replaces && DosTreeReplace(d, written, made, d, to.name, old) != DosOk)
    result = CopyFailed;
  if (result != CopyOk && madeOne) DosTreeRemove(d, written, made);
  if (result == CopyOk && move) {
    // A source that another entry took the name of meanwhile stays, and
    // the new link stands.
    uint16_t rc = DosTreeRemove(s, plan.source.name, st);
    if (rc != DosOk && rc != DosErrFileNotFound) result = AccessDenied;
  }
  DosTreeClose(s);
  DosTreeClose(d);
  if (result != CopyOk) ShowErrorBox(result);
  return result;
}

uint8_t MoveEntry(int index) {
  CopyPlan plan;
  if (!planEntry(index, plan, false)) return copyByName(index, "Moving");
  if (sameFile(plan)) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  // Within one file system the file is renamed: one atomic step that keeps
  // its inode, mode, times and links and needs no space; a file it
  // replaces is replaced in that same step. Across file systems (or where
  // the rename is refused) it is copied, verified, put in place and only
  // then deleted. A file to be replaced is asked about only once the
  // source is open, so never for a source that could not be copied. A
  // symbolic link goes as the link itself: it is never opened, and where
  // it cannot be renamed a link of the same target is made in its place.
  bool link = isLink(plan.source);
  Transfer t;
  if (plan.replaces) {
    if (!link && !openSource(plan, t)) return sourceFailed(plan, "Moving");
    uint8_t result = askReplace(plan);
    if (result != CopyOk) {
      closeAll(t);
      return result;
    }
  }
  DosFileRef moved = plan.replaces ? plan.existing : plan.target;
  uint16_t rc = DosErrAccessDenied;
  if (!plan.replaces)
    rc = DosRefRename(plan.source, moved);
  else if (plan.mayReplace)
    rc = DosRefReplace(plan.source, moved);
  if (rc == DosOk || rc == DosErrFileNotFound) {
    closeAll(t);
    if (rc == DosOk) return CopyOk;
    ShowErrorBox(SourceOpenFailed);
    return SourceOpenFailed;
  }
  if (link && plan.replaces && !plan.mayReplace) {
    ShowErrorBox(DestCreateFailed);
    return DestCreateFailed;
  }
  if (link) return copyLink(plan, true);
  if (!t.sourceOpen && !openSource(plan, t)) return sourceFailed(plan, "Moving");
  uint8_t result = transferInWindow(plan, t, "Moving");
  if (result != CopyOk) return result;
  // The source goes only while it is still the file that was copied (one
  // that took its name meanwhile stays, and the copy stands). A source the
  // system will not let go (its directory not writable) is in both places
  // now: the move did not happen, and the box says so.
  rc = DosRefDelete(plan.source);
  if (rc != DosOk && rc != DosErrFileNotFound) {
    ShowErrorBox(AccessDenied);
    return AccessDenied;
  }
  return CopyOk;
}

bool EntryIsLink(int index) {
  DosFileRef ref;
  return !IsParentLine(FileList[index]) && EntryRef(index, ref) && isLink(ref);
}

uint8_t CopyLinkEntry(int index, bool move) {
  if (move) return MoveEntry(index);
  CopyPlan plan;
  if (!planEntry(index, plan, false)) {
    ShowErrorBox(SourceOpenFailed);
    return SourceOpenFailed;
  }
  if (sameFile(plan)) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  uint8_t result = askReplace(plan);
  if (result != CopyOk) return result;
  if (plan.replaces && !plan.mayReplace) {
    ShowErrorBox(DestCreateFailed);
    return DestCreateFailed;
  }
  return copyLink(plan, false);
}

// ---- Trees ----

// The job line and the keyboard are looked at no more than 30 times a
// second while a tree is copied.
constexpr uint64_t TreeFrameMs = 33;
constexpr int TreeWindowLeft = 1, TreeWindowRight = 79, TreeWindowTop = 8, TreeWindowBottom = 13;

// What the screen shows of a running tree job.
struct TreeScreen {
  uint64_t startMs = 0, lastDrawMs = 0, lastKeyMs = 0, lastPathMs = 0;
  bool drawn = false, keyLooked = false, pathShown = false, pathStale = false;
  uint64_t fileShown = 0;  // of the file being copied, the bytes the bar shows
};
static TreeScreen treeScreen;

// The DOS path of the directory the file shown is in, on each side (0 the
// source, 1 the destination), with its host path: worked out once for each
// directory the job comes to, so that the files of one directory look up
// only their own short names.
namespace {
struct ShownDir {
  bool known = false;
  std::string relDir, host;  // below the root; host: "" when not known
  Str dos;
};
}  // namespace
static ShownDir shownDirs[2];

static Str decimal(uint64_t n) {
  char text[24];
  int len = 0;
  do text[len++] = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0 && len < 23);
  Str s;
  while (len) s.Append(text[--len]);
  return s;
}

// " 12 of 340 files - 1048576 of 9437184 bytes - 0:42 left ": the time left
// once a second of the job has passed and some of it is done.
static Str jobLine(const TreeProgress& p) {
  Str line(" ");
  line.Append(decimal(p.filesDone)).Append(" of ").Append(decimal(p.filesTotal)).Append(" files - ");
  line.Append(decimal(p.bytesDone)).Append(" of ").Append(decimal(p.bytesTotal)).Append(" bytes ");
  uint64_t elapsed = PlatformMillis() - treeScreen.startMs;
  uint64_t total = p.bytesTotal ? p.bytesTotal : p.filesTotal;
  uint64_t done = p.bytesTotal ? p.bytesDone : p.filesDone;
  if (elapsed >= 1000 && done > 0 && done <= total) {
    uint64_t left = (elapsed * (total - done) / done + 999) / 1000;
    line.Append("- ").Append(decimal(left / 60)).Append(':');
    if (left % 60 < 10) line.Append('0');
    line.Append(decimal(left % 60)).Append(" left ");
  }
  return line;
}

static void drawJobLine(const TreeProgress& p, bool now) {
  uint64_t ms = PlatformMillis();
  if (!now && treeScreen.drawn && ms - treeScreen.lastDrawMs < TreeFrameMs) return;
  treeScreen.drawn = true;
  treeScreen.lastDrawMs = ms;
  // The bottom frame line again, then the job over its middle.
  WriteRepeated(TreeWindowLeft + 1, TreeWindowBottom, MakeAttr(PopupFore, PopupBack), 196,
                TreeWindowRight - TreeWindowLeft - 1);
  WriteCentered(TreeWindowBottom, PopupFore, PopupBack, jobLine(p));
  PresentIfDue();
}

static void openTreeWindow(const Str& operation) {
  OpenWindow(TreeWindowLeft, TreeWindowTop, TreeWindowRight, TreeWindowBottom, PopupFore, PopupBack, 1);
  Str title;
  title.Append(' ').Append(operation).Append(' ');
  WriteCentered(TreeWindowTop, PopupFore, PopupBack, title);
  static const Str to("to");
  WriteCentered(10, PopupFore, PopupBack, to);
  WriteRepeated(BarLeft, BarRow, MakeAttr(PopupFore, PopupBack), LightShade, BarCells);
  treeScreen = TreeScreen();
  treeScreen.startMs = PlatformMillis();
  for (ShownDir& d : shownDirs) d = ShownDir();
}

// TreeDosPath of the item, its directory part as shownDirs holds it.
static Str shownPath(const TreeItem& item, bool dest) {
  if (item.relPath.empty()) return TreeDosPath(item, dest);
  size_t slash = item.relPath.rfind('/');
  std::string relDir = slash == std::string::npos ? "" : item.relPath.substr(0, slash);
  std::string name = slash == std::string::npos ? item.relPath : item.relPath.substr(slash + 1);
  ShownDir& dir = shownDirs[dest ? 1 : 0];
  if (!dir.known || dir.relDir != relDir) {
    TreeItem dirItem = item;
    dirItem.relPath = relDir;
    dir.dos = TreeDosPath(dirItem, dest);
    dir.host = DosHostPath(dest ? item.destRoot : item.sourceRoot);
    if (!dir.host.empty() && !relDir.empty()) dir.host += "/" + relDir;
    dir.relDir = relDir;
    dir.known = true;
  }
  Str shortName = dir.host.empty() ? Str() : DosTreeShortName(dir.host, name);
  Str path = dir.dos;
  if (path.Length() == 0 || path.At(path.Length()) != '\\') path.Append('\\');
  path.Append(shortName.Empty() ? Str(name) : shortName);
  return path;
}

// The paths of the file being copied, when a frame is due: looking up
// their short names for every file of a large tree would cost more than
// the copy of a small file.
static void showTreePaths(const TreeItem& item) {
  uint64_t ms = PlatformMillis();
  if (!treeScreen.pathStale || (treeScreen.pathShown && ms - treeScreen.lastPathMs < TreeFrameMs)) return;
  treeScreen.pathStale = false;
  treeScreen.pathShown = true;
  treeScreen.lastPathMs = ms;
  for (int row : {9, 11}) FillRect(TreeWindowLeft + 1, row, TreeWindowRight - 1, row, PopupFore, PopupBack);
  writeShownPath(9, shownPath(item, false));
  writeShownPath(11, shownPath(item, true));
}

// The file about to be copied: a fresh bar, and its paths once due.
static void showTreeFile(const TreeItem& item, const TreeProgress& p) {
  WriteRepeated(BarLeft, BarRow, MakeAttr(PopupFore, PopupBack), LightShade, BarCells);
  StartProgress(p.fileSize);
  treeScreen.fileShown = 0;
  treeScreen.pathStale = true;
  showTreePaths(item);
  drawJobLine(p, false);
}

static void showTreeProgress(const TreeItem& item, const TreeProgress& p) {
  if (p.fileDone > treeScreen.fileShown) {
    uint64_t step = p.fileDone - treeScreen.fileShown;
    treeScreen.fileShown = p.fileDone;
    AdvanceProgress(static_cast<int32_t>(step > 0x7FFFFFFF ? 0x7FFFFFFF : step));
  }
  showTreePaths(item);
  drawJobLine(p, false);
}

// A question in a small box over the progress window; the key as a capital
// (a function key gives 0).
static uint8_t askInBox(const Str& headline, const Str& question) {
  OpenWindow(20, 15, 60, 17, 15, 0, 1);
  WriteCentered(15, 15, 4, headline);
  WriteCentered(16, 15, 0, question);
  AlertBeep();
  uint8_t key = BiosReadKey();
  if (key == 0) BiosReadKey();
  key = UpperCaseCountry(Str::Char(key)).At(1);
  CloseWindow();
  return key;
}

// Between two files: Esc asks "Stop? (Y/N)"; Y stops the job after the
// file just done. Other keys typed meanwhile stay for after the job.
static bool treeStopAsked() {
  uint64_t ms = PlatformMillis();
  if (treeScreen.keyLooked && ms - treeScreen.lastKeyMs < TreeFrameMs && !PlatformHeadless()) return false;
  treeScreen.keyLooked = true;
  treeScreen.lastKeyMs = ms;
  if (!BiosTakeEsc()) return false;
  return askInBox(Str(" STOP "), Str("Stop? (Y/N)")) == 'Y';
}

// The message an entry left out of a tree job shows.
static uint8_t treeMessage(TreeEvent e, uint16_t dosError) {
  static const uint8_t messages[] = {
      SourceOpenFailed,  // TreeSkippedSpecial
      SourceOpenFailed,  // TreeReadFailed
      DestCreateFailed,  // TreeWriteFailed
      CopyFailed,        // TreeVerifyFailed
      SourceOpenFailed,  // TreeChanged
      AccessDenied,      // TreeTooDeep
      AccessDenied,      // TreeNotRemoved
      0,                 // TreeDeclined: the answer was the user's own
      OverwriteDeclined, // TreeNotDirectory: "File exists at Destination"
  };
  if (e == TreeWriteFailed && dosError == DosErrDiskFull) return CopyFailed;
  return e < sizeof messages ? messages[e] : static_cast<uint8_t>(CopyFailed);
}

uint8_t CopyTreeEntry(int index, bool move) {
  DosFileRef ref;
  if (IsParentLine(FileList[index]) || !EntryRef(index, ref)) {
    ShowErrorBox(SourceOpenFailed);
    return SourceOpenFailed;
  }
  Str name = EntryFileName(FileList[index]);
  Str source = StripChar('R', '\\', SourceDir) + "\\" + name;
  Str dest = StripChar('R', '\\', DestDir) + "\\" + name;
  if (TreeInside(source, dest)) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  const Str operation(move ? "Moving" : "Copying");
  TreeJob job;
  job.verify = VerifyCopies;
  job.replaceAll = AutoOverwrite;
  job.sourceDev = ref.dev;
  job.sourceIno = ref.ino;
  job.destHostName = ref.name;
  openTreeWindow(operation);
  writeShownPath(9, source);
  writeShownPath(11, dest);
  PresentScreen();
  // A move within one file system is mostly one rename: nothing to count,
  // and no room needed. A copy, or a move to another file system, is
  // counted, and the room of its files asked about before anything is
  // written.
  TreeCount count;
  bool counted = !move || !TreeSameFileSystem(source, dest);
  if (counted && TreeCountTree(source, job, count) != DosOk) {
    ShowErrorBox(SourceOpenFailed);
    CloseWindow();
    return SourceOpenFailed;
  }
  job.total = count;
  if (counted) {
    int64_t free = TreeFreeSpace(dest);
    if (free >= 0 && count.bytes > static_cast<uint64_t>(free) &&
        askInBox(Str(" NOT ENOUGH SPACE AT DESTINATION "), Str("Start all the same? (Y/N)")) != 'Y') {
      CloseWindow();
      return OverwriteDeclined;
    }
  }
  job.askReplace = [](const TreeItem& item) {
    // The file asked about by the name its directory shows for it.
    Str shown = TreeDosPath(item, true);
    uint8_t answer = askOverwrite(shown.Sub(LastPos('\\', shown) + 1, 255));
    if (answer == 'N' || answer == KeyEsc) return TreeAnswerNo;
    if (answer == 'A') {
      AutoOverwrite = true;
      return TreeAnswerAll;
    }
    return TreeAnswerYes;
  };
  job.onFileStart = [](const TreeItem& item, const TreeProgress& p) { showTreeFile(item, p); };
  job.onProgress = [](const TreeItem& item, const TreeProgress& p) { showTreeProgress(item, p); };
  job.stopRequested = treeStopAsked;
  job.onReport = [](TreeEvent e, const TreeItem&, uint16_t dosError) {
    if (uint8_t n = treeMessage(e, dosError)) ShowErrorBox(n);
  };
  TreeResult r = move ? TreeMove(source, dest, job) : TreeCopy(source, dest, job);
  TreeProgress last;
  last.filesDone = r.filesDone;
  last.filesTotal = count.files;
  last.bytesDone = r.bytesDone;
  last.bytesTotal = count.bytes;
  drawJobLine(last, true);
  CloseWindow();
  if (r.code == TreeIntoItself) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  if (r.code == TreeSourceBad || r.code == TreeDestBad) {
    // A file of the directory's name at the destination: message 5.
    uint8_t n = r.code == TreeSourceBad ? SourceOpenFailed
                : r.dosError == DosErrFileExists ? OverwriteDeclined : DestCreateFailed;
    ShowErrorBox(n);
    return n == OverwriteDeclined ? static_cast<uint8_t>(DestCreateFailed) : n;
  }
  if (move ? r.sourceGone : r.code == TreeOk) return CopyOk;
  return r.code == TreeStopped ? OverwriteDeclined : CopyFailed;
}
