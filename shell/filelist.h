// This unit provides the file list: the table of 46-character entry lines of
// the source directory with their sizes, its loading and sorting, and the
// directory paths, free space and counts of source and destination.
// Globals: FileList, EntrySizes, EntryCount, SourceDir, DestDir, SourceFree,
// DestFree, SourceFileCount, DestFileCount, SelectedCount, SelectedBytes,
// ListedHostDir, ReadableDir.
// Start-up: the main program's (LoadDirectory).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "util/pstr.h"

constexpr int MaxEntries = 1000;
using EntryLine = PStr<46>;

// Markers (position 1 of an entry line).
enum : uint8_t {
  MarkFile = 32,
  MarkSelected = 62,
  MarkDirectory = 26,
  MarkParent = 24,
  MarkBlanked = 255,
};

// The host file a slot's line was made from: its host name and the device
// and inode of the entry. Moved together with the line; the parent line
// and empty slots have none (empty name).
struct EntryIdentity {
  std::string name;
  uint64_t dev = 0, ino = 0, born = 0;
  // The entry's size, date, attributes and identity are still to be
  // looked at (a listing that leaves them for later).
  bool pending = false;
};

extern EntryLine FileList[MaxEntries + 1];  // slots 1..1000
extern int64_t EntrySizes[MaxEntries + 1];
extern EntryIdentity EntryIds[MaxEntries + 1];
extern int16_t EntryCount;
extern Str SourceDir;
extern Str DestDir;
// The host directory the listing was read from, and its device and inode
// as the listing's search found it (0 when it found none): commands over
// the listed entries act in that directory only.
extern std::string ListedHostDir;
extern uint64_t ListedDirDev, ListedDirIno;
// The directory LoadDirectory last could read (empty before the first
// listing); one that cannot be read gives way to it.
extern Str ReadableDir;
// Free space and selection totals: 64 bits, kept between 0 and the largest
// value by AddBytes, so they never wrap or go negative.
extern int64_t SourceFree, DestFree;
// The counts of files: every file of the directory, however many.
extern int32_t SourceFileCount, DestFileCount;
extern int32_t SelectedCount;
extern int64_t SelectedBytes;

// total + amount (amount may be negative), held between 0 and INT64_MAX.
void AddBytes(int64_t& total, int64_t amount);
// The identity of the entry in slot as a file reference into the listed
// directory; false for a slot without one (the parent line).
bool EntryRef(int slot, DosFileRef& ref);

// Lists the current directory from its entries (sorted) and reads the free
// space and counts of source and destination. A directory that can be
// entered but not read shows the error box "Access denied", and ReadableDir
// is listed instead (when it is empty, the unreadable one stays, listed
// empty).
void LoadDirectory();
// LoadDirectory, the selection kept: every entry that is still the same file
// as one selected before (device and inode, under the same host name; the
// parent line when it was selected) is selected again, and SelectedCount and
// SelectedBytes are those of the entries selected now, at the sizes just
// read. An entry whose file is gone or was replaced comes back unselected.
// Of a listing that leaves the details for later, only the entries of the
// host names selected before are looked at here; the rest wait as after
// LoadDirectory.
void LoadDirectoryKeepingSelection();
// When set (the program on a terminal), LoadDirectory lists the names and
// kinds first and leaves each entry's size, date, attributes and identity
// to be looked at when its row is drawn, when the program waits for a key,
// or before a key's command runs (FillEntryDetails): the first screen then
// costs what it shows. What the listing shows, counts and sorts is the same
// either way.
extern bool DeferEntryDetails;
// Looks at the entries of slots first..last still waiting for their
// details; FillAllEntryDetails does every slot. A waiting entry that has
// gone meanwhile keeps its name, without size or date, and an identity no
// file has, so a command on it finds it gone.
void FillEntryDetails(int first, int last);
void FillAllEntryDetails();
void SortDirectory();
// A sort key: the name part (at most 8 characters) or the extension part (at
// most 4) of the first 15 characters of an entry line.
using SortKey = PStr<8>;
void QuickSortEntries(int first, int last, SortKey (*key)(int slot));
SortKey ExtensionKey(int slot);
SortKey NameKey(int slot);
EntryLine FormatEntryLine(const Str& prefix, const Str& attrText, uint8_t attrByte, int year, int month, int day,
                          int hour, int minute);
bool HasParentDirectory();
int32_t CountFiles();
Str CurrentDirectory();
Str ChangeDirOrStay(const Str& path);
// The same, with the DOS error of a change that failed in error (0 when it
// succeeded; 5 for a directory that is there but cannot be entered).
Str ChangeDirOrStay(const Str& path, uint16_t& error);

// Name splitting: directory part (to the last "\" or ":", at most 67), name
// part (to the first "." after it, at most 8), extension part (from that ".",
// at most 4).
void SplitName(const Str& text, Str& dir, Str& name, Str& ext);
// Positions from..to of an entry line with all spaces removed.
Str EntryName(const EntryLine& line, int from, int to);
// Whatever its marker: the parent line ("UP DIR" at positions 3-8), and any
// directory line, the parent's too ("<" of "< Dir >" at position 16).
bool IsParentLine(const EntryLine& line);
bool IsDirectoryLine(const EntryLine& line);
