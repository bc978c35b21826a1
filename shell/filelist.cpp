// This file contains the file list: the table of 46-character entry lines of
// the source directory and their sizes, read by LoadDirectory and sorted by
// extension and name in place. Globals: FileList, EntrySizes, EntryCount,
// SourceDir, DestDir, ListedHostDir, ReadableDir, the free space, counts and
// selection totals. Start-up: none of its own; the main program's start-up calls LoadDirectory.
#include "shell/filelist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fileops/errorbox.h"
#include "platform/dos/dos.h"
#include "platform/pc/terminal.h"
#include "tui/screen.h"
#include "util/clock.h"
#include "util/strings.h"

EntryLine FileList[MaxEntries + 1];
int64_t EntrySizes[MaxEntries + 1];
EntryIdentity EntryIds[MaxEntries + 1];
int16_t EntryCount = 0;
Str SourceDir;
Str DestDir;
std::string ListedHostDir;
uint64_t ListedDirDev = 0, ListedDirIno = 0;
Str ReadableDir;
int64_t SourceFree = 0, DestFree = 0;
int32_t SourceFileCount = 0, DestFileCount = 0;
int32_t SelectedCount = 0;
int64_t SelectedBytes = 0;
bool DeferEntryDetails = false;

// How many slots still wait for their details (their identity's pending set).
static int pendingSlots = 0;

void AddBytes(int64_t& total, int64_t amount) {
  if (amount >= 0)
    total = total > INT64_MAX - amount ? INT64_MAX : total + amount;
  else
    total = total < -amount ? 0 : total + amount;
}

bool EntryRef(int slot, DosFileRef& ref) {
  ref = DosFileRef();
  if (slot < 1 || slot > MaxEntries || EntryIds[slot].name.empty()) return false;
  ref.dir = ListedHostDir;
  ref.dirDev = ListedDirDev;
  ref.dirIno = ListedDirIno;
  ref.name = EntryIds[slot].name;
  ref.dev = EntryIds[slot].dev;
  ref.ino = EntryIds[slot].ino;
  ref.born = EntryIds[slot].born;
  ref.known = true;
  return true;
}

// Attribute masks of the two directory searches: everything but the volume
// label, and the same without directories.
constexpr uint8_t ListMask = 0x37;
constexpr uint8_t CountMask = 0x27;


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

// ChangeDirOrStay that also tells whether the change succeeded, and the DOS
// error of one that failed.
static Str changeDirOrStay(const Str& path, bool& changed, uint16_t& error) {
  uint8_t drive = DosGetDrive();
  Str here = CurrentDirectory();
  error = changeDir(path);
  changed = error == DosOk;
  if (changed) return path;
  // A drive change may have succeeded before the directory change failed.
  if (DosGetDrive() != drive) DosSetDrive(drive);
  return here;
}

static Str changeDirOrStay(const Str& path, bool& changed) {
  uint16_t error;
  return changeDirOrStay(path, changed, error);
}

Str ChangeDirOrStay(const Str& path) {
  bool changed;
  return changeDirOrStay(path, changed);
}

Str ChangeDirOrStay(const Str& path, uint16_t& error) {
  bool changed;
  return changeDirOrStay(path, changed, error);
}

bool HasParentDirectory() {
  Str here = CurrentDirectory();
  bool up = DosChDir("..") == DosOk;
  if (up) DosChDir(here);
  return up;
}

int32_t CountFiles() {
  SearchRec rec;
  if (DosFindFirst("*.*", CountMask, rec) != DosOk) return 0;
  uint32_t files = 0, directories = 0;
  DosFindCount(rec, files, directories);
  return static_cast<int32_t>(std::min<uint64_t>(1ull + files + directories, INT32_MAX));
}

// Where the name splitting rule cuts the first n characters of ch (1-based
// positions): the directory part ends at the last "\\" or ":" (cut, 0 for
// none), the name follows it for at most 8 characters, and the extension
// starts at the first "." after it (dot, 0 for none) for at most 4.
struct NameParts {
  int cut, nameLen, dot, extLen;
};

