// This unit declares kivocmd's parts: the host services (output, input,
// environment, descriptors and processes; the only code of the interpreter
// that knows POSIX), the line interpreter, the internal commands and the
// external command search. Texts are code page 437 bytes unless a name says
// "host" (bytes of the host's file names and environment, UTF-8).
#pragma once

#include <string>
#include <vector>

// ---- host.cpp: output, input, environment, descriptors, processes --------

// Standard output, buffered: raw bytes, or code page 437 text sent as UTF-8.
void OutRaw(const std::string& bytes);
void OutText(const std::string& text);
void OutLine(const std::string& text);
void OutFlush();
// A message on standard error (standard output is flushed first).
void ErrLine(const std::string& text);
// One line of standard input without its line end, as code page 437; false
// at the end of the input or on an interrupt.
bool ReadInputLine(std::string& line);
// Rows of the terminal on standard output (25 when it is none).
int TerminalRows();

// Code page 437 <-> host text.
std::string ToHost(const std::string& text);
std::string FromHost(const std::string& host);

// The environment in host form.
bool EnvGet(const std::string& name, std::string& hostValue);
void EnvSet(const std::string& name, const std::string& hostValue);  // empty removes
void EnvUnset(const std::string& name);
std::vector<std::string> EnvList();  // "NAME=value", host form

// Ctrl-C: SIGINT sets a flag instead of ending the interpreter.
void InstallInterruptHandler();
bool Interrupted();
void ClearInterrupt();

// Descriptors (standard input is 0, output 1).
int HostOpenRead(const std::string& hostPath);
int HostOpenWrite(const std::string& hostPath, bool append);
int HostSaveFd(int target);                 // a copy of target, to restore later
void HostMoveFd(int fd, int target);        // target becomes fd; fd is closed
bool HostPipe(int& readEnd, int& writeEnd);
void HostClose(int fd);

// Processes. HostFork returns 0 in the child, -1 on failure.
int HostFork();
[[noreturn]] void HostExit(int status);
int HostWait(int pid);  // exit status, 128 + signal
// In a child: runs the host program; on failure a message and status 126.
[[noreturn]] void HostExec(const std::string& hostPath, const std::vector<std::string>& hostArgs);
// Fork, exec and wait; the child starts in the host working directory.
int HostRun(const std::string& hostPath, const std::vector<std::string>& hostArgs);

std::string HostCwd();
bool HostIsDir(const std::string& hostPath);
// The entry of hostDir whose name equals one of the names ignoring case, in
// the order of names; it must be a regular file, executable unless its name
// ends in ".BAT". Empty when none.
std::string HostFindInDir(const std::string& hostDir, const std::vector<std::string>& names);
// The whole content of a host file; false when it cannot be read.
bool HostReadFile(const std::string& hostPath, std::string& content);

// The DOS state goes back to the program that started kivocmd (KIVOS_STATEFD).
void TakeStateFd();
void WriteStateBack();
// In a forked child of the interpreter: the state is not written from there.
void ForgetStateFd();

// ---- line.cpp: command lines, redirection, pipes, batch files -------------

extern bool EchoOn;
extern int LastStatus;
extern bool ExitRequested;
extern int ExitCode;

// Runs one command line (with %VAR% expansion inside a batch file); returns
// its exit status.
int RunLine(const std::string& line);
// Runs a batch file with its arguments (%0 the name, %1-%9 the rest).
int RunBatch(const std::string& hostPath, const std::vector<std::string>& args);
// SHIFT: %1 becomes %0, %2 becomes %1, and so on.
void BatchShift();
// The prompt text, "C:\DIR>".
std::string PromptText();

// ---- internal.cpp ----------------------------------------------------------

// The internal command named by word (upper case), with rest = the text
// after the name. Returns false when word is not an internal command.
bool RunInternal(const std::string& word, const std::string& rest, int& status);
// When the first word starts with an internal name followed by one of
// "\ . / + ; , =" (CD.., CD\, ECHO., DIR/W), the length of that name; else 0.
size_t InternalPrefix(const std::string& word);

// ---- external.cpp ----------------------------------------------------------

// Runs the external command word with its argument text (in this process when
// inChild, which then ends). Status 1 and "Bad command or file name" when it
// cannot be found.
int RunExternal(const std::string& word, const std::string& rest, bool inChild);

// ---- shared text helpers (line.cpp) ---------------------------------------

std::string Upper(std::string s);
std::string Lower(std::string s);
std::string Trim(const std::string& s);
// Words split at blanks, double quotes grouping (quotes kept).
std::vector<std::string> SplitWords(const std::string& text);
