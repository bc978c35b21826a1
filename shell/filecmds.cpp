// This unit provides the commands on the selection: copy (F1), delete (F2)
// and move (F3). They walk the list in slot order, keep the entry lines and
// the status totals in step, and read the directory again where entries
// went. No globals of its own, no start-up step.
#include <map>
#include <string>

#include "fileops/copy.h"
#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/strings.h"


static bool isSelected(int slot) { return !FileList[slot].Empty() && FileList[slot].At(1) == MarkSelected; }

static void blankSlot(int slot) { FileList[slot] = EntryLine(RepeatChar(46, MarkBlanked).View()); }

static void unselectTotals(int slot) {
  AddBytes(SelectedBytes, -EntrySizes[slot]);
  --SelectedCount;
}

static void countFreed(int slot) {
  AddBytes(SourceFree, EntrySizes[slot]);
  DrawSourceLine();
}

// Enters the destination for its free space and file count, shows them on
// the destination row and goes back into the source.
static void refreshDestLine() {
  DestDir = ChangeDirOrStay(DestDir);
  DestFree = DosDiskFree(0);
  DestFileCount = CountFiles();
  DrawDestLine();
  SourceDir = ChangeDirOrStay(SourceDir);
}

// A tree onto a drive that refuses every write (an archive), or moved off
// one, would fail entry by entry: the write-protect question is asked once
// before anything is written, and the job ends with the message a single
// file's copy or move ends with there (a source that cannot be let go,
// else a destination that cannot be made). A single file moved off such a
// drive is asked for the same way (toDest false), before it is copied: its
// source could never be let go, and its copy would stay beside it. CopyOk
// when the job may go.
static uint8_t refusedAt(bool move, bool toDest = true) {
  uint8_t n = CopyOk;
  if (move && DosRefuseWriteAt(SourceDir))
    n = AccessDenied;
  else if (toDest && DosRefuseWriteAt(DestDir))
    n = DestCreateFailed;
  if (n != CopyOk) ShowErrorBox(n);
  return n;
}

// F1: copies every selected entry to the destination, a directory with its
// whole tree; each entry copied whole loses its selection. A selected
// parent line is never copied. No question first; the status rows are
// refreshed even when nothing was selected. The list is not read again.
void CopySelection() {
  {
    CopyCommand command;
    for (int i = 1; i <= EntryCount; ++i) {
      if (!isSelected(i) || IsParentLine(FileList[i])) continue;
      // A link to a directory is copied as the link itself, not walked.
      bool dirLink = IsDirectoryLine(FileList[i]) && EntryIsLink(i);
      bool copied = dirLink                          ? refusedAt(false) == CopyOk && CopyLinkEntry(i, false) == CopyOk
                    : IsDirectoryLine(FileList[i]) ? refusedAt(false) == CopyOk && CopyTreeEntry(i, false) == CopyOk
                                                   : CopyEntry(i, "Copying");
      if (!copied) continue;
      unselectTotals(i);
      FileList[i].At(1) = MarkFile;
      NeedRedraw = true;
    }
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
// empty, or the parent line) stays. The listed directory is held for the
// command, and only when it still is the directory listed: one put in its
// place, before or during the command, loses nothing (each entry is then
// reported and skipped).
void DeleteSelection() {
  NeedRedraw = false;
  AskYesNo(65, 24, "Are You Sure ? ", 0, NeedRedraw);
  if (!NeedRedraw) return;
  std::string held = ListedHostDir;
  if (held.empty() || !DosHoldDir(held, ListedDirDev, ListedDirIno)) held.clear();
  for (int i = 1; i <= EntryCount; ++i) {
    if (!isSelected(i)) continue;
    OpenWindow(5, 10, 75, 12, 0, 7, 1);
    WriteCentered(11, 0, 7, Str("Deleting: ") + FileList[i]);
    // Each entry is removed by the identity it was listed with; one whose
    // file is gone or has been replaced is reported and skipped.
    DosFileRef ref;
    bool identified = EntryRef(i, ref);
    if (IsDirectoryLine(FileList[i])) {
      if (identified && DosRefRmDir(ref) == DosOk) {
        blankSlot(i);
        unselectTotals(i);
        DrawSelectedLine();
        countFreed(i);
      }
    }
    if (isSelected(i) && !IsDirectoryLine(FileList[i])) {
      uint16_t rc = identified ? DosRefDelete(ref) : DosErrFileNotFound;
      if (rc == DosErrFileNotFound) {
        ShowErrorBox(SourceOpenFailed);
      } else if (rc != DosOk) {
        // Refused (a directory without write permission, a read-only file
        // system): the file is still there, so it is neither counted as
        // freed nor blanked.
        ShowErrorBox(AccessDenied);
      } else {
        FillRect(37, 22, 50, 24, 15, 0);
        unselectTotals(i);
        DrawSelectedLine();
        countFreed(i);
        blankSlot(i);
      }
    }
    CloseWindow();
  }
  if (!held.empty()) DosReleaseDir(held);
  CursorRow = 5;
  TopOffset = 0;
  LoadDirectory();
}

// Selects again, in the list just read anew, the entries a move left in
// place after an error (kept, by host name: one name per file in a
// directory), while each is still the file it was; the totals follow.
static void reselectKept(const std::map<std::string, EntryIdentity>& kept) {
  if (kept.empty()) return;
  for (int i = 1; i <= EntryCount; ++i) {
    auto it = kept.find(EntryIds[i].name);
    if (it == kept.end() || isSelected(i) || IsParentLine(FileList[i])) continue;
    FillEntryDetails(i, i);
    if (EntryIds[i].dev != it->second.dev || EntryIds[i].ino != it->second.ino) continue;
    FileList[i].At(1) = MarkSelected;
    AddBytes(SelectedBytes, EntrySizes[i]);
    ++SelectedCount;
  }
  DrawSelectedLine();
}

// F3: after "Are You Sure ? " in a box, moves every selected entry (the
// source deleted only when the copy succeeded), a directory with its whole
// tree; then, whatever the answer, refreshes the status rows and reads the
// list again from the top. An entry whose move failed with a message (its
// source not let go, a copy that failed) is still selected in the new
// list, as F1 leaves a failed copy; one declined at the overwrite question
// is not. A directory not moved whole (stopped, declined, failed) stays
// selected. A selected parent line is never moved.
void MoveSelection() {
  AskYesNo(65, 24, "Are You Sure ? ", 1, NeedRedraw);
  std::map<std::string, EntryIdentity> kept;
  if (NeedRedraw) {
    CopyCommand command;
    for (int i = 1; i <= EntryCount; ++i) {
      if (!isSelected(i) || IsParentLine(FileList[i])) continue;
      // A link to a directory moves as the link itself (as a file's link
      // does), not as a tree.
      bool tree = IsDirectoryLine(FileList[i]) && !EntryIsLink(i);
      uint8_t result = refusedAt(true, tree);
      if (result == CopyOk) result = tree ? CopyTreeEntry(i, true) : MoveEntry(i);
      if (result != CopyOk) {
        if ((tree || result != OverwriteDeclined) && !EntryIds[i].name.empty()) kept[EntryIds[i].name] = EntryIds[i];
        continue;
      }
      unselectTotals(i);
      SourceDir = ChangeDirOrStay(SourceDir);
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
  reselectKept(kept);
  NeedRedraw = true;
}
