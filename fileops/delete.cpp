// Placeholder until this unit is written.
#include "fileops/delete.h"
const char ForbiddenNameChars[16] = " \\:|+={}[];></?";
void InitDeletion() {}
bool IsValidName(const Str&) { return false; }
void DeleteMatching(const Str&) {}
