// This file contains the command runner: one command line run through the
// command interpreter ("/C " and the command) inside a frame, with the
// optional executing header and the pause prompt.
// Globals: ShowHeader, PauseText. Start-up: InitRunner.
#include "exec/runner.h"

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

// "[ Executing " + command + " ]" at col + 3 on row; not cut to any width.
void ShowExecHeader(int col, int row, int fore, int back, const Str& command) {
  Str text = "[ Executing ";
  text += command;
  text += " ]";
  WriteAttrText(col + 3, row, MakeAttr(fore, back), text);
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

// Runs command through the interpreter in the frame left..bottom: as a popup
// window (restored afterwards, ExplodeSound = effects meanwhile) or as a plain
// frame, with the header when ShowHeader, and a pause when asked, or when
// the command could not be started (the interpreter did not load, or it
// ended with 126 or 127, a shell's statuses for a command that cannot be
// run or found), so that its message stays readable.
void RunCommand(const Str& command, int left, int top, int right, int bottom, int fore, int back, bool popup,
                bool effects, bool pause) {
  Str cmd = command;
  bool keptSound = ExplodeSound;
  if (popup) {
    ExplodeSound = effects;
    OpenExplodingWindow(left, top, right, bottom, fore, back, 1);
  } else {
    DrawFrame(left, top, right, bottom, fore, back, 1);
  }
  if (ShowHeader) ShowExecHeader(left, top, fore, back, cmd);
  Str program = GetComSpec();
  Str tail = "/C ";
  tail += cmd;
  uint16_t result = ExecInWindow(program, tail, left + 1, top + 1, right - 1, bottom - 1, MakeAttr(fore, back));
  if (pause || notStarted(result)) PauseForKey(bottom);
  if (popup) CloseWindow();
  ExplodeSound = keptSound;
}
