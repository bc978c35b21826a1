// Placeholder until this unit is written.
#include "shell/filelist.h"
EntryLine FileList[MaxEntries + 1];
int32_t EntrySizes[MaxEntries + 1];
int16_t EntryCount = 0;
Str SourceDir;
Str DestDir;
int32_t SourceFree, DestFree;
int16_t SourceFileCount, DestFileCount;
int16_t SelectedCount;
int32_t SelectedBytes;
void LoadDirectory() {}
void SortDirectory() {}
void QuickSortEntries(int, int, Str (*)(int)) {}
Str ExtensionKey(int) { return Str(); }
Str NameKey(int) { return Str(); }
EntryLine FormatEntryLine(const Str&, const Str&, uint8_t, int, int, int, int, int) { return EntryLine(); }
bool HasParentDirectory() { return false; }
int16_t CountFiles() { return 0; }
Str CurrentDirectory() { return Str(); }
Str ChangeDirOrStay(const Str& p) { return p; }
void SplitName(const Str&, Str& d, Str& n, Str& e) { d.Clear(); n.Clear(); e.Clear(); }
Str EntryName(const EntryLine&, int, int) { return Str(); }
