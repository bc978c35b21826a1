// Helpers of the opening and directory-command tests: reading a log, a
// command interpreter that only records the command line it was given, and
// placing the cursor bar on a named entry of the listing.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/filelist.h"
#include "shell/listwin.h"
#include "tests/shell/shell_support.h"
#include "tests/support/fixture.h"

namespace opentest {

// The lines of a log file; none when it does not exist.
inline std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A COMSPEC that appends the command after "/C" to a log, one line per run,
// and runs nothing. It lives in its own temporary directory.
struct RecordingComSpec {
  TempDir dir;
  std::string log;
  RecordingComSpec() {
    log = dir.path + "/commands.log";
    std::string script = dir.Write("recorder", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" + log + "'\n");
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);
  }
  ~RecordingComSpec() { unsetenv("COMSPEC"); }
  std::vector<std::string> Commands() const { return LogLines(log); }
};

// Puts the cursor bar on the named entry, scrolling when it lies below the
// window. False when the entry is not listed.
inline bool CursorTo(const std::string& name) {
  int slot = shelltest::SlotOf(name);
  if (slot == 0) return false;
  TopOffset = slot > VisibleRows ? static_cast<int16_t>(slot - VisibleRows) : 0;
  CursorRow = static_cast<int16_t>(slot - TopOffset + 4);
  return CursorIndex() == slot;
}

}  // namespace opentest
