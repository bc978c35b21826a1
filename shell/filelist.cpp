// This file contains the file list: the table of 46-character entry lines of
// the source directory and their sizes, read by LoadDirectory and sorted by
// extension and name in place. Globals: FileList, EntrySizes, EntryCount,
// SourceDir, DestDir, the free space, counts and selection totals.
// Start-up: none of its own; the main program's start-up calls LoadDirectory.
#include "shell/filelist.h"

#include <cstdint>

#include "platform/dos.h"
#include "tui/screen.h"
#include "util/clock.h"
#include "util/strings.h"

EntryLine FileList[MaxEntries + 1];
int32_t EntrySizes[MaxEntries + 1];
int16_t EntryCount = 0;
Str SourceDir;
Str DestDir;
int32_t SourceFree = 0, DestFree = 0;
int16_t SourceFileCount = 0, DestFileCount = 0;
int16_t SelectedCount = 0;
int32_t SelectedBytes = 0;

// Attribute masks of the two directory searches: everything but the volume
// label, and the same without directories.
constexpr uint8_t ListMask = 0x37;
constexpr uint8_t CountMask = 0x27;

// Sizes that do not fit the nine-digit size column are shown in KiB with a
// "K" (a 1.2 GB file must not read as 120 MB).
constexpr uint32_t LargestPlainSize = 999999999;

// Changes directory the DOS way: a leading drive letter and colon first makes
// that drive current (and fails when it did not change); a bare "D:" stops
// there; otherwise function 3Bh. Returns 0 or the DOS error of this change.
static uint16_t changeDir(const Str& path) {
  if (path.Length() >= 2 && path.At(2) == ':') {
    uint8_t letter = path.At(1);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 32);
    if (letter < 'A' || letter > 'Z') return DosErrInvalidDrive;
    uint8_t drive = static_cast<uint8_t>(letter - 'A');
    DosSetDrive(drive);
    if (DosGetDrive() != drive) return DosErrInvalidDrive;
    if (path.Length() == 2) return DosOk;
  }
  return DosChDir(path);
}

Str CurrentDirectory() {
  Str path;
  Str dir = Str::Char(static_cast<uint8_t>('A' + DosGetDrive()));
  dir += ":\\";
  if (DosGetCurDir(0, path) == DosOk) dir += path;
  return dir;
}

// ChangeDirOrStay that also tells whether the change succeeded.
static Str changeDirOrStay(const Str& path, bool& changed) {
  uint8_t drive = DosGetDrive();
  Str here = CurrentDirectory();
  changed = changeDir(path) == DosOk;
  if (changed) return path;
  // A drive change may have succeeded before the directory change failed.
  if (DosGetDrive() != drive) DosSetDrive(drive);
  return here;
}

Str ChangeDirOrStay(const Str& path) {
  bool changed;
  return changeDirOrStay(path, changed);
}

bool HasParentDirectory() {
  Str here = CurrentDirectory();
  bool up = DosChDir("..") == DosOk;
  if (up) DosChDir(here);
  return up;
}

int16_t CountFiles() {
  SearchRec rec;
  int32_t count = 0;
  for (uint16_t err = DosFindFirst("*.*", CountMask, rec); err == DosOk; err = DosFindNext(rec)) ++count;
  // A count field of 16 bits: a huge directory shows the largest count
  // rather than a wrapped-around one.
  return static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
}

void SplitName(const Str& text, Str& dir, Str& name, Str& ext) {
  int cut = 0;
  for (int i = 1; i <= text.Length(); ++i)
    if (text.At(i) == '\\' || text.At(i) == ':') cut = i;
  int dot = 0;
  for (int i = cut + 1; i <= text.Length() && !dot; ++i)
    if (text.At(i) == '.') dot = i;
  int nameEnd = dot ? dot - 1 : text.Length();
  dir = text.Sub(1, cut < 67 ? cut : 67);
  int nameLen = nameEnd - cut;
  name = text.Sub(cut + 1, nameLen < 8 ? nameLen : 8);
  ext = dot ? text.Sub(dot, 4) : Str();
}

Str EntryName(const EntryLine& line, int from, int to) {
  Str r;
  for (int i = from; i <= to && i <= line.Length(); ++i)
    if (line.At(i) != ' ') r.Append(line.At(i));
  return r;
}

EntryLine FormatEntryLine(const Str& prefix, const Str& attrText, uint8_t attrByte, int year, int month, int day,
                          int hour, int minute) {
  Str attrs = attrText;
  if (attrs.Empty()) {
    attrs.Append(attrByte & AttrHidden ? 'H' : ' ');
    attrs.Append(attrByte & AttrSystem ? 'S' : ' ');
    attrs.Append(attrByte & AttrReadOnly ? 'R' : ' ');
    attrs.Append(attrByte & AttrArchive ? 'A' : ' ');
  }
  Str line = prefix;
  line += "  ";
  line += ZeroPad(month, 2);
  line += "-";
  line += ZeroPad(day, 2);
  line += "-";
  line += RightStr(2, LongToText(year));
  line += "  ";
  line += ZeroPad(hour, 2);
  line += ":";
  line += ZeroPad(minute, 2);
  line += " ";
  line += attrs;
  return EntryLine(line);
}

// The size column's text: the decimal size, or KiB with "K" beyond nine digits.
static Str sizeText(uint32_t size) {
  if (size <= LargestPlainSize) return LongToText(static_cast<int32_t>(size));
  return LongToText(static_cast<int32_t>(size / 1024)) + "K";
}

