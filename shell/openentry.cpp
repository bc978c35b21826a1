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
#include "platform/dos/exec.h"
#include "tui/choicebar.h"
#include "tui/windows.h"
#include "util/strings.h"

// The picked options of the open menu (1 EDIT, 2 BROWSE, 3 EXECUTE, 4 EXIT)
// and of the editor question (1 BINARY, 2 TEXT).
static uint8_t menuChoice;
static uint8_t editorChoice;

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

// The file's name as a tool or program gets it: one that starts with "-"
// is given with its directory (".\-C"), so it cannot be taken for an option.
static Str fileArgument(const Str& fileName) {
  return fileName.Length() > 0 && fileName.At(1) == '-' ? Str(".\\") + fileName : fileName;
}

// The characters the interpreter reads as separators or redirections
// outside double quotes: a word holding one is quoted.
static bool needsQuotes(const std::string& word) {
  return word.empty() || word.find_first_of(" \t<>|") != std::string::npos;
}

// The command line of a slot's tool on the file: the slot's words (see
// ToolWords), each quoted for the interpreter where it must be, then the
// file's name. False, with the reason in why, when the words cannot be
// given to the interpreter as they are (a word holding a double quote,
// which it has no way to pass on).
static bool toolCommand(int slot, const Str& fileName, std::string& command, std::string& why) {
  std::vector<std::string> words;
  if (!ToolWords(slot, words, why)) return false;
  if (words.empty()) {
    why = "no program is named";
    return false;
  }
  command.clear();
  // A bare program name goes in lower case, the way the interpreter takes a
  // Linux name: along PATH first, so a batch file of its name in the browsed
  // directory never stands in for the tool.
  if (words[0].find_first_of("\\/:") == std::string::npos)
    for (char& c : words[0])
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const std::string& w : words) {
    if (w.find('"') != std::string::npos) {
      why = "a word holds a double quote";
      return false;
    }
    command += needsQuotes(w) ? "\"" + w + "\"" : w;
    command += ' ';
  }
  command += fileArgument(fileName).Std();
  return true;
}

// Runs the tool of a slot on rows 2-25 of the cleared screen, returning when
// it ends; a tool whose words cannot be used says why in the same window
// and waits for a key.
static void runTool(int slot, const Str& fileName) {
  std::string command, why;
  if (toolCommand(slot, fileName, command, why))
    RunCommandLine(command, 1, 2, 80, 25, 15, 0, false, false, false);
  else
    ShowNotRun(ToolSlot(slot).Std(), "Cannot start the tool " + StripChar('B', ' ', ToolSlot(slot)).Std() + ": " + why,
               1, 2, 80, 25, 15, 0, false, false);
}

// EXECUTE: the file runs without arguments in a pop-up window that waits
// for a key. No prompt has asked for any, and whatever an earlier prompt
// left in InputLine is not meant for it. It is named with its directory, so
// the interpreter runs this file and not a program of the same name along
// PATH. A batch file is the interpreter's own to run; any other file is
// first asked whether it can run at all, and one that cannot (no execute
// permission, an interpreter its first line names that is not there) says
// why instead.
static void executeFile(int index, const Str& fileName, const Str& ext) {
  std::string command = ".\\" + fileName.Std();
  // Why a file is not run, by the answer of the check.
  static const struct {
    uint16_t rc;
    const char* why;
  } reasons[] = {
      {DosErrAccessDenied, "it is not a program (it has no execute permission)"},
      {DosErrInvalidAccess, "it is no regular file (a FIFO, a socket or a device)"},
      {DosErrPathNotFound, "it is a directory"},
      {DosErrFileNotFound, "the file is gone"},
  };
  DosFileRef listed;
  std::string interpreter;
  uint16_t rc = DosOk;
  if (IsDirectoryLine(FileList[index]))
    rc = DosErrPathNotFound;  // a selected directory, or the parent line
  else if (!(ext == ".BAT") && EntryRef(index, listed))
    rc = DosExecCheck(listed, interpreter);
  if (rc == DosOk) {
    RunCommandLine(command, 1, 2, 80, 25, 15, 0, true, true, true);
    return;
  }
  std::string reason = "Cannot execute " + fileName.Std() + ": ";
  if (!interpreter.empty()) {
    reason += "its interpreter " + interpreter + " is not there";
  } else {
    for (const auto& r : reasons)
      if (r.rc == rc) reason += r.why;
  }
  ShowNotRun(command, reason, 1, 2, 80, 25, 15, 0, true, true);
}

// The list read again after a program ran on the entry, so its size and
// date show what the program did; every entry still selected stays so (see
// LoadDirectoryKeepingSelection), and the cursor stays on the entry while it
// still exists (its name is the one the new listing gives it).
static void reloadKeepingCursor(const Str& entryName) {
  int keptIndex = CursorIndex();
  LoadDirectoryKeepingSelection();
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
      if (editorChoice == 1) runTool(BinaryEditorSlot, fileName);
      if (editorChoice == 2) runTool(TextEditorSlot, fileName);
      ran = editorChoice == 1 || editorChoice == 2;
      break;
    case 2:
      runTool(BrowserSlot, fileName);
      ran = true;
      break;
    case 3:
      executeFile(index, fileName, ext);
      ran = true;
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
