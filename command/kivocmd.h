// This unit declares kivocmd's parts: the line interpreter, batch files,
// the internal commands, the prompt's line editing and the external command
// search, over the host services of platform/host/cmdhost.h (output, input,
// environment, descriptors, processes).
// Texts are code page 437 bytes unless a name says "host" (bytes of the
// host's file names and environment, UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/cmdhost.h"
#include "util/pstr.h"

// ---- line.cpp: command lines, redirection, pipes, devices -------------

extern bool EchoOn;
extern int LastStatus;
extern int ErrorLevel;     // the exit status of the last program run
extern bool ExitRequested;
extern int ExitCode;
extern bool InPipeChild;   // this process runs one stage of a pipeline

// Runs one command line as typed (a batch file's lines come here expanded):
// pipes, redirection, then the command; returns its exit status.
int RunLine(const std::string& line);
// Runs one command whose redirections are already in place (FOR runs its
// command this way); past the nesting limit, "Commands nested too deeply".
int RunCommand(const std::string& text);
// From an internal command (IF, LH, CALL): command runs next, in its place,
// once it has returned (so nesting takes no stack), counted against the
// same nesting limit.
void HandOn(std::string_view command);
// The command HandOn left and nobody ran yet, taken (so it runs no more);
// false when there is none.
bool TakeHandedOn(std::string& command);

// One stage of a pipeline: its command text and its redirections.
struct Stage {
  std::string text;
  std::string input, output;
  bool append = false;
};
// The pipe stages of a line, split at | outside double quotes.
std::vector<std::string> SplitPipes(const std::string& line);
// Takes <, > and >> with their file names out of a stage's text into st
// (the last of each kind counts); false on a redirection without a name.
bool ParseStage(const std::string& s, Stage& st);

// The device a name stands for (DosDeviceOf of platform/dos/dos.h).
DosDevice DeviceOf(const std::string& name);
// A device as a new descriptor: NUL the host's null device, CON the console
// the interpreter started on; a printer or serial port is not attached
// here, which DOS reports as a fault of the device: -2 after that message.
int OpenDevice(DosDevice device, const std::string& name, bool write);
// A DOS path as the DOS services take it (at most 255 characters): a longer
// one becomes a path that names nothing, so it is reported as not found
// instead of being cut to the first 255 characters, another path.
Str DosPathArg(const std::string& path);
// The last part of a DOS path cut as DOS cuts a name it creates: 8
// characters, a dot and 3 ("PROJECTS2024" is "PROJECTS").
std::string CutTo83(const std::string& path);
// The name a command creates: the name itself when it already exists (a
// long host name included), else cut to 8.3.
std::string NewName(const std::string& path);
// True when the last part of path can name a new directory or a renamed
// entry: of the 8.3 form and no device name (DosNewNameForm), and without
// a character DOS refuses in a name (blanks, control characters and
// " * + , / : ; < = > ? [ \ ] |). MD and REN refuse any other name.
bool ValidNewName(const std::string& path);

// ---- batch.cpp: batch files ---------------------------------------------------

// Runs a batch file with its arguments (%0 the name, %1... the rest); the
// result is the ERRORLEVEL it leaves. From another batch file it replaces
// that one, unless CALL named it.
int RunBatch(const std::string& hostPath, const std::vector<std::string>& args);
bool InBatch();
// %NAME%, %% and %0-%9 of a batch file's line (%0-%9 of the innermost
// batch file; none outside one).
std::string ExpandBatchLine(const std::string& line);
// The same with the parameters given: %0 is params[shift].
std::string ExpandBatchText(const std::string& line, const std::vector<std::string>& params, size_t shift);
// Lines of a batch file's content (host bytes), cut at Ctrl-Z, without
// their line ends, in code page 437.
std::vector<std::string> BatchLines(std::string content);
// The label of a batch line (":NAME rest"), upper case, its first 8
// characters; empty when the line is none.
std::string BatchLabelOf(const std::string& line);
// The label GOTO's text names, in the same form.
std::string GotoLabel(const std::string& rest);
// The command that CALL handed on has ended: a batch file named later is
// not CALL's.
void EndCall();
// True while the command CALL named is being started.
bool InCall();
// SHIFT: %1 becomes %0, %2 becomes %1, and so on (past %9 too).
void BatchShift();
// GOTO, IF, FOR and CALL, with the text after the command's name.
int BatchGoto(const std::string& rest);
int CmdIf(const std::string& rest);
int CmdFor(const std::string& rest);
int CmdCall(const std::string& rest);
// FOR's text "%V IN (set) DO command" in its parts; false when it is not
// of that form.
bool ParseFor(const std::string& rest, std::string& var, std::string& set, std::string& command);
// The items of a FOR set: blanks, commas, semicolons and "=" separate them;
// an item with * or ? stands for the names of the files it matches.
std::vector<std::string> ForItems(const std::string& set);
// FOR's command for one item: each var in it replaced by item.
std::string ForStep(const std::string& command, const std::string& var, const std::string& item);
// The current directory of a drive (0 = A:) as "C:\DIR".
std::string CurrentDirText(uint8_t drive0);
// The prompt text, "C:\DIR>".
std::string PromptText();

