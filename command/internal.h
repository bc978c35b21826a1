// This unit declares what kivocmd's internal commands share across their
// families: each family's commands, for the table of internal.cpp, and the
// helpers more than one family uses (in internal.cpp). Every command takes
// the text after its name and returns its exit status.
#pragma once

#include <string>
#include <vector>

#include "command/kivocmd.h"

// ---- cmd_files.cpp: files ---------------------------------------------------

int CmdType(const std::string& rest);
int CmdCopy(const std::string& rest);
int CmdDel(const std::string& rest);  // DEL and ERASE
int CmdRen(const std::string& rest);  // REN and RENAME
int CmdAttrib(const std::string& rest);
int CmdLabel(const std::string& rest);
// Whether COPY, XCOPY and MOVE ask before they replace a file: at the
// prompt they do, in a batch file not; COPYCMD and then the command's own
// /Y or /-Y (among switches) change that.
bool ConfirmsOverwrite(const std::vector<std::string>& switches);
// True when a drive's current directory lies at or below the directory dir
// (DOS path), by identity: dir may then be neither renamed nor moved.
bool HoldsCurrentDir(const std::string& dir);

// ---- cmd_dirs.cpp: directories ------------------------------------------------

// The drive change, word being "X:".
int CmdDrive(const std::string& word);
int CmdCd(const std::string& rest);  // CD and CHDIR
int CmdDir(const std::string& rest);
int CmdMd(const std::string& rest);  // MD and MKDIR
int CmdRd(const std::string& rest);  // RD and RMDIR

// ---- cmd_trees.cpp: whole trees ------------------------------------------------

// Each sets ERRORLEVEL to its exit status, as the DOS program does.
int CmdXcopy(const std::string& rest);
int CmdMove(const std::string& rest);
int CmdDeltree(const std::string& rest);

// ---- cmd_batch.cpp: batch control ---------------------------------------------

int CmdEcho(const std::string& rest);
int CmdRem(const std::string& rest);
int CmdExit(const std::string& rest);
int CmdPause(const std::string& rest);
int CmdShift(const std::string& rest);
int CmdChoice(const std::string& rest);

// ---- cmd_env.cpp: environment and settings ------------------------------------

int CmdSet(const std::string& rest);
int CmdPath(const std::string& rest);
int CmdVer(const std::string& rest);
int CmdBreak(const std::string& rest);
int CmdVerify(const std::string& rest);
// True after VERIFY ON: COPY compares what it writes (as with /V).
bool VerifyIsOn();
int CmdPrompt(const std::string& rest);
int CmdVol(const std::string& rest);
int CmdChcp(const std::string& rest);
int CmdLoadHigh(const std::string& rest);  // LH and LOADHIGH
int CmdDate(const std::string& rest);
int CmdTime(const std::string& rest);

// ---- cmd_console.cpp: the console device --------------------------------------

int CmdCls(const std::string& rest);
int CmdCtty(const std::string& rest);
int CmdMem(const std::string& rest);

// ---- cmd_filters.cpp: text filters ---------------------------------------------

// FIND, SORT and MORE; typed in the host's way outside a batch file, the
// host program of that name runs instead.
int CmdFind(const std::string& rest);
int CmdSort(const std::string& rest);
int CmdMore(const std::string& rest);

// ---- cmd_drives.cpp: drive letters --------------------------------------------

int CmdSubst(const std::string& rest);
// Installs the console's critical-error and password questions for the
// drives a mount engine serves.
void InstallDriveHooks();

// ---- internal.cpp: shared helpers ---------------------------------------------

// Splits a DOS path after its last "\" or ":" into directory and name.
void SplitPath(const std::string& p, std::string& dir, std::string& name);
// dir and name joined with a "\" unless dir is empty or ends in "\" or ":".
std::string JoinPath(const std::string& dir, const std::string& name);
// A DOS name pattern applied to a name, part by part: "?" keeps the name's
// character, "*" the rest of the part (COPY *.TXT *.BAK, REN A?.* B?.*).
std::string ApplyPattern(const std::string& pattern, const std::string& name);
// printf's formatting into a string (up to 511 characters).
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The exit status of a command that is a program on DOS (FIND, CHOICE,
// ATTRIB, ...) made the ERRORLEVEL, as a program's is; returns it.
int ProgramExit(int status);
// True when a DOS tool (FIND, CHOICE, ...) is meant the DOS way: in a batch
// file, or with a first argument in double quotes, or with a word of DOS
// switches ("/X", "/X/Y", "/+5", "/C:YN"; a host path such as "/etc" is
// none). FIND, SORT and MORE typed otherwise run the host programs.
bool DosToolForm(const std::string& rest);
// Runs, in place of the DOS tool name, the program rest goes on to name or
// that DOS would find first: a word that goes on with "." or "\" after
// the tool's name ("SORT.BAT") names a program; meant the DOS way, a .COM,
// .EXE or .BAT of the tool's name in the current directory comes before
// the tool, as DOS looks there before PATH. True when it ran one, status
// taking its exit status (the ERRORLEVEL). The tool's name with .EXE or
// .COM ("FIND.EXE"), where no program file of that name is found, is the
// tool: rest then loses the extension.
bool RunInPlaceOfTool(const char* name, std::string& rest, int& status);
// Drive letter of a "X:" text, 0-based; -1 when it is not one.
int DriveOf(const std::string& s);
// True when the drive (0 = A:) is mapped to a host directory.
bool DriveMapped(int drive0);
// True when drive0 (0 = A:, -1 for no drive letter) names no mapped drive;
// then the refusal DOS gives for such a letter is on standard error.
bool RefuseUnmappedDrive(int drive0);
// The words of rest, unquoted, apart from their switches: each "/X" (also
// written on a word, A.TXT/Y) goes to switches in upper case.
std::vector<std::string> SplitSwitches(const std::string& rest, std::vector<std::string>& switches);
