// Helpers of the shell tests: running the key loop until it waits for a key,
// dating host files, starting the main program in a mapped directory and
// finding an entry of the listing by name.
#pragma once

#include <utime.h>

#include <string>

#include "platform/pc/headless.h"
#include "shell/filelist.h"
#include "shell/mainloop.h"
#include "tests/support/fixture.h"

namespace shelltest {

struct LoopIdle {};
[[noreturn]] inline void throwIdle() { throw LoopIdle{}; }

// Runs passes of the key loop on the pushed keys. Returns true when the loop
// ran out of keys and sits in its clock loop (the screen then shows exactly
// what a user sees while the program waits), false when Esc ended it.
inline bool RunUntilIdle() {
  HeadlessOnStarve(throwIdle);
  try {
    while (MainLoopPass()) {
    }
    return false;
  } catch (const LoopIdle&) {
    return true;
  }
}

// Sets a host file's modification time to a local date and time.
inline bool SetTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  utimbuf times{};
  times.actime = times.modtime = LocalTime(year, month, day, hour, minute);
  return utime(path.c_str(), &times) == 0;
}

// Maps C: onto root, makes dir the working directory and runs the main
// program's start-up, which reads the first listing.
inline void StartIn(const TempDir& root, const std::string& dir) {
  MapDrives("C=" + root.path, dir);
  MainStartup();
}

// The slot of the entry whose name columns (spaces removed) read name; 0 if none.
inline int SlotOf(const std::string& name) {
  for (int i = 1; i <= EntryCount; ++i)
    if (EntryName(FileList[i], 3, 15).Std() == name) return i;
  return 0;
}

}  // namespace shelltest
