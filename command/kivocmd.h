// This unit declares kivocmd's parts: the line interpreter, the internal
// commands and the external command search, over the host services of
// platform/cmdhost.h (output, input, environment, descriptors, processes).
// Texts are code page 437 bytes unless a name says "host" (bytes of the
// host's file names and environment, UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/cmdhost.h"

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

// ---- external.cpp ----------------------------------------------------------

// Runs the external command word with its argument text (in this process when
// inChild, which then ends). Status 1 and "Bad command or file name" when it
// cannot be found.
int RunExternal(const std::string& word, const std::string& rest, bool inChild);

// ---- shared helpers (line.cpp) --------------------------------------------

std::string Upper(std::string s);
std::string Lower(std::string s);
std::string Trim(const std::string& s);
// Words split at blanks, double quotes grouping (quotes kept).
std::vector<std::string> SplitWords(const std::string& text);
// The text without its double quotes.
std::string Unquote(const std::string& s);
// True when a name holds "*" or "?".
bool HasWildcards(const std::string& name);
// Names (8.3) a DOS pattern matches, in search order, "." and ".." left out.
std::vector<std::string> FindNames(const std::string& pattern, uint8_t attrMask);
