// This unit provides the copy engine: one file copied from the source to the
// destination directory with the overwrite question, a progress window with
// its bar, a read-back verify pass, and the error box on failure.
// Globals: AutoOverwrite, VerifyCopies, CopyBuffer and the progress state.
// Start-up: InitCopyEngine.
#include "fileops/copy.h"

#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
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
int32_t ProgressStep;
int32_t ProgressCount;
int16_t BarColumn;

// The one data buffer of every transfer and verify pass; static, so nothing
// is allocated per block or per file.
static uint8_t CopyBuffer[CopyBufferSize];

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

bool CopyEntry(int index, const Str& operation) {
  Str sourceDir = StripChar('R', '\\', SourceDir);
  Str destDir = StripChar('R', '\\', DestDir);
  Str name = EntryFileName(FileList[index]);
  return CopyFile(sourceDir + "\\" + name, destDir + "\\" + name, operation) == CopyOk;
}

bool FileExists(const Str& path) {
  SearchRec rec{};
  constexpr uint8_t anyEntry = 0x3F;  // read-only, hidden, system, label, directory, archive
  return DosFindFirst(path, anyEntry, rec) == DosOk;
}

void StartProgress(uint32_t size) {
  ProgressStep = size > 20 ? static_cast<int32_t>(size / 20) : 1;
  ProgressCount = 0;
  BarColumn = BarLeft;
}

void AdvanceProgress(int32_t bytes) {
  ProgressCount += bytes;
  if (ProgressCount <= ProgressStep) return;
  do {
    ProgressCount -= ProgressStep;
    if (BarColumn > BarLast) BarColumn = BarLast;
    WriteAt(BarColumn, BarRow, 15, 0, Str::Char(FullBlock));
    ++BarColumn;
  } while (ProgressCount >= ProgressStep);
}

static void drawFullBar() { WriteAt(BarLeft, BarRow, 15, 0, RepeatChar(BarCells, FullBlock)); }

// A path as the progress window shows it: whole when it fits, otherwise its
// tail after "...". Only the shown text is cut.
static Str shownPath(const Str& path) {
  if (path.Length() <= MaxShownPath) return path;
  return Str("...") + RightStr(MaxShownPath - 3, path);
}

// The question before an existing destination is replaced. Returns the
// answer as a capital; a function key gives 0 (its scan code is taken from
// the keyboard too, so it cannot reach the next key read).
static uint8_t askOverwrite(const Str& dest) {
  Str name = UpperCaseCountry(LeftStr(12, dest.Sub(LastPos('\\', dest) + 1, 255)));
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
  WriteCentered(8, PopupFore, PopupBack, Str(" ") + operation + " ");
  WriteCentered(9, PopupFore, PopupBack, shownPath(source));
  WriteCentered(10, PopupFore, PopupBack, "to");
  WriteCentered(11, PopupFore, PopupBack, shownPath(dest));
  WriteAt(BarLeft, BarRow, PopupFore, PopupBack, RepeatChar(BarCells, LightShade));
  BarColumn = BarLeft;
}