static NameParts nameParts(const uint8_t* ch, int n) {
  NameParts p{0, 0, 0, 0};
  for (int i = 1; i <= n; ++i)
    if (ch[i - 1] == '\\' || ch[i - 1] == ':') p.cut = i;
  for (int i = p.cut + 1; i <= n && !p.dot; ++i)
    if (ch[i - 1] == '.') p.dot = i;
  int nameEnd = p.dot ? p.dot - 1 : n;
  p.nameLen = nameEnd - p.cut < 8 ? nameEnd - p.cut : 8;
  p.extLen = p.dot ? (n - p.dot + 1 < 4 ? n - p.dot + 1 : 4) : 0;
  return p;
}

void SplitName(const Str& text, Str& dir, Str& name, Str& ext) {
  NameParts p = nameParts(text.ch, text.Length());
  dir = text.Sub(1, p.cut < 67 ? p.cut : 67);
  name = text.Sub(p.cut + 1, p.nameLen);
  ext = p.dot ? text.Sub(p.dot, p.extLen) : Str();
}

Str EntryName(const EntryLine& line, int from, int to) {
  // At most the line's 46 characters, which always fit.
  static_assert(EntryLine::Capacity <= Str::Capacity, "an entry line fits a text");
  Str r;
  int last = to < line.Length() ? to : line.Length();
  for (int i = from; i <= last; ++i)
    if (line.At(i) != ' ') r.ch[r.len++] = line.At(i);
  return r;
}

bool IsParentLine(const EntryLine& line) { return line.Length() >= 8 && line.Sub(3, 6) == "UP DIR"; }

bool IsDirectoryLine(const EntryLine& line) { return line.Length() >= 16 && line.At(16) == '<'; }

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