// ---- internal.cpp ----------------------------------------------------------

// The internal command named by word (upper case), with rest = the text
// after the name. Returns false when word is not an internal command.
bool RunInternal(const std::string& word, const std::string& rest, int& status);
// When the first word starts with an internal name followed by one of
// "\ . / + ; , =" (CD.., CD\, ECHO., DIR/W), the length of that name; else 0.
size_t InternalPrefix(const std::string& word);

// Asks question and reads one key until it is one of allowed (upper case),
// which is shown and returned; 0 at the end of the input or on Ctrl-C.
char AskKey(const std::string& question, const char* allowed);

// ---- cmd_env.cpp: PATH in DOS form -----------------------------------------

// PATH in DOS form ("C:\USR\BIN;C:\BIN"), the form PATH, SET and %PATH%
// show and take; a directory no drive holds keeps its host path
// ("/opt/bin"), which leads back to it. Empty when there is no PATH.
std::string PathDosForm();
// The host directories PATH names, in its order.
std::vector<std::string> PathHostDirectories();
// Before a program starts: the environment's PATH set to the host's list of
// dirs, which PathHostDirectories gave for this program (the directories
// the DOS form names now).
void PathToHostList(const std::vector<std::string>& dirs);

// ---- edit.cpp ------------------------------------------------------------------

// One line typed at the prompt, which leaves the cursor in startColumn
// (0-based): edited with the keys of DOS and DOSKEY on a terminal, read as
// it comes otherwise. False at the end of the input or on Ctrl-C.
bool EditInputLine(std::string& line, size_t startColumn);

// ---- external.cpp ----------------------------------------------------------

// The exit status of a command that names no program kivocmd can find.
constexpr int CommandNotFoundStatus = 127;
// Runs the external command word with its argument text (in this process when
// inChild, which then ends). CommandNotFoundStatus, "Bad command or file
// name" and found false when it cannot be found.
int RunExternal(const std::string& word, const std::string& rest, bool inChild, bool& found);
// True when a command is meant the DOS way: it comes from a batch file or
// CALL names it, or its name has no lower-case letter (TEST, SETUP, T2), or
// one of its arguments is a DOS switch ("/X", "/X:...", "/X/Y") or a DOS
// path (with a "\" or a drive letter, "C:..."). Quoted arguments count for
// neither. (The file manager gives the tools of its slots in lower case.)
bool DosFormCommand(const std::string& word, const std::string& rest);

// ---- shared helpers (line.cpp) --------------------------------------------

std::string Upper(std::string s);
std::string Lower(std::string s);
std::string Trim(const std::string& s);
// The position of the first blank (space or tab) from "from" on, and of the
// first character that is none; npos when there is none. Plain loops: these
// run for every line of a batch file.
size_t FindBlank(const std::string& s, size_t from = 0);
size_t SkipBlanks(const std::string& s, size_t from = 0);
// Words split at blanks, double quotes grouping (quotes kept).
std::vector<std::string> SplitWords(const std::string& text);
// The text without its double quotes.
std::string Unquote(const std::string& s);
// True when a name holds "*" or "?".
bool HasWildcards(const std::string& name);
// True for a name that ends in "\" or ":" and for an existing directory.
bool IsDirectoryName(const std::string& p);
// The directory a search listed, as it found it (device and inode; 0 when
// it found none).
struct SearchedDir {
  uint64_t dev = 0, ino = 0;
};
// Names (8.3) a DOS pattern matches, in search order, "." and ".." left out;
// searched, when given, takes the directory searched.
std::vector<std::string> FindNames(const std::string& pattern, uint8_t attrMask, SearchedDir* searched = nullptr);
