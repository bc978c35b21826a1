// This file contains the main program of the file manager: every module's
// start-up step in its fixed order, the colour scheme and the fixed 80 x 25
// screen, the key loop with its clock and dispatch table, and the exit
// sequence. Globals: KeyCode, NeedRedraw, InputLine, StartDate.
// Start-up: MainStartup, after RunModuleStartup.
#include "shell/mainloop.h"

#include "exec/runner.h"
#include "exec/winexec.h"
#include "fileops/copy.h"
#include "fileops/delete.h"
#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal.h"
#include "shell/commands.h"
#include "shell/drivebox.h"
#include "shell/filelist.h"
#include "shell/listwin.h"
#include "tui/adapter.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/widgets.h"
#include "tui/windows.h"
#include "util/blanker.h"
#include "util/clock.h"
#include "util/exitscreen.h"
#include "util/strings.h"

uint8_t KeyCode = 0;
bool NeedRedraw = false;
PStr<80> InputLine;
StartDateRec StartDate;

// The full redraw that opens the first pass and every pass after one that
// ended with NeedRedraw set.
static bool fullRedrawDue = true;

static const char* const TitleText = " Kivo's v2.5 - the Kivo's project";
static const char* const ProductText = "Kivo's v2.5";

void RunModuleStartup() {
  InitVideo();
  InitMonthNames();  // clock text
  InitKeyboard();
  InitWindows();
  InitWindowedExec();
  InitRunner();
  InitDeletion();
  InitWidgets();
  InitMonthNames();
  InitBlanker();
  InitCopyEngine();
  InitErrorBox();
}

static const char* const HelpLines[10] = {
    "F1.....Copy",       "F2.....Delete",         "F3.....Move",         "F4.....Mkdir",
    "F5.....Change Source", "F6.....Change Dest.", "F7.....Format Disk", "\x1a......Rename File",
    "+/-....Sel/Unsel",  "ALT-B  Blank Display",
};

struct ScreenLabel {
  int col, row;
  const char* text;
};

static const ScreenLabel Labels[] = {
    {6, 2, "Source Directory:"},
    {1, 3, "Destination Directory:"},
    {1, 22, "       Selected Files -      Bytes:"},
    {1, 23, "     Source Directory - Bytes Free:"},
    {1, 24, "Destination Directory - Bytes Free:"},
};

// The title row: text in 15 on 0, then the whole row in the accent colour.
static void drawTitleRow() {
  WriteAt(1, 1, 15, 0, TitleText);
  PaintRect(1, 1, 80, 1, 15, AccentBack);
}

// Everything below the title that never changes: labels, help panel, frame.
static void drawFixedParts() {
  FillRect(1, 2, 80, 25, 7, 0);
  for (const ScreenLabel& l : Labels) WriteAt(l.col, l.row, 7, 0, l.text);
  DrawFrame(59, 4, 80, 18, 15, 0, 1);
  DrawFrame(60, 5, 79, 7, 15, 0, 1);
  WriteAt(64, 6, 14, 0, "Kivo's Help");
  for (int i = 0; i < 10; ++i) WriteAt(60, 8 + i, TextFore, 0, HelpLines[i]);
  SetCursorPos(1, 1);
  DrawFrame(1, 4, 48, 21, 15, 0, 1);
}

void DrawFixedScreen() {
  ConsoleClearScreen();
  drawTitleRow();
  drawFixedParts();
}

// The colour scheme of a colour display and of a monochrome one.
struct ColourScheme {
  uint8_t accentBack, textFore;
  uint16_t popupFore, popupBack;
};
static const ColourScheme ColourSchemes[2] = {
    {0, 7, 15, 0},   // monochrome
    {4, 14, 15, 1},  // colour
};

bool IsMonoSwitch(const char* param) { return param[0] == '/' && (param[1] == 'M' || param[1] == 'm') && !param[2]; }

void MainStartup() {
  uint8_t month, day, dayOfWeek;
  DosGetDate(StartDate.year, month, day, dayOfWeek);
  StartDate.month = month;
  StartDate.day = day;
  StartDate.dayOfWeek = dayOfWeek;

  SetKeyClick(true);
  ConsoleSetFore(15);
  ConsoleSetBack(0);

  ColorDisplay = IsColorAdapter();
  if (IsMonoSwitch(PlatformParamStr(1).c_str())) ColorDisplay = false;
  const ColourScheme& scheme = ColourSchemes[ColorDisplay ? 1 : 0];
  AccentBack = scheme.accentBack;
  TextFore = scheme.textFore;
  PopupFore = scheme.popupFore;
  PopupBack = scheme.popupBack;

  WidgetSettings.EditFore = 15;
  WidgetSettings.EditBack = AccentBack;
  WidgetSettings.LabelFore = 15;
  WidgetSettings.LabelBack = AccentBack;
  WidgetSettings.FillChar = ' ';
  WidgetSettings.PromptInWindow = true;
  for (bool& t : WidgetSettings.Terminators) t = false;
  WidgetSettings.Terminators[KeyEnter] = true;
  WidgetSettings.Terminators[KeyEsc] = true;

  VerifyCopies = true;
  // On a terminal the first screen shows before the entries off it are
  // looked at; they are looked at while the program waits for the first key.
  DeferEntryDetails = !PlatformHeadless();
  BiosSetIdleWork(FillAllEntryDetails);

  ConsoleClearScreen();
  drawTitleRow();

  DestDir = CurrentDirectory();
  DestDir = ChangeDirOrStay(DestDir);
  SourceDir = DestDir;
  SourceDir = ChangeDirOrStay(SourceDir);

  SelectedBytes = 0;
  SourceFree = 0;
  DestFree = 0;
  TopOffset = 0;

  drawFixedParts();

  InstallDriveBoxes();
  CursorRow = 5;
  TopOffset = 0;
  SourceDir = CurrentDirectory();
  ReadableDir.Clear();  // no directory listed before the first
  LoadDirectory();
  fullRedrawDue = true;
}

