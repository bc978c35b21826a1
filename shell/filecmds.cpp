// This unit provides the commands on the selection: copy (F1), delete (F2)
// and move (F3). They walk the list in slot order, keep the entry lines and
// the status totals in step, and read the directory again where entries
// went. No globals of its own, no start-up step.
#include "fileops/copy.h"
#include "fileops/delete.h"
#include "platform/dos/dos.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/strings.h"

#include <cstdint>

static bool isSelected(int slot) { return !FileList[slot].Empty() && FileList[slot].At(1) == MarkSelected; }

static void blankSlot(int slot) { FileList[slot] = EntryLine(RepeatChar(46, MarkBlanked).View()); }

static void unselectTotals(int slot) {
  SelectedBytes -= EntrySizes[slot];
  --SelectedCount;
}

// Gives a deleted entry's size back to the source's free space. The free
// space is capped at 2,147,483,647 bytes, so the sum saturates there
// instead of wrapping to a negative figure.
static void creditSourceFree(int slot) {
  int64_t sum = int64_t{SourceFree} + EntrySizes[slot];
  SourceFree = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// The full DOS path of an entry in the source directory.
static Str sourcePath(int slot) { return StripChar('R', '\\', SourceDir) + "\\" + EntryFileName(FileList[slot]); }

// Enters the destination for its free space and file count, shows them on
// the destination row and goes back into the source.
static void refreshDestLine() {
  DestDir = ChangeDirOrStay(DestDir);
  DestFree = DosDiskFree(0);
  DestFileCount = CountFiles();
  DrawDestLine();
  SourceDir = ChangeDirOrStay(SourceDir);
}

// F1: copies every selected entry to the destination; each copied entry
// loses its selection. No question first; the status rows are refreshed
// even when nothing was selected. The list is not read again.
void CopySelection() {
  for (int i = 1; i <= EntryCount; ++i) {
    if (!isSelected(i) || !CopyEntry(i, "Copying")) continue;
    unselectTotals(i);
    FileList[i].At(1) = MarkFile;
    NeedRedraw = true;
  }
  FillRect(37, 22, 50, 24, 15, 0);
  DrawSelectedLine();
  DrawSourceLine();
  refreshDestLine();
}

// F2: after "Are You Sure ? " (answer starts as N, Esc does not leave it)
// deletes every selected file whatever its attributes and removes every
// selected empty directory, counting the status rows as it goes; then reads
// the list again from the top. A directory that cannot be removed (not
// empty, or the parent line) stays.
void DeleteSelection() {
  NeedRedraw = false;
  AskYesNo(65, 24, "Are You Sure ? ", 0, NeedRedraw);
  if (!NeedRedraw) return;
  for (int i = 1; i <= EntryCount; ++i) {
    if (!isSelected(i)) continue;
    OpenWindow(5, 10, 75, 12, 0, 7, 1);
    WriteCentered(11, 0, 7, Str("Deleting: ") + FileList[i]);
    if (IsDirectoryLine(FileList[i])) {
      if (DosRmDir(sourcePath(i)) == DosOk) {
        blankSlot(i);
        unselectTotals(i);
        DrawSelectedLine();
        creditSourceFree(i);
        DrawSourceLine();
      }
    }
    if (isSelected(i) && !IsDirectoryLine(FileList[i])) {
      DeleteMatching(sourcePath(i));
      FillRect(37, 22, 50, 24, 15, 0);
      unselectTotals(i);
      DrawSelectedLine();
      creditSourceFree(i);
      DrawSourceLine();
      blankSlot(i);
    }
    CloseWindow();
  }
  CursorRow = 5;
  TopOffset = 0;
  LoadDirectory();
}

// F3: after "Are You Sure ? " in a box, copies every selected entry and
// deletes its source only when the copy succeeded; then, whatever the
// answer, refreshes the status rows and reads the list again from the top.
void MoveSelection() {
  AskYesNo(65, 24, "Are You Sure ? ", 1, NeedRedraw);
  if (NeedRedraw) {
    for (int i = 1; i <= EntryCount; ++i) {
      if (!isSelected(i) || !CopyEntry(i, "Moving")) continue;
      unselectTotals(i);
      SourceDir = ChangeDirOrStay(SourceDir);
      // By its full path, so a source directory that could not be entered
      // again can never send the deletion to the fresh copy.
      DeleteMatching(sourcePath(i));
      blankSlot(i);
    }
  }
  DrawSelectedLine();
  SourceDir = ChangeDirOrStay(SourceDir);
  SourceFree = DosDiskFree(0);
  SourceFileCount = CountFiles();
  DrawSourceLine();
  refreshDestLine();
  CursorRow = 5;
  TopOffset = 0;
  LoadDirectory();
  NeedRedraw = true;
}
