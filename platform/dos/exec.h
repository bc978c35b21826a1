// This unit provides DOS load-and-execute (interrupt 21h function 4Bh) on a
// terminal: the child runs on a pseudo-terminal of the output window's size
// with TERM=xterm-256color, its output (handles 1 and 2) is read by the
// emulator window and drawn there, keys typed meanwhile reach it as an xterm
// sends them, its session ends when the user gives up on it or the program
// ends, and the DOS state travels to the child and back from kivocmd.
// Globals: the last exit status, the sessions still alive. No start-up step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/termwin.h"
#include "util/pstr.h"

// Function 4Bh/00h: runs program with the command tail and waits for it.
// program: a host path, a DOS path (drive letter or backslash) or a bare name
// found along the host PATH; its first 79 characters are used. commandTail
// (code page 437): a tail that begins with "/C " reaches the child as the two
// arguments "/C" and the rest (a POSIX shell gets "-c" and the rest), the
// rest up to DosExecMaxLine characters, so a long typed command line reaches
// the interpreter whole; any other tail is cut to 126 characters, as DOS
// cuts it, and reaches the child as its blank-separated words.
// window: the rectangle of the screen the child's terminal shows in (see
// TermWindow); the pseudo-terminal has its size.
// Environment of the child: the program's, with TERM=xterm-256color, COLUMNS,
// LINES, KIVOS_DOSSTATE (the DOS state) and KIVOS_STATEFD (a descriptor on
// which kivocmd writes its final DOS state, which is applied after the run).
// Keys typed meanwhile (PlatformTakeRawInput; headless: the bytes queued by
// HeadlessPushChildInput) are decoded and sent as an xterm-256color terminal
// sends them (TermWinEncodeKey): Ctrl-C is 03h, which the terminal turns
// into an interrupt (a child that has closed its terminal gets the interrupt
// sent directly). A second Ctrl-C within a second while Ctrl-C interrupts,
// or Ctrl-\ at any time, ends the child's session for good: HUP, and KILL
// after half a second. The screen is presented as output arrives, at most
// 60 times a second. The run ends with the child: output still in the
// terminal is drained until it has been quiet for 40 ms (1 s at most), so a
// grandchild that keeps the terminal open cannot hold it. A child's own
// redirections are kept: what it writes to a file does not reach the window.
// When the program's own terminal goes away meanwhile, the child's session
// is ended and the program exits.
// Result: 0 when the child was started and has ended (its own exit code is
// not part of it), else 2 not found (an empty program included), 5 access
// denied, 8 not enough memory, 11 bad format; nothing runs then.
constexpr size_t DosExecMaxLine = 8192;
uint16_t DosExec(const Str& program, const std::string& commandTail, const TermWindow& window);

// Whether the listed file ref names could be started as a host program,
// asked without running anything (EXECUTE says why before it tries): 0 when
// it may run (a program, a script whose interpreter is there, or a file
// whose start the system alone can judge); DosErrAccessDenied when this user
// may not execute it; DosErrInvalidAccess when it is no regular file (a
// FIFO, a socket, a device, a directory); DosErrFileNotFound, with the
// interpreter its first line names in interpreter (code page 437), when that
// is not there or cannot run; DosErrFileNotFound with an empty interpreter
// when the file is gone or is no longer the one listed. Looked up in the
// listed directory only (ref's directory identity).
uint16_t DosExecCheck(const DosFileRef& ref, std::string& interpreter);

// Ends the sessions of children that are still alive (processes a child
// left behind): HUP, then KILL after the grace. Run on every way out of the
// program, from signal handlers too (async-signal-safe).
void DosEndChildren();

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
