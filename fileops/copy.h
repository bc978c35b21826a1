// This unit provides the copy engine: one file copied from the source to the
// destination directory with the overwrite question, a progress window and
// bar, a verify pass, and the error box on failure.
// Globals: AutoOverwrite, VerifyCopies, ProgressStep,
// ProgressCount, BarColumn. Start-up: InitCopyEngine.
#pragma once

#include <cstdint>

#include "shell/filelist.h"
#include "util/pstr.h"

enum : uint8_t {
  CopyOk = 0,
  SameFile = 1,
  SourceOpenFailed = 2,
  DestCreateFailed = 3,
  CopyFailed = 4,
  OverwriteDeclined = 5,
};


// AutoOverwrite: replace existing destinations without asking (the answer A;
// the main loop clears it before every command). VerifyCopies: read both
// files back after the transfer.
extern bool AutoOverwrite;
extern bool VerifyCopies;
// The progress bar of the running copy: bytes per cell, bytes not yet shown,
// the column of the next cell (30..50, row 12).
extern int64_t ProgressStep;
extern int64_t ProgressCount;
extern int16_t BarColumn;

// Sets AutoOverwrite and VerifyCopies false.
void InitCopyEngine();
// The name an entry line stands for: positions 3-14 without spaces, or ".."
// for the parent line.
Str EntryFileName(const EntryLine& line);
// While one lives (one at a time), the copies and moves of entries share
// what is the same for every file of the command: the shown directories,
// and the source and destination directories held open (DosHoldDir), so
// each file is named relative to them. A destination whose directory table
// holds neither the copy's host name nor the entry's short name is then
// taken as free without looking each name up; should a file take that name
// before the create all the same, the create (which never replaces a file)
// meets it and the names are looked up, the question included, as for any
// file that is there.
class CopyCommand {
 public:
  CopyCommand();
  ~CopyCommand();
  CopyCommand(const CopyCommand&) = delete;
  CopyCommand& operator=(const CopyCommand&) = delete;
};
// Copies the file the entry in slot index was listed from (its identity,
// never whatever now has its short name) from SourceDir to DestDir under
// its own host name; true exactly when the copy gave CopyOk. An entry whose
// file is gone or replaced gives message 2.
bool CopyEntry(int index, const Str& operation);
// Moves the entry's file to DestDir: renames it within one file system (over
// the file it replaces, in one step), otherwise copies it as CopyEntry does
// ("Moving") and then deletes the source, only when the copy was verified
// and put in place. Returns CopyOk when the file was
// moved, OverwriteDeclined for the answer N, otherwise the message shown: 1
// to 4 as for a copy, or 6 (AccessDenied) for a source copied but not let
// go, which then stays where it was beside its copy. A symbolic link goes
// as the link itself, never opened: where no rename takes it, a link of the
// same target is made at the destination and read back before the source
// link is removed.
uint8_t MoveEntry(int index);
// Copies (move false) or moves the directory of the entry in slot index
// (its identity) to DestDir under its own host name, as one tree job: the
// tree is counted first; one copied into itself or below itself gives
// message 1 with nothing written; a destination without the room asks
// before anything starts; then every file goes as CopyFile's do (the
// question with All, the verify pass, a replacement renamed over the old
// file only once whole), in one progress window whose bottom line shows
// files and bytes done of the total and the time left. Esc between two
// files asks "Stop? (Y/N)". Entries left out (a FIFO, a failure) each show
// their message. Returns CopyOk when the whole tree was copied (moved: the
// source is gone), OverwriteDeclined when the job was stopped or not
// started, otherwise the message shown (1 to 4).
uint8_t CopyTreeEntry(int index, bool move);
// True when the entry in slot index is a symbolic link itself (to a
// directory, to a file or to nothing).
bool EntryIsLink(int index);
// Copies (move false) or moves a selected symbolic link as the link itself,
// never what it leads to (a link to a directory is no tree to walk): a link
// of the same target is made under its host name in DestDir, after the
// overwrite question, and read back; a move goes as MoveEntry's. Returns
// CopyOk, OverwriteDeclined for the answer N or Esc, otherwise the message
// shown (1 to 4, 6 as for MoveEntry).
uint8_t CopyLinkEntry(int index, bool move);
// Copies one file (full DOS paths) with the overwrite question, progress
// window and verify pass; shows the error box for results 1 to 4. Never
// writes to the source, nor changes its attributes. The source is opened
// first: one that is no regular file or cannot be read gives message 2
// with nothing asked and nothing at the destination touched. The question
// comes whenever a file the copy replaces exists (N and Esc decline it);
// the copy then replaces that file and no other: it is written under a
// hidden name beside it, verified, and only then renamed over it in one
// step, so every failure below leaves the old file as it was; one that
// another file took the place of meanwhile stays too (message 4). The
// source is read to its end, whatever its size says. A transfer that ends before the source's size or fails midway, a
// source whose size changes, or a verify pass that finds the file written
// gone, replaced or different in any byte or in length, gives message 4;
// the file the copy created is then removed (a file that took its name
// meanwhile stays), so no partial copy is left under the name.
uint8_t CopyFile(const Str& source, const Str& dest, const Str& operation);
// True when a search for the path finds any entry, a directory included.
bool FileExists(const Str& path);
// Starts the bar for a file of size bytes: one cell per size/20 bytes (1 for
// 20 bytes or less), next cell at column 30.
void StartProgress(uint64_t size);
// Adds one block's byte count and draws the cells that are due; a count that
// equals the step waits for the next block.
void AdvanceProgress(int32_t bytes);