// The date row's text, made again only when the start date it shows changes.
static const Str& dateText() {
  static StartDateRec madeFor{0, 0, 0, 0};
  static Str text;
  if (text.Length() == 0 || StartDate.year != madeFor.year || StartDate.month != madeFor.month ||
      StartDate.day != madeFor.day) {
    text = "Date:  " + MonthName(StartDate.month);
    text += " ";
    text += LongToText(StartDate.day);
    text += ", ";
    text += LongToText(StartDate.year);
    madeFor = StartDate;
  }
  return text;
}

// The time row and the date row of the help panel. The time text is padded
// to its longest form so that a shorter time leaves no character behind.
void DrawClockRows() {
  WriteAt(60, 19, TextFore, 0, "Time: " + JustifyLeft(TimeText(), 13, ' '));
  WriteAt(60, 20, TextFore, 0, dateText());
}

static void doNothing() {}
static void navigate() { NavigateKey(KeyCode); }
static void blankScreen() { ScreenBlanker(0, "Kivo's"); }

// The key table: every key code from `from` to `to` runs `action`.
struct KeyAction {
  uint8_t from, to;
  void (*action)();
};

static const KeyAction KeyTable[] = {
    {KeyEnter, KeyEnter, OpenEntry},
    {KeyEsc, KeyEsc, doNothing},  // the pass ends the program
    {' ', ' ', ToggleSelection},
    {'+', '+', SelectByText},
    {'-', '-', DeselectByText},
    {'A', 'z', TypedCommand},
    {'.', '/', TypedCommand},  // ./configure, /usr/bin/env
    {'~', '~', TypedCommand},  // ~/bin/tool
    {KeyAltB, KeyAltB, blankScreen},
    {KeyF1, KeyF1, CopySelection},
    {KeyF2, KeyF2, DeleteSelection},
    {KeyF3, KeyF3, MoveSelection},
    {KeyF4, KeyF4, MakeDirectory},
    {KeyF5, KeyF5, ChangeSource},
    {KeyF6, KeyF6, ChangeDest},
    {KeyF7, KeyF7, FormatDisk},
    {KeyHome, KeyHome, navigate},
    {KeyUp, KeyUp, navigate},
    {KeyPgUp, KeyPgUp, navigate},
    {KeyRight, KeyRight, RenameEntry},
    {KeyEnd, KeyEnd, navigate},
    {KeyDown, KeyDown, navigate},
    {KeyPgDn, KeyPgDn, navigate},
};

static void dispatch(uint8_t code) {
  for (const KeyAction& k : KeyTable)
    if (code >= k.from && code <= k.to) {
      k.action();
      return;
    }
}

bool MainLoopPass() {
  if (fullRedrawDue) RedrawListScreen();
  fullRedrawDue = false;
  // An "overwrite all" answer lasts for one command only.
  if (AutoOverwrite) AutoOverwrite = false;
  NeedRedraw = false;
  PaintRect(2, CursorRow, 47, CursorRow, 0, 7);
  // The clock shows seconds: idle, the loop wakes once a second for it, or
  // at a key.
  do {
    DrawClockRows();
  } while (!BiosWaitKeyOrNextSecond());
  // The key as typed: a letter that opens the command line keeps its case.
  KeyCode = ReadKeyCode();
  PaintRect(2, CursorRow, 47, CursorRow, TextFore, 0);
  // A typed character of code 128 and above is no command key, even where
  // its code is one's (pasted box drawing: ╝ has F2's code).
  FillAllEntryDetails();  // a key typed ahead comes before any wait
  if (KeyCode < 128 || !KeyWasTyped()) dispatch(KeyCode);
  // A drive that could not be mounted for the command: the engine's reason.
  ReportDriveProblem();
  AdjustCursor();
  if (NeedRedraw) {
    fullRedrawDue = true;
    return true;
  }
  DrawListRows();
  DrawCommandPrompt();
  return KeyCode != KeyEsc;
}

void MainLoop() {
  fullRedrawDue = true;
  // A start directory that has no DOS path is not silently replaced by the
  // root the list shows: the first screen says why.
  if (*DosStartProblem()) {
    RedrawListScreen();
    ShowNotice(10, 15, 0, 6, Str("Start directory not usable (") + Str(DosStartProblem()) + Str(")"));
  }
  while (MainLoopPass()) {
  }
  ExitSequence();
}

void ExitWipeAndFarewell() {
  HideCursor();
  for (int row = 25; row >= 1; --row) {
    for (int c = 1; c <= 15; ++c) {
      PaintRect(1, row, 80, row, c, 16 - c);
      DelayMs(1);
    }
    FillRect(1, row, 80, row, 15, 0);
  }
  ExitScreen(1, 15, 7, 14, 0, ProductText);
  ConsoleGotoXY(1, 10);
  NormalCursor();
}

void ExitSequence() {
  ExitWipeAndFarewell();
  PlatformExit(0);
}
