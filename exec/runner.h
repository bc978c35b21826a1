// This unit provides the command runner: a command line run through the
// command interpreter (COMSPEC with "/C ") inside a framed window, with an
// optional executing header and a pause afterwards.
// Globals: ShowHeader, PauseText. Start-up: InitRunner.
#pragma once

#include <cstdint>

#include "util/pstr.h"

extern bool ShowHeader;
extern Str PauseText;

void InitRunner();
void RunCommand(const Str& command, int left, int top, int right, int bottom, int fore, int back, bool popup,
                bool effects, bool pause);
Str GetComSpec();
void ShowExecHeader(int col, int row, int fore, int back, const Str& command);
void PauseForKey(int row);
