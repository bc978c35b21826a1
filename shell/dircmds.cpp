// This unit provides the directory and disk commands: make a directory (F4),
// change the source (F5) and the destination (F6), rename the entry under
// the cursor in place (Right) and format a floppy disk through FORMAT (F7).
// Globals: the format command's parts, kept between uses. Start-up: none.
#include "exec/runner.h"
#include "fileops/copy.h"
#include "fileops/delete.h"
#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"
#include "platform/pc/console.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tui/choicebar.h"
#include "tui/keys.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/strings.h"

// The parts of the FORMAT command; the drive stays for the next F7.
static Str formatDrive;
static Str sizeSwitch;
static Str quickSwitch;
static Str systemSwitch;
static Str unconditionalSwitch;

// The attribute bits a file can be given back (never the directory bit).
static constexpr uint16_t settableAttrs = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;

// The full path of a typed path relative to the current drive and
// directory; an empty text is the current directory itself. When the
// expansion fails the text comes back as typed, so the change that follows
// fails and the directory stays.
static Str expandPath(const Str& typed) {
  Str full;
  if (DosFullPath(typed.Empty() ? Str(".") : typed, full) != DosOk) return typed;
  return full;
}

// AskString into InputLine, ended only by Enter or Esc: a full field, or the
// cursor on its last character, does not end it, so the keys typed after
// that stay in the field instead of reaching the file list as commands.
static void askLine(int col, int row, int width, const Str& label, int style) {
  bool endsByItself = WidgetSettings.EndsByItself;
  WidgetSettings.EndsByItself = false;
  AskString(col, row, width, label, style, InputLine);
  WidgetSettings.EndsByItself = endsByItself;
}

// Asks for a path on the prompt row (an empty answer first) and gives back
// its full path.
static Str askPath(int width, const char* label) {
  InputLine.Clear();
  askLine(3, 22, width, Str(label), 1);
  DrawCommandPrompt();
  return expandPath(Str(InputLine));
}

// Shows one choice bar of the format questions and gives back the pick.
static uint8_t askFormat(const char* label, const char* options, uint8_t preselected) {
  uint8_t choice = preselected;
  ChoiceBar(10, 11, Str(label), Str(options), choice);
  return choice;
}

// F4: the typed name, cut to 8.3, becomes a directory. One that is not
// made (the name taken, no permission, a host path past the host's limit)
// is reported as refused; the list is read again either way.
void MakeDirectory() {
  do {
    InputLine.Clear();
    askLine(3, 22, 53, Str("New Directory Name: "), 1);
    DrawCommandPrompt();
  } while (!IsValidName(Str(InputLine)) && LastKey != KeyEsc);
  if (LastKey == KeyEsc) return;
  // The name as DOS takes it, as MD does: at most 8 characters and a
  // 3-letter extension, the rest dropped (PROJECTS2025 makes PROJECTS).
  Str dir, name, ext;
  SplitName(Str(InputLine), dir, name, ext);
  Str full;
  uint16_t rc = DosFullPath(dir + name + ext, full);
  if (rc == DosOk) rc = DosMkDir(full);
  if (rc != DosOk) ShowErrorBox(AccessDenied);
  LoadDirectory();
  NeedRedraw = true;
}

// F5 and F6 to a directory that is there but cannot be entered (no search
// permission, /root as a user): the box says so, and the directory stays.
static void reportRefusedChange(uint16_t error) {
  if (error == DosErrAccessDenied) ShowErrorBox(AccessDenied);
}

void ChangeSource() {
  SourceDir = askPath(61, "New Source: ");
  while (SourceDir.Length() > 3 && SourceDir.At(SourceDir.Length()) == '\\') SourceDir.SetLength(SourceDir.Length() - 1);
  uint16_t error;
  SourceDir = ChangeDirOrStay(SourceDir, error);
  reportRefusedChange(error);
  SourceDir = CurrentDirectory();
  CursorRow = 5;
  TopOffset = 0;
  // Reads the free space and the file count of the new source as well.
  LoadDirectory();
  NeedRedraw = true;
}

void ChangeDest() {
  DestDir = askPath(56, "New Destination: ");
  uint16_t error;
  DestDir = ChangeDirOrStay(DestDir, error);
  reportRefusedChange(error);
  DestFree = DosDiskFree(0);
  DestFileCount = CountFiles();
  SourceDir = ChangeDirOrStay(SourceDir);
  NeedRedraw = true;
}

