// Helpers for the file-operation and selection tests: screens recorded at
// each key the program reads, a guard that turns "waited on an empty key
// script" into a test result, main-loop passes driven by a key script, and a
// small tmpfs for a full disk.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "shell/mainloop.h"
#include "tests/support/fixture.h"
#include "tui/keys.h"

// The screen as it stood when ReadKeyCode handed out a key (so a box that
// waits for a key is still on it).
struct Shot {
  std::vector<std::string> rows;  // code page 437 bytes, rows 1..25 at [0..24]
  std::vector<std::string> attrs;
  std::string Row(int row) const { return rows[row - 1]; }
  std::string Cols(int row, int from, int to) const { return rows[row - 1].substr(from - 1, to - from + 1); }
  uint8_t Char(int col, int row) const { return static_cast<uint8_t>(rows[row - 1][col - 1]); }
  uint8_t Attr(int col, int row) const { return static_cast<uint8_t>(attrs[row - 1][col - 1]); }
};

inline Shot TakeShot() {
  Shot s;
  for (int r = 1; r <= 25; ++r) {
    s.rows.push_back(RowBytes(r));
    std::string a;
    for (int c = 1; c <= 80; ++c) a.push_back(static_cast<char>(AttrAt(c, r)));
    s.attrs.push_back(a);
  }
  return s;
}

inline std::vector<Shot> KeyShots;
inline void RecordShotAtKey(uint8_t&) { KeyShots.push_back(TakeShot()); }
// From now on every key that ReadKeyCode returns records a Shot first.
inline void RecordScreensAtKeys() {
  KeyShots.clear();
  KeyFilter = RecordShotAtKey;
}

// The message number of the error box on a recorded screen, 0 when none.
inline int ErrorShown(const Shot& s) {
  static const char* const texts[] = {"", "Source and Target the same", "Error Opening Source File",
                                      "Error Closing Destination File", "Unrecoverable Error during Copy",
                                      "File exists at Destination", "Access denied"};
  for (int n = 1; n <= 6; ++n)
    if (s.Row(19).find(std::string("Error Detected - ") + texts[n]) != std::string::npos) return n;
  return 0;
}

// The message numbers of the error boxes on the recorded screens, in order.
inline std::vector<int> ErrorsShown() {
  std::vector<int> found;
  for (const Shot& s : KeyShots)
    if (int n = ErrorShown(s)) found.push_back(n);
  return found;
}

// Thrown by the starvation hook. An exception, not a long jump, so that the
// abandoned frames run their destructors (a long jump over them leaks their
// strings and is undefined behaviour in C++).
struct Starved {};
[[noreturn]] inline void ThrowOnStarve() { throw Starved{}; }

// Runs fn. Returns false when fn waited for a key that the script does not
// hold; the screen then shows that moment (fn is abandoned there).
inline bool RunUntilStarved(const std::function<void()>& fn) {
  HeadlessOnStarve(ThrowOnStarve);
  try {
    fn();
    return true;
  } catch (const Starved&) {
    return false;
  }
}

// Set while a main-loop pass runs that began with the key script used up:
// that pass redraws and then waits in its clock rows.
inline bool PassBeganIdle = false;

// Pushes the keys and runs main-loop passes until the loop waits for the
// next key, so the screen shows what a user sees then (a full redraw that a
// command asked for has happened). Fails the test when a command waits for
// more keys than were given.
inline void RunKeys(const std::string& keys) {
  PushKeys(keys);
  PassBeganIdle = false;
  bool ended = RunUntilStarved([] {
    do PassBeganIdle = HeadlessKeysLeft() == 0;
    while (MainLoopPass());
  });
  EXPECT_TRUE(ended || PassBeganIdle) << "the program waited for a key the script did not hold after: " << keys
                                      << "\n"
                                      << ScreenText();
}

// A tmpfs of a few pages mounted on dir inside a private mount namespace, for
// a disk that fills up. Needs root; Mounted() is false otherwise.
struct SmallDisk {
  std::string dir;
  bool mounted = false;
  std::string why;
  SmallDisk(const std::string& where, const char* size) : dir(where) {
    if (geteuid() != 0) {
      why = "needs root to mount a tmpfs";
      return;
    }
    // Once per process: a mount namespace of our own, so nothing outside
    // this test program ever sees the mount.
    static bool unshared = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!unshared) {
      why = "no private mount namespace";
      return;
    }
    std::string opts = std::string("size=") + size;
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    if (!mounted) why = "mounting a tmpfs failed";
  }
  ~SmallDisk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};