// The size column's text: the decimal size, or KiB with "K" (MiB with "M",
// ...) beyond nine digits, so a 1.2 GB file never reads as 120 MB.
static Str sizeText(uint64_t size) {
  return SizeToText(size > INT64_MAX ? INT64_MAX : static_cast<int64_t>(size), 9);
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

// Two decimal digits of v (0..99) at p.
static void putTwoDigits(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>('0' + v / 10 % 10);
  p[1] = static_cast<uint8_t>('0' + v % 10);
}

// The size, date and attribute columns of a slot's line, from its record.
static void storeDetails(int slot, const SearchRec& rec) {
  EntrySizes[slot] = rec.hostSize > INT64_MAX ? INT64_MAX : static_cast<int64_t>(rec.hostSize);
  EntryIdentity& id = EntryIds[slot];
  id.dev = rec.dev;
  id.ino = rec.ino;
  id.born = rec.born;
  uint8_t* p = FileList[slot].ch;
  if (!(rec.attr & AttrDirectory)) {
    Str size = sizeText(rec.hostSize);
    int n = size.Length() < 9 ? size.Length() : 9;
    std::memcpy(p + 24 - n, size.ch, n);
  }
  DosDateTime dt;
  DosUnpackTime(rec.packedTime, dt);
  putTwoDigits(p + 26, dt.month);
  p[28] = '-';
  putTwoDigits(p + 29, dt.day);
  p[31] = '-';
  putTwoDigits(p + 32, dt.year % 100);
  putTwoDigits(p + 36, dt.hour);
  p[38] = ':';
  putTwoDigits(p + 39, dt.minute);
  if (rec.attr & AttrHidden) p[42] = 'H';
  if (rec.attr & AttrSystem) p[43] = 'S';
  if (rec.attr & AttrReadOnly) p[44] = 'R';
  if (rec.attr & AttrArchive) p[45] = 'A';
}

// Puts one found entry into a slot: its line, its size and its identity.
// The line is the one FormatEntryLine makes of entryPrefix's prefix, written
// straight into the slot: a listing writes a thousand of them, and building
// each through a dozen counted-string temporaries was most of its time. A
// record of a brief search gets its name and kind now and the rest when it
// is looked at.
static void storeEntry(int slot, const SearchRec& rec) {
  if (EntryIds[slot].pending) --pendingSlots;  // slot 1000 taken by a later entry
  EntrySizes[slot] = 0;
  EntryIds[slot] = EntryIdentity{rec.host, rec.dev, rec.ino, rec.born};
  const uint8_t* name = reinterpret_cast<const uint8_t*>(rec.name);
  NameParts parts = nameParts(name, static_cast<int>(std::strlen(rec.name)));
  bool isDir = rec.attr & AttrDirectory;
  EntryLine& line = FileList[slot];
  line.SetLength(0);
  line.SetLength(EntryLine::Capacity);  // 46 spaces
  uint8_t* p = line.ch;
  if (isDir) {
    p[0] = MarkDirectory;
    p[1] = 0;
  }
  std::memcpy(p + 2, name + parts.cut, parts.nameLen);
  if (parts.dot) std::memcpy(p + 10, name + parts.dot - 1, parts.extLen);
  if (isDir) std::memcpy(p + 15, "< Dir >", 7);
  if (rec.pending) {
    EntryIds[slot].pending = true;
    ++pendingSlots;
    return;
  }
  storeDetails(slot, rec);
}

// Looks at the entries of slots, each one still waiting for its details.
static void fillSlots(const std::vector<int>& slots) {
  if (slots.empty()) return;
  // The records a brief search gave, made again from the slots: the host
  // name and the kind are all that looking at an entry needs.
  std::vector<SearchRec> recs(slots.size());
  std::vector<SearchRec*> ptrs(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SearchRec& r = recs[i];
    const EntryIdentity& id = EntryIds[slots[i]];
    size_t n = std::min(id.name.size(), sizeof r.host - 1);
    std::memcpy(r.host, id.name.data(), n);
    r.host[n] = 0;
    r.attr = IsDirectoryLine(FileList[slots[i]]) ? AttrDirectory : 0;
    r.pending = true;
    ptrs[i] = &r;
  }
  DosEntryDetails(ListedHostDir, ptrs.data(), ptrs.size(), ListedDirDev, ListedDirIno);
  for (size_t i = 0; i < slots.size(); ++i) {
    int k = slots[i];
    EntryIds[k].pending = false;
    --pendingSlots;
    // A slot blanked meanwhile (its entry deleted) keeps its blanks.
    if (FileList[k].At(1) == MarkBlanked) continue;
    if (recs[i].gone) {
      EntryIds[k].dev = EntryIds[k].ino = EntryIds[k].born = 0;
      continue;
    }
    storeDetails(k, recs[i]);
  }
}

void FillEntryDetails(int first, int last) {
  if (pendingSlots == 0) return;
  first = std::max(first, 1);
  last = std::min<int>(last, EntryCount);
  std::vector<int> slots;
  for (int k = first; k <= last; ++k)
    if (EntryIds[k].pending) slots.push_back(k);
  fillSlots(slots);
}

void FillAllEntryDetails() { FillEntryDetails(1, EntryCount); }

// Reads the current directory into the table (steps of the listing) and
// returns CountFiles of it: the listing's search finds what that count's
// finds, and directories besides, so one pass over a large directory does
// for both.
// unreadable: the search could not read the directory at all (entered,
// but without read permission), so the empty table says nothing about it.
static int32_t readEntries(bool& unreadable) {
  int32_t files = 0;
  EntryCount = 0;
  if (pendingSlots)
    for (EntryIdentity& id : EntryIds) id.pending = false;
  pendingSlots = 0;
  bool hasParent = HasParentDirectory();
  uint32_t parentTime = 0;
  // Slot 1 is kept for the parent line, written after the search has given
  // its date.
  if (hasParent) {
    EntryCount = 1;
    EntrySizes[1] = 0;
    EntryIds[1] = EntryIdentity();
  }
  ListedHostDir = DosHostPath(CurrentDirectory());
  // Once the table is full, each further entry replaces the one in slot
  // 1000: only the last one delivered shows, and the rest of the directory
  // adds nothing but its count of files, which the search gives at once
  // (from the directory's own record of each entry's type, without looking
  // at each entry).
  auto take = [&](const SearchRec& r) {
    // The names whose name and extension parts read "." and "..": a search
    // record holds no directory part, so these are exactly "." and "..".
    if (std::strcmp(r.name, ".") == 0) return;
    if (!(r.attr & AttrDirectory)) ++files;
    // The parent line stands for "..": keep only its date for that line.
    if ((r.attr & AttrDirectory) && std::strcmp(r.name, "..") == 0) {
      parentTime = r.packedTime;
      return;
    }
    ++EntryCount;
    storeEntry(EntryCount, r);
  };
  SearchRec rec;
  uint16_t err = DosFindFirst("*.*", ListMask, rec);
  ListedDirDev = rec.dirDev;
  ListedDirIno = rec.dirIno;
  unreadable = err != DosOk && err != DosErrNoMoreFiles && err != DosErrFileNotFound;
  if (err == DosOk) take(rec);
  // The matches after the first come in batches as large as the slots still
  // free ("." and ".." take none), so a batch never goes past slot 1000.
  while (err == DosOk && EntryCount < MaxEntries) {
    uint32_t room = static_cast<uint32_t>(MaxEntries - EntryCount);
    err = DeferEntryDetails ? DosFindNextManyBrief(rec, room, take) : DosFindNextMany(rec, room, take);
  }
  if (EntryCount == MaxEntries) {
    uint32_t moreFiles, moreDirs;
    if (DosFindCount(rec, moreFiles, moreDirs) == DosOk) {
      files = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(files) + moreFiles, INT32_MAX));
      storeEntry(MaxEntries, rec);
    }
  }
  if (hasParent) FileList[1] = parentLine(parentTime);
  return files;
}

