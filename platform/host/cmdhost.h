// This unit declares the host services of the command interpreter kivocmd:
// buffered output, line and key input (a terminal read key by key when
// asked), code page 437 <-> host text, the environment, Ctrl-C, the console,
// descriptors, processes, host directories, file times and the DOS state
// handed back to the program that started it. Globals (in cmdhost.cpp): the
// output buffer, the interrupt flag, the state descriptor, the console
// descriptors and the saved terminal mode. Start-up: InstallInterruptHandler,
// KeepConsole and TakeStateFd, called by the main program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Standard output, buffered: raw bytes, or code page 437 text sent as UTF-8.
void OutRaw(const std::string& bytes);
void OutText(const std::string& text);
void OutLine(const std::string& text);
void OutFlush();
// A message on standard error (standard output is flushed first).
void ErrLine(const std::string& text);
// Standard output that could not all be written (a full disk or a file-size
// limit: "Insufficient disk space"; another failure: "Write fault"; a pipe
// whose reader has gone: no message) is reported once, when it fails, and
// what follows for the same descriptor is dropped. True when that happened
// since the last call, which starts the record anew.
bool OutTakeFault();
// One line of standard input without its line end, as code page 437; false
// at the end of the input or on an interrupt.
bool ReadInputLine(std::string& line);
// One key from standard input, without waiting for Enter on a terminal and
// without echo; false at the end of the input or on an interrupt.
bool ReadKey(char& key);
// A terminal on standard input switched to reading key by key without echo
// (on) or back (off); false when standard input is no terminal.
bool HostRawInput(bool on);
// One byte of standard input: waits up to timeoutMs (-1: without end);
// -1 when none came in time, -2 at the end of the input or on an interrupt.
int HostReadByte(int timeoutMs);
// Standard input up to a Ctrl-Z or its end (COPY CON): on a terminal the
// lines as typed, Ctrl-Z arriving as a character. False on an interrupt.
bool HostReadUntilCtrlZ(std::string& text);
// True when the descriptor (0 standard input, 1 output) is a terminal.
bool HostIsTerminal(int fd);
// Rows and columns of the terminal on standard output (25 x 80 when it is
// none).
int TerminalRows();
int TerminalColumns();
// The console the interpreter started on (its first standard input and
// output), kept by KeepConsole at start-up: a new descriptor for it.
void KeepConsole();
int HostConsoleFd(bool write);

// Code page 437 <-> host text.
std::string ToHost(const std::string& text);
std::string FromHost(const std::string& host);

// The environment in host form.
bool EnvGet(const std::string& name, std::string& hostValue);
void EnvSet(const std::string& name, const std::string& hostValue);  // empty removes
void EnvUnset(const std::string& name);
std::vector<std::string> EnvList();  // "NAME=value", host form
// The bytes the environment's entries take ("NAME=value" and its end byte
// each), now and as they would be with name set to hostValue (an empty
// value: name removed).
size_t EnvSize();
size_t EnvSizeWith(const std::string& name, const std::string& hostValue);

// Ctrl-C: SIGINT sets a flag instead of ending the interpreter.
void InstallInterruptHandler();
bool Interrupted();
void ClearInterrupt();

// Descriptors (standard input is 0, output 1).
int HostOpenRead(const std::string& hostPath);
int HostOpenWrite(const std::string& hostPath, bool append);
// Why a redirection's file was not opened.
constexpr int HostOpenFailed = -1;      // no such file, no permission, ...
constexpr int HostOpenNotAFile = -3;    // a directory, FIFO, device, socket or link
// The file of a redirected input: a regular file (through links), opened
// only after it was seen to be one, so a FIFO or device is never opened;
// the open file is checked to be the file seen.
int HostOpenInputFile(const std::string& hostPath);
// The file of redirected output: name in the host directory hostDir, which
// is opened once and must be the directory of dirDev and dirIno (the one
// the name was looked up in: another put in its place since is refused);
// the file is reached through that descriptor and never through a link in
// name. A new one (exists false) is created exclusively, never replacing
// an entry that came meanwhile, and is the descriptor's own file from then
// on. An existing one must still be the regular file of dev and ino (the
// entry as it was looked up), not read-only; it is emptied unless append.
int HostOpenOutputIn(const std::string& hostDir, uint64_t dirDev, uint64_t dirIno, const std::string& name, bool exists,
                     uint64_t dev, uint64_t ino, bool append);
int HostSaveFd(int target);                 // a copy of target, to restore later
void HostMoveFd(int fd, int target);        // target becomes fd; fd is closed
bool HostPipe(int& readEnd, int& writeEnd);
void HostClose(int fd);
// Writes all of bytes to fd; false on failure.
bool HostWriteAll(int fd, const std::string& bytes);

// Processes. HostFork returns 0 in the child, -1 on failure.
int HostFork();
[[noreturn]] void HostExit(int status);
int HostWait(int pid);  // exit status, 128 + signal
// In a child: runs the host program; on failure a message and status 126.
[[noreturn]] void HostExec(const std::string& hostPath, const std::vector<std::string>& hostArgs);
// Fork, exec and wait; the child starts in the host working directory.
int HostRun(const std::string& hostPath, const std::vector<std::string>& hostArgs);

// The host path of this interpreter's own executable; empty when the
// system does not tell it.
std::string HostOwnProgram();
// The host names a pattern with *, ? or [ matches, as a POSIX shell expands
// a word (glob(3): sorted, a leading "." matched only by a "." in the
// pattern, a "\" taken as a plain character); empty when it matches nothing or
// cannot be read.
std::vector<std::string> HostGlob(const std::string& hostPattern);

std::string HostCwd();
bool HostIsDir(const std::string& hostPath);
// True when an entry of exactly that host name is there (a link counts,
// broken or not).
bool HostExists(const std::string& hostPath);
// True when the entry of that host name is a symbolic link.
bool HostIsLink(const std::string& hostPath);
// The entry of hostDir whose name equals one of the names ignoring case, in
// the order of names; it must be a regular file, executable unless its name
// ends in ".BAT". Empty when none.
std::string HostFindInDir(const std::string& hostDir, const std::vector<std::string>& names);
// Gives to the file the modification time of another; false on failure.
bool HostCopyTimes(const std::string& fromHost, const std::string& toHost);
// The whole content of a host file; false when it cannot be read.
bool HostReadFile(const std::string& hostPath, std::string& content);

// The DOS state goes back to the program that started kivocmd (KIVOS_STATEFD).
void TakeStateFd();
void WriteStateBack();
// In a forked child of the interpreter: the state is not written from there.
void ForgetStateFd();
