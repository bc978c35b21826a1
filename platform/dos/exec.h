// This unit provides DOS load-and-execute (interrupt 21h function 4Bh) and
// the console output vector that windowed execution hooks: the child runs on
// a pseudo-terminal of the window's size with TERM=dumb, its output (handles
// 1 and 2) is decoded from UTF-8 to code page 437 and handed byte by byte to
// the current output vector, keys typed meanwhile go to the child, and the
// DOS state travels to the child and back from kivocmd.
// Globals: the output vector, the last exit status. No start-up step.
#pragma once

#include <cstdint>

#include "util/pstr.h"

// The console output vector: where a running child's console bytes go, one
// code page 437 byte per call. The default writes them to the console.
using DosOutputHandler = void (*)(uint8_t ch);
DosOutputHandler DosGetOutputVector();
// nullptr puts the default back.
void DosSetOutputVector(DosOutputHandler handler);

// Function 4Bh/00h: runs program with the command tail and waits for it.
// program: a host path, a DOS path (drive letter or backslash) or a bare name
// found along the host PATH; its first 79 characters are used. commandTail:
// at most 126 characters are passed; a tail that begins with "/C " reaches
// the child as the two arguments "/C" and the rest (a POSIX shell gets "-c"
// and the rest), any other tail as its blank-separated words.
// cols x rows: the size of the pseudo-terminal (the output window).
// Environment of the child: the program's, with TERM=dumb, COLUMNS, LINES,
// KIVOS_DOSSTATE (the DOS state) and KIVOS_STATEFD (a descriptor on which
// kivocmd writes its final DOS state, which is applied after the run).
// Keys typed meanwhile (PlatformTakeRawInput; headless: the bytes queued by
// HeadlessPushChildInput) go to the child's terminal as typed: CR for Enter,
// 03h for Ctrl-C, which the terminal turns into an interrupt (a child that
// has closed its terminal gets the interrupt sent directly). The run ends
// with the child: output still in the terminal is drained until it has been
// quiet for 40 ms (1 s at most), so a grandchild that keeps the terminal
// open cannot hold it. A child's own redirections are kept: what it writes
// to a file does not reach the window.
// Result: 0 when the child was started and has ended (its own exit code is
// not part of it), else 2 not found (an empty program included), 5 access
// denied, 8 not enough memory, 11 bad format; nothing runs then.
uint16_t DosExec(const Str& program, const Str& commandTail, int cols, int rows);

// The exit status of the last child DosExec ran (128 + signal when a signal
// ended it; -1 when none ran).
int DosExecExitStatus();

// True when the environment variable is set (even to an empty value); the
// value comes back in value.
bool DosEnvLookup(const Str& name, Str& value);

// The host path of the kivocmd that stands beside the running program: the
// same directory once installed, ../command/kivocmd in the build tree.
// Empty when neither exists.
Str DosDefaultComSpec();
