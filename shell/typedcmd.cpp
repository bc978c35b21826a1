// This file contains the typed command line: a letter key, ".", "/" or "~" in
// the main loop opens a prompt on the bottom row pre-filled with that key,
// runs what is typed through the command runner and reads the source
// directory again.
// Globals: none of its own (InputLine, KeyCode belong to the main loop).
// No start-up step.
#include "exec/runner.h"
#include "platform/pc/console.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tui/keys.h"
#include "tui/widgets.h"
#include "tui/windows.h"

// Prompt "<SourceDir>> " at column 3 of row 25, the field holding KeyCode
// as it was typed; the line keeps the case it is typed in. A non-empty line
// ended with Enter runs in a window over rows 2-25 with a pause after it, and
// the listing follows whatever directory the command left current. Esc
// cancels: nothing runs and the screen is as it was before the key.
void TypedCommand() {
  SaveScreen(1);
  InputLine = PStr<80>::Char(KeyCode);
  AskText(3, 25, 71 - SourceDir.Length(), SourceDir + "> ", 0, InputLine);
  if (LastKey != KeyEsc && !InputLine.Empty()) {
    ConsoleGotoXY(1, 2);
    RunCommand(InputLine, 1, 2, 80, 25, 15, 0, true, true, true);
    RestoreScreen(1);
    SourceDir = CurrentDirectory();
    CursorRow = 5;
    TopOffset = 0;
    LoadDirectory();
    NeedRedraw = true;
  } else {
    RestoreScreen(1);
  }
  FreeScreen(1);
}