void LoadDirectory() {
  SelectedBytes = 0;
  SourceFree = 0;
  DestFree = 0;
  SelectedCount = 0;
  FillRect(2, 5, 47, 20, 15, 0);
  WriteCenteredIn(2, 47, 10, 7, 0, "Loading Directory");

  enterExistingDirectory();
  bool unreadable;
  int32_t files = readEntries(unreadable);
  if (unreadable) {
    // Listed, it would look empty: say so, and go back to the directory
    // listed before.
    ShowErrorBox(DirectoryUnreadable);
    bool back = false;
    if (!ReadableDir.Empty() && !(ReadableDir == CurrentDirectory())) changeDirOrStay(ReadableDir, back);
    if (back) {
      files = readEntries(unreadable);
      SourceDir = CurrentDirectory();
    }
  }
  Str listed = CurrentDirectory();
  if (!unreadable) ReadableDir = listed;

  SourceFree = DosDiskFree(0);
  SourceFileCount = files;
  DestDir = ChangeDirOrStay(DestDir);
  DestFree = DosDiskFree(0);
  // The destination is often the listed directory itself: its count is known.
  DestFileCount = CurrentDirectory() == listed ? files : CountFiles();
  bool back;
  SourceDir = changeDirOrStay(SourceDir, back);
  // The source can no longer be entered: come back to the directory that was
  // listed, so that every command acts on the files shown.
  if (!back) SourceDir = changeDirOrStay(listed, back);
  // Gone as well: list the directory we are in now.
  if (!back) SourceFileCount = readEntries(unreadable);

  if (EntryCount > 1) SortDirectory();
  FillRect(2, 5, 47, 20, 15, 0);
}

// A file's identity as the listing records it (device, inode and, where the
// file system keeps it, birth time, so a new file on a reused inode number
// is another file), with the host name it is listed under (two hard links
// of one file are two entries).
struct FileKey {
  uint64_t dev, ino, born;
  std::string name;
  bool operator<(const FileKey& o) const {
    if (dev != o.dev) return dev < o.dev;
    if (ino != o.ino) return ino < o.ino;
    if (born != o.born) return born < o.born;
    return name < o.name;
  }
};
static FileKey keyOf(const EntryIdentity& id) { return FileKey{id.dev, id.ino, id.born, id.name}; }