// The 24-character prefix of a listed entry: marker, position 2, name, extension, size.
static Str entryPrefix(const SearchRec& rec, const Str& name, const Str& ext) {
  bool isDir = rec.attr & AttrDirectory;
  Str prefix;
  if (isDir) {
    prefix.Append(MarkDirectory);
    prefix.Append(0);
  } else {
    prefix = "  ";
  }
  prefix += JustifyLeft(name, 8, ' ');
  prefix += JustifyLeft(ext, 5, ' ');
  prefix += isDir ? JustifyLeft("< Dir >", 9, ' ') : JustifyRight(sizeText(rec.size), 9, ' ');
  return prefix;
}

static Str parentPrefix() {
  Str prefix;
  prefix.Append(MarkParent);
  prefix.Append(0);
  prefix += "UP DIR       < Dir >  ";
  return prefix;
}

// The parent line, dated with the stamp that the search gives its ".." entry
// (the listed directory's own), size 0.
static EntryLine parentLine(uint32_t packedTime) {
  DosDateTime dt;
  DosUnpackTime(packedTime, dt);
  return FormatEntryLine(parentPrefix(), "    ", 0, dt.year, dt.month, dt.day, dt.hour, dt.minute);
}

// When the current directory has gone (removed by another program), moves up
// to the nearest directory that can still be entered, so that the listing,
// SourceDir and the current directory agree.
static void enterExistingDirectory() {
  for (int guard = 0; guard < 128; ++guard) {
    Str here = CurrentDirectory();
    if (DosChDir(here) == DosOk) return;
    // The failed change may already have moved up to a directory that exists
    // (the platform follows the host's nearest parent): try that one first.
    if (!(CurrentDirectory() == here)) continue;
    if (DosChDir("..") != DosOk) return;
  }
}

// Reads the current directory into the table (steps of the listing).
static void readEntries() {
  EntryCount = 0;
  bool hasParent = HasParentDirectory();
  uint32_t parentTime = 0;
  if (hasParent) {
    EntryCount = 1;
    EntrySizes[1] = 0;
    FileList[1] = parentLine(0);
  }
  SearchRec rec;
  Str dir, name, ext;
  for (uint16_t err = DosFindFirst("*.*", ListMask, rec); err == DosOk; err = DosFindNext(rec)) {
    SplitName(Str(rec.name), dir, name, ext);
    Str whole = name + ext;
    if (whole == ".") continue;
    // The parent line stands for "..": keep only its date for that line.
    if ((rec.attr & AttrDirectory) && ext == "..") {
      parentTime = rec.packedTime;
      continue;
    }
    if (EntryCount < MaxEntries) ++EntryCount;
    EntrySizes[EntryCount] = rec.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rec.size);
    DosDateTime dt;
    DosUnpackTime(rec.packedTime, dt);
    FileList[EntryCount] = FormatEntryLine(entryPrefix(rec, name, ext), Str(), rec.attr, dt.year, dt.month, dt.day,
                                           dt.hour, dt.minute);
  }
  if (hasParent) FileList[1] = parentLine(parentTime);
}

void LoadDirectory() {
  SelectedBytes = 0;
  SourceFree = 0;
  DestFree = 0;
  SelectedCount = 0;
  FillRect(2, 5, 47, 20, 15, 0);
  WriteCenteredIn(2, 47, 10, 7, 0, "Loading Directory");

  enterExistingDirectory();
  readEntries();
  Str listed = CurrentDirectory();

  SourceFree = DosDiskFree(0);
  SourceFileCount = CountFiles();
  DestDir = ChangeDirOrStay(DestDir);
  DestFree = DosDiskFree(0);
  DestFileCount = CountFiles();
  bool back;
  SourceDir = changeDirOrStay(SourceDir, back);
  // The source can no longer be entered: come back to the directory that was
  // listed, so that every command acts on the files shown.
  if (!back) SourceDir = changeDirOrStay(listed, back);
  // Gone as well: list the directory we are in now.
  if (!back) readEntries();

  if (EntryCount > 1) SortDirectory();
  FillRect(2, 5, 47, 20, 15, 0);
}

Str ExtensionKey(int slot) {
  Str dir, name, ext;
  SplitName(FileList[slot].Sub(1, 15), dir, name, ext);
  return ext;
}

Str NameKey(int slot) {
  Str dir, name, ext;
  SplitName(FileList[slot].Sub(1, 15), dir, name, ext);
  return name;
}

void QuickSortEntries(int first, int last, Str (*key)(int slot)) {
  int i = first, j = last;
  Str x = key((first + last) / 2);
  do {
    while (key(i) < x) ++i;
    while (x < key(j)) --j;
    if (i <= j) {
      // Row 10 flickers while the sort works.
      PaintRect(2, 10, 47, 10, 0, 7);
      EntryLine line = FileList[i];
      FileList[i] = FileList[j];
      FileList[j] = line;
      int32_t size = EntrySizes[i];
      EntrySizes[i] = EntrySizes[j];
      EntrySizes[j] = size;
      ++i;
      --j;
      PaintRect(2, 10, 47, 10, 7, 0);
    }
  } while (i <= j);
  if (first < j) QuickSortEntries(first, j, key);
  if (i < last) QuickSortEntries(i, last, key);
}

void SortDirectory() {
  FillRect(2, 5, 47, 20, 15, 0);
  WriteCenteredIn(2, 47, 10, 7, 0, "Sorting Directory");
  QuickSortEntries(1, EntryCount, ExtensionKey);
  int start = 1;
  Str previous = ExtensionKey(1);
  for (int k = 2; k <= EntryCount; ++k) {
    Str ext = ExtensionKey(k);
    if (!(ext == previous)) {
      QuickSortEntries(start, k - 1, NameKey);
      start = k;
      previous = ext;
    }
  }
  QuickSortEntries(start, EntryCount, NameKey);
}
