// Helpers of the windowed-execution tests: a screen filled with a pattern so
// that any stray cell shows, the screen compared outside a rectangle, host
// scripts to run as children, and a guard that ends a test which hangs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/video.h"
#include "tests/support/fixture.h"

namespace exectest {

// Every cell gets a character and attribute from its position.
inline void FillPattern() {
  for (int r = 0; r < VideoRows; ++r)
    for (int c = 0; c < VideoCols; ++c)
      VideoMemory[r][c] = VideoCell{static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(0x10 + r % 7)};
}

// The first cell outside the 1-based inclusive rectangle that differs from
// the snapshot (TakeScreenShot), as "col,row"; empty when none does.
inline std::string ChangedOutside(const ScreenShot& before, int left, int top, int right, int bottom) {
  for (int r = 1; r <= VideoRows; ++r)
    for (int c = 1; c <= VideoCols; ++c) {
      if (c >= left && c <= right && r >= top && r <= bottom) continue;
      const VideoCell& a = before.cells[r - 1][c - 1];
      const VideoCell& b = VideoMemory[r - 1][c - 1];
      if (a.ch != b.ch || a.attr != b.attr) return std::to_string(c) + "," + std::to_string(r);
    }
  return "";
}

// True when every cell of the screen equals the snapshot (the cursor may differ).
inline bool SameCells(const ScreenShot& before) { return ChangedOutside(before, 0, 0, -1, -1).empty(); }

// An executable host script.
inline std::string Script(TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.Write(name, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Ends the test program with a message when a run has not come back in time
// (a hung child would otherwise hold the whole suite).
inline void onDeadline(int) {
  static const char msg[] = "exec test: the run did not end in time\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(1);
}
struct Deadline {
  explicit Deadline(unsigned seconds) {
    signal(SIGALRM, onDeadline);
    alarm(seconds);
  }
  ~Deadline() { alarm(0); }
};

// Kills the process whose number a script wrote to the file (a grandchild
// left running on purpose).
inline void KillPidIn(const TempDir& dir, const std::string& rel) {
  std::string text = dir.Read(rel);
  int pid = std::atoi(text.c_str());
  if (pid > 1) kill(pid, SIGKILL);
}

}  // namespace exectest
