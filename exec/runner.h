// This unit provides the command runner: a command line run through the
// command interpreter (COMSPEC with "/C ") inside a framed window, with an
// optional executing header and a pause afterwards, and the same window
// telling why a command is not run.
// Globals: ShowHeader, PauseText. Start-up: InitRunner.
#pragma once

#include <cstdint>
#include <string>

#include "util/pstr.h"

extern bool ShowHeader;
extern Str PauseText;

void InitRunner();
void RunCommand(const Str& command, int left, int top, int right, int bottom, int fore, int back, bool popup,
                bool effects, bool pause);
// RunCommand with a command line of any length (code page 437), as the
// typed command line and the tools give it.
void RunCommandLine(const std::string& command, int left, int top, int right, int bottom, int fore, int back,
                    bool popup, bool effects, bool pause);
// The window RunCommand would open for command (frame, header when
// ShowHeader), with reason written inside it instead of running anything,
// and a pause for a key; the window is closed again when it is a popup.
void ShowNotRun(const std::string& command, const std::string& reason, int left, int top, int right, int bottom,
                int fore, int back, bool popup, bool effects);
Str GetComSpec();
// "[ Executing " + command + " ]" from col + 3 on row, cut with "..." so it
// ends before the frame's corner at column right.
void ShowExecHeader(int col, int row, int right, int fore, int back, const std::string& command);
void PauseForKey(int row);
