// This unit provides the selection commands: Space toggles the entry under
// the cursor, "+" and "-" select and deselect every entry whose line holds a
// typed text. The totals SelectedCount and SelectedBytes follow each marker
// change. No globals of its own, no start-up step.
#include "fileops/copy.h"
#include "shell/commands.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "shell/mainloop.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/strings.h"

// The marker a line gets back when it is deselected.
static uint8_t deselectedMarker(const EntryLine& line) {
  if (IsParentLine(line)) return MarkParent;
  if (IsDirectoryLine(line)) return MarkDirectory;
  return MarkFile;
}

static void setMarker(int slot, uint8_t marker) {
  if (FileList[slot].Empty()) return;
  FileList[slot].At(1) = marker;
}

// Space: toggles the entry at CursorIndex (any line: file, directory or the
// parent line) and moves the cursor one row down, never below the last entry.
// A row past the end of the listing holds no entry and toggles nothing.
void ToggleSelection() {
  int slot = CursorIndex();
  if (slot >= 1 && slot <= EntryCount && !StripChar('A', ' ', FileList[slot]).Empty()) {
    const EntryLine& line = FileList[slot];
    uint8_t marker = line.At(1) == MarkSelected ? deselectedMarker(line) : uint8_t{MarkSelected};
    setMarker(slot, marker);
    if (marker == MarkSelected) {
      AddBytes(SelectedBytes, EntrySizes[slot]);
      ++SelectedCount;
    } else {
      AddBytes(SelectedBytes, -EntrySizes[slot]);
      --SelectedCount;
    }
    DrawSelectedLine();
  }
  ++CursorRow;
  if (CursorRow > EntryCount + 4) CursorRow = EntryCount + 4;
}

// Asks for the search text on a saved screen; leaves it in InputLine. The
// prompt ends only at Enter or Esc: a full field (eight characters typed)
// does not end it, so the Enter typed after them ends the prompt and never
// reaches the file list as a command.
static void askPattern() {
  SaveScreen(1);
  InputLine.Clear();
  WriteCentered(18, 0, 7, "  Enter SEARCH PATTERN (* = ALL)  ");
  bool endsByItself = WidgetSettings.EndsByItself;
  WidgetSettings.EndsByItself = false;
  AskString(5, 20, 8, "Search String: ", 1, InputLine);
  WidgetSettings.EndsByItself = endsByItself;
}

static void endPattern() {
  RestoreScreen(1);
  FreeScreen(1);
  DrawSelectedLine();
}

// True when the text occurs anywhere in the whole line, or is exactly "*".
static bool lineMatches(int slot) { return InputLine == "*" || FileList[slot].Find(InputLine) > 0; }

// "+": selects every unselected entry whose line holds the typed text.
void SelectByText() {
  askPattern();
  if (!InputLine.Empty()) {
    for (int i = 1; i <= EntryCount; ++i) {
      if (!lineMatches(i) || FileList[i].At(1) == MarkSelected) continue;
      setMarker(i, MarkSelected);
      ++SelectedCount;
      AddBytes(SelectedBytes, EntrySizes[i]);
    }
  }
  endPattern();
}

// "-": deselects every selected entry whose line holds the typed text.
void DeselectByText() {
  askPattern();
  if (!InputLine.Empty()) {
    for (int i = 1; i <= EntryCount; ++i) {
      if (!lineMatches(i) || FileList[i].At(1) != MarkSelected) continue;
      setMarker(i, deselectedMarker(FileList[i]));
      --SelectedCount;
      AddBytes(SelectedBytes, -EntrySizes[i]);
    }
  }
  endPattern();
}