void LoadDirectoryKeepingSelection() {
  // Only the selected entries' identities are asked for: of those, the
  // ones still waiting are looked at, and no other entry.
  std::vector<int> waiting;
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].pending && FileList[i].Length() > 0 && FileList[i].At(1) == MarkSelected) waiting.push_back(i);
  fillSlots(waiting);
  std::vector<FileKey> selected;
  bool parentSelected = false;
  for (int i = 1; i <= EntryCount; ++i) {
    if (FileList[i].Length() == 0 || FileList[i].At(1) != MarkSelected) continue;
    if (IsParentLine(FileList[i])) parentSelected = true;
    if (!EntryIds[i].name.empty() && (EntryIds[i].dev || EntryIds[i].ino))
      selected.push_back(keyOf(EntryIds[i]));
  }
  LoadDirectory();
  if (selected.empty() && !parentSelected) return;
  std::sort(selected.begin(), selected.end());
  // Only an entry listed under the host name of one selected before can be
  // that file: those are looked at now, the rest wait as LoadDirectory left
  // them (for the rows drawn, the wait for a key or the next command).
  std::vector<std::string> names;
  for (const FileKey& k : selected) names.push_back(k.name);
  std::sort(names.begin(), names.end());
  waiting.clear();
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryIds[i].pending && std::binary_search(names.begin(), names.end(), EntryIds[i].name)) waiting.push_back(i);
  fillSlots(waiting);
  for (int i = 1; i <= EntryCount; ++i) {
    EntryLine& line = FileList[i];
    if (line.Length() == 0) continue;
    bool keep = IsParentLine(line) ? parentSelected
                                   : !EntryIds[i].name.empty() &&
                                         std::binary_search(selected.begin(), selected.end(),
                                                            keyOf(EntryIds[i]));
    if (!keep) continue;
    line.At(1) = MarkSelected;
    ++SelectedCount;
    AddBytes(SelectedBytes, EntrySizes[i]);
  }
}

// The name splitting rule on the first 15 characters of a slot's line, in
// place: the sort works out a key per slot and pass, so no copies are made.
static NameParts keyParts(int slot) {
  const EntryLine& line = FileList[slot];
  return nameParts(line.ch, line.Length() < 15 ? line.Length() : 15);
}

SortKey ExtensionKey(int slot) {
  NameParts p = keyParts(slot);
  return p.extLen ? SortKey::FromBytes(&FileList[slot].ch[p.dot - 1], p.extLen) : SortKey();
}

SortKey NameKey(int slot) {
  NameParts p = keyParts(slot);
  return p.nameLen ? SortKey::FromBytes(&FileList[slot].ch[p.cut], p.nameLen) : SortKey();
}

// The keys of the slots being sorted, moved together with their lines, so
// that each slot's key is worked out once per sort pass rather than at every
// comparison; it is the key of the slot's current content all the same.
// Each key is kept packed: its up to 8 bytes big-endian in one number,
// filled with zero bytes, and its length. Comparing (bytes, length) in that
// order is comparing the keys byte by byte with a proper prefix first (a
// key and the same key with zero bytes added differ only in length), so
// the sort's steps and its order are those of the keys themselves.
struct PackedKey {
  uint64_t bytes;
  uint8_t len;
  bool operator<(const PackedKey& o) const { return bytes < o.bytes || (bytes == o.bytes && len < o.len); }
  bool operator==(const PackedKey& o) const { return bytes == o.bytes && len == o.len; }
};

static PackedKey pack(const SortKey& k) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | (i < k.Length() ? k.ch[i] : 0);
  return PackedKey{v, static_cast<uint8_t>(k.Length())};
}

