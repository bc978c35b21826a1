// This unit provides the deletion of files by name whatever their attributes,
// and the test of names the user types. Globals: ForbiddenNameChars.
// Start-up: InitDeletion (nothing to set).
#include "fileops/delete.h"

#include <vector>

#include "platform/dos/dos.h"

const char ForbiddenNameChars[16] = " \\:|+={}[];></?";

void InitDeletion() {}

// True when the name is not empty and holds none of ForbiddenNameChars,
// nor a character DOS refuses in every name besides them: the double
// quote, the comma and the control characters; and when it can name a new
// entry at all (8.3 form, no device name).
bool IsValidName(const Str& name) {
  if (name.Empty() || !DosNewNameForm(name)) return false;
  for (int i = 0; ForbiddenNameChars[i]; ++i)
    if (name.FindChar(static_cast<uint8_t>(ForbiddenNameChars[i]))) return false;
  for (int i = 1; i <= name.Length(); ++i) {
    uint8_t c = name.At(i);
    if (c < 0x20 || c == '"' || c == ',') return false;
  }
  return true;
}

// The directory part of a path: up to and including its last "\" or ":".
static Str directoryPart(const Str& path) {
  for (int i = path.Length(); i >= 1; --i)
    if (path.At(i) == '\\' || path.At(i) == ':') return path.Sub(1, i);
  return Str();
}

// Deletes every normal, hidden or system file matching the pattern (a name
// with * and ?, optionally with a directory part); directories are never
// found. A read-only file has its attribute cleared to go too. A file that
// cannot be deleted stays; nothing is reported. The matches are gathered
// before the first deletion, so removing entries cannot make the search skip
// one.
void DeleteMatching(const Str& pattern) {
  constexpr uint8_t searchAttr = 0x46;  // normal, hidden and system files
  Str dir = directoryPart(pattern);
  std::vector<Str> paths;
  SearchRec rec{};
  for (uint16_t err = DosFindFirst(pattern, searchAttr, rec); err == DosOk; err = DosFindNext(rec))
    if (!(rec.attr & AttrDirectory)) paths.push_back(dir + rec.name);
  // The attributes are cleared only when the deletion needs it, and so
  // never through a link, which goes at the first try whatever its target.
  for (const Str& path : paths) {
    if (DosDelete(path) == DosOk) continue;
    DosSetAttr(path, 0);
    DosDelete(path);
  }
}
