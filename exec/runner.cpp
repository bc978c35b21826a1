// This file contains the command runner: one command line run through the
// command interpreter ("/C " and the command) inside a frame, with the
// optional executing header and the pause prompt.
// Globals: ShowHeader, PauseText. Start-up: InitRunner.
#include "exec/runner.h"

#include <algorithm>

#include "exec/winexec.h"
#include "platform/dos/exec.h"
#include "platform/pc/keyboard.h"
#include "tui/screen.h"
#include "tui/windows.h"

bool ShowHeader = false;
Str PauseText;

// Start values; every exploding window of the program grows without a pause
// between its frames from here on.
void InitRunner() {
  ShowHeader = false;
  PauseText = " PAUSED  - Press a key ";
  ExplodeDelay = 0;
}

// The command interpreter: COMSPEC when the environment has it (an empty
// value stays empty, so nothing can run), else the kivocmd beside this program.
Str GetComSpec() {
  Str value;
  if (DosEnvLookup("COMSPEC", value)) return value;
  return DosDefaultComSpec();
}

// "[ Executing " + command + " ]" from col + 3 on row; a command too long
// for the frame keeps its start, then "...", so the header ends with one
// line of the border left before the corner at column right (a long typed
// command would otherwise break the frame).
void ShowExecHeader(int col, int row, int right, int fore, int back, const std::string& command) {
  const std::string open = "[ Executing ", close = " ]";
  int room = right - 1 - (col + 3) - static_cast<int>(open.size() + close.size());
  if (room < 4) return;
  std::string shown = command;
  if (static_cast<int>(shown.size()) > room) shown = shown.substr(0, static_cast<size_t>(room - 3)) + "...";
  WriteAttrText(col + 3, row, MakeAttr(fore, back), Str(open + shown + close));
}

// PauseText at column 29 of row in white on black, then one key straight from
// the BIOS (no click); the second byte of an extended key is taken too.
void PauseForKey(int row) {
  WriteAttrText(29, row, MakeAttr(15, 0), PauseText);
  if (BiosReadKey() == 0) BiosReadKey();
}

static bool notStarted(uint16_t result) {
  int status = DosExecExitStatus();
  return result != 0 || status == 126 || status == 127;
}

// Opens the frame of a run: as a popup window (ExplodeSound = effects
// meanwhile, the old value back in keptSound) or as a plain frame, with the
// header when ShowHeader.
static void openRunFrame(const std::string& command, int left, int top, int right, int bottom, int fore, int back,
                         bool popup, bool effects, bool& keptSound) {
  keptSound = ExplodeSound;
  if (popup) {
    ExplodeSound = effects;
    OpenExplodingWindow(left, top, right, bottom, fore, back, 1);
  } else {
    DrawFrame(left, top, right, bottom, fore, back, 1);
  }
  if (ShowHeader) ShowExecHeader(left, top, right, fore, back, command);
}

static void closeRunFrame(bool popup, bool keptSound) {
  if (popup) CloseWindow();
  ExplodeSound = keptSound;
}

void RunCommand(const Str& command, int left, int top, int right, int bottom, int fore, int back, bool popup,
                bool effects, bool pause) {
  RunCommandLine(command.Std(), left, top, right, bottom, fore, back, popup, effects, pause);
}

// Runs command through the interpreter in the frame left..bottom: as a popup
// window (restored afterwards, ExplodeSound = effects meanwhile) or as a plain
// frame, with the header when ShowHeader, and a pause when asked, or when
// the command could not be started (the interpreter did not load, or it
// ended with 126 or 127, a shell's statuses for a command that cannot be
// run or found), so that its message stays readable.
void RunCommandLine(const std::string& command, int left, int top, int right, int bottom, int fore, int back,
                    bool popup, bool effects, bool pause) {
  bool keptSound;
  openRunFrame(command, left, top, right, bottom, fore, back, popup, effects, keptSound);
  Str program = GetComSpec();
  uint16_t result =
      ExecLineInWindow(program, "/C " + command, left + 1, top + 1, right - 1, bottom - 1, MakeAttr(fore, back));
  if (pause || notStarted(result)) PauseForKey(bottom);
  closeRunFrame(popup, keptSound);
}

// The reason in the window's rows from its top left, broken at blanks into
// lines of the window's width (a word longer than that is cut), on as many
// rows as the window has.
void ShowNotRun(const std::string& command, const std::string& reason, int left, int top, int right, int bottom,
                int fore, int back, bool popup, bool effects) {
  bool keptSound;
  openRunFrame(command, left, top, right, bottom, fore, back, popup, effects, keptSound);
  size_t width = static_cast<size_t>(right - left - 1);
  int row = top + 1;
  for (size_t at = 0; at < reason.size() && row < bottom && width > 0; ++row) {
    size_t n = std::min(width, reason.size() - at);
    if (at + n < reason.size()) {
      size_t blank = reason.rfind(' ', at + n);
      if (blank != std::string::npos && blank > at) n = blank - at;
    }
    WriteAttrText(left + 1, row, MakeAttr(fore, back), Str(reason.substr(at, n)));
    at += n;
    while (at < reason.size() && reason[at] == ' ') ++at;
  }
  PauseForKey(bottom);
  closeRunFrame(popup, keptSound);
}
