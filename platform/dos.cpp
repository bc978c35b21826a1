// Placeholder until this unit is written.
#include "platform/dos.h"
// Answers the DOS services with fixed results and keeps no state: searches end at once, calls that
// need a file, handle or directory return an error code, and setters are ignored, so DosSetDrive
// never changes what DosGetDrive reports.
void DosStart() {}
uint16_t DosFindFirst(const Str&, uint8_t, SearchRec&) { return DosErrNoMoreFiles; }
uint16_t DosFindNext(SearchRec&) { return DosErrNoMoreFiles; }
// Month and day start at 1, so even this fixed result, the first day DOS packing can hold, is a
// valid date.
void DosUnpackTime(uint32_t, DosDateTime& o) { o = DosDateTime{1980, 1, 1, 0, 0, 0}; }
uint32_t DosPackTime(const DosDateTime&) { return 0; }
uint16_t DosGetAttr(const Str&, uint16_t& a) { a = 0; return DosErrFileNotFound; }
uint16_t DosSetAttr(const Str&, uint16_t) { return DosErrFileNotFound; }
uint16_t DosOpen(const Str&, uint8_t, uint16_t&) { return DosErrFileNotFound; }
uint16_t DosCreate(const Str&, uint16_t, uint16_t&) { return DosErrPathNotFound; }
// The count is zeroed along with the error, so a caller that adds it up before testing the code
// adds nothing.
uint16_t DosRead(uint16_t, void*, uint16_t, uint16_t& d) { d = 0; return DosErrInvalidHandle; }
uint16_t DosWrite(uint16_t, const void*, uint16_t, uint16_t& d) { d = 0; return DosErrInvalidHandle; }
uint16_t DosSeek(uint16_t, int32_t, uint8_t, uint32_t& p) { p = 0; return DosErrInvalidHandle; }
uint16_t DosClose(uint16_t) { return DosErrInvalidHandle; }
uint16_t DosDelete(const Str&) { return DosErrFileNotFound; }
uint16_t DosRename(const Str&, const Str&) { return DosErrFileNotFound; }
uint16_t DosMkDir(const Str&) { return DosErrPathNotFound; }
uint16_t DosRmDir(const Str&) { return DosErrPathNotFound; }
uint16_t DosChDir(const Str&) { return DosErrPathNotFound; }
void DosSetDrive(uint8_t) {}
// Drives count from 0 = A here, so 2 is C.
uint8_t DosGetDrive() { return 2; }
// Success with an empty path means the drive's root.
uint16_t DosGetCurDir(uint8_t, Str& p) { p.Clear(); return 0; }
int32_t DosDiskFree(uint8_t) { return -1; }
// The path comes back as given: a relative one stays relative, its case unchanged.
uint16_t DosFullPath(const Str& p, Str& f) { f = p; return 0; }
void DosVersion(uint8_t& a, uint8_t& b) { a = 6; b = 22; }
void DosSetVersionOverride(uint8_t, uint8_t) {}
Str DosGetEnv(const Str&) { return Str(); }
void DosUpperCase(uint8_t*, uint16_t) {}
bool DosSameFile(const Str&, const Str&) { return false; }
std::string DosHostPath(const Str&) { return ""; }
std::string DosStateExport() { return ""; }
void DosStateImport(const std::string&) {}
void DosTestCorruptNextWrite() {}
