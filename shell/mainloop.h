// This unit provides the main program of the file manager: start-up, the
// fixed screen, the key loop with its clock and dispatch table, and the exit
// sequence. Globals: KeyCode, NeedRedraw, InputLine, StartDate.
// Start-up: MainStartup, after RunModuleStartup.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern uint8_t KeyCode;
extern bool NeedRedraw;
extern PStr<80> InputLine;

struct StartDateRec {
  uint16_t year, month, day, dayOfWeek;
};
extern StartDateRec StartDate;

// The program's first parameter asks for monochrome colours: /M, any case
// (any other text is the start directory's name).
bool IsMonoSwitch(const char* param);

// The start-up steps of every module in their fixed order (tests run it too).
void RunModuleStartup();
// The main program's own start-up: colour scheme, fixed screen, first listing.
void MainStartup();
// One pass of the key loop; returns false when Esc ends the program.
bool MainLoopPass();
void MainLoop();
// The exit sequence without the end of the program: row wipe from 25 up to 1,
// the exit screen, console position 1,10, normal cursor (tests call it).
void ExitWipeAndFarewell();
// Esc: ExitWipeAndFarewell, then the program ends with exit code 0.
[[noreturn]] void ExitSequence();
void DrawFixedScreen();
// The time and date rows of the help panel (also while a call on a remote
// drive waits).
void DrawClockRows();
