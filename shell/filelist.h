// This unit provides the file list: the table of 46-character entry lines of
// the source directory with their sizes, its loading and sorting, and the
// directory paths, free space and counts of source and destination.
// Globals: FileList, EntrySizes, EntryCount, SourceDir, DestDir, SourceFree,
// DestFree, SourceFileCount, DestFileCount, SelectedCount, SelectedBytes.
// Start-up: the main program's (LoadDirectory).
#pragma once

#include <cstdint>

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

extern EntryLine FileList[MaxEntries + 1];  // slots 1..1000
extern int32_t EntrySizes[MaxEntries + 1];
extern int16_t EntryCount;
extern Str SourceDir;
extern Str DestDir;
extern int32_t SourceFree, DestFree;
extern int16_t SourceFileCount, DestFileCount;
extern int16_t SelectedCount;
extern int32_t SelectedBytes;

void LoadDirectory();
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
int16_t CountFiles();
Str CurrentDirectory();
Str ChangeDirOrStay(const Str& path);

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