// Renames from to to in the current directory. A rename needs no attribute
// change on the host, so the entry is renamed as it is; only when that is
// refused and the entry itself (never a link's target) is read-only does it
// lose the attribute for the rename and get it back afterwards, on whichever
// name the entry then has. True when the rename succeeded.
static bool renameKeepingAttrs(const Str& from, const Str& to) {
  uint16_t rc = DosRename(from, to);
  // A drive given up on (Abort or Fail) is not asked again.
  if (rc == DosOk || rc == DosErrNotReady) return rc == DosOk;
  DosFileRef entry;
  bool exists = false;
  uint16_t attr = 0;
  if (DosRefLocate(from, entry, exists) != DosOk || !exists || !DosRefReadOnly(entry) ||
      DosGetAttr(from, attr) != DosOk)
    return false;
  DosSetAttr(from, 0);
  bool renamed = DosRename(from, to) == DosOk;
  DosSetAttr(renamed ? to : from, attr & settableAttrs);
  return renamed;
}

void RenameEntry() {
  int index = CursorIndex();
  if (index < 1 || index > EntryCount) return;
  Str dir, name, ext;
  SplitName(EntryName(FileList[index], 3, 15), dir, name, ext);
  Str oldName = name + ext;
  // Asked again until the name is one a new entry can have; Esc, or the old
  // name kept (which may be a name no new entry could get, as CON), is no
  // change.
  do {
    InputLine = oldName;
    askLine(4, CursorRow, 12, Str(), 0);
  } while (!IsValidName(Str(InputLine)) && LastKey != KeyEsc && !(Str(InputLine) == oldName));
  if (InputLine.Empty() || LastKey == KeyEsc) return;
  // The new name as DOS takes it: at most 8 characters and a 3-letter
  // extension, the rest dropped, so the file gets exactly the name the line
  // then shows (README.TXTNO is README.TXT, which is no change at all).
  SplitName(Str(InputLine), dir, name, ext);
  Str newName = name + ext;
  if (newName == oldName) return;
  // The entry's own file, not whatever has its short name by now. An entry
  // whose file is gone or replaced, or whose name now stands for another
  // file, is reported as a file that cannot be opened; a file that cannot be
  // reached (a host path past the host's limit) or a rename refused (the new
  // name taken, no permission) as refused. The line then keeps the old name.
  DosFileRef listed, named;
  bool exists = false;
  if (EntryRef(index, listed)) {
    uint16_t rc = DosRefCheck(listed);
    if (rc == DosOk && (DosRefLocate(oldName, named, exists) != DosOk || !exists || named.name != listed.name))
      rc = DosErrFileNotFound;
    if (rc != DosOk) {
      ShowErrorBox(rc == DosErrFileNotFound ? uint8_t{SourceOpenFailed} : uint8_t{AccessDenied});
      return;
    }
  }
  if (!renameKeepingAttrs(oldName, newName)) {
    ShowErrorBox(AccessDenied);
    return;
  }
  // The line goes on standing for the same file under its new host name.
  DosFileRef renamed;
  if (!EntryIds[index].name.empty() && DosRefLocate(newName, renamed, exists) == DosOk && exists)
    EntryIds[index].name = renamed.name;
  EntryLine& line = FileList[index];
  line = OverlayStr(3, JustifyLeft(name, 8, ' '), line);
  line = OverlayStr(11, JustifyLeft(ext, 4, ' '), line);
}

void FormatDisk() {
  SaveScreen(1);
  sizeSwitch = "/F:360";
  uint8_t choice = askFormat("Which Drive: ", "__A__ __B__", 1);
  if (choice == 1) formatDrive = "A:";
  if (choice == 2) formatDrive = "B:";
  uint8_t size = askFormat("Special Size: ", "_360_ _720_ _1.2_ _1.4_ _2.8_", 2);
  uint8_t major = 0, minor = 0;
  DosVersion(major, minor);
  if (major <= 4) {
    ShowNotice(10, 15, 0, 6, Str("Function not Supported for DOS Version"));
    RestoreScreen(1);
    FreeScreen(1);
    return;
  }
  static const char* const sizes[] = {"/F:360", "/F:720", "/F:1.2", "/F:1.44", "/F:2.8"};
  if (size >= 1 && size <= 5) sizeSwitch = sizes[size - 1];
  quickSwitch = askFormat("Format Type: ", "_Quick_ _Slow_", 1) == 1 ? "/Q" : "";
  systemSwitch = askFormat("Include DOS: ", "_Yes_ _No_", 2) == 1 ? "/S" : "";
  unconditionalSwitch = askFormat("Care about Contents: ", "_Yes_ _No_", 2) == 2 ? "/U" : "";
  Str command = Str("FORMAT ") + formatDrive + sizeSwitch + quickSwitch + systemSwitch + unconditionalSwitch;
  // FORMAT's output starts at the window's top left, not where the last
  // question left the cursor.
  ConsoleGotoXY(1, 2);
  RunCommand(command, 1, 2, 80, 25, 15, 0, true, true, true);
  RestoreScreen(1);
  FreeScreen(1);
}