// The open files of one transfer.
struct Transfer {
  uint32_t size = 0;  // of the source, when it was opened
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

// True when a block read of n bytes, which brought the bytes read so far to
// total, ended the file of the given size: a short block at or past the
// size. The read that would give 0 bytes is then saved; a short block before
// the size (a failing read) goes on to the next read, which reports it.
static bool atEnd(uint16_t n, uint32_t total, uint32_t size) { return n < CopyBufferSize && total >= size; }

// Reads both files again from their start and compares one randomly chosen
// byte per block, summed over the blocks. Both are read through the handles
// of the transfer, sought back to their start: the host serves every handle
// of a file from the same cache, so a handle opened anew would read the very
// same bytes (closing the destination is checked at the end). Returns CopyOk,
// or CopyFailed when a file cannot be read; sumsEqual tells whether the
// sampled sums agree.
static uint8_t verifyPass(Transfer& t, bool& sumsEqual) {
  uint32_t position = 0;
  if (DosSeek(t.sourceHandle, 0, 0, position) != DosOk) return CopyFailed;
  if (DosSeek(t.destHandle, 0, 0, position) != DosOk) return CopyFailed;

  uint32_t sourceSum = 0, destSum = 0, total = 0;
  ProgressCount = 0;
  WriteAt(BarLeft, BarRow, PopupFore, PopupBack, "_V_E_R_I_F_Y_I_N_G_ ");
  BarColumn = BarLeft;
  for (;;) {
    uint16_t n = 0, d = 0;
    if (DosRead(t.sourceHandle, CopyBuffer, CopyBufferSize, n) != DosOk) return CopyFailed;
    uint32_t p = n > 0 ? RandomBelow(n) : 0;
    if (n > 0) sourceSum += CopyBuffer[p];
    if (DosRead(t.destHandle, CopyBuffer, CopyBufferSize, d) != DosOk) return CopyFailed;
    // A destination block shorter than the source's counts as zero bytes
    // beyond its end.
    if (n > 0) destSum += p < d ? CopyBuffer[p] : 0;
    AdvanceProgress(n);
    PresentIfDue();
    if (n == 0) break;
    total += n;
    if (atEnd(n, total, t.size)) break;
  }
  drawFullBar();
  sumsEqual = sourceSum == destSum;
  return CopyOk;
}

// Steps from opening the source to closing both files; the progress window
// is open. Every failure closes what is open and shows the error box over
// the progress window.
static uint8_t transferFile(const Str& source, const Str& dest) {
  Transfer t;
  // Reading is all the source needs, so it is opened for reading only, and
  // its attributes never have to be cleared to open it: a read-only, hidden
  // or system source keeps them throughout, even if the program is stopped
  // in the middle of the copy.
  if (DosOpen(source, 0, t.sourceHandle) != DosOk) return fail(t, SourceOpenFailed);
  t.sourceOpen = true;

  uint32_t position = 0;
  DosSeek(t.sourceHandle, 0, 2, t.size);
  DosSeek(t.sourceHandle, 0, 0, position);
  uint32_t size = t.size;
  StartProgress(size);
  bool verified = true;

  if (DosCreate(dest, 0, t.destHandle) != DosOk) return fail(t, DestCreateFailed);
  t.destOpen = true;

  bool shortWrite = false;
  uint32_t total = 0;
  for (;;) {
    uint16_t n = 0, m = 0;
    if (DosRead(t.sourceHandle, CopyBuffer, CopyBufferSize, n) != DosOk) return fail(t, CopyFailed);
    // An empty write would mean "truncate here" to DOS; at the end of the
    // file there is nothing to write, so none is issued.
    if (n > 0 && DosWrite(t.destHandle, CopyBuffer, n, m) != DosOk) return fail(t, CopyFailed);
    AdvanceProgress(n);
    PresentIfDue();
    if (n == 0) break;
    if (m != n) {
      shortWrite = true;
      break;
    }
    total += n;
    if (atEnd(n, total, size)) break;
  }
  drawFullBar();

  if (VerifyCopies) {
    bool sumsEqual = true;
    if (verifyPass(t, sumsEqual) != CopyOk) return fail(t, CopyFailed);
    verified = sumsEqual;
  }

  bool destClosed = closeAll(t);
  if (shortWrite || !verified || !destClosed) {
    ShowErrorBox(CopyFailed);
    return CopyFailed;
  }
  return CopyOk;
}

uint8_t CopyFile(const Str& sourceArg, const Str& destArg, const Str& operationArg) {
  Str source = sourceArg, dest = destArg, operation = operationArg;
  RandomizeFromClock();
  // The same host file under another name (a link, overlapping drives, a
  // path through "..") counts as the same path: copying it onto itself would
  // delete or truncate it.
  // Only an existing destination can be the source itself.
  bool destExists = FileExists(dest);
  if (source == dest || (destExists && DosSameFile(source, dest))) {
    ShowErrorBox(SameFile);
    return SameFile;
  }
  if (destExists && !AutoOverwrite) {
    uint8_t answer = askOverwrite(dest);
    if (answer == 'N') return OverwriteDeclined;
    DosDelete(dest);
    if (answer == 'A') AutoOverwrite = true;
  }
  if (AutoOverwrite && FileExists(dest)) DosSetAttr(dest, 0);

  openProgressWindow(source, dest, operation);
  uint8_t result = transferFile(source, dest);
  CloseWindow();
  return result;
}
