// This unit provides the options every program of the system takes in the
// host's own form: --help and --version (also -h and /?), read before any
// start-up step, so they work without a terminal. Globals: none. Start-up:
// none.
#pragma once

// The release every program reports.
inline constexpr const char* ProgramVersion = "2.5";

// Reads the options among argv[1] .. argv[last - 1] (last = argc when every
// argument may be one; kivocmd stops at its /C or /K). "--help", "-h" or
// "/?" prints help to standard output; "--version" prints name and
// ProgramVersion; any other argument that starts with "-" is an unknown
// option: one line on standard error naming it and pointing at --help.
// Result: the exit code to end with (0 after help or version, 2 after an
// unknown option), or -1 when the program should start as usual. Anything
// else (DOS-style switches such as /M) is left to the program.
int HandleProgramOptions(int argc, char** argv, int last, const char* name, const char* help);