static PackedKey sortKeys[MaxEntries + 1];
// The sort moves slot numbers, not slots: sortOrder[k] is the slot whose
// content goes to position k. The steps are those of moving the slots
// themselves, so the order (of equal keys too) is the same; the slots are
// moved once, when a range is sorted, instead of at every exchange.
static int16_t sortOrder[MaxEntries + 1];

static void exchange(int i, int j) {
  std::swap(sortOrder[i], sortOrder[j]);
  std::swap(sortKeys[i], sortKeys[j]);
}

// The partition exchange sort; its exact steps fix the order of equal keys.
static void quickSort(int first, int last) {
  int i = first, j = last;
  PackedKey x = sortKeys[(first + last) / 2];
  do {
    while (sortKeys[i] < x) ++i;
    while (x < sortKeys[j]) --j;
    if (i <= j) {
      // On DOS, row 10 flickered here (a repaint to 0 on 7 and back around
      // each exchange). No frame is presented while the sort runs, so that
      // flicker could never show, and repainting 92 cells per exchange was
      // the larger part of the sort's time: it is left out.
      exchange(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
  if (first < j) quickSort(first, j);
  if (i < last) quickSort(i, last);
}

// Puts the slots of first..last where sortOrder says, in place: each cycle
// of the order is followed once, with one slot held aside.
static void applyOrder(int first, int last) {
  for (int k = first; k <= last; ++k) {
    if (sortOrder[k] == k) continue;
    EntryLine line = FileList[k];
    int64_t size = EntrySizes[k];
    EntryIdentity id = std::move(EntryIds[k]);
    int j = k;
    while (sortOrder[j] != k) {
      int from = sortOrder[j];
      FileList[j] = FileList[from];
      EntrySizes[j] = EntrySizes[from];
      EntryIds[j] = std::move(EntryIds[from]);
      sortOrder[j] = static_cast<int16_t>(j);
      j = from;
    }
    FileList[j] = line;
    EntrySizes[j] = size;
    EntryIds[j] = std::move(id);
    sortOrder[j] = static_cast<int16_t>(j);
  }
}

void QuickSortEntries(int first, int last, SortKey (*key)(int slot)) {
  if (first < 1 || last > MaxEntries || first >= last) return;
  for (int k = first; k <= last; ++k) {
    sortKeys[k] = pack(key(k));
    sortOrder[k] = static_cast<int16_t>(k);
  }
  quickSort(first, last);
  applyOrder(first, last);
}

// The name keys of the slots as they stood before the sort.
static PackedKey nameKeys[MaxEntries + 1];

// Sorts positions first..last of the current order by the name keys of the
// slots they hold: the steps QuickSortEntries takes on those slots by name.
static void sortGroupByName(int first, int last) {
  if (first >= last) return;
  for (int k = first; k <= last; ++k) sortKeys[k] = nameKeys[sortOrder[k]];
  quickSort(first, last);
}

void SortDirectory() {
  FillRect(2, 5, 47, 20, 15, 0);
  WriteCenteredIn(2, 47, 10, 7, 0, "Sorting Directory");
  PresentIfDue();  // shown when the reading before it took longer than a frame
  // By extension, then each group of one extension by name: the two sorts
  // of QuickSortEntries, on one order of slot numbers, the slots moved once
  // at the end. Both keys of a slot are worked out once.
  int n = EntryCount;
  for (int k = 1; k <= n; ++k) {
    sortKeys[k] = pack(ExtensionKey(k));
    nameKeys[k] = pack(NameKey(k));
    sortOrder[k] = static_cast<int16_t>(k);
  }
  if (n < 2) return;
  quickSort(1, n);
  // sortKeys holds each position's extension key; sorting a group by name
  // overwrites only the keys of that group, so the positions from k on
  // still hold theirs when the loop reaches them.
  int start = 1;
  PackedKey previous = sortKeys[1];
  for (int k = 2; k <= n; ++k) {
    PackedKey ext = sortKeys[k];
    if (!(ext == previous)) {
      sortGroupByName(start, k - 1);
      start = k;
      previous = ext;
    }
  }
  sortGroupByName(start, n);
  applyOrder(1, n);
}
