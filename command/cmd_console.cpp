// This file contains kivocmd's commands on the console device: CLS and
// CTTY. Globals: none. No start-up step.
#include "command/internal.h"

int CmdCls(const std::string&) {
  std::string term;
  if (!EnvGet("TERM", term) || term == "dumb" || term.empty())
    OutRaw(std::string(static_cast<size_t>(TerminalRows()), '\n'));
  else
    OutRaw("\x1b[2J\x1b[H");
  return 0;
}

// CTTY: the console stays the terminal; CON is accepted, the ports are not
// here.
int CmdCtty(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (DeviceOf(t) != DeviceCon || t.find_first_of("\\.") != std::string::npos) {
    ErrLine("Invalid device");
    return 1;
  }
  return 0;
}
