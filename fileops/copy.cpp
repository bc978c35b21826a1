// Placeholder until this unit is written.
#include "fileops/copy.h"
bool AutoOverwrite = false;
bool VerifyCopies = false;
void InitCopyEngine() {}
bool CopyEntry(int, const Str&) { return false; }
uint8_t CopyFile(const Str&, const Str&, const Str&) { return CopyFailed; }
bool FileExists(const Str&) { return false; }
void AdvanceProgress(int32_t) {}
