// This unit provides Enter on the entry under the cursor: up to the parent,
// into a directory, or the open menu that starts the binary editor, the
// text editor or the browser named in the tool-name slots, or runs the file
// itself. Globals: none beyond the menu's two choices kept here between
// calls; start-up: none.
#include "exec/runner.h"
#include "fileops/copy.h"
#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "shell/toolslots.h"
#include "tui/choicebar.h"
#include "tui/windows.h"
#include "util/strings.h"

// The picked options of the open menu (1 EDIT, 2 BROWSE, 3 EXECUTE, 4 EXIT)
// and of the editor question (1 BINARY, 2 TEXT).
static uint8_t menuChoice;
static uint8_t editorChoice;

// The extensions EXECUTE runs, as directory entries spell them.
static const char* const programExtensions[] = {".EXE", ".COM", ".BAT"};

static bool isProgram(const Str& ext) {
  for (const char* p : programExtensions)
    if (ext == p) return true;
  return false;
}

// Makes target the source directory (or stays where we are when it cannot
// be entered) and lists it from the top. A directory that is still there
// but cannot be entered (no permission, a host path past the host's limit)
// is reported as refused; one that is gone is simply no longer listed.
// index is the entry's slot (the parent line has no identity).
static void enterDirectory(const Str& target, int index) {
  Str here = CurrentDirectory();
  ChangeDirOrStay(target);
  if (CurrentDirectory() == here) {
    DosFileRef listed;
    if (!EntryRef(index, listed) || DosRefCheck(listed) != DosErrFileNotFound) ShowErrorBox(AccessDenied);
  }
  SourceDir = CurrentDirectory();
  LoadDirectory();
  CursorRow = 5;
  TopOffset = 0;
  NeedRedraw = true;
}

// A tool slot with every space removed, then the file's name; a name that
// starts with "-" is given with its directory (".\-C"), so the tool cannot
// take it for an option.
static Str toolCommand(int slot, const Str& fileName) {
  Str name = fileName.Length() > 0 && fileName.At(1) == '-' ? Str(".\\") + fileName : fileName;
  return StripChar('A', ' ', ToolSlot(slot)) + " " + name;
}

// Runs a tool on rows 2-25 of the cleared screen, returning when it ends.
static void runTool(const Str& command) {
  RunCommand(command, 1, 2, 80, 25, 15, 0, false, false, false);
}

// The list read again after a program ran on the entry, so its size and
// date show what the program did; the cursor stays on the entry while it
// still exists (its name is the one the new listing gives it).
static void reloadKeepingCursor(const Str& entryName) {
  int keptIndex = CursorIndex();
  LoadDirectory();
  int index = keptIndex;
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryName(FileList[i], 3, 15) == entryName) {
      index = i;
      break;
    }
  PlaceCursorOn(index);
}

// True when the entry's DOS name, which the command line is made of, still
// names the host file the entry was listed from: a name may have come to
// stand for another file since (its alias taken by a newer name), and a
// tool would then open, and an editor write, that other file.
static bool namesTheListedFile(int index, const Str& fileName) {
  const std::string& listed = EntryIds[index].name;
  if (listed.empty()) return true;  // nothing known to compare with
  DosFileRef now;
  bool exists = false;
  return DosRefLocate(fileName, now, exists) == DosOk && exists && now.name == listed;
}

static void openMenu(int index, const EntryLine& line) {
  SaveScreen(1);
  Str dir, name, ext;
  SplitName(EntryName(line, 3, 15), dir, name, ext);
  Str fileName = name + ext;
  Str entryName = EntryName(line, 3, 15);
  bool ran = false;
  menuChoice = 4;
  ShowHeader = true;
  ChoiceBar(5, 11, Str("What do you want to do: "), Str("__EDIT__ __BROWSE__ __EXECUTE__ __EXIT__"), menuChoice);
  if (menuChoice != 1) ConsoleClearScreen();
  if (menuChoice >= 1 && menuChoice <= 3 && !namesTheListedFile(index, fileName)) {
    ShowErrorBox(SourceOpenFailed);
    menuChoice = 4;
  }
  switch (menuChoice) {
    case 1:
      editorChoice = 2;
      ChoiceBar(29, 12, Str(), Str("_BINARY_ __TEXT__"), editorChoice);
      ConsoleClearScreen();
      if (editorChoice == 1) runTool(toolCommand(BinaryEditorSlot, fileName));
      if (editorChoice == 2) runTool(toolCommand(TextEditorSlot, fileName));
      ran = editorChoice == 1 || editorChoice == 2;
      break;
    case 2:
      runTool(toolCommand(BrowserSlot, fileName));
      ran = true;
      break;
    case 3:
      // The program runs without arguments: no prompt has asked for any,
      // and whatever an earlier prompt left in InputLine is not meant for it.
      // It is named with its directory, so the interpreter runs this file and
      // not a program of the same name along PATH.
      if (isProgram(ext)) {
        RunCommand(Str(".\\") + fileName, 1, 2, 80, 25, 15, 0, true, true, true);
        ran = true;
      }
      break;
    default:
      break;
  }
  RestoreScreen(1);
  FreeScreen(1);
  if (ran) reloadKeepingCursor(entryName);
  NeedRedraw = true;
}

void OpenEntry() {
  int index = CursorIndex();
  if (index < 1 || index > EntryCount) return;
  const EntryLine& line = FileList[index];
  uint8_t marker = line.Length() > 0 ? line.At(1) : uint8_t{MarkFile};
  if (marker == MarkParent)
    enterDirectory(Str(".."), index);
  else if (marker == MarkDirectory)
    enterDirectory(EntryName(line, 3, 15), index);
  else
    openMenu(index, line);
}
