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
#include "util/strings.h"

// The longest directory the prompt shows in full: the field after it keeps
// at least 40 columns; a longer one shows "..." and its last characters.
static constexpr int MaxShownDir = 31;

static Str promptDirectory() {
  if (SourceDir.Length() <= MaxShownDir) return SourceDir;
  return Str("...") + RightStr(MaxShownDir - 3, SourceDir);
}

// The longest command line the prompt takes.
static constexpr int MaxCommandLine = MaxEditLength;

// Prompt "<SourceDir>> " at column 3 of row 25, the field up to column 75
// holding KeyCode as it was typed; the line keeps the case it is typed in,
// holds up to 4,096 characters and scrolls inside the field; a key typed
// at a full line beeps and never takes the place of another character.
// Only Enter ends the line (a full field or the cursor on the last
// character does not), and a non-empty line runs in a window over rows
// 2-25 with a pause after it; the listing follows whatever directory the
// command left current. InputLine keeps the line's first 80 characters, as
// the shared input text of the main program. Esc cancels: nothing runs and
// the screen is as it was before the key.
void TypedCommand() {
  SaveScreen(1);
  std::string line(1, static_cast<char>(KeyCode));
  Str dir = promptDirectory();
  bool endsByItself = WidgetSettings.EndsByItself;
  WidgetSettings.EndsByItself = false;
  AskLongText(3, 25, 71 - dir.Length(), dir + "> ", 0, line, MaxCommandLine);
  WidgetSettings.EndsByItself = endsByItself;
  InputLine = PStr<80>(line);
  if (LastKey == KeyEnter && !line.empty()) {
    ConsoleGotoXY(1, 2);
    RunCommandLine(line, 1, 2, 80, 25, 15, 0, true, true, true);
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
